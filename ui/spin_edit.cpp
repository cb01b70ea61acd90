#include "ui/spin_edit.h"

#include <QRegularExpression>

namespace sortivo::ui {

// Digits, "+" and "-" are taken wherever they are typed; while the text is not
// a number ("5-", "+-", "") the value stays where it was.
QValidator::State TSpinEdit::validate(QString& input, int&) const {
    static const QRegularExpression number(QStringLiteral("^[+-]?[0-9]+$"));
    static const QRegularExpression typeable(QStringLiteral("^[0-9+-]*$"));
    if (number.match(input).hasMatch())
        return QValidator::Acceptable;
    if (typeable.match(input).hasMatch())
        return QValidator::Intermediate;
    return QValidator::Invalid;
}

int TSpinEdit::valueFromText(const QString& text) const {
    bool ok = false;
    const qlonglong parsed = text.toLongLong(&ok);
    if (!ok) // too many digits for any integer: past either bound
        return text.startsWith(QLatin1Char('-')) ? minimum() : maximum();
    return static_cast<int>(std::clamp<qlonglong>(parsed, minimum(), maximum()));
}

} // namespace sortivo::ui
