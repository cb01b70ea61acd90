/*
 * Checks the text forms of integers and booleans that settings values use, in both directions.
 * Each table row gives a text, whether it is valid and what it converts to; the matching test
 * compares the result, or catches the Error and compares its message, which must quote the text
 * unchanged. Two further tests cover the length limit for integers and the written forms,
 * including that what is written converts back to the same value. The functions under test are
 * called directly, and the tests share no state.
 */
#include "settings/conversions.h"
#include "textio/error.h"

#include <QtTest>

#include <string>

using sortivo::Error;

class TstSettingsConversions : public QObject {
    Q_OBJECT

  private slots:
    void strToInt_data();
    void strToInt();
    void strToIntLengthLimit();
    void strToBool_data();
    void strToBool();
    void writing();
};

void TstSettingsConversions::strToInt_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // Not looked at when valid is false; the 0 in those rows only fills the column.
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << QByteArray("42") << true << 42;
    QTest::newRow("zero") << QByteArray("0") << true << 0;
    QTest::newRow("leading zeros") << QByteArray("007") << true << 7;
    QTest::newRow("plus") << QByteArray("+5") << true << 5;
    QTest::newRow("minus") << QByteArray("-5") << true << -5;
    QTest::newRow("minus zero") << QByteArray("-0") << true << 0;
    QTest::newRow("leading blanks and tabs") << QByteArray(" \t 12") << true << 12;
    QTest::newRow("blanks then sign") << QByteArray("  -3") << true << -3;
    QTest::newRow("max") << QByteArray("2147483647") << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int constant.
    QTest::newRow("min") << QByteArray("-2147483648") << true << (-2147483647 - 1);
    // Decimal text has to fit the signed range, unlike the prefixed forms below, which may fill
    // all 32 bits.
    QTest::newRow("above max") << QByteArray("2147483648") << false << 0;
    QTest::newRow("below min") << QByteArray("-2147483649") << false << 0;
    QTest::newRow("far too many digits") << QByteArray("99999999999999999999999") << false << 0;
    QTest::newRow("dollar hex") << QByteArray("$10") << true << 16;
    QTest::newRow("x hex") << QByteArray("x1f") << true << 31;
    QTest::newRow("X hex") << QByteArray("XFF") << true << 255;
    QTest::newRow("0x hex") << QByteArray("0x10") << true << 16;
    QTest::newRow("0X hex") << QByteArray("0XaB") << true << 171;
    // Prefixed digits are taken as a 32-bit pattern: $FFFFFFFF has every bit set and reads as -1,
    // while $100000000 needs a 33rd bit and is refused. The limit is on the value and not on the
    // digit count, so leading zeros do no harm.
    QTest::newRow("hex all bits is -1") << QByteArray("$FFFFFFFF") << true << -1;
    QTest::newRow("hex top bit") << QByteArray("$80000000") << true << (-2147483647 - 1);
    QTest::newRow("hex leading zeros beyond 8 digits") << QByteArray("$000000001") << true << 1;
    QTest::newRow("hex over 32 bits") << QByteArray("$100000000") << false << 0;
    QTest::newRow("negative hex") << QByteArray("-$10") << true << -16;
    // The sign is applied to the 32-bit pattern: $FFFFFFFF stands for -1, and negating that gives
    // 1.
    QTest::newRow("negative hex wraps") << QByteArray("-$FFFFFFFF") << true << 1;
    QTest::newRow("binary") << QByteArray("%101") << true << 5;
    QTest::newRow("binary all bits") << QByteArray("%11111111111111111111111111111111") << true << -1;
    QTest::newRow("binary bad digit") << QByteArray("%102") << false << 0;
    QTest::newRow("octal") << QByteArray("&17") << true << 15;
    // Eleven octal digits can hold 33 bits, so the first digit decides: 37777777777 is 4294967295,
    // all 32 bits set, and 40000000000 is one more and no longer fits.
    QTest::newRow("octal all bits") << QByteArray("&37777777777") << true << -1;
    QTest::newRow("octal over 32 bits") << QByteArray("&40000000000") << false << 0;
    QTest::newRow("octal bad digit") << QByteArray("&8") << false << 0;
    QTest::newRow("hex digit in decimal") << QByteArray("1A") << false << 0;
    QTest::newRow("empty") << QByteArray("") << false << 0;
    QTest::newRow("blanks only") << QByteArray("   ") << false << 0;
    QTest::newRow("sign only") << QByteArray("-") << false << 0;
    QTest::newRow("prefix only") << QByteArray("$") << false << 0;
    QTest::newRow("0x only") << QByteArray("0x") << false << 0;
    // Blanks and tabs are skipped only before the sign or the digits. After the sign, after the
    // digits, or with a line feed in front, the text is refused.
    QTest::newRow("trailing blank") << QByteArray("5 ") << false << 0;
    QTest::newRow("blank after sign") << QByteArray("- 5") << false << 0;
    QTest::newRow("double sign") << QByteArray("--5") << false << 0;
    QTest::newRow("fraction") << QByteArray("1.0") << false << 0;
    QTest::newRow("leading line feed") << QByteArray("\n5") << false << 0;
    QTest::newRow("quoted") << QByteArray("\"5 \"") << false << 0;
    QTest::newRow("control byte after the digits") << QByteArray("5\x01") << false << 0;
}

void TstSettingsConversions::strToInt() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);
    const std::string value = text.toStdString();
    // Valid rows return here, so the code below sees only texts that must throw. QFAIL is reached
    // when no exception came, which keeps a wrongly accepted text from passing unnoticed.
    if (valid) {
        QCOMPARE(sortivo::StrToInt(value), expected);
        return;
    }
    try {
        sortivo::StrToInt(value);
        QFAIL("accepted an invalid integer");
    } catch (const Error& e) {
        QCOMPARE(std::string(e.what()), "\"" + value + "\" is an invalid integer");
    }
}

void TstSettingsConversions::strToIntLengthLimit() {
    // 254 blanks and one digit make 255 bytes, the longest text accepted. One byte more is refused
    // even though the value would be a plain 7 or, with leading zeros, 1; blanks and zeros both
    // count towards the length.
    const std::string fits = std::string(254, ' ') + "7";
    QCOMPARE(sortivo::StrToInt(fits), 7);
    QVERIFY_THROWS_EXCEPTION(Error, sortivo::StrToInt(std::string(255, ' ') + "7"));
    QVERIFY_THROWS_EXCEPTION(Error, sortivo::StrToInt(std::string(255, '0') + "1"));
}

void TstSettingsConversions::strToBool_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("expected");

    QTest::newRow("-1") << QByteArray("-1") << true << true;
    QTest::newRow("0") << QByteArray("0") << true << false;
    QTest::newRow("2") << QByteArray("2") << true << true;
    QTest::newRow("0.5") << QByteArray("0.5") << true << true;
    QTest::newRow("0.0") << QByteArray("0.0") << true << false;
    QTest::newRow("-0") << QByteArray("-0") << true << false;
    QTest::newRow("+0.000") << QByteArray("+0.000") << true << false;
    QTest::newRow("1e3") << QByteArray("1e3") << true << true;
    QTest::newRow("1E+3") << QByteArray("1E+3") << true << true;
    // As a double this would be infinite, and 1e-999 further down would round to zero. The
    // expected results follow the digits before the exponent: a digit other than 0 among them
    // means true, whatever the exponent, so 0e999 is false.
    QTest::newRow("1e999 overflows nothing") << QByteArray("1e999") << true << true;
    QTest::newRow("0e999") << QByteArray("0e999") << true << false;
    QTest::newRow("1e-999 is not zero") << QByteArray("1e-999") << true << true;
    QTest::newRow("long zero") << QByteArray("0000000000000000000000000000000.000000000") << true << false;
    QTest::newRow("tiny fraction") << QByteArray("0.0000000000000000000000000000001") << true << true;
    // Leading blanks are allowed before a number but not before a word: " \t1" is true, while "
    // true" is refused further down. Trailing blanks are refused for both.
    QTest::newRow("leading blanks and tab") << QByteArray(" \t1") << true << true;
    QTest::newRow("True") << QByteArray("True") << true << true;
    QTest::newRow("tRuE") << QByteArray("tRuE") << true << true;
    QTest::newRow("false") << QByteArray("false") << true << false;
    QTest::newRow("FALSE") << QByteArray("FALSE") << true << false;
    QTest::newRow("yes") << QByteArray("yes") << false << false;
    QTest::newRow("empty") << QByteArray("") << false << false;
    QTest::newRow("true with blank") << QByteArray("true ") << false << false;
    QTest::newRow("blank then true") << QByteArray(" true") << false << false;
    QTest::newRow("number with trailing blank") << QByteArray("1 ") << false << false;
    QTest::newRow("dot only") << QByteArray(".") << false << false;
    // A number has digits before a point and after it.
    QTest::newRow("no digits before the point") << QByteArray(".5") << false << false;
    QTest::newRow("no digits before the point, zero") << QByteArray(".0") << false << false;
    QTest::newRow("no digits after the point") << QByteArray("5.") << false << false;
    QTest::newRow("signed, no digits after the point") << QByteArray("-0.") << false << false;
    QTest::newRow("no fraction before the exponent") << QByteArray("1.e3") << false << false;
    QTest::newRow("sign only") << QByteArray("-") << false << false;
    QTest::newRow("exponent without digits") << QByteArray("1e") << false << false;
    QTest::newRow("exponent sign without digits") << QByteArray("1e+") << false << false;
    QTest::newRow("exponent without mantissa") << QByteArray("e5") << false << false;
    QTest::newRow("two dots") << QByteArray("1.2.3") << false << false;
    QTest::newRow("comma decimal") << QByteArray("0,5") << false << false;
    // The prefixes that StrToInt takes do not count here, so "$1" is an error although it is a
    // valid integer.
    QTest::newRow("hex is no number here") << QByteArray("$1") << false << false;
    QTest::newRow("non-ASCII letter") << QByteArray("tru\xC3\xA9") << false << false;
}

void TstSettingsConversions::strToBool() {
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(bool, expected);
    const std::string value = text.toStdString();
    if (valid) {
        QCOMPARE(sortivo::StrToBool(value), expected);
        return;
    }
    try {
        sortivo::StrToBool(value);
        QFAIL("accepted an invalid boolean");
    } catch (const Error& e) {
        // The message shows the value as given, not upper-cased.
        QCOMPARE(std::string(e.what()), "\"" + value + "\" is not a valid boolean.");
    }
}

void TstSettingsConversions::writing() {
    QCOMPARE(sortivo::IntToStr(0), std::string("0"));
    QCOMPARE(sortivo::IntToStr(-2147483647 - 1), std::string("-2147483648"));
    // True is written as -1, while reading takes any number other than zero as true.
    QCOMPARE(sortivo::BoolToStr(true), std::string("-1"));
    QCOMPARE(sortivo::BoolToStr(false), std::string("0"));
    // Covers both ends of the int range, where a sign handled apart from the digits could
    // overflow: 2147483648 has no positive int.
    for (int value : {0, 1, -1, 99999, 2147483647, -2147483647 - 1})
        QCOMPARE(sortivo::StrToInt(sortivo::IntToStr(value)), value);
    for (bool value : {true, false})
        QCOMPARE(sortivo::StrToBool(sortivo::BoolToStr(value)), value);
}

QTEST_APPLESS_MAIN(TstSettingsConversions)
#include "tst_settings_conversions.moc"
