#pragma once

#include "core/forgiving_query.h"
#include "core/large_pages.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace abonentary {

class DirectoryQuery;

// One row found by the whole-directory search.
struct DirectoryHit {
    qint64 rowId = 0;
    quint32 row = 0; // the row's place in its index, in table order
    // How well it matches: the place of the first word (or digit) a query word
    // matches, counted from 0 across the text fields; lower is better.
    quint8 rank = 0;
};

// The arrays an index is made of, as one table's index file holds them too.
struct SourceIndexParts {
    std::span<const qint64> rowIds;
    std::span<const quint32> wordStart;    // per word, into wordText; one more at the end
    std::span<const char16_t> wordText;    // the words in sorted order, back to back
    std::span<const quint32> postingStart; // per word, into the two arrays below; one more at the end
    std::span<const quint32> postingRows;  // by word, rows ascending
    std::span<const quint8> postingPlaces; // the word's place in that row
    std::span<const char> digits;          // each row's phone digits, then a separator
    std::span<const quint32> digitStart;   // per row, into digits; one more at the end
    // The numbers of five digits or more, for the dialling-code rule: their keys
    // in order with their rows, and the few too long for a key.
    std::span<const quint64> numberKeys;
    std::span<const quint32> numberRows;
    std::span<const quint32> longNumberRows;
};

// Raised by a search that reads a part of an index file that fails its checks: the
// file is damaged (or was made to look whole), and its index is not to be searched again.
struct SourceIndexDamaged {};

// The checks of an index file's bytes, made where a search reads them.
class SourceIndexGuard {
public:
    virtual ~SourceIndexGuard() = default;
    // True when the bytes are whole: their blocks' checksums match.
    virtual bool whole(const void *begin, size_t size) const = 0;
};

// The words and phone digits of one table, held so that every keystroke is
// answered without reading the table again.
//
// Each distinct folded word is kept once, in sorted order, with the rows (and
// the word's place in each row) that hold it: the words a query word begins are
// one range of that order. Phone digits are one buffer with a separator between
// rows, searched in one pass. The arrays live in memory (built) or in a mapped
// index file (SearchIndexFile), read alike. The index is never changed once
// built, so any number of threads may search it at once.
class SourceIndex {
public:
    static constexpr quint8 LastRank = 254;

    // Over arrays that `storage` keeps alive. Without a guard the parts must be
    // consistent (built); with one (a mapped file), each part's bytes are checked
    // by the guard where a search first reads them, and the offsets and row numbers
    // the search follows are checked as it follows them.
    // `consecutiveRows`: with no row ids in the parts, the number of rows, whose
    // ids are 1, 2, 3... (a table without deleted rows, which a file keeps so).
    SourceIndex(const SourceIndexParts &parts, std::shared_ptr<const void> storage,
                const SourceIndexGuard *guard = nullptr, quint64 consecutiveRows = 0);

    qint64 rowCount() const { return qint64(m_rows); }
    qint64 wordCount() const { return qint64(m_parts.wordStart.size()) - 1; }
    const SourceIndexParts &parts() const { return m_parts; }
    // The hits in table order; nullopt when `stop` was asked for meanwhile. Raises
    // SourceIndexDamaged when the parts it reads fail their checks.
    // With a `limit`, only the hits bestFirst(hits, limit) would give are kept (still in
    // table order), and `found` says how many there were in all: a window that shows a
    // few rows of a large answer and counts it needs no hit for each of the others.
    std::optional<std::vector<DirectoryHit>> find(const DirectoryQuery &query, std::stop_token stop = {},
                                                  size_t limit = SIZE_MAX, qint64 *found = nullptr) const;
    // The rows a forgiving query finds, in table order, each ranked by its edits and
    // then the best place a query word matched at (approximateRank).
    std::optional<std::vector<DirectoryHit>> findApproximate(const ForgivingQuery &query,
                                                             std::stop_token stop = {}) const;

    // Gets a mapped index ready for the first search, at a low priority: checks the
    // word list and the offsets every search starts from, and the phone digits with
    // theirs, which a phone query reads whole (some ten bytes a row; they stay mapped,
    // file pages shared with the system's cache), and asks the system to read the
    // postings ahead into its cache without mapping them. A damaged part is left for
    // the search to find; nothing to do for an index built in memory.
    void warm(std::stop_token stop = {}) const;

    // The values kept for a row (the phone book's texts), empty when none were kept.
    const std::vector<std::optional<QString>> &keptValues(quint32 row) const;

    // A number of up to 17 digits as one integer: its length above its value, so
    // that "0123" and "123" differ. Nullopt for a longer one.
    static std::optional<quint64> digitKey(std::string_view digits);

private:
    friend class SourceIndexBuilder;
    // Large arrays of a search, on pages of their own (LargePages): a search's first
    // touch of fresh memory is most of what a large answer costs otherwise.
    using Marks = LargeVector<quint8>;
    // A range of word numbers: the words beginning with some prefix.
    struct WordRange {
        size_t first = 0;
        size_t last = 0;
        bool empty() const { return first == last; }
    };
    struct CostedRange;
    // The words of `within` that begin with `prefix`.
    WordRange prefixRange(std::u16string_view prefix, WordRange within) const;
    // The words a typed word begins at one edit, appended to `ranges`.
    void addOneEditRanges(std::u16string_view typed, std::vector<CostedRange> &ranges) const;
    bool findForgiving(const QList<ForgivingQuery::Word> &words, Marks &best, std::stop_token stop) const;
    // Found rows as (row << 8 | rank), rows ascending and each once.
    using Keys = LargeVector<quint64>;
    bool findText(const QStringList &words, Keys &keys, Marks &best, std::stop_token stop) const;
    bool findPhone(const QByteArray &digits, Keys &keys, std::stop_token stop) const;
    // Elements [from, to) of a part, once checked: in bounds and, in a file, whole.
    template <typename T> std::span<const T> read(std::span<const T> part, size_t from, size_t to) const;
    // The id of a row, checked.
    qint64 rowIdAt(size_t row) const;
    std::u16string_view word(size_t w) const;
    std::string_view digitsOf(quint32 row) const;
    quint32 checkedRow(quint32 row) const;

    SourceIndexParts m_parts;
    size_t m_rows;
    std::shared_ptr<const void> m_storage;
    const SourceIndexGuard *m_guard = nullptr;
    std::vector<std::vector<std::optional<QString>>> m_values;
};

// The rank of a row the forgiving rules found: its edits first, then the place of
// the word matched (as an exact hit ranks), in the one byte a hit has, so that
// ordering by the byte orders by edits, then by place.
namespace approximateRank {
// The place as a 4-bit digit: a name's words and the street lie within the first
// sixteen words of every table, and a place past them tells rows apart no more.
inline constexpr int Places = 16;
// At most one edit per query word: fifteen counts are more than anyone types, and
// keep the byte (14 * 16 + 15) below LastRank, clear of the marks for no match.
inline constexpr int MostEdits = 14;
static_assert(MostEdits * Places + Places - 1 <= SourceIndex::LastRank);

constexpr quint8 of(int edits, int place)
{
    return quint8(std::min(edits, MostEdits) * Places + std::min(place, Places - 1));
}
constexpr int editsOf(quint8 rank)
{
    return rank / Places;
}
constexpr int placeOf(quint8 rank)
{
    return rank % Places;
}
} // namespace approximateRank

// Builds a SourceIndex row by row, in table order.
//
// The rows may come in parts built side by side (each part a builder of its
// own, holding the rows that follow those of the part before) and be put
// together by finish(parts). Words are folded as foldText and split as
// forEachWord do: text in ASCII and the basic Cyrillic letters goes through a
// table straight from its UTF-8 bytes, any other text through those functions.
class SourceIndexBuilder {
public:
    // `keepValues`: keep each row's values too (for a small table that changes,
    // where the hits must show the texts that were searched).
    explicit SourceIndexBuilder(bool keepValues = false);
    ~SourceIndexBuilder();
    SourceIndexBuilder(const SourceIndexBuilder &) = delete;
    SourceIndexBuilder &operator=(const SourceIndexBuilder &) = delete;

    void addRow(qint64 rowId, std::span<const std::optional<QString>> textFields, const std::optional<QString> &phone,
                std::vector<std::optional<QString>> values = {});
    // The same from a table's UTF-8 bytes as SQLite holds them; a null view is a NULL field.
    void addRow(qint64 rowId, std::span<const QByteArrayView> textFields, QByteArrayView phone);
    qint64 rowCount() const;
    // Room for about `rows` rows ahead, so that the arrays are not copied as they grow.
    void reserve(qint64 rows);

    std::shared_ptr<const SourceIndex> finish();
    // The index of the parts' rows, in the parts' order; the parts are left empty.
    static std::shared_ptr<const SourceIndex> finish(std::span<SourceIndexBuilder *const> parts);

private:
    struct Storage;
    class Words;

    void checkRoom() const;
    void addWord(const char16_t *word, size_t size, quint32 &place);
    void addFoldedWords(QStringView text, quint32 &place);
    void addDigits(const char *digits, size_t size);

    bool m_keepValues;
    std::unique_ptr<Storage> m_storage;
    std::unique_ptr<Words> m_words;
    std::vector<std::vector<std::optional<QString>>> m_values;
    LargeVector<quint32> m_rowStart; // per row, into the two arrays below
    LargeVector<quint32> m_wordOfPlace;
    LargeVector<quint8> m_place;
    std::vector<char16_t> m_buffer; // a field's folded text
};

} // namespace abonentary
