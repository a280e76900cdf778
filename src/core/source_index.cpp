#include "core/source_index.h"

#include "core/directory_query.h"
#include "core/directory_text.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/forgiving_query.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <future>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ABONENTARY_WIDE_RUNS 1
#endif
#include <numeric>
#include <sys/mman.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

constexpr char DigitSeparator = '|';
constexpr quint8 NotFound = 255;
// How many rows or postings pass between two looks at the stop request.
constexpr quint32 StopCheckInterval = 1u << 16;
// A query word whose postings are fewer than one per so many rows is searched through
// sorted lists of them; a commoner one marks a byte per row, which costs less than sorting.
constexpr quint64 RowsPerFewPostings = 16;

std::u16string_view viewOf(QStringView text)
{
    return {text.utf16(), size_t(text.size())};
}

bool beginsWith(std::u16string_view word, std::u16string_view prefix)
{
    return word.size() >= prefix.size() && word.substr(0, prefix.size()) == prefix;
}

bool wideRuns();

} // namespace

// What a built index owns; the index's parts point into it.
struct SourceIndexBuilder::Storage {
    LargeVector<qint64> rowIds;
    LargeVector<quint32> wordStart{0};
    LargeVector<char16_t> wordText;
    LargeVector<quint32> postingStart;
    LargeVector<quint32> postingRows;
    LargeVector<quint8> postingPlaces;
    LargeVector<char> digits;
    LargeVector<quint32> digitStart{0};
    LargeVector<quint64> numberKeys;
    LargeVector<quint32> numberRows;
    LargeVector<quint32> longNumberRows;

    SourceIndexParts parts() const
    {
        return {rowIds, wordStart,  wordText,   postingStart, postingRows,   postingPlaces,
                digits, digitStart, numberKeys, numberRows,   longNumberRows};
    }
};

SourceIndex::SourceIndex(const SourceIndexParts &parts, std::shared_ptr<const void> storage,
                         const SourceIndexGuard *guard, quint64 consecutiveRows)
    : m_parts(parts), m_rows(parts.rowIds.empty() ? size_t(consecutiveRows) : parts.rowIds.size()),
      m_storage(std::move(storage)), m_guard(guard)
{
}

template <typename T> std::span<const T> SourceIndex::read(std::span<const T> part, size_t from, size_t to) const
{
    if (from > to || to > part.size())
        throw SourceIndexDamaged{};
    const std::span<const T> range = part.subspan(from, to - from);
    if (m_guard && !m_guard->whole(range.data(), range.size_bytes()))
        throw SourceIndexDamaged{};
    return range;
}

void SourceIndex::warm(std::stop_token stop) const
{
    if (!m_guard)
        return;
    const auto readAhead = [](auto part) {
        constexpr quintptr Page = 4096;
        if (part.empty())
            return;
        const quintptr begin = quintptr(part.data()) & ~(Page - 1);
        ::madvise(reinterpret_cast<void *>(begin), size_t(quintptr(part.data()) + part.size_bytes() - begin),
                  MADV_WILLNEED);
    };
    readAhead(m_parts.postingRows);
    readAhead(m_parts.postingPlaces);
    // Checked a slice at a time, so that a stop or a search waits for little.
    const auto check = [&](auto part) {
        constexpr size_t Slice = 1 << 18;
        for (size_t from = 0; from < part.size() && !stop.stop_requested(); from += Slice)
            read(part, from, std::min(part.size(), from + Slice));
    };
    try {
        check(m_parts.wordStart);
        check(m_parts.wordText);
        check(m_parts.postingStart);
        // A phone query reads all the digits, and their offsets unless it counts the rows by their separators.
        if (!wideRuns())
            check(m_parts.digitStart);
        check(m_parts.digits);
    } catch (const SourceIndexDamaged &) {
        // The search that reads it says so.
    }
}

qint64 SourceIndex::rowIdAt(size_t row) const
{
    if (m_parts.rowIds.empty())
        return qint64(row) + 1;
    return read(m_parts.rowIds, row, row + 1)[0];
}

quint32 SourceIndex::checkedRow(quint32 row) const
{
    if (row >= m_rows)
        throw SourceIndexDamaged{};
    return row;
}

std::u16string_view SourceIndex::word(size_t w) const
{
    const std::span<const quint32> bounds = read(m_parts.wordStart, w, w + 2);
    const std::span<const char16_t> text = read(m_parts.wordText, bounds[0], bounds[1]);
    return {text.data(), text.size()};
}

const std::vector<std::optional<QString>> &SourceIndex::keptValues(quint32 row) const
{
    static const std::vector<std::optional<QString>> none;
    return row < m_values.size() ? m_values[row] : none;
}

namespace {

// Asks for huge pages under a large buffer about to be filled: one page fault for
// two megabytes instead of one for four kilobytes, which is most of what filling
// it costs. The whole huge pages it touches: a large allocation is mapped on its
// own, starting a few bytes before the buffer.
void adviseHugePages(const void *data, size_t bytes)
{
    constexpr quintptr Huge = quintptr(1) << 21;
    if (bytes < Huge)
        return;
    const quintptr begin = quintptr(data) & ~(Huge - 1);
    const quintptr end = (quintptr(data) + bytes + Huge - 1) & ~(Huge - 1);
    ::madvise(reinterpret_cast<void *>(begin), size_t(end - begin), MADV_HUGEPAGE);
}

// The first place at or after `from` where `needle` begins and fits before `end`;
// nullptr when none. The phone digits are a handful of distinct bytes, so the
// first byte alone stops a scan (memchr, or memmem's own filter) every few bytes:
// sixteen places at a time are tested on the first two bytes together, and only
// the few that pass are compared in full.
const char *findRun(const char *from, const char *end, std::string_view needle)
{
#if defined(__SSE2__)
    if (needle.size() >= 2) {
        const __m128i first = _mm_set1_epi8(needle[0]);
        const __m128i second = _mm_set1_epi8(needle[1]);
        // Both loads stay before `end`: places [from, from + 16) with their next bytes.
        for (; end - from > 16; from += 16) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + 1));
            auto mask = quint32(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first),
                                                                  _mm_cmpeq_epi8(next, second))));
            for (; mask != 0; mask &= mask - 1) {
                const char *at = from + std::countr_zero(mask);
                if (needle.size() == 2 || (size_t(end - at) >= needle.size() &&
                                           std::memcmp(at + 2, needle.data() + 2, needle.size() - 2) == 0))
                    return at;
            }
        }
    }
#endif
    return static_cast<const char *>(memmem(from, size_t(end - from), needle.data(), needle.size()));
}

#if defined(ABONENTARY_WIDE_RUNS)
// The first run of `needle` (two digits or more) in each row of the phone digits, as keys
// (row << 8 | place), in one pass thirty-two places at a time on a processor that has
// AVX2: the separators passed count the rows, and the last of them tells where a row
// begins. False when `stop` was asked for meanwhile.
__attribute__((target("avx2,popcnt,lzcnt,bmi"))) bool findRunsWide(std::span<const char> digits,
                                                                   std::string_view needle,
                                                                   LargeVector<quint64> &keys, std::stop_token stop)
{
    const char *const end = digits.data() + digits.size();
    const char *rowBegin = digits.data();
    size_t row = 0;
    size_t keyed = SIZE_MAX; // the row whose run was found last
    const auto keep = [&](const char *at, size_t atRow, const char *atRowBegin) {
        if (atRow == keyed || (needle.size() > 2 && (size_t(end - at) < needle.size() ||
                                                     std::memcmp(at + 2, needle.data() + 2, needle.size() - 2) != 0)))
            return;
        keys.push_back(quint64(atRow) << 8 | std::min<size_t>(size_t(at - atRowBegin), SourceIndex::LastRank));
        keyed = atRow;
    };
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i second = _mm256_set1_epi8(needle[1]);
    const __m256i separator = _mm256_set1_epi8(DigitSeparator);
    const char *at = digits.data();
    // Both loads stay before `end`: places [at, at + 32) with their next bytes.
    for (quint32 sinceCheck = 0; end - at > 32; at += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 1));
        const auto separators = quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, separator)));
        for (auto runs = quint32(_mm256_movemask_epi8(
                 _mm256_and_si256(_mm256_cmpeq_epi8(here, first), _mm256_cmpeq_epi8(next, second))));
             runs != 0; runs &= runs - 1) {
            const int place = std::countr_zero(runs);
            const quint32 before = separators & ((quint32(1) << place) - 1);
            keep(at + place, row + size_t(std::popcount(before)),
                 before ? at + (31 - std::countl_zero(before)) + 1 : rowBegin);
        }
        if (separators) {
            row += size_t(std::popcount(separators));
            rowBegin = at + (31 - std::countl_zero(separators)) + 1;
        }
        if (++sinceCheck == StopCheckInterval) {
            sinceCheck = 0;
            if (stop.stop_requested())
                return false;
        }
    }
    for (; at < end; ++at) {
        if (*at == DigitSeparator) {
            ++row;
            rowBegin = at + 1;
        } else if (*at == needle[0] && end - at > 1 && at[1] == needle[1]) {
            keep(at, row, rowBegin);
        }
    }
    return true;
}
#endif

// Whether findRunsWide serves this processor.
bool wideRuns()
{
#if defined(ABONENTARY_WIDE_RUNS)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                             __builtin_cpu_supports("bmi") && __builtin_cpu_supports("lzcnt");
    return wide;
#else
    return false;
#endif
}

// Sorts found keys (row << 8 | rank) by row, keeping the order within a row: a
// radix sort on the row's bits, a few passes over what was found instead of a
// pass over every row of the table.
void sortByRow(LargeVector<quint64> &keys, quint64 rows)
{
    // Two passes, each on half the row's bits, so that the keys end where they began.
    const int rowBits = std::max(2, int(std::bit_width(rows)));
    const int digitBits = (rowBits + 1) / 2;
    const quint64 mask = (quint64(1) << digitBits) - 1;
    LargePages<quint64> pages;
    const auto release = [&](quint64 *buffer) { pages.deallocate(buffer, keys.size()); };
    const std::unique_ptr<quint64[], decltype(release)> buffer(pages.allocate(keys.size()), release);
    std::vector<quint32> start(size_t(1) << digitBits);
    quint64 *from = keys.data(), *to = buffer.get();
    for (int shift = 8; shift < 8 + 2 * digitBits; shift += digitBits) {
        std::fill(start.begin(), start.end(), 0);
        for (size_t i = 0; i < keys.size(); ++i)
            ++start[(from[i] >> shift) & mask];
        quint32 sum = 0;
        for (quint32 &count : start)
            sum += std::exchange(count, sum);
        for (size_t i = 0; i < keys.size(); ++i)
            to[start[(from[i] >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
}

// Keeps one key per row, the best rank, of keys sorted by row.
void keepBestOfEachRow(LargeVector<quint64> &keys)
{
    size_t kept = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (kept > 0 && keys[kept - 1] >> 8 == keys[i] >> 8)
            keys[kept - 1] = std::min(keys[kept - 1], keys[i]);
        else
            keys[kept++] = keys[i];
    }
    keys.resize(kept);
}

// The rows of both, each with the better rank of the two.
LargeVector<quint64> intersect(const LargeVector<quint64> &a, const LargeVector<quint64> &b)
{
    LargeVector<quint64> both;
    both.reserve(std::min(a.size(), b.size()));
    for (size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        if (a[i] >> 8 < b[j] >> 8) {
            ++i;
        } else if (b[j] >> 8 < a[i] >> 8) {
            ++j;
        } else {
            both.push_back(std::min(a[i++], b[j++]));
        }
    }
    return both;
}

// The rows of either, each with the better rank.
LargeVector<quint64> unite(const LargeVector<quint64> &a, const LargeVector<quint64> &b)
{
    LargeVector<quint64> either;
    either.reserve(a.size() + b.size());
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i] >> 8 < b[j] >> 8)
            either.push_back(a[i++]);
        else if (b[j] >> 8 < a[i] >> 8)
            either.push_back(b[j++]);
        else
            either.push_back(std::min(a[i++], b[j++]));
    }
    either.insert(either.end(), a.begin() + qsizetype(i), a.end());
    either.insert(either.end(), b.begin() + qsizetype(j), b.end());
    return either;
}

} // namespace

std::optional<std::vector<DirectoryHit>> SourceIndex::find(const DirectoryQuery &query, std::stop_token stop,
                                                          size_t limit, qint64 *foundCount) const
{
    std::vector<DirectoryHit> hits;
    if (foundCount)
        *foundCount = 0;
    if (query.asksForNothing() || m_rows == 0)
        return hits;

    // Rows found by few postings are kept as a sorted list, which costs what was
    // found; a query that reaches a large share of the table marks a byte per row.
    Keys found;
    Marks best;
    if (query.kind() == DirectoryQuery::Kind::Phone) {
        if (!findPhone(query.digits(), found, stop))
            return std::nullopt;
    } else {
        for (const QStringList &words : query.readings()) {
            Keys reading;
            if (!findText(words, reading, best, stop))
                return std::nullopt;
            found = found.empty() ? std::move(reading) : unite(found, reading);
        }
    }

    // Row ids are read in row order, a block's worth checked at a time.
    const size_t rows = m_rows;
    size_t checkedTo = 0;
    const auto rowIdOf = [&](size_t row) {
        if (m_parts.rowIds.empty())
            return qint64(row) + 1;
        if (row >= checkedTo) {
            checkedTo = std::min(rows, (row | 2047) + 1);
            read(m_parts.rowIds, row, checkedTo);
        }
        return m_parts.rowIds[row];
    };
    // Kept as bestFirst orders: every hit ranked better than `cut`, and the first `atCut` ranked `cut`.
    std::array<size_t, 256> ranks{};
    size_t total = 0;
    const auto keep = [&] {
        int cut = 0;
        size_t before = 0;
        while (cut < 255 && before + ranks[size_t(cut)] < limit)
            before += ranks[size_t(cut++)];
        return std::pair{quint8(cut), limit - before};
    };
    if (!best.empty()) {
        for (const quint64 key : found)
            best[size_t(key >> 8)] = std::min(best[size_t(key >> 8)], quint8(key));
        // Most rows are not found: sixteen at a time are passed over unless one of them is.
        size_t row = 0;
#if defined(__SSE2__)
        const __m128i notFound = _mm_set1_epi8(char(NotFound));
        for (; row + 16 <= rows; row += 16) {
            const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i *>(best.data() + row));
            for (auto mask = quint32(_mm_movemask_epi8(_mm_cmpeq_epi8(marks, notFound))) ^ 0xFFFFu; mask != 0;
                 mask &= mask - 1)
                ++ranks[best[row + size_t(std::countr_zero(mask))]];
        }
#endif
        for (; row < rows; ++row)
            ++ranks[best[row]];
        ranks[NotFound] = 0;
        total = std::accumulate(ranks.begin(), ranks.end(), size_t(0));
        auto [cut, atCut] = keep();
        hits.reserve(std::min(total, limit));
        adviseHugePages(hits.data(), hits.capacity() * sizeof(DirectoryHit));
        // Every row kept is found once `limit` are.
        for (size_t row = 0; row < rows && hits.size() < limit; ++row) {
            if (best[row] < cut || (best[row] == cut && cut != NotFound && atCut > 0 && atCut--))
                hits.push_back({rowIdOf(row), quint32(row), best[row]});
        }
    } else {
        for (const quint64 key : found)
            ++ranks[quint8(key)];
        total = found.size();
        auto [cut, atCut] = keep();
        hits.reserve(std::min(total, limit));
        adviseHugePages(hits.data(), hits.capacity() * sizeof(DirectoryHit));
        for (const quint64 key : found) {
            if (hits.size() == limit)
                break;
            if (quint8(key) < cut || (quint8(key) == cut && cut != NotFound && atCut > 0 && atCut--))
                hits.push_back({rowIdOf(size_t(key >> 8)), quint32(key >> 8), quint8(key)});
        }
    }
    if (foundCount)
        *foundCount = qint64(total);
    return hits;
}

bool SourceIndex::findText(const QStringList &words, Keys &keys, Marks &best, std::stop_token stop) const
{
    const size_t rows = m_rows;
    const auto wordCount = quint16(std::min<qsizetype>(words.size(), 0xFFFF));
    const size_t vocabulary = m_parts.wordStart.size() - 1;
    // Each query word's postings: the sorted words it begins are one range of that
    // order, and their postings one range of the postings.
    std::vector<std::pair<quint32, quint32>> postings;
    for (quint16 j = 0; j < wordCount; ++j) {
        const std::u16string_view prefix = viewOf(words[j]);
        const auto [first, last] = prefixRange(prefix, {0, vocabulary});
        if (first == last)
            return true; // this reading finds nothing
        const quint32 begin = read(m_parts.postingStart, first, first + 1)[0];
        const quint32 end = read(m_parts.postingStart, last, last + 1)[0];
        if (begin > end)
            throw SourceIndexDamaged{};
        postings.emplace_back(begin, end);
    }

    quint32 sinceCheck = 0;
    const auto stopped = [&](quint32 steps) {
        sinceCheck += steps;
        if (sinceCheck < StopCheckInterval)
            return false;
        sinceCheck = 0;
        return stop.stop_requested();
    };

    // The rarest query word first: the rows it finds bound what the others can add.
    std::vector<quint16> order(wordCount);
    std::iota(order.begin(), order.end(), quint16(0));
    std::stable_sort(order.begin(), order.end(), [&](quint16 a, quint16 b) {
        return postings[a].second - postings[a].first < postings[b].second - postings[b].first;
    });
    const quint64 rarest = wordCount > 0 ? postings[order[0]].second - postings[order[0]].first : 0;
    if (rarest * RowsPerFewPostings < rows) {
        // Few postings: each query word's rows as a sorted list, the lists intersected.
        // After the first word only the postings of rows still in the running are
        // kept, told by a bit per row, so that a common word costs a pass over its
        // postings and no sort of them all.
        Keys matched;
        LargeVector<quint64> running;
        for (quint16 k = 0; k < wordCount; ++k) {
            const auto [begin, end] = postings[order[k]];
            const std::span<const quint32> rowsOf = read(m_parts.postingRows, begin, end);
            const std::span<const quint8> placesOf = read(m_parts.postingPlaces, begin, end);
            Keys word;
            if (k == 0) {
                word.reserve(rowsOf.size());
                for (size_t p = 0; p < rowsOf.size(); ++p)
                    word.push_back(quint64(checkedRow(rowsOf[p])) << 8 | placesOf[p]);
            } else {
                running.assign((rows + 63) / 64, 0);
                for (const quint64 key : matched)
                    running[key >> 14] |= quint64(1) << ((key >> 8) & 63);
                // As many as its postings at most: on pages of their own, only those filled are taken.
                word.reserve(rowsOf.size());
                for (size_t p = 0; p < rowsOf.size(); ++p) {
                    const quint32 row = checkedRow(rowsOf[p]);
                    if (running[row >> 6] >> (row & 63) & 1)
                        word.push_back(quint64(row) << 8 | placesOf[p]);
                }
            }
            if (stopped(quint32(rowsOf.size())))
                return false;
            if (!std::is_sorted(word.begin(), word.end()))
                sortByRow(word, rows);
            keepBestOfEachRow(word);
            matched = k == 0 ? std::move(word) : intersect(matched, word);
            if (matched.empty())
                return true;
        }
        keys = std::move(matched);
        return true;
    }

    // Many: a byte per row of the table, the best place of the rows still in the running
    // (NotFound: out), the rarest word first. The first reading marks the rows' best places
    // straight away; another reading's go to an array of their own, merged at the end.
    const bool first = best.empty();
    if (first)
        best.assign(rows, NotFound);
    Marks own;
    if (!first && wordCount > 1)
        own.assign(rows, NotFound);
    Marks &place = first || wordCount == 1 ? best : own;
    // After the first word, the rows a word found, a bit each: the others drop out.
    LargeVector<quint64> seen;
    for (quint16 k = 0; k < wordCount; ++k) {
        const auto [begin, end] = postings[order[k]];
        const std::span<const quint32> rowsOf = read(m_parts.postingRows, begin, end);
        const std::span<const quint8> placesOf = read(m_parts.postingPlaces, begin, end);
        if (k > 0)
            seen.assign((rows + 63) / 64, 0);
        for (size_t from = 0; from < rowsOf.size(); from += StopCheckInterval) {
            const size_t to = std::min(rowsOf.size(), from + StopCheckInterval);
            if (k == 0) {
                for (size_t p = from; p < to; ++p) {
                    const quint32 row = checkedRow(rowsOf[p]);
                    place[row] = std::min(place[row], placesOf[p]);
                }
            } else {
                for (size_t p = from; p < to; ++p) {
                    const quint32 row = checkedRow(rowsOf[p]);
                    if (place[row] != NotFound) {
                        seen[row >> 6] |= quint64(1) << (row & 63);
                        place[row] = std::min(place[row], placesOf[p]);
                    }
                }
            }
            if (stop.stop_requested())
                return false;
        }
        if (k > 0) {
            for (size_t row = 0; row < rows; ++row) {
                if (!(seen[row >> 6] >> (row & 63) & 1))
                    place[row] = NotFound;
            }
        }
    }
    if (&place != &best) {
        for (size_t row = 0; row < rows; ++row)
            best[row] = std::min(best[row], place[row]);
    }
    return true;
}

SourceIndex::WordRange SourceIndex::prefixRange(std::u16string_view prefix, WordRange within) const
{
    // The sorted words as a range of their numbers: the words a prefix begins follow one another.
    size_t first = within.first;
    for (size_t count = within.last - within.first; count > 0;) {
        const size_t half = count / 2;
        if (word(first + half) < prefix) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    size_t last = first;
    for (size_t count = within.last - first; count > 0;) {
        const size_t half = count / 2;
        if (beginsWith(word(last + half), prefix)) {
            last += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return {first, last};
}

struct SourceIndex::CostedRange {
    WordRange words;
    quint8 edits = 0;
};

std::optional<std::vector<DirectoryHit>> SourceIndex::findApproximate(const ForgivingQuery &query,
                                                                      std::stop_token stop) const
{
    std::vector<DirectoryHit> hits;
    if (query.asksForNothing() || m_rows == 0)
        return hits;
    Marks best(m_rows, NotFound);
    for (const QList<ForgivingQuery::Word> &words : query.readings()) {
        if (!findForgiving(words, best, stop))
            return std::nullopt;
    }
    for (size_t row = 0; row < best.size(); ++row) {
        if (best[row] != NotFound)
            hits.push_back({rowIdAt(row), quint32(row), best[row]});
    }
    return hits;
}

void SourceIndex::addOneEditRanges(std::u16string_view typed, std::vector<CostedRange> &ranges) const
{
    // The typed word at one edit from the beginning of a stored word is the typed
    // word edited into some beginning of it. An edit at a place keeps the letters
    // before it, so only the places up to the longest beginning of the typed word
    // that is stored are tried, and the letters put in are only those stored there:
    // each such edit is looked up as a prefix in the range of its kept letters.
    const size_t length = typed.size();
    std::vector<WordRange> kept{{0, m_parts.wordStart.size() - 1}}; // [i]: the words beginning with typed[0, i)
    while (kept.size() <= length) {
        const WordRange next = prefixRange(typed.substr(0, kept.size()), kept.back());
        if (next.empty())
            break;
        kept.push_back(next);
    }
    std::u16string edited;
    const auto add = [&](WordRange within) {
        const WordRange found = prefixRange(edited, within);
        if (!found.empty())
            ranges.push_back({found, 1});
    };
    for (size_t i = 0; i < kept.size() && i < length; ++i) {
        const WordRange around = kept[i];
        edited.assign(typed.substr(0, i)).append(typed.substr(i + 1)); // a letter dropped
        add(around);
        if (i + 1 < length && typed[i] != typed[i + 1]) { // two neighbours swapped
            edited.assign(typed);
            std::swap(edited[i], edited[i + 1]);
            add(around);
        }
        // Each letter that follows typed[0, i) in a stored word, in place of typed[i] or before it.
        size_t at = around.first;
        while (at < around.last && word(at).size() <= i)
            ++at; // the kept letters themselves, a whole word
        while (at < around.last) {
            edited.assign(typed.substr(0, i)).push_back(word(at)[i]);
            const WordRange withLetter = prefixRange(edited, {at, around.last});
            if (edited[i] != typed[i]) {
                edited.append(typed.substr(i + 1));
                add(withLetter);
                edited.resize(i + 1);
            }
            edited.append(typed.substr(i));
            add(withLetter);
            // Sorted words put `at` itself in the range; one outside it is a file whose words are out of order.
            if (withLetter.last <= at)
                throw SourceIndexDamaged{};
            at = withLetter.last;
        }
    }
    // A letter added at the end would leave the typed word a beginning itself: no edit.
}

bool SourceIndex::findForgiving(const QList<ForgivingQuery::Word> &words, Marks &best, std::stop_token stop) const
{
    const size_t rows = m_rows;
    const WordRange vocabulary{0, m_parts.wordStart.size() - 1};
    // How many query words each row has matched so far, its edits in all and the best
    // place of the words matched; and for the query word at hand, its fewest edits in
    // the row and the best place of the words it matches at them.
    std::vector<quint16> matched(rows, 0);
    Marks edits(rows, 0);
    Marks place(rows, NotFound);
    Marks wordEdits(rows);
    Marks wordPlace(rows);
    std::vector<CostedRange> ranges;
    quint32 sinceCheck = 0;
    const auto wordCount = quint16(std::min<qsizetype>(words.size(), 0xFFFF));
    for (quint16 j = 0; j < wordCount; ++j) {
        ranges.clear();
        for (const QString &prefix : words[j].prefixes) {
            if (const WordRange found = prefixRange(viewOf(prefix), vocabulary); !found.empty())
                ranges.push_back({found, 0});
        }
        for (const QString &typed : words[j].editable)
            addOneEditRanges(viewOf(typed), ranges);
        if (stop.stop_requested())
            return false;
        if (ranges.empty())
            return true; // this reading finds nothing

        // The ranges overlap (a dropped last letter covers many others): each word
        // is walked once for the fewest edits it is reached with.
        std::sort(ranges.begin(), ranges.end(), [](const CostedRange &a, const CostedRange &b) {
            return a.edits != b.edits ? a.edits < b.edits : a.words.first < b.words.first;
        });
        std::vector<CostedRange> merged;
        for (const CostedRange &range : ranges) {
            if (!merged.empty() && merged.back().edits == range.edits && range.words.first <= merged.back().words.last)
                merged.back().words.last = std::max(merged.back().words.last, range.words.last);
            else
                merged.push_back(range);
        }

        std::fill(wordEdits.begin(), wordEdits.end(), NotFound);
        for (const CostedRange &range : merged) {
            for (size_t w = range.words.first; w != range.words.last; ++w) {
                const std::span<const quint32> bounds = read(m_parts.postingStart, w, w + 2);
                if (bounds[0] > bounds[1])
                    throw SourceIndexDamaged{};
                const std::span<const quint32> rowsOf = read(m_parts.postingRows, bounds[0], bounds[1]);
                const std::span<const quint8> placesOf = read(m_parts.postingPlaces, bounds[0], bounds[1]);
                for (size_t p = 0; p < rowsOf.size(); ++p) {
                    const quint32 row = checkedRow(rowsOf[p]);
                    if (matched[row] == j && wordEdits[row] >= range.edits) {
                        // Fewer edits win; at as many, the better place.
                        wordPlace[row] =
                            wordEdits[row] > range.edits ? placesOf[p] : std::min(wordPlace[row], placesOf[p]);
                        wordEdits[row] = range.edits;
                    }
                    if (++sinceCheck == StopCheckInterval) {
                        sinceCheck = 0;
                        if (stop.stop_requested())
                            return false;
                    }
                }
            }
        }
        bool any = false;
        for (size_t row = 0; row < rows; ++row) {
            if (matched[row] == j && wordEdits[row] != NotFound) {
                matched[row] = quint16(j + 1);
                edits[row] = quint8(std::min<int>(edits[row] + wordEdits[row], approximateRank::MostEdits));
                place[row] = std::min(place[row], wordPlace[row]);
                any = true;
            }
        }
        if (!any)
            return true;
    }
    for (size_t row = 0; row < rows; ++row) {
        if (matched[row] == wordCount)
            best[row] = std::min(best[row], approximateRank::of(edits[row], place[row]));
    }
    return true;
}

bool SourceIndex::findPhone(const QByteArray &digits, Keys &keys, std::stop_token stop) const
{
    // One pass over all numbers for the unbroken run; only the first run in a
    // number counts, since it has the best place.
    const std::span<const char> all = read(m_parts.digits, 0, m_parts.digits.size());
    // A key per row at most, and a row's run ends before its separator: on pages of their own, only the
    // keys' pages are taken, and none is copied as they grow.
    keys.reserve(std::min<size_t>(m_rows, all.size() / size_t(digits.size() + 1)));
    const bool wide = wideRuns();
#if defined(ABONENTARY_WIDE_RUNS)
    if (wide) {
        // The offsets of the rows (as many bytes again as the digits) are not read: the keys' rows
        // are counted from the separators, in order, and the last must be a row of the index.
        if (!findRunsWide(all, std::string_view(digits.constData(), size_t(digits.size())), keys, stop))
            return false;
        if (!keys.empty())
            checkedRow(quint32(std::min<quint64>(keys.back() >> 8, UINT32_MAX)));
    }
#endif
    if (!wide) {
        const std::span<const quint32> starts = read(m_parts.digitStart, 0, m_parts.digitStart.size());
        const char *const begin = all.data();
        const char *const end = begin + all.size();
        const char *from = begin;
        quint32 sinceCheck = 0;
        // The rows before `cursor` start at or before every run still to be found: the
        // next run's row is looked for from there, in steps that double.
        size_t cursor = 0;
        while (from < end) {
            const char *found = findRun(from, end, std::string_view(digits.constData(), size_t(digits.size())));
            if (!found)
                break;
            const auto offset = quint32(found - begin);
            size_t bound = cursor;
            for (size_t step = 1; bound < starts.size() && starts[bound] <= offset; step *= 2) {
                cursor = bound + 1;
                bound += step;
            }
            const auto next = std::upper_bound(starts.begin() + qsizetype(cursor),
                                               starts.begin() + qsizetype(std::min(bound, starts.size())), offset);
            cursor = size_t(next - starts.begin());
            // The row whose digits hold the run; starts out of order are a damaged file.
            if (next == starts.begin() || next == starts.end() || *next <= offset || *next > all.size() ||
                *(next - 1) > offset)
                throw SourceIndexDamaged{};
            const size_t row = size_t(next - starts.begin()) - 1;
            if (!keys.empty() && keys.back() >> 8 >= row)
                throw SourceIndexDamaged{};
            keys.push_back(quint64(row) << 8 | std::min<quint32>(offset - starts[row], LastRank));
            from = begin + *next;
            if (++sinceCheck == StopCheckInterval) {
                sinceCheck = 0;
                if (stop.stop_requested())
                    return false;
            }
        }
    }

    // A number typed with its dialling code ends with the stored number: each
    // ending of five digits or more is looked up among the numbers in their order.
    Keys ending;
    for (qsizetype length = DirectoryQuery::MinimumSuffixDigits; length < digits.size(); ++length) {
        const std::optional<quint64> key =
            digitKey(std::string_view(digits.constData() + digits.size() - length, size_t(length)));
        if (!key)
            break;
        size_t first = 0;
        for (size_t count = m_parts.numberKeys.size(); count > 0;) {
            const size_t half = count / 2;
            if (read(m_parts.numberKeys, first + half, first + half + 1)[0] < *key) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        for (size_t at = first; at < m_parts.numberKeys.size() && read(m_parts.numberKeys, at, at + 1)[0] == *key; ++at)
            ending.push_back(quint64(checkedRow(read(m_parts.numberRows, at, at + 1)[0])) << 8);
    }
    for (const quint32 row : read(m_parts.longNumberRows, 0, m_parts.longNumberRows.size())) {
        const std::string_view stored = digitsOf(checkedRow(row));
        if (stored.size() < size_t(digits.size()) &&
            std::string_view(digits.constData(), size_t(digits.size())).ends_with(stored))
            ending.push_back(quint64(row) << 8);
    }
    if (!ending.empty()) {
        std::sort(ending.begin(), ending.end());
        keepBestOfEachRow(ending);
        keys = unite(keys, ending);
    }
    return true;
}

std::string_view SourceIndex::digitsOf(quint32 row) const
{
    const std::span<const quint32> bounds = read(m_parts.digitStart, row, size_t(row) + 2);
    if (bounds[0] >= bounds[1])
        throw SourceIndexDamaged{};
    const std::span<const char> digits = read(m_parts.digits, bounds[0], bounds[1] - 1);
    return {digits.data(), digits.size()};
}

std::optional<quint64> SourceIndex::digitKey(std::string_view digits)
{
    constexpr size_t MaximumDigits = 17; // 10^17 < 2^57, and the length takes five bits above it
    if (digits.size() > MaximumDigits)
        return std::nullopt;
    quint64 value = 0;
    for (char digit : digits)
        value = value * 10 + quint64(digit - '0');
    return (quint64(digits.size()) << 57) | value;
}

namespace {

// What a fast-path code point folds to: 0 for a separator.
constexpr std::array<char16_t, 0x80> AsciiFolded = [] {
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
constexpr std::array<char16_t, 0x60> CyrillicFolded = [] {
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

// Folds UTF-8 text of ASCII and basic Cyrillic into `out`, separators as 0; false for any other text,
// which takes foldText's way.
bool foldSimpleUtf8(QByteArrayView text, std::vector<char16_t> &out)
{
    out.resize(size_t(text.size()));
    const auto *bytes = reinterpret_cast<const unsigned char *>(text.data());
    const size_t size = size_t(text.size());
    size_t used = 0;
    for (size_t i = 0; i < size; ++i) {
        const unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out[used++] = AsciiFolded[lead];
            continue;
        }
        if (i + 1 == size)
            return false;
        const unsigned char next = bytes[i + 1];
        if (lead == 0xD0 && next >= 0x80 && next <= 0xBF)
            out[used++] = CyrillicFolded[next - 0x80];
        else if (lead == 0xD1 && next >= 0x80 && next <= 0x9F)
            out[used++] = CyrillicFolded[next - 0x80 + 0x40];
        else
            return false;
        ++i;
    }
    out.resize(used);
    return true;
}

quint64 hashOf(const char16_t *word, size_t size)
{
    constexpr quint64 Multiplier = 0x9E3779B97F4A7C15ull;
    quint64 h = quint64(size) * Multiplier;
    const auto *bytes = reinterpret_cast<const char *>(word);
    size_t left = size * sizeof(char16_t);
    for (; left >= 8; bytes += 8, left -= 8) {
        quint64 chunk;
        std::memcpy(&chunk, bytes, 8);
        h = (h ^ chunk) * Multiplier;
        h ^= h >> 32;
    }
    if (left > 0) {
        quint64 chunk = 0;
        std::memcpy(&chunk, bytes, left);
        h = (h ^ chunk) * Multiplier;
        h ^= h >> 32;
    }
    return h;
}

// Runs `work` for each index from 1 on another thread and for 0 on this one; rethrows what one threw.
template <typename Work> void sideBySide(size_t count, Work &&work)
{
    std::vector<std::future<void>> others;
    for (size_t i = 1; i < count; ++i)
        others.push_back(std::async(std::launch::async, [&work, i] { work(i); }));
    std::exception_ptr failure;
    try {
        if (count > 0)
            work(0);
    } catch (...) {
        failure = std::current_exception();
    }
    for (std::future<void> &other : others) {
        try {
            other.get();
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Numbers with their rows, as the dialling-code rule looks them up.
struct NumberKeys {
    LargeVector<quint64> keys;
    LargeVector<quint32> rows;
};

// Sorts by key, keeping the rows' order within a key: LSD radix by bytes, a byte
// that all keys share passed over (the numbers' lengths, the upper bytes).
void sortByKey(NumberKeys &numbers)
{
    const size_t size = numbers.keys.size();
    std::array<std::array<size_t, 256>, 8> counts{};
    for (const quint64 key : numbers.keys) {
        for (size_t b = 0; b < 8; ++b)
            ++counts[b][(key >> (8 * b)) & 0xFF];
    }
    NumberKeys other;
    for (size_t b = 0; b < 8; ++b) {
        if (std::find(counts[b].begin(), counts[b].end(), size) != counts[b].end())
            continue;
        other.keys.resize(size);
        other.rows.resize(size);
        std::array<size_t, 256> next{};
        for (size_t v = 1; v < 256; ++v)
            next[v] = next[v - 1] + counts[b][v - 1];
        for (size_t i = 0; i < size; ++i) {
            const size_t to = next[(numbers.keys[i] >> (8 * b)) & 0xFF]++;
            other.keys[to] = numbers.keys[i];
            other.rows[to] = numbers.rows[i];
        }
        std::swap(numbers, other);
    }
}

// The two sorted lists as one, the first's rows before the second's within a key.
NumberKeys merged(const NumberKeys &first, const NumberKeys &second)
{
    NumberKeys all;
    all.keys.resize(first.keys.size() + second.keys.size());
    all.rows.resize(all.keys.size());
    size_t i = 0, j = 0, to = 0;
    while (i < first.keys.size() && j < second.keys.size()) {
        if (second.keys[j] < first.keys[i]) {
            all.keys[to] = second.keys[j];
            all.rows[to++] = second.rows[j++];
        } else {
            all.keys[to] = first.keys[i];
            all.rows[to++] = first.rows[i++];
        }
    }
    for (; i < first.keys.size(); ++i, ++to) {
        all.keys[to] = first.keys[i];
        all.rows[to] = first.rows[i];
    }
    for (; j < second.keys.size(); ++j, ++to) {
        all.keys[to] = second.keys[j];
        all.rows[to] = second.rows[j];
    }
    return all;
}

} // namespace

// The distinct words of a part, each with a number in order of first use, and how often each occurs.
class SourceIndexBuilder::Words {
public:
    Words() : m_slots(1024) {}

    quint32 idOf(const char16_t *word, size_t size)
    {
        const quint64 hash = hashOf(word, size);
        const auto check = quint32(hash >> 32);
        size_t mask = m_slots.size() - 1;
        for (size_t at = size_t(hash) & mask;; at = (at + 1) & mask) {
            Slot &slot = m_slots[at];
            if (slot.id == 0) {
                const auto id = quint32(m_counts.size());
                slot = {check, id + 1};
                m_text.insert(m_text.end(), word, word + size);
                m_start.push_back(quint32(m_text.size()));
                m_counts.push_back(1);
                if (m_counts.size() * 2 > m_slots.size())
                    grow();
                return id;
            }
            if (slot.check == check) {
                const quint32 id = slot.id - 1;
                const quint32 begin = m_start[id];
                if (m_start[id + 1] - begin == size &&
                    std::memcmp(m_text.data() + begin, word, size * sizeof(char16_t)) == 0) {
                    ++m_counts[id];
                    return id;
                }
            }
        }
    }

    size_t size() const { return m_counts.size(); }
    quint32 count(quint32 id) const { return m_counts[id]; }
    std::u16string_view word(quint32 id) const
    {
        return {m_text.data() + m_start[id], size_t(m_start[id + 1] - m_start[id])};
    }

private:
    struct Slot {
        quint32 check = 0; // the hash's upper half
        quint32 id = 0;    // one more than the word's number; 0 for a free slot
    };

    void grow()
    {
        LargeVector<Slot> table(m_slots.size() * 2);
        const size_t mask = table.size() - 1;
        for (quint32 id = 0; id < m_counts.size(); ++id) {
            const std::u16string_view w = word(id);
            const quint64 hash = hashOf(w.data(), w.size());
            size_t at = size_t(hash) & mask;
            while (table[at].id != 0)
                at = (at + 1) & mask;
            table[at] = {quint32(hash >> 32), id + 1};
        }
        m_slots = std::move(table);
    }

    LargeVector<Slot> m_slots;
    LargeVector<char16_t> m_text;
    LargeVector<quint32> m_start{0};
    LargeVector<quint32> m_counts;
};

SourceIndexBuilder::SourceIndexBuilder(bool keepValues)
    : m_keepValues(keepValues), m_storage(std::make_unique<Storage>()), m_words(std::make_unique<Words>())
{
    m_rowStart.push_back(0);
}

SourceIndexBuilder::~SourceIndexBuilder() = default;

qint64 SourceIndexBuilder::rowCount() const
{
    return qint64(m_storage->rowIds.size());
}

void SourceIndexBuilder::reserve(qint64 rows)
{
    // A directory row holds some four words and a number of seven digits; more grows as it comes.
    const auto count = size_t(std::clamp<qint64>(rows, 0, 0xFFFFFFF0));
    m_storage->rowIds.reserve(count);
    m_storage->digitStart.reserve(count + 1);
    m_storage->digits.reserve(count * 8);
    m_rowStart.reserve(count + 1);
    m_wordOfPlace.reserve(count * 4);
    m_place.reserve(count * 4);
}

void SourceIndexBuilder::checkRoom() const
{
    const Storage &index = *m_storage;
    // Posting lists count rows and places in 32 bits.
    if (index.rowIds.size() >= 0xFFFFFFF0u || m_wordOfPlace.size() >= 0xFFFFFFF0u || index.digits.size() >= 0xFFFFFFF0u)
        throw EngineError(u"Таблица слишком велика для поиска по всему справочнику."_s);
}

void SourceIndexBuilder::addWord(const char16_t *word, size_t size, quint32 &place)
{
    m_wordOfPlace.push_back(m_words->idOf(word, size));
    m_place.push_back(quint8(std::min<quint32>(place, SourceIndex::LastRank)));
    ++place;
}

void SourceIndexBuilder::addFoldedWords(QStringView text, quint32 &place)
{
    const QString folded = foldText(text);
    forEachWord(folded, [&](QStringView word) { addWord(word.utf16(), size_t(word.size()), place); });
}

void SourceIndexBuilder::addDigits(const char *digits, size_t size)
{
    Storage &index = *m_storage;
    index.digits.insert(index.digits.end(), digits, digits + size);
    index.digits.push_back(DigitSeparator);
    index.digitStart.push_back(quint32(index.digits.size()));
}

void SourceIndexBuilder::addRow(qint64 rowId, std::span<const std::optional<QString>> textFields,
                                const std::optional<QString> &phone, std::vector<std::optional<QString>> values)
{
    checkRoom();
    m_storage->rowIds.push_back(rowId);
    quint32 place = 0;
    for (const std::optional<QString> &field : textFields) {
        if (field && !field->isEmpty())
            addFoldedWords(*field, place);
    }
    m_rowStart.push_back(quint32(m_wordOfPlace.size()));

    const QByteArray digits = phone ? digitsOf(*phone) : QByteArray();
    addDigits(digits.constData(), size_t(digits.size()));

    if (m_keepValues)
        m_values.push_back(std::move(values));
}

void SourceIndexBuilder::addRow(qint64 rowId, std::span<const QByteArrayView> textFields, QByteArrayView phone)
{
    checkRoom();
    m_storage->rowIds.push_back(rowId);
    quint32 place = 0;
    for (const QByteArrayView field : textFields) {
        if (field.isEmpty())
            continue;
        if (!foldSimpleUtf8(field, m_buffer)) {
            addFoldedWords(utf8KeepingByteOrderMarks(field), place);
            continue;
        }
        const char16_t *const text = m_buffer.data();
        const size_t size = m_buffer.size();
        for (size_t i = 0; i < size;) {
            if (text[i] == 0) {
                ++i;
                continue;
            }
            const size_t begin = i;
            while (i < size && text[i] != 0)
                ++i;
            addWord(text + begin, i - begin, place);
        }
    }
    m_rowStart.push_back(quint32(m_wordOfPlace.size()));

    bool ascii = true;
    for (const char c : phone) {
        if (quint8(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii) {
        const QByteArray digits = digitsOf(utf8KeepingByteOrderMarks(phone));
        addDigits(digits.constData(), size_t(digits.size()));
        return;
    }
    char digits[256];
    size_t count = 0;
    Storage &index = *m_storage;
    for (const char c : phone) {
        if (c >= '0' && c <= '9') {
            digits[count++] = c;
            if (count == sizeof digits) {
                index.digits.insert(index.digits.end(), digits, digits + count);
                count = 0;
            }
        }
    }
    addDigits(digits, count);
}

std::shared_ptr<const SourceIndex> SourceIndexBuilder::finish()
{
    SourceIndexBuilder *const self = this;
    return finish(std::span<SourceIndexBuilder *const>(&self, 1));
}

std::shared_ptr<const SourceIndex> SourceIndexBuilder::finish(std::span<SourceIndexBuilder *const> parts)
{
    const size_t partCount = parts.size();
    if (partCount == 0)
        return SourceIndexBuilder().finish();
    auto storage = std::make_shared<Storage>();
    Storage &index = *storage;

    // Where each part's rows, postings and digits begin in the whole.
    std::vector<quint32> rowBase(partCount + 1, 0);
    std::vector<quint64> digitBase(partCount + 1, 0);
    quint64 postings = 0;
    for (size_t p = 0; p < partCount; ++p) {
        rowBase[p + 1] = quint32(rowBase[p] + parts[p]->m_storage->rowIds.size());
        digitBase[p + 1] = digitBase[p] + parts[p]->m_storage->digits.size();
        postings += parts[p]->m_wordOfPlace.size();
        if (quint64(rowBase[p]) + parts[p]->m_storage->rowIds.size() >= 0xFFFFFFF0u || postings >= 0xFFFFFFF0u ||
            digitBase[p + 1] >= 0xFFFFFFF0u)
            throw EngineError(u"Таблица слишком велика для поиска по всему справочнику."_s);
    }

    // Rows and their digits, one part after the other, in the first part's arrays (which may have room for all).
    {
        Storage &first = *parts.front()->m_storage;
        index.rowIds = std::move(first.rowIds);
        index.digits = std::move(first.digits);
        index.digitStart = std::move(first.digitStart);
    }
    index.rowIds.reserve(rowBase[partCount]);
    index.digits.reserve(size_t(digitBase[partCount]));
    index.digitStart.reserve(size_t(rowBase[partCount]) + 1);
    for (size_t p = 1; p < partCount; ++p) {
        Storage &part = *parts[p]->m_storage;
        index.rowIds.insert(index.rowIds.end(), part.rowIds.begin(), part.rowIds.end());
        index.digits.insert(index.digits.end(), part.digits.begin(), part.digits.end());
        const auto base = quint32(digitBase[p]);
        for (size_t row = 1; row < part.digitStart.size(); ++row)
            index.digitStart.push_back(base + part.digitStart[row]);
        part.rowIds = {};
        part.digits = {};
        part.digitStart = {};
    }

    // Numbers long enough for the dialling-code rule, by key; rows ascending within a key.
    std::vector<NumberKeys> keyed(partCount);
    std::vector<std::vector<quint32>> longRows(partCount);
    sideBySide(partCount, [&](size_t p) {
        keyed[p].keys.reserve(rowBase[p + 1] - rowBase[p]);
        keyed[p].rows.reserve(rowBase[p + 1] - rowBase[p]);
        for (quint32 row = rowBase[p]; row < rowBase[p + 1]; ++row) {
            const std::string_view digits(index.digits.data() + index.digitStart[row],
                                          size_t(index.digitStart[row + 1] - index.digitStart[row] - 1));
            if (digits.size() < size_t(DirectoryQuery::MinimumSuffixDigits))
                continue;
            if (const std::optional<quint64> key = SourceIndex::digitKey(digits)) {
                keyed[p].keys.push_back(*key);
                keyed[p].rows.push_back(row);
            } else {
                longRows[p].push_back(row);
            }
        }
        sortByKey(keyed[p]);
    });
    NumberKeys byKey = std::move(keyed[0]);
    for (size_t p = 1; p < partCount; ++p) {
        byKey = merged(byKey, keyed[p]);
        keyed[p] = {};
    }
    index.numberKeys = std::move(byKey.keys);
    index.numberRows = std::move(byKey.rows);
    for (const std::vector<quint32> &rows : longRows)
        index.longNumberRows.insert(index.longNumberRows.end(), rows.begin(), rows.end());

    // Each part's words in sorted order, then all of them merged into one order.
    std::vector<std::vector<quint32>> order(partCount);
    sideBySide(partCount, [&](size_t p) {
        const Words &words = *parts[p]->m_words;
        order[p].resize(words.size());
        std::iota(order[p].begin(), order[p].end(), 0u);
        std::sort(order[p].begin(), order[p].end(),
                  [&](quint32 a, quint32 b) { return words.word(a) < words.word(b); });
    });
    std::vector<std::vector<quint32>> globalId(partCount);
    std::vector<size_t> next(partCount, 0);
    for (size_t p = 0; p < partCount; ++p)
        globalId[p].resize(order[p].size());
    std::vector<quint32> counts;
    for (;;) {
        std::optional<std::u16string_view> least;
        for (size_t p = 0; p < partCount; ++p) {
            if (next[p] < order[p].size()) {
                const std::u16string_view w = parts[p]->m_words->word(order[p][next[p]]);
                if (!least || w < *least)
                    least = w;
            }
        }
        if (!least)
            break;
        const auto id = quint32(counts.size());
        index.wordText.insert(index.wordText.end(), least->begin(), least->end());
        index.wordStart.push_back(quint32(index.wordText.size()));
        quint32 count = 0;
        for (size_t p = 0; p < partCount; ++p) {
            if (next[p] < order[p].size()) {
                const quint32 local = order[p][next[p]];
                const Words &words = *parts[p]->m_words;
                if (words.word(local) == *least) {
                    globalId[p][local] = id;
                    count += words.count(local);
                    ++next[p];
                }
            }
        }
        counts.push_back(count);
    }
    order = {};

    // Postings grouped by word by counting, rows ascending within each word: each part fills its own
    // stretch of every word's list, after the stretches of the parts before it.
    index.postingStart.resize(counts.size() + 1);
    index.postingStart[0] = 0;
    for (size_t w = 0; w < counts.size(); ++w)
        index.postingStart[w + 1] = index.postingStart[w] + counts[w];
    std::vector<quint32> running(index.postingStart.begin(), index.postingStart.end() - 1);
    std::vector<std::vector<quint32>> fill(partCount);
    for (size_t p = 0; p < partCount; ++p) {
        const Words &words = *parts[p]->m_words;
        fill[p].resize(words.size());
        for (quint32 local = 0; local < words.size(); ++local) {
            quint32 &at = running[globalId[p][local]];
            fill[p][local] = at;
            at += words.count(local);
        }
        parts[p]->m_words = std::make_unique<Words>();
    }
    running = {};
    globalId = {};
    index.postingRows.resize(postings);
    index.postingPlaces.resize(postings);
    sideBySide(partCount, [&](size_t p) {
        SourceIndexBuilder &part = *parts[p];
        std::vector<quint32> &cursor = fill[p];
        for (quint32 row = 0; row + 1 < part.m_rowStart.size(); ++row) {
            for (quint32 i = part.m_rowStart[row]; i < part.m_rowStart[row + 1]; ++i) {
                const quint32 slot = cursor[part.m_wordOfPlace[i]]++;
                index.postingRows[slot] = rowBase[p] + row;
                index.postingPlaces[slot] = part.m_place[i];
            }
        }
        cursor = {};
        part.m_wordOfPlace = {};
        part.m_place = {};
        part.m_rowStart = {0};
    });

    auto built = std::make_shared<SourceIndex>(storage->parts(), storage);
    for (SourceIndexBuilder *part : parts) {
        built->m_values.insert(built->m_values.end(), std::make_move_iterator(part->m_values.begin()),
                               std::make_move_iterator(part->m_values.end()));
        part->m_values = {};
        part->m_storage = std::make_unique<Storage>();
    }
    return built;
}

} // namespace abonentary
