#include "core/text_column.h"

#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/sqlite_database.h"
#include "engine/patterns.h"
#include "engine/text.h"

#include <algorithm>
#include <limits>
#include <malloc.h>
#include <string_view>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// How often long loops look at the stop request.
constexpr qint64 StopCheckRows = 1 << 16;

// The next character of well-formed UTF-8 that SQLite reads as that very character,
// or nullopt where the bytes are not (then SQLite's reading may differ from the
// character's own).
std::optional<quint32> readWellFormed(const unsigned char *&s, const unsigned char *end)
{
    char32_t c = 0;
    const int length = engine::decodeUtf8Sequence(s, end, c);
    if (length == 0 || (c & 0xFFFFFFFE) == 0xFFFE)
        return std::nullopt;
    s += length;
    return quint32(c);
}

// The text as SQLite's GLOB sees it: up to the first zero byte.
QByteArrayView upToZero(QByteArrayView text)
{
    const void *zero = text.isEmpty() ? nullptr : std::memchr(text.data(), 0, size_t(text.size()));
    return zero ? text.first(static_cast<const char *>(zero) - text.data()) : text;
}

// GLOB with "*" and "?" only, one element a character.
template <typename Char>
bool globMatches(const quint32 *pattern, size_t patternLength, const Char *text, size_t textLength)
{
    constexpr size_t None = std::numeric_limits<size_t>::max();
    size_t p = 0;
    size_t t = 0;
    size_t starP = None;
    size_t starT = 0;
    while (t < textLength) {
        if (p < patternLength && pattern[p] == ContainsPattern::AnyRun) {
            starP = p++;
            starT = t;
        } else if (p < patternLength && (pattern[p] == ContainsPattern::AnyOne || pattern[p] == quint32(text[t]))) {
            ++p;
            ++t;
        } else if (starP != None) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < patternLength && pattern[p] == ContainsPattern::AnyRun)
        ++p;
    return p == patternLength;
}

} // namespace

bool ValueHits::none() const
{
    return std::all_of(m_words.begin(), m_words.end(), [](quint64 word) { return word == 0; });
}

std::optional<ContainsPattern> ContainsPattern::compile(QStringView likePattern)
{
    // A pattern that begins with "_" is left to SQLite too: its search shows the first
    // screen as soon as it is found, and such a pattern ("_" in the house number) tends
    // to match nearly every row, which the column would not find sooner.
    if (likePattern.isEmpty() || likePattern.front() != u'%')
        return std::nullopt;
    // The very bytes SQLite is given.
    const QByteArray glob = likeToGlob(likePattern).toUtf8();
    // A longer one is refused with the engine's message where it is bound.
    if (glob.size() > engine::LongestGlobPattern)
        return std::nullopt;
    const QByteArrayView text = upToZero(glob);
    const auto *s = reinterpret_cast<const unsigned char *>(text.data());
    const auto *end = s + text.size();
    ContainsPattern pattern;
    bool restricts = false;
    while (s < end) {
        quint32 c = engine::readSqliteCharacter(s, end);
        if (c == '*') {
            if (pattern.m_characters.empty() || pattern.m_characters.back() != AnyRun)
                pattern.m_characters.push_back(AnyRun);
            continue;
        }
        restricts = true;
        if (c == '?') {
            pattern.m_characters.push_back(AnyOne);
            continue;
        }
        if (c == '[') {
            // likeToGlob writes a typed "*", "?" or "[" as a set of that one character.
            if (s >= end)
                return std::nullopt;
            c = engine::readSqliteCharacter(s, end);
            if (s >= end || *s != ']')
                return std::nullopt;
            ++s;
        }
        pattern.m_characters.push_back(c);
    }
    // A pattern of nothing but "*" matches the empty text too: SQLite answers that.
    if (!restricts)
        return std::nullopt;
    return pattern;
}

qint64 TextColumn::memoryUsed() const
{
    return qint64(sizeof(TextColumn)) + m_values.capacity() +
           qint64(m_valueStart.capacity() * sizeof(quint32) + m_rawValues.capacity() * sizeof(quint32) +
                  m_codes.capacity() + m_rowIds.capacity() * sizeof(qint64));
}

qint64 TextColumn::rowOf(qint64 rowId) const
{
    if (m_rowIds.empty()) {
        // In unsigned arithmetic: the ids may span the whole 64-bit range.
        const quint64 offset = quint64(rowId) - quint64(m_firstRowId);
        return offset < quint64(m_rowCount) ? qint64(offset) : -1;
    }
    const auto found = std::lower_bound(m_rowIds.begin(), m_rowIds.end(), rowId);
    return found != m_rowIds.end() && *found == rowId ? qint64(found - m_rowIds.begin()) : -1;
}

ValueHits TextColumn::match(const ContainsPattern &pattern, std::stop_token stop) const
{
    const quint32 count = valueCount();
    ValueHits hits(count);
    const std::vector<quint32> &characters = pattern.m_characters;

    // The pattern in this column's bytes; a character the column does not use in
    // its byte form cannot match any value kept that way.
    std::vector<quint32> bytes;
    bool byteForm = true;
    for (const quint32 c : characters) {
        if (c == ContainsPattern::AnyRun || c == ContainsPattern::AnyOne || c < 0x80) {
            bytes.push_back(c);
            continue;
        }
        const auto used = m_upperHalf.begin() + m_upperHalfUsed;
        const auto found = std::find(m_upperHalf.begin(), used, c);
        if (found == used) {
            byteForm = false;
            break;
        }
        bytes.push_back(0x80 + quint32(found - m_upperHalf.begin()));
    }

    if (byteForm) {
        // The longest run of plain characters: only values holding it can match.
        QByteArray needle;
        QByteArray run;
        for (const quint32 c : bytes) {
            if (c == ContainsPattern::AnyRun || c == ContainsPattern::AnyOne) {
                run.clear();
                continue;
            }
            run.append(char(c));
            if (run.size() > needle.size())
                needle = run;
        }
        // "%text%": holding the run is matching.
        const bool plainContains = bytes.size() == size_t(needle.size()) + 2 &&
                                   bytes.front() == ContainsPattern::AnyRun && bytes.back() == ContainsPattern::AnyRun;
        auto rawAt = m_rawValues.begin();
        const auto isRaw = [&](quint32 value) {
            while (rawAt != m_rawValues.end() && *rawAt < value)
                ++rawAt;
            return rawAt != m_rawValues.end() && *rawAt == value;
        };
        const auto check = [&](quint32 value) {
            if (isRaw(value))
                return; // matched below, as SQLite reads it
            const QByteArrayView text = valueBytes(value);
            if (plainContains || globMatches(bytes.data(), bytes.size(),
                                             reinterpret_cast<const unsigned char *>(text.data()), size_t(text.size())))
                hits.set(value);
        };
        if (needle.isEmpty()) {
            for (quint32 value = 1; value < count; ++value) {
                if ((value % StopCheckRows) == 0 && stop.stop_requested())
                    throw SearchCancelled();
                check(value);
            }
        } else {
            const char *data = m_values.constData();
            const char *end = data + m_values.size();
            const char *from = data + m_valueStart[1];
            quint32 value = 1;
            quint32 found = 0;
            while (from < end) {
                const void *at = memmem(from, size_t(end - from), needle.constData(), size_t(needle.size()));
                if (!at)
                    break;
                const quint32 offset = quint32(static_cast<const char *>(at) - data);
                while (m_valueStart[value + 1] <= offset)
                    ++value;
                check(value);
                from = data + m_valueStart[value + 1];
                if ((++found % StopCheckRows) == 0 && stop.stop_requested())
                    throw SearchCancelled();
            }
        }
    }

    std::vector<quint32> text;
    for (const quint32 value : m_rawValues) {
        const QByteArrayView bytesOfValue = valueBytes(value);
        const auto *s = reinterpret_cast<const unsigned char *>(bytesOfValue.data());
        const auto *end = s + bytesOfValue.size();
        text.clear();
        while (s < end)
            text.push_back(engine::readSqliteCharacter(s, end));
        if (globMatches(characters.data(), characters.size(), text.data(), text.size()))
            hits.set(value);
    }
    if (stop.stop_requested())
        throw SearchCancelled();
    return hits;
}

// Builds a TextColumn row by row.
class TextColumnLoader {
public:
    explicit TextColumnLoader(qint64 maxBytes) : m_column(new TextColumn), m_maxBytes(maxBytes)
    {
        TextColumn &c = *m_column;
        c.m_values.append('\0'); // value 0: blank
        c.m_valueStart = {0, quint32(c.m_values.size())};
        m_raw.push_back(false);
        m_buckets.assign(1024, 0);
        m_byteOf.assign(0x10000, 0);
    }

    // False when the column has outgrown what it may take.
    bool addRow(qint64 rowId, QByteArrayView value)
    {
        TextColumn &c = *m_column;
        if (c.m_rowCount == 0)
            c.m_firstRowId = rowId;
        if (c.m_rowIds.empty() && quint64(rowId) != quint64(c.m_firstRowId) + quint64(c.m_rowCount)) {
            c.m_rowIds.reserve(size_t(c.m_rowCount) + 1);
            for (qint64 i = 0; i < c.m_rowCount; ++i)
                c.m_rowIds.push_back(qint64(quint64(c.m_firstRowId) + quint64(i)));
        }
        if (!c.m_rowIds.empty())
            c.m_rowIds.push_back(rowId);
        // Rows in table order often repeat the value before (a directory sorted by name).
        value = upToZero(value);
        quint32 code = m_previousCode;
        if (c.m_rowCount == 0 || std::string_view(value.data(), size_t(value.size())) != m_previous) {
            code = valueNumber(value);
            if (code == std::numeric_limits<quint32>::max())
                return false;
            m_previous.assign(value.data(), size_t(value.size()));
            m_previousCode = code;
        }
        store(c.m_rowCount++, code);
        return (c.m_rowCount % 4096) != 0 || size() <= m_maxBytes;
    }

    std::shared_ptr<const TextColumn> finish()
    {
        TextColumn &c = *m_column;
        for (quint32 value = 1; value < m_raw.size(); ++value) {
            if (m_raw[value])
                c.m_rawValues.push_back(value);
        }
        c.m_codes.resize(codeBytes(c.m_rowCount, c.m_bits));
        c.m_codes.shrink_to_fit();
        c.m_values.squeeze();
        c.m_valueStart.shrink_to_fit();
        c.m_rowIds.shrink_to_fit();
        if (c.memoryUsed() > m_maxBytes)
            return nullptr;
        return std::shared_ptr<const TextColumn>(m_column.release());
    }

private:
    // Bytes for `rows` codes of `bits` bits, and a word to spare for reading a code whole.
    static size_t codeBytes(qint64 rows, int bits) { return size_t((quint64(rows) * quint64(bits) + 7) / 8 + 8); }

    qint64 size() const
    {
        const TextColumn &c = *m_column;
        return c.m_values.size() + qint64(c.m_valueStart.size() * sizeof(quint32) + codeBytes(c.m_rowCount, c.m_bits) +
                                          c.m_rowIds.size() * sizeof(qint64));
    }

    static void put(std::vector<unsigned char> &codes, quint64 bit, quint32 code)
    {
        quint64 word;
        std::memcpy(&word, codes.data() + (bit >> 3), sizeof word);
        word |= quint64(code) << (bit & 7);
        std::memcpy(codes.data() + (bit >> 3), &word, sizeof word);
    }

    void store(qint64 row, quint32 code)
    {
        TextColumn &c = *m_column;
        if (code > c.m_codeMask) {
            // One bit more for every row so far.
            const int bits = c.m_bits + 1;
            std::vector<unsigned char> wider(std::max(codeBytes(row + 1, bits), c.m_codes.size() * bits / c.m_bits));
            for (qint64 r = 0; r < row; ++r)
                put(wider, quint64(r) * quint64(bits), c.valueAt(r));
            c.m_codes.swap(wider);
            c.m_bits = bits;
            c.m_codeMask = (quint64(1) << bits) - 1;
        }
        const size_t needed = codeBytes(row + 1, c.m_bits);
        if (needed > c.m_codes.size())
            c.m_codes.resize(std::max(needed, c.m_codes.size() * 2));
        put(c.m_codes, quint64(row) * quint64(c.m_bits), code);
    }

    // The value in one byte a character; false when it holds a character beyond
    // the 128 the upper half can stand for, or bytes that are no well-formed UTF-8.
    bool toByteForm(QByteArrayView value)
    {
        TextColumn &c = *m_column;
        m_scratch.resize(size_t(value.size())); // never longer than the UTF-8
        char *out = m_scratch.data();
        const auto *s = reinterpret_cast<const unsigned char *>(value.data());
        const auto *end = s + value.size();
        while (s < end) {
            if (*s < 0x80) {
                *out++ = char(*s++);
                continue;
            }
            const std::optional<quint32> character = readWellFormed(s, end);
            if (!character || *character >= m_byteOf.size())
                return false;
            quint8 &byte = m_byteOf[*character];
            if (byte == 0) {
                if (c.m_upperHalfUsed == int(c.m_upperHalf.size()))
                    return false;
                c.m_upperHalf[size_t(c.m_upperHalfUsed)] = *character;
                byte = quint8(0x80 + c.m_upperHalfUsed++);
            }
            *out++ = char(byte);
        }
        m_scratch.resize(size_t(out - m_scratch.data()));
        return true;
    }

    // The number of a value, added when new; the largest quint32 when the values
    // outgrow what offsets of 32 bits can reach.
    quint32 valueNumber(QByteArrayView value)
    {
        if (value.isEmpty())
            return 0;
        TextColumn &c = *m_column;
        const bool raw = !toByteForm(value);
        const std::string_view key = raw ? std::string_view(value.data(), size_t(value.size())) : m_scratch;
        const quint32 hash = quint32(std::hash<std::string_view>()(key)) ^ (raw ? 0x9E3779B9u : 0u);
        size_t mask = m_buckets.size() - 1;
        size_t at = hash & mask;
        while (const quint64 bucket = m_buckets[at]) {
            const auto code = quint32(bucket);
            if (quint32(bucket >> 32) == hash && m_raw[code] == raw) {
                const QByteArrayView stored = c.valueBytes(code);
                if (std::string_view(stored.data(), size_t(stored.size())) == key)
                    return code;
            }
            at = (at + 1) & mask;
        }
        if (quint64(c.m_values.size()) + key.size() + 1 >= std::numeric_limits<quint32>::max())
            return std::numeric_limits<quint32>::max();
        const quint32 code = c.valueCount();
        // Grown by doubling: appending alone would copy the whole buffer again and again.
        const qsizetype needed = c.m_values.size() + qsizetype(key.size()) + 1;
        if (needed > c.m_values.capacity())
            c.m_values.reserve(std::max(needed, 2 * c.m_values.capacity()));
        c.m_values.append(key.data(), qsizetype(key.size()));
        c.m_values.append('\0');
        c.m_valueStart.push_back(quint32(c.m_values.size()));
        m_raw.push_back(raw);
        m_buckets[at] = (quint64(hash) << 32) | code;
        if (c.m_valueStart.size() * 2 > m_buckets.size()) {
            std::vector<quint64> larger(m_buckets.size() * 2, 0);
            mask = larger.size() - 1;
            for (const quint64 stored : m_buckets) {
                if (stored == 0)
                    continue;
                size_t slot = size_t(stored >> 32) & mask;
                while (larger[slot] != 0)
                    slot = (slot + 1) & mask;
                larger[slot] = stored;
            }
            m_buckets.swap(larger);
        }
        return code;
    }

    std::unique_ptr<TextColumn> m_column;
    qint64 m_maxBytes;
    std::vector<quint64> m_buckets; // open addressing: a value's hash above its number; 0 for free
    std::vector<bool> m_raw;        // per value: kept as SQLite holds it
    std::vector<quint8> m_byteOf;   // per character below U+10000: its byte, 0 while it has none
    std::string m_scratch;
    std::string m_previous;
    quint32 m_previousCode = 0;
};

std::shared_ptr<const TextColumn> TextColumn::load(SqliteDatabase &db, const QString &tableSql,
                                                   const QString &columnSql, qint64 maxBytes, std::stop_token stop)
{
    std::shared_ptr<const TextColumn> column;
    {
        // In row id order: a table scan, never an index that happens to cover the column.
        SqliteStatement statement(db, u"SELECT rowid, %1 FROM %2 ORDER BY rowid"_s.arg(columnSql, tableSql));
        // SQLite may be built so that GLOB never matches a blob: then a blob is as good as blank.
        SqliteStatement probe(db, u"SELECT X'41' GLOB 'A'"_s);
        const bool blobsMatch = probe.step() && probe.int64(0) == 1;
        TextColumnLoader loader(maxBytes);
        if (stop.stop_requested())
            throw SearchCancelled();
        qint64 rows = 0;
        while (statement.step()) {
            const bool blank = !blobsMatch && statement.isBlob(1);
            if (!loader.addRow(statement.int64(0), blank ? QByteArrayView() : statement.utf8(1)))
                return nullptr;
            if ((++rows % 4096) == 0 && stop.stop_requested())
                throw SearchCancelled();
        }
        column = loader.finish();
    }
#ifdef __GLIBC__
    // The loader's tables were large and short-lived: hand their pages back rather than keep them in the heap.
    malloc_trim(0);
#endif
    return column;
}

} // namespace abonentary
