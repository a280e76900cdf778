// The engine library's text handling against Qt's own: the command-line lookup
// must decode, upper-case, compare and print text exactly as the windows do.

#include "engine/text.h"

#include <QRandomGenerator>
#include <QString>
#include <QTest>

#include <string>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

std::u16string_view view(const QString &text)
{
    return {QStringView(text).utf16(), size_t(text.size())};
}

QString qt(std::u16string_view text)
{
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

// Unlike QString::fromUcs4, reads no byte-order mark into U+FEFF or U+FFFE.
QString oneCodePoint(char32_t c)
{
    if (QChar::requiresSurrogates(c)) {
        const QChar pair[] = {QChar(QChar::highSurrogate(c)), QChar(QChar::lowSurrogate(c))};
        return QString(pair, 2);
    }
    return QString(QChar(char16_t(c)));
}

std::string_view view(const QByteArray &bytes)
{
    return {bytes.constData(), size_t(bytes.size())};
}

// What the tool printed for a value before: Qt's decoding and encoding, controls as spaces.
QByteArray plainFieldByQt(const QByteArray &bytes)
{
    QByteArray text = QString::fromUtf8(bytes).toUtf8();
    for (char &c : text) {
        if (c >= '\t' && c <= '\r')
            c = ' ';
    }
    return text;
}

// Bytes that are mostly almost UTF-8: lead bytes, continuation bytes, ASCII, a BOM.
QByteArray randomBytes(QRandomGenerator &random)
{
    static const char pieces[][5] = {"\xEF\xBB\xBF", "\xD0\x96", "\xE2\x82\xAC",     "\xF0\x9F\x98\x80",
                                     "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80", "\t",
                                     "\r\n",         "a"};
    QByteArray bytes;
    const int length = int(random.bounded(12));
    for (int i = 0; i < length; ++i) {
        if (random.bounded(3) == 0)
            bytes += pieces[random.bounded(int(std::size(pieces)))];
        else
            bytes += char(random.bounded(256));
    }
    if (random.bounded(4) == 0 && !bytes.isEmpty())
        bytes.chop(1); // a sequence cut short
    return bytes;
}

} // namespace

class LookupTextTest : public QObject {
    Q_OBJECT
private slots:
    void upperCaseEveryCodePoint();
    void upperCaseStrings_data();
    void upperCaseStrings();
    void characterClassesOfEveryUnit();
    void caseInsensitiveEquality();
    void decoding_data();
    void decoding();
    void randomBytesDecodeAsQtDecodes();
    void randomTextEncodesAsQtEncodes();
};

void LookupTextTest::upperCaseEveryCodePoint()
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const QString text = oneCodePoint(c);
        const QString expected = text.toUpper();
        if (qt(engine::toUpper(view(text))) != expected)
            QFAIL(qPrintable(u"U+%1"_s.arg(uint(c), 4, 16, QChar(u'0'))));
    }
}

void LookupTextTest::upperCaseStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("empty") << QString();
    QTest::newRow("cyrillic with yo") << u"иванов пётр ё"_s;
    QTest::newRow("sharp s grows") << u"straße"_s;
    QTest::newRow("ligature and iota") << u"ﬁ ΐ ǰ"_s;
    QTest::newRow("above the basic plane") << u"𐐨𐑏 𞤢"_s;
    QTest::newRow("lone surrogates before a change stay") << QString(u"\xD801 b\xDC28 c"_s);
    QTest::newRow("lone surrogates after a change replaced") << QString(u"b\xD801 \xDC28 "_s);
    QTest::newRow("trailing high surrogates stay") << QString(u"b\xD801\xD801"_s);
    QTest::newRow("nothing to change") << QString(u"\xDC28 1 \xD801"_s);
    QTest::newRow("byte-order mark first") << QString(QChar(0xFEFF)) + u"ab"_s;
    QTest::newRow("wildcards and digits") << u"%ова_1"_s;
}

void LookupTextTest::upperCaseStrings()
{
    QFETCH(QString, text);
    QCOMPARE(qt(engine::toUpper(view(text))), text.toUpper());
}

void LookupTextTest::characterClassesOfEveryUnit()
{
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        const QChar c{char16_t(unit)};
        if (engine::isSpace(char16_t(unit)) != c.isSpace() ||
            engine::isLetterOrNumber(char16_t(unit)) != c.isLetterOrNumber())
            QFAIL(qPrintable(u"U+%1"_s.arg(uint(unit), 4, 16, QChar(u'0'))));
    }
}

void LookupTextTest::caseInsensitiveEquality()
{
    // Every code point against its upper and lower case, and its neighbour.
    for (char32_t c = 0; c <= 0x10FFFF; c += (c < 0x20000 ? 1 : 97)) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const QString text = oneCodePoint(c) + u"db"_s;
        const char32_t next = c + 1;
        for (const QString &other : {text.toUpper(), text.toLower(), oneCodePoint(next) + u"DB"_s}) {
            const bool expected = text.compare(other, Qt::CaseInsensitive) == 0;
            if (engine::equalsIgnoringCase(view(text), view(other)) != expected)
                QFAIL(qPrintable(u"U+%1"_s.arg(uint(c), 4, 16, QChar(u'0'))));
        }
    }
    QVERIFY(engine::endsWithIgnoringCase(u"gphones.DB", u".db"));
    QVERIFY(engine::startsWithIgnoringCase(u"create virtual table", u"CREATE VIRTUAL"));
}

void LookupTextTest::decoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cyrillic") << "ИВАНОВ 5-23-45"_ba;
    QTest::newRow("leading byte-order mark dropped") << "\xEF\xBB\xBFЛЕС"_ba;
    QTest::newRow("byte-order mark alone") << "\xEF\xBB\xBF"_ba;
    QTest::newRow("second byte-order mark kept") << "\xEF\xBB\xBF\xEF\xBB\xBF"_ba;
    QTest::newRow("byte-order mark inside kept") << "a\xEF\xBB\xBF"_ba;
    QTest::newRow("cut short at the end") << "ИВ\xD0"_ba;
    QTest::newRow("three-byte cut short") << "\xE2\x82"_ba;
    QTest::newRow("overlong slash") << "\xC0\xAF"_ba;
    QTest::newRow("overlong three-byte") << "\xE0\x80\xAF"_ba;
    QTest::newRow("encoded surrogate") << "\xED\xA0\x80"_ba;
    QTest::newRow("past the last code point") << "\xF4\x90\x80\x80"_ba;
    QTest::newRow("stray continuation bytes") << "\x80\xBF"_ba;
    QTest::newRow("latin-1") << "caf\xE9"_ba;
    QTest::newRow("controls") << "a\tb\nc\rd\ve\ff"_ba;
    QTest::newRow("noncharacter kept") << "\xEF\xBF\xBF"_ba;
    QTest::newRow("four bytes") << "\xF0\x9F\x98\x80"_ba;
    QTest::newRow("nul inside") << QByteArray("a\0b", 3);
}

void LookupTextTest::decoding()
{
    QFETCH(QByteArray, bytes);
    QCOMPARE(qt(engine::fromUtf8(view(bytes))), QString::fromUtf8(bytes));
    QCOMPARE(qt(engine::fromUtf8(view(bytes))), QString::fromLocal8Bit(bytes));
    std::string field = "x";
    engine::appendPlainField(field, view(bytes));
    QCOMPARE(QByteArray::fromStdString(field), 'x' + plainFieldByQt(bytes));
}

void LookupTextTest::randomBytesDecodeAsQtDecodes()
{
    QRandomGenerator random(20261216);
    for (int i = 0; i < 200000; ++i) {
        const QByteArray bytes = randomBytes(random);
        std::string field;
        engine::appendPlainField(field, view(bytes));
        if (qt(engine::fromUtf8(view(bytes))) != QString::fromUtf8(bytes) ||
            QByteArray::fromStdString(field) != plainFieldByQt(bytes))
            QFAIL(bytes.toHex(' ').constData());
    }
}

void LookupTextTest::randomTextEncodesAsQtEncodes()
{
    QRandomGenerator random(16122026);
    for (int i = 0; i < 200000; ++i) {
        QString text;
        const int length = int(random.bounded(8));
        for (int j = 0; j < length; ++j) {
            // Units from every range, lone and paired surrogates among them.
            static const char16_t bases[] = {0x0, 0x400, 0xD800, 0xDC00, 0xE000, 0xFFF0};
            text += QChar(char16_t(bases[random.bounded(int(std::size(bases)))] + random.bounded(0x10)));
        }
        if (QByteArray::fromStdString(engine::toUtf8(view(text))) != text.toUtf8())
            QFAIL(text.toUtf8().toHex(' ').constData());
    }
}

QTEST_APPLESS_MAIN(LookupTextTest)
#include "text_test.moc"
