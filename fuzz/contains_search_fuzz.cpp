#include "core/column_cache.h"
#include "core/engine_adapter.h"
#include "core/row_ids.h"
#include "core/table_connection.h"
#include "core/text_column.h"
#include "engine/query_templates.h"
#include "support/tables/table_fixture.h"

#include "fuzz_support.h"

#include <QDir>

#include <array>
#include <limits>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::StoredValue;

namespace {

// Reads the input a byte at a time; past its end every byte is 0.
class Input {
public:
    Input(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
    uint8_t next() { return m_at < m_size ? m_data[m_at++] : 0; }
    bool atEnd() const { return m_at >= m_size; }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

// The characters values and patterns are made of, as stored bytes and as typed text,
// so that patterns meet values often: Cyrillic, Ё, the wildcards of both kinds,
// a zero byte, characters beyond 16 bits, and bytes that are no well-formed UTF-8
// beside a character a pattern can hold instead.
struct Token {
    QByteArrayView stored;
    QStringView typed;
};
constexpr std::array Tokens = {
    Token{"\xD0\x90", u"А"},
    Token{"\xD0\xAF", u"Я"},
    Token{"\xD0\x81", u"Ё"},
    Token{"\xD1\x91", u"ё"},
    Token{"\xD0\x95", u"Е"},
    Token{"\xD0\x92", u"В"},
    Token{"\xD0\x9E", u"О"},
    Token{"\xD0\x98\xD0\x92\xD0\x90\xD0\x9D", u"ИВАН"},
    Token{"\xD0\x9E\xD0\x92", u"ОВ"},
    Token{"a", u"a"},
    Token{"A", u"A"},
    Token{"1", u"1"},
    Token{"7", u"7"},
    Token{".", u"."},
    Token{"e", u"e"},
    Token{" ", u" "},
    Token{"*", u"*"},
    Token{"?", u"?"},
    Token{"[", u"["},
    Token{"]", u"]"},
    Token{"%", u"%"},
    Token{"_", u"_"},
    Token{QByteArrayView("\0", 1), QStringView(u"\0", 1)},
    Token{"\xE4\xB8\xAD", u"中"},
    Token{"\xF0\x9F\x98\x80", u"\U0001F600"},
    Token{"\xEF\xBF\xBD", u"\uFFFD"},
    Token{"\xEF\xBF\xBE", u"\uFFFE"},
    Token{"\xD0", u"\uFFFD"},                 // a cut sequence
    Token{"\xE0\x90\x80", u"Ѐ"},              // an overlong form of it
    Token{"\xED\xA0\x80", u"\xD800"},         // a surrogate; a lone one typed
    Token{"\xFF", u"\xDC00"},                 // no UTF-8 at all
    Token{"\x80", u"_"},                      // a continuation byte alone
    Token{"\xC0\x80", u"\u0080"},             // an overlong zero
    Token{"\xF4\x90\x80\x80", u"\U0010FFFF"}, // beyond Unicode
    Token{"\xD0\x96", u"Ж"},
    Token{"-", u"-"},
};

// A byte past the tokens stands for ASCII up to 0x5F, then Cyrillic, then CJK
// (more characters than a column keeps a byte for), then a lone byte 0xC0.. as
// stored and a Latin-1 letter as typed.
constexpr uint8_t CyrillicFrom = 0x60;
constexpr uint8_t CjkFrom = 0x80;
constexpr uint8_t RawFrom = 0xC0;

char32_t wideCharacter(uint8_t b)
{
    return b < CjkFrom ? char32_t(0x0410 + (b - CyrillicFrom)) : char32_t(0x4E00 + (b - CjkFrom));
}

QString character(char32_t c)
{
    return QString::fromUcs4(&c, 1);
}

void appendStored(QByteArray &bytes, uint8_t b)
{
    if (b < Tokens.size())
        bytes.append(Tokens[b].stored);
    else if (b < CyrillicFrom || b >= RawFrom)
        bytes.append(char(b));
    else
        bytes.append(character(wideCharacter(b)).toUtf8());
}

void appendTyped(QString &text, uint8_t b)
{
    if (b < Tokens.size())
        text.append(Tokens[b].typed);
    else if (b < CyrillicFrom || b >= RawFrom)
        text.append(QChar(char16_t(b)));
    else
        text.append(character(wideCharacter(b)));
}

StoredValue storedValue(Input &input, const StoredValue &previous)
{
    StoredValue value;
    const uint8_t kind = input.next();
    switch (kind % 8) {
    case 0:
        return value;
    case 1:
        value.kind = StoredValue::Kind::Integer;
        if (kind & 0x80) {
            for (int i = 0; i < 8; ++i)
                value.integer = qint64(quint64(value.integer) << 8 | input.next());
        } else {
            value.integer = qint8(input.next());
        }
        return value;
    case 2:
        // Rows in table order often repeat the value before.
        return previous;
    case 3:
        // More characters than a column keeps a byte for, in one value.
        value.kind = StoredValue::Kind::Text;
        for (char32_t c = 0x4E00 + input.next(); value.bytes.size() < 140 * 3; ++c)
            value.bytes.append(character(c).toUtf8());
        return value;
    default:
        value.kind = kind & 0x80 ? StoredValue::Kind::Blob : StoredValue::Kind::Text;
        for (int length = input.next() % 16; length > 0; --length)
            appendStored(value.bytes, input.next());
        return value;
    }
}

// A pattern of up to `longest` characters after `first`.
QString pattern(Input &input, QStringView first, int longest)
{
    QString text = first.toString();
    for (int length = input.next() % (longest + 1); length > 0; --length)
        appendTyped(text, input.next());
    return text;
}

const QString DeclaredTypes[] = {u"TEXT"_s, QString(), u"NUMERIC"_s, u"REAL"_s};
constexpr int MostRows = 300;

const QueryTemplate &townTemplate()
{
    static const QueryTemplate town = QueryTemplate::parse(templates::TownSearch);
    return town;
}

} // namespace

// From the input, a town table of up to a few hundred rows (text of any bytes,
// NULL, integers, blobs, under any column affinity and any row ids) and criteria
// that begin with "%": the rows the engine finds from the columns it holds in
// memory must be the rows SQLite finds for the same criteria, each one GLOB, as it
// plans them (a prefix from an index by the range of its bytes).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input input(data, size);
    const uint8_t shape = input.next();
    const uint8_t criteria = input.next();

    // Up to four patterns on the name, each searched on its own; the street
    // beside them with a wildcard first, the house with a prefix served by SQLite.
    QStringList fios;
    for (int i = 0; i <= (criteria & 3); ++i)
        fios.append(pattern(input, u"%", 8));
    const QString ul = criteria & 4 ? pattern(input, u"%", 4) : u"%"_s;
    const QString dom = criteria & 8 ? pattern(input, u"", 2) + u'%' : u"%"_s;

    QList<test::StoredRow> rows;
    StoredValue fio;
    StoredValue street;
    StoredValue house;
    while (!input.atEnd() && rows.size() < MostRows) {
        fio = storedValue(input, fio);
        street = storedValue(input, street);
        house = storedValue(input, house);
        StoredValue flat{StoredValue::Kind::Text, QByteArray::number(rows.size()), 0};
        rows.append({fio, street, house, flat, StoredValue()});
    }

    // Row ids from 1, from anywhere, with gaps, or at both ends of the 64-bit range.
    QList<qint64> rowIds;
    const qint64 start = qint64(qint8(criteria)) * 1000;
    constexpr qint64 Lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 Highest = std::numeric_limits<qint64>::max();
    for (qsizetype i = 0; i < rows.size(); ++i) {
        switch ((shape >> 4) & 3) {
        case 1:
            rowIds.append(start + i);
            break;
        case 2:
            rowIds.append(start + i * i);
            break;
        case 3:
            rowIds.append(i % 2 ? Highest - i : Lowest + i);
            break;
        }
    }
    const QStringList indexes = {u"CREATE INDEX gphones_Fio ON gphones(Fio)"_s,
                                 u"CREATE INDEX gphones_Ul ON gphones(Ul)"_s,
                                 u"CREATE INDEX gphones_Dom ON gphones(Dom)"_s};

    const QString path = QDir(fuzz::scratch().path()).filePath(u"gphones.db"_s);
    QFile::remove(path);
    test::writeStoredTable(path, u"gphones"_s,
                           u"Fio %1, Ul %2, Dom %3, Kv TEXT, Tel TEXT"_s.arg(
                               DeclaredTypes[shape & 3], DeclaredTypes[(shape >> 2) & 3], DeclaredTypes[shape >> 6]),
                           rows, shape & 0x40 ? indexes : QStringList(), rowIds);

    // A fresh start: the file under this name is a new one each time.
    ColumnCache::instance().clear();
    TableConnection table(path, townTemplate());
    for (const QString &name : fios) {
        RowIds ids;
        table.select({name, u"%"_s, ul, dom, u"%"_s}, ids);
        QStringList found;
        for (qint64 i = 0; i < ids.size(); ++i)
            found.append(QString::number(ids.at(i)));
        fuzz::require(!ContainsPattern::compile(name) || ColumnCache::instance().memoryUsed() > 0,
                      "a pattern that begins with a wildcard is served from memory");
        const QStringList expected =
            test::globSelect(path, u"gphones"_s, u"rowid"_s, {{u"Fio"_s, name}, {u"Ul"_s, ul}, {u"Dom"_s, dom}});
        if (found != expected) {
            std::fprintf(stderr, "pattern %s, street %s, house %s: found %s, SQLite %s\n", qPrintable(name),
                         qPrintable(ul), qPrintable(dom), qPrintable(found.join(u' ')),
                         qPrintable(expected.join(u' ')));
        }
        fuzz::require(found == expected, "the rows found from memory are the rows SQLite's GLOB finds");
    }
    return 0;
}
