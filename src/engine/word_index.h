#pragma once

#include "engine/large_pages.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

// The word index of the whole-directory search: the index itself and what a typed
// text asks of it, Qt-free, so that the command-line lookup answers from an index
// file without loading Qt. The core builds the indexes and wraps these in Qt types.
namespace abonentary::engine {

// A row id and a dialling-code key, spelled as the core's qint64 and quint64 so
// that the arrays pass between the two as they are.
using RowId = long long;
using NumberKey = unsigned long long;

// What separates the phone digits of two rows.
inline constexpr char DigitSeparator = '|';

// One row found.
struct WordHit {
    RowId rowId = 0;
    std::uint32_t row = 0; // the row's place in its index, in table order
    // How well it matches: the place of the first word (or digit) a query word
    // matches, counted from 0 across the text fields; lower is better.
    std::uint8_t rank = 0;
};

// The arrays an index is made of, as one table's index file holds them too.
struct WordIndexParts {
    std::span<const RowId> rowIds;
    std::span<const std::uint32_t> wordStart;    // per word, into wordText; one more at the end
    std::span<const char16_t> wordText;          // the words in sorted order, back to back
    std::span<const std::uint32_t> postingStart; // per word, into the two arrays below; one more at the end
    std::span<const std::uint32_t> postingRows;  // by word, rows ascending
    std::span<const std::uint8_t> postingPlaces; // the word's place in that row
    std::span<const char> digits;                // each row's phone digits, then a separator
    std::span<const std::uint32_t> digitStart;   // per row, into digits; one more at the end
    // The numbers of five digits or more, for the dialling-code rule: their keys
    // in order with their rows, and the few too long for a key.
    std::span<const NumberKey> numberKeys;
    std::span<const std::uint32_t> numberRows;
    std::span<const std::uint32_t> longNumberRows;
};

// Raised by a search that reads a part of an index file that fails its checks: the
// file is damaged (or was made to look whole), and its index is not to be searched again.
struct WordIndexDamaged {};

// The checks of an index file's bytes, made where a search reads them.
class WordIndexGuard {
public:
    virtual ~WordIndexGuard() = default;
    // True when the bytes are whole: their blocks' checksums match.
    virtual bool whole(const void *begin, size_t size) const = 0;
};

// What one typed text asks for, folded and split as the index holds its words.
//
// A text without letters is a phone query: its digits, joined, are looked for as
// one unbroken run in the phone numbers; fewer than two digits ask for nothing.
// Any other text is a text query: each of its folded words must begin some word
// of a row's text fields. A text with Latin letters is also read as if typed in
// the Russian layout, and rows found by either reading count.
struct WordQuery {
    enum class Kind { Nothing, Phone, Text };
    static constexpr int MinimumPhoneDigits = 2;
    // A stored number this long or longer is found by a query that ends with it:
    // the number typed with its dialling code.
    static constexpr size_t MinimumSuffixDigits = 5;

    Kind kind = Kind::Nothing;
    std::string digits; // a phone query's, as ASCII
    // A text query's readings, each a list of distinct folded words: the text as
    // typed first, then its Russian-layout reading when that differs.
    std::vector<std::vector<std::u16string>> readings;

    bool operator==(const WordQuery &) const = default;

    // True when the stored digits of a number answer a phone query with `digits`:
    // the run anywhere in them, or the number as the query's ending (typed with its
    // dialling code).
    static bool phoneMatches(std::string_view digits, std::string_view stored);

    // The query of a text written in ASCII and the basic Cyrillic letters (U+0400 to
    // U+045F), read without Qt; nullopt for any other text, which the core reads
    // with the full Unicode rules (composition, marks, every script's letters).
    static std::optional<WordQuery> parseSimple(std::u16string_view typed);
};

// The Russian letter (lower case) the key of the US layout typed as `key` (a Latin
// letter in either case, or one of `[ ] ; ' , . ``) carries; 0 for any other.
char16_t russianLetterOnKey(char16_t key);

// Folding through a table, for the text most rows and queries are written in:
// ASCII and the basic Cyrillic letters. Digits and Latin letters fold to their
// upper case, the Cyrillic letters to theirs with Ё read as Е, every other ASCII
// character to 0 (a separator); the same as the core's Unicode folding of that text.
namespace simpleFold {
// What a code point of ASCII folds to: 0 for a separator.
inline constexpr std::array<char16_t, 0x80> Ascii = [] {
    std::array<char16_t, 0x80> table{};
    for (char16_t c = u'0'; c <= u'9'; ++c)
        table[c] = c;
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        table[c] = c;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        table[c] = char16_t(c - u'a' + u'A');
    return table;
}();
// The basic Cyrillic block, U+0400..U+045F: all letters, NFC as they are, whose upper case is one of them.
inline constexpr std::array<char16_t, 0x60> Cyrillic = [] {
    std::array<char16_t, 0x60> table{};
    for (char16_t c = 0x400; c < 0x460; ++c) {
        char16_t upper = c;
        if (c >= 0x430 && c < 0x450)
            upper = char16_t(c - 0x20);
        else if (c >= 0x450)
            upper = char16_t(c - 0x50);
        table[c - 0x400] = upper == u'Ё' ? u'Е' : upper;
    }
    return table;
}();

// True when `c` is ASCII or a basic Cyrillic letter, which the tables fold.
inline bool covers(char16_t c)
{
    return c < 0x80 || (c >= 0x400 && c < 0x460);
}
inline char16_t of(char16_t c)
{
    return c < 0x80 ? Ascii[c] : Cyrillic[c - 0x400];
}

// Folds UTF-8 text of ASCII and basic Cyrillic into `out`, separators as 0; false
// for any other text. Inline: the index builder calls it for every field of every row.
inline bool utf8(std::string_view text, std::vector<char16_t> &out)
{
    out.resize(text.size());
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = text.size();
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out[used++] = Ascii[lead];
            continue;
        }
        if (i + 1 == size)
            return false;
        const unsigned char next = bytes[i + 1];
        if (lead == 0xD0 && next >= 0x80 && next <= 0xBF)
            out[used++] = Cyrillic[next - 0x80];
        else if (lead == 0xD1 && next >= 0x80 && next <= 0x9F)
            out[used++] = Cyrillic[next - 0x80 + 0x40];
        else
            return false;
        ++i;
    }
    out.resize(used);
    return true;
}

// Calls visit(begin, size) for each word of text folded by utf8: the runs between separators.
template <typename Visit> void forEachWord(const std::vector<char16_t> &folded, Visit &&visit)
{
    const size_t size = folded.size();
    for (size_t i = 0; i < size;) {
        if (folded[i] == 0) {
            ++i;
            continue;
        }
        const size_t begin = i;
        while (i < size && folded[i] != 0)
            ++i;
        visit(folded.data() + begin, i - begin);
    }
}
} // namespace simpleFold

// One query word of the forgiving rules: the texts it may begin a stored word as
// (no edit), and those of them that may also match at one edit.
struct ForgivingWord {
    std::vector<std::u16string> prefixes;
    std::vector<std::u16string> editable;
};
// The readings of a forgiving query, each a list of words; a row found by any counts.
using ForgivingReadings = std::vector<std::vector<ForgivingWord>>;

// The words and phone digits of one table, held so that every keystroke is
// answered without reading the table again.
//
// Each distinct folded word is kept once, in sorted order, with the rows (and
// the word's place in each row) that hold it: the words a query word begins are
// one range of that order. Phone digits are one buffer with a separator between
// rows, searched in one pass. The arrays live in memory (built) or in a mapped
// index file, read alike. The index is never changed once built, so any number
// of threads may search it at once.
class WordIndex {
public:
    static constexpr std::uint8_t LastRank = 254;

    // Over arrays that `storage` keeps alive. Without a guard the parts must be
    // consistent (built); with one (a mapped file), each part's bytes are checked
    // by the guard where a search first reads them, and the offsets and row numbers
    // the search follows are checked as it follows them.
    // `consecutiveRows`: with no row ids in the parts, the number of rows, whose
    // ids are 1, 2, 3... (a table without deleted rows, which a file keeps so).
    WordIndex(const WordIndexParts &parts, std::shared_ptr<const void> storage, const WordIndexGuard *guard = nullptr,
              std::uint64_t consecutiveRows = 0);
    virtual ~WordIndex() = default;

    RowId rowCount() const { return RowId(m_rows); }
    RowId wordCount() const { return RowId(m_parts.wordStart.size()) - 1; }
    const WordIndexParts &parts() const { return m_parts; }
    // The hits in table order; nullopt when `stop` was asked for meanwhile. Raises
    // WordIndexDamaged when the parts it reads fail their checks.
    // With a `limit`, only the hits the best-first order (rank, then table order) puts
    // first are kept (still in table order), and `found` says how many there were in
    // all: a window that shows a few rows of a large answer and counts it needs no
    // hit for each of the others.
    std::optional<std::vector<WordHit>> find(const WordQuery &query, std::stop_token stop = {},
                                             size_t limit = SIZE_MAX, RowId *found = nullptr) const;
    // The rows a forgiving query finds, in table order, each ranked by its edits and
    // then the best place a query word matched at (approximateRank).
    std::optional<std::vector<WordHit>> findApproximate(const ForgivingReadings &readings,
                                                        std::stop_token stop = {}) const;

    // Gets a mapped index ready for the first search, at a low priority: checks the
    // word list and the offsets every search starts from, and the phone digits with
    // theirs, which a phone query reads whole (some ten bytes a row; they stay mapped,
    // file pages shared with the system's cache), and asks the system to read the
    // postings ahead into its cache without mapping them. A damaged part is left for
    // the search to find; nothing to do for an index built in memory.
    void warm(std::stop_token stop = {}) const;

    // A number of up to 17 digits as one integer: its length above its value, so
    // that "0123" and "123" differ. Nullopt for a longer one.
    static std::optional<NumberKey> digitKey(std::string_view digits);

private:
    // Large arrays of a search, on pages of their own (LargePages): a search's first
    // touch of fresh memory is most of what a large answer costs otherwise.
    using Marks = LargeVector<std::uint8_t>;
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
    bool findForgiving(const std::vector<ForgivingWord> &words, Marks &best, std::stop_token stop) const;
    // Found rows as (row << 8 | rank), rows ascending and each once.
    using Keys = LargeVector<std::uint64_t>;
    bool findText(const std::vector<std::u16string> &words, Keys &keys, Marks &best, std::stop_token stop) const;
    bool findPhone(const std::string &digits, Keys &keys, std::stop_token stop) const;
    // Elements [from, to) of a part, once checked: in bounds and, in a file, whole.
    template <typename T> std::span<const T> read(std::span<const T> part, size_t from, size_t to) const;
    // The id of a row, checked.
    RowId rowIdAt(size_t row) const;
    std::u16string_view word(size_t w) const;
    std::string_view digitsOf(std::uint32_t row) const;
    std::uint32_t checkedRow(std::uint32_t row) const;

    WordIndexParts m_parts;
    size_t m_rows;
    std::shared_ptr<const void> m_storage;
    const WordIndexGuard *m_guard = nullptr;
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
static_assert(MostEdits * Places + Places - 1 <= WordIndex::LastRank);

constexpr std::uint8_t of(int edits, int place)
{
    return std::uint8_t(std::min(edits, MostEdits) * Places + std::min(place, Places - 1));
}
constexpr int editsOf(std::uint8_t rank)
{
    return rank / Places;
}
constexpr int placeOf(std::uint8_t rank)
{
    return rank % Places;
}
} // namespace approximateRank

} // namespace abonentary::engine
