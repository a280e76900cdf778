#include "core/engine_adapter.h"

#include <QTest>

using namespace Qt::StringLiterals;
using abonentary::BuildPhonePattern;
using abonentary::makePattern;
using abonentary::PatternForm;

class PhonePatternTest : public QObject {
    Q_OBJECT
private slots:
    void phonePattern_data();
    void phonePattern();
    void resultNeverExceedsSevenCharacters();
    void makePattern_data();
    void makePattern();
};

void PhonePatternTest::phonePattern_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pattern");

    // The documented examples, in order.
    QTest::newRow("empty") << QString() << u"%"_s;
    QTest::newRow("5") << u"5"_s << u"5%"_s;
    QTest::newRow("52") << u"52"_s << u"5-2%"_s;
    QTest::newRow("523") << u"523"_s << u"5-23%"_s;
    QTest::newRow("5234") << u"5234"_s << u"5-23-4%"_s;
    QTest::newRow("52345") << u"52345"_s << u"5-23-45%"_s;
    QTest::newRow("523456") << u"523456"_s << u"5-23-45%"_s;
    QTest::newRow("dashed") << u"5-23-45"_s << u"5-23-45%"_s;
    QTest::newRow("spaced") << u"5 23 45"_s << u"5-23-45%"_s;
    QTest::newRow("cyrillic between") << u"5а2б3"_s << u"5-23%"_s;
    QTest::newRow("leading zero") << u"05234"_s << u"%"_s;
    QTest::newRow("leading dash") << u"-52345"_s << u"%"_s;
    QTest::newRow("leading space") << u" 52345"_s << u"%"_s;

    // Faults a byte-wise or careless implementation would show.
    QTest::newRow("two-byte letters between every digit") << u"5ж2Ш3щ4Ё5ю"_s << u"5-23-45%"_s;
    QTest::newRow("leading cyrillic letter") << u"ж523"_s << u"%"_s;
    QTest::newRow("digits after the fifth dropped") << u"1234567890"_s << u"1-23-45%"_s;
    QTest::newRow("zeros after the first digit") << u"90000"_s << u"9-00-00%"_s;
    QTest::newRow("lone zero") << u"0"_s << u"%"_s;
    QTest::newRow("all zeros") << u"00000"_s << u"%"_s;
    QTest::newRow("lone seven") << u"7"_s << u"7%"_s;
    QTest::newRow("one and nine bound the first digit") << u"19"_s << u"1-9%"_s;
    QTest::newRow("arabic-indic digit not counted") << u"5٥2"_s << u"5-2%"_s;
    QTest::newRow("arabic-indic first digit") << u"٥23"_s << u"%"_s;
    QTest::newRow("fullwidth digit not counted") << u"5２3"_s << u"5-3%"_s;
    QTest::newRow("superscript digit not counted") << u"5²3"_s << u"5-3%"_s;
    QTest::newRow("surrogate pair skipped") << u"5😀2"_s << u"5-2%"_s;
    QTest::newRow("wildcards skipped") << u"5%2_3"_s << u"5-23%"_s;
    QTest::newRow("brackets") << u"5(23)45"_s << u"5-23-45%"_s;

    // The whole input is examined, however long.
    const QString ones = u"5"_s + QString(100000, u'1');
    QTest::newRow("100k digits") << ones << u"5-11-11%"_s;
    const QString letters = u"5"_s + QString(100000, u'ж') + u"2345"_s;
    QTest::newRow("100k letters then digits") << letters << u"5-23-45%"_s;
    QTest::newRow("100k blanks first") << QString(100000, u' ') + u"523"_s << u"%"_s;
}

void PhonePatternTest::phonePattern()
{
    QFETCH(QString, typed);
    QFETCH(QString, pattern);
    QCOMPARE(BuildPhonePattern(typed) + u'%', pattern);
    QCOMPARE(::makePattern(PatternForm::Phone, typed), pattern);
}

void PhonePatternTest::resultNeverExceedsSevenCharacters()
{
    // Every digit count from 0 to 12, with separators of several kinds in between.
    const QString separators[] = {QString(), u"-"_s, u" "_s, u"ж"_s, u"--"_s};
    for (const QString &separator : separators) {
        QString typed;
        for (int digits = 0; digits <= 12; ++digits) {
            const QString result = BuildPhonePattern(typed);
            QVERIFY2(result.size() <= 7, qPrintable(typed));
            QCOMPARE(result.isEmpty(), digits == 0);
            typed += QString::number(digits % 9 + 1) + separator;
        }
    }
}

void PhonePatternTest::makePattern_data()
{
    QTest::addColumn<PatternForm>("form");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("pattern");

    QTest::newRow("prefix") << PatternForm::Prefix << u"ИВА"_s << u"ИВА%"_s;
    QTest::newRow("prefix empty") << PatternForm::Prefix << QString() << u"%"_s;
    QTest::newRow("prefix not trimmed") << PatternForm::Prefix << u" ИВАНОВ "_s << u" ИВАНОВ %"_s;
    QTest::newRow("prefix keeps case") << PatternForm::Prefix << u"ива"_s << u"ива%"_s;
    QTest::newRow("prefix keeps wildcards") << PatternForm::Prefix << u"И%В_"_s << u"И%В_%"_s;
    QTest::newRow("prefix keeps quotes") << PatternForm::Prefix << u"\"О'К\"\\"_s << u"\"О'К\"\\%"_s;
    QTest::newRow("contains") << PatternForm::Contains << u"ЛЕС"_s << u"%ЛЕС%"_s;
    QTest::newRow("contains empty") << PatternForm::Contains << QString() << u"%%"_s;
    QTest::newRow("contains not trimmed") << PatternForm::Contains << u" ЛЕС"_s << u"% ЛЕС%"_s;
    QTest::newRow("contains keeps wildcards") << PatternForm::Contains << u"_%"_s << u"%_%%"_s;
    QTest::newRow("phone") << PatternForm::Phone << u"523"_s << u"5-23%"_s;
    QTest::newRow("phone empty") << PatternForm::Phone << QString() << u"%"_s;
    QTest::newRow("phone ignored") << PatternForm::Phone << u"05234"_s << u"%"_s;
    QTest::newRow("exact") << PatternForm::Exact << u"МИНСКАЯ"_s << u"МИНСКАЯ"_s;
    QTest::newRow("exact empty") << PatternForm::Exact << QString() << QString();
    QTest::newRow("exact not trimmed") << PatternForm::Exact << u" минская "_s << u" минская "_s;
    QTest::newRow("exact keeps wildcards") << PatternForm::Exact << u"МИН%"_s << u"МИН%"_s;
}

void PhonePatternTest::makePattern()
{
    QFETCH(PatternForm, form);
    QFETCH(QString, text);
    QFETCH(QString, pattern);
    QCOMPARE(::makePattern(form, text), pattern);
}

QTEST_APPLESS_MAIN(PhonePatternTest)
#include "phone_pattern_test.moc"
