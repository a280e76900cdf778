#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace abonentary {

class SqliteDatabase;
class TextColumn;

// The distinct values of a TextColumn that one pattern matches, by value number.
class ValueHits {
public:
    explicit ValueHits(quint32 valueCount = 0) : m_words((size_t(valueCount) + 63) / 64, 0) {}
    bool test(quint32 value) const { return (m_words[value >> 6] >> (value & 63)) & 1; }
    void set(quint32 value) { m_words[value >> 6] |= quint64(1) << (value & 63); }
    bool none() const;

private:
    std::vector<quint64> m_words;
};

// A LIKE pattern as SQLite's GLOB runs it (likeToGlob), ready to match a
// TextColumn's values. Only patterns that SQLite can answer solely by reading
// every row are taken: those that begin with "%" and need some character.
class ContainsPattern {
public:
    // Nullopt when the pattern is left to SQLite.
    static std::optional<ContainsPattern> compile(QStringView likePattern);

    // Beyond any character.
    static constexpr quint32 AnyRun = 0xFFFFFFFFu;
    static constexpr quint32 AnyOne = 0xFFFFFFFEu;

private:
    friend class TextColumn;
    std::vector<quint32> m_characters; // AnyRun, AnyOne or a code point
};

// One column of an open table held in memory for the searches SQLite can only
// answer by reading every row. Each distinct value is kept once; each row keeps
// the number of its value in as few bits as the count of distinct values needs.
//
// Values are kept one byte a character: ASCII as itself and the first 128 other
// characters the column uses (Cyrillic, in a Russian directory) in the upper
// half, so that a search is a memmem over half the bytes of UTF-8, and a pattern
// is matched a byte a character. Values holding any other character, or bytes that
// are no well-formed UTF-8, are kept as SQLite holds them and matched as SQLite
// reads them.
//
// Matching is SQLite's GLOB (letters case-exact) on the text up to its first zero
// byte; a blank value (NULL or empty) never matches, and no pattern taken does
// either. The column never changes once loaded: any number of threads may search it.
class TextColumn {
public:
    // Reads `columnSql` of every row of `tableSql` (both quoted for SQL) in row id
    // order. Nullptr when the column would take more than `maxBytes`. Raises
    // SearchCancelled once `stop` is asked for, EngineError for SQLite's errors.
    static std::shared_ptr<const TextColumn> load(SqliteDatabase &db, const QString &tableSql, const QString &columnSql,
                                                  qint64 maxBytes, std::stop_token stop);

    qint64 rowCount() const { return m_rowCount; }
    quint32 valueCount() const { return quint32(m_valueStart.size() - 1); }
    // Bytes held.
    qint64 memoryUsed() const;

    // The values the pattern matches. Raises SearchCancelled once `stop` is asked for.
    ValueHits match(const ContainsPattern &pattern, std::stop_token stop) const;

    // The number of the value of the row at a position, 0 <= row < rowCount().
    quint32 valueAt(qint64 row) const
    {
        const quint64 bit = quint64(row) * m_bits;
        quint64 word;
        std::memcpy(&word, m_codes.data() + (bit >> 3), sizeof word);
        return quint32((word >> (bit & 7)) & m_codeMask);
    }
    // Calls `visit(firstRow, bits)` for every 64 rows in turn that hold a value in
    // `hits`, bit i standing for the row firstRow + i; false when `stop` was asked
    // for on the way.
    template <typename Visit> bool forEachWordIn(const ValueHits &hits, std::stop_token stop, Visit &&visit) const
    {
        quint64 bit = 0;
        for (qint64 first = 0; first < m_rowCount; first += 64) {
            if ((first & 0xFFFF) == 0 && stop.stop_requested())
                return false;
            const int rows = int(std::min<qint64>(64, m_rowCount - first));
            quint64 found = 0;
            for (int i = 0; i < rows; ++i, bit += quint64(m_bits)) {
                quint64 word;
                std::memcpy(&word, m_codes.data() + (bit >> 3), sizeof word);
                found |= quint64(hits.test(quint32((word >> (bit & 7)) & m_codeMask))) << i;
            }
            if (found != 0)
                visit(first, found);
        }
        return true;
    }
    // True when the row ids run without a gap: row i is rowIdAt(0) + i.
    bool isDense() const { return m_rowIds.empty(); }
    qint64 rowIdAt(qint64 row) const
    {
        return m_rowIds.empty() ? qint64(quint64(m_firstRowId) + quint64(row)) : m_rowIds[size_t(row)];
    }
    // The position of a row id; -1 when no row has it.
    qint64 rowOf(qint64 rowId) const;

private:
    friend class TextColumnLoader;
    TextColumn() = default;
    QByteArrayView valueBytes(quint32 value) const
    {
        return {m_values.constData() + m_valueStart[value],
                qsizetype(m_valueStart[value + 1] - m_valueStart[value] - 1)};
    }

    QByteArray m_values;                    // the distinct values, each followed by a zero byte; value 0 is blank
    std::vector<quint32> m_valueStart;      // per value, into m_values; one more at the end
    std::vector<quint32> m_rawValues;       // the values kept as SQLite holds them, ascending
    std::array<quint32, 128> m_upperHalf{}; // the character each byte 0x80.. stands for
    int m_upperHalfUsed = 0;
    std::vector<unsigned char> m_codes; // per row, m_bits bits: its value's number
    int m_bits = 1;
    quint64 m_codeMask = 1;
    std::vector<qint64> m_rowIds; // per row, unless the ids run without a gap from m_firstRowId
    qint64 m_firstRowId = 0;
    qint64 m_rowCount = 0;
};

} // namespace abonentary
