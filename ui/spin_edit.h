#pragma once

#include <QSpinBox>

namespace sortivo::ui {

// A whole-number box that takes any typed number and follows it within its
// bounds, while the typed text stays on display until editing ends.
class TSpinEdit final : public QSpinBox {
    Q_OBJECT
  public:
    using QSpinBox::QSpinBox;

  protected:
    QValidator::State validate(QString& input, int& pos) const override;
    int valueFromText(const QString& text) const override;
};

} // namespace sortivo::ui
