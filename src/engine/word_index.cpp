#include "engine/word_index.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <cpuid.h>
#include <immintrin.h>
#define ABONENTARY_WIDE_RUNS 1
#endif
#include <numeric>
#include <sys/mman.h>
#include <utility>

namespace abonentary::engine {

namespace {

constexpr std::uint8_t NotFound = 255;
// How many rows or postings pass between two looks at the stop request.
constexpr std::uint32_t StopCheckInterval = 1u << 16;
// A query word whose postings are fewer than one per so many rows is searched through
// sorted lists of them; a commoner one marks a byte per row, which costs less than sorting.
constexpr std::uint64_t RowsPerFewPostings = 16;

bool beginsWith(std::u16string_view word, std::u16string_view prefix)
{
    return word.size() >= prefix.size() && word.substr(0, prefix.size()) == prefix;
}

bool wideRuns();

} // namespace

WordIndex::WordIndex(const WordIndexParts &parts, std::shared_ptr<const void> storage, const WordIndexGuard *guard,
                     std::uint64_t consecutiveRows)
    : m_parts(parts), m_rows(parts.rowIds.empty() ? size_t(consecutiveRows) : parts.rowIds.size()),
      m_storage(std::move(storage)), m_guard(guard)
{
}

template <typename T> std::span<const T> WordIndex::read(std::span<const T> part, size_t from, size_t to) const
{
    if (from > to || to > part.size())
        throw WordIndexDamaged{};
    const std::span<const T> range = part.subspan(from, to - from);
    if (m_guard && !m_guard->whole(range.data(), range.size_bytes()))
        throw WordIndexDamaged{};
    return range;
}

void WordIndex::warm(std::stop_token stop) const
{
    if (!m_guard)
        return;
    const auto readAhead = [](auto part) {
        constexpr std::uintptr_t Page = 4096;
        if (part.empty())
            return;
        const std::uintptr_t begin = std::uintptr_t(part.data()) & ~(Page - 1);
        ::madvise(reinterpret_cast<void *>(begin), size_t(std::uintptr_t(part.data()) + part.size_bytes() - begin),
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
    } catch (const WordIndexDamaged &) {
        // The search that reads it says so.
    }
}

RowId WordIndex::rowIdAt(size_t row) const
{
    if (m_parts.rowIds.empty())
        return RowId(row) + 1;
    return read(m_parts.rowIds, row, row + 1)[0];
}

std::uint32_t WordIndex::checkedRow(std::uint32_t row) const
{
    if (row >= m_rows)
        throw WordIndexDamaged{};
    return row;
}

std::u16string_view WordIndex::word(size_t w) const
{
    const std::span<const std::uint32_t> bounds = read(m_parts.wordStart, w, w + 2);
    const std::span<const char16_t> text = read(m_parts.wordText, bounds[0], bounds[1]);
    return {text.data(), text.size()};
}

namespace {

// Asks for huge pages under a large buffer about to be filled: one page fault for
// two megabytes instead of one for four kilobytes, which is most of what filling
// it costs. The whole huge pages it touches: a large allocation is mapped on its
// own, starting a few bytes before the buffer.
void adviseHugePages(const void *data, size_t bytes)
{
    constexpr std::uintptr_t Huge = std::uintptr_t(1) << 21;
    if (bytes < Huge)
        return;
    const std::uintptr_t begin = std::uintptr_t(data) & ~(Huge - 1);
    const std::uintptr_t end = (std::uintptr_t(data) + bytes + Huge - 1) & ~(Huge - 1);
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
            auto mask = std::uint32_t(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, first),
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
                                                                   LargeVector<std::uint64_t> &keys, std::stop_token stop)
{
    const char *const end = digits.data() + digits.size();
    const char *rowBegin = digits.data();
    size_t row = 0;
    size_t keyed = SIZE_MAX; // the row whose run was found last
    const auto keep = [&](const char *at, size_t atRow, const char *atRowBegin) {
        if (atRow == keyed || (needle.size() > 2 && (size_t(end - at) < needle.size() ||
                                                     std::memcmp(at + 2, needle.data() + 2, needle.size() - 2) != 0)))
            return;
        keys.push_back(std::uint64_t(atRow) << 8 | std::min<size_t>(size_t(at - atRowBegin), WordIndex::LastRank));
        keyed = atRow;
    };
    const __m256i first = _mm256_set1_epi8(needle[0]);
    const __m256i second = _mm256_set1_epi8(needle[1]);
    const __m256i separator = _mm256_set1_epi8(DigitSeparator);
    const char *at = digits.data();
    // Both loads stay before `end`: places [at, at + 32) with their next bytes.
    for (std::uint32_t sinceCheck = 0; end - at > 32; at += 32) {
        const __m256i here = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(at + 1));
        const auto separators = std::uint32_t(_mm256_movemask_epi8(_mm256_cmpeq_epi8(here, separator)));
        for (auto runs = std::uint32_t(_mm256_movemask_epi8(
                 _mm256_and_si256(_mm256_cmpeq_epi8(here, first), _mm256_cmpeq_epi8(next, second))));
             runs != 0; runs &= runs - 1) {
            const int place = std::countr_zero(runs);
            const std::uint32_t before = separators & ((std::uint32_t(1) << place) - 1);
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
    // LZCNT by its CPUID bit (leaf 0x80000001, ECX bit 5): not every compiler's
    // __builtin_cpu_supports knows its name.
    static const bool wide = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        const bool lzcnt = __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx) && (ecx & (1u << 5)) != 0;
        return lzcnt && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
               __builtin_cpu_supports("bmi");
    }();
    return wide;
#else
    return false;
#endif
}

// Sorts found keys (row << 8 | rank) by row, keeping the order within a row: a
// radix sort on the row's bits, a few passes over what was found instead of a
// pass over every row of the table.
void sortByRow(LargeVector<std::uint64_t> &keys, std::uint64_t rows)
{
    // Two passes, each on half the row's bits, so that the keys end where they began.
    const int rowBits = std::max(2, int(std::bit_width(rows)));
    const int digitBits = (rowBits + 1) / 2;
    const std::uint64_t mask = (std::uint64_t(1) << digitBits) - 1;
    LargePages<std::uint64_t> pages;
    const auto release = [&](std::uint64_t *buffer) { pages.deallocate(buffer, keys.size()); };
    const std::unique_ptr<std::uint64_t[], decltype(release)> buffer(pages.allocate(keys.size()), release);
    std::vector<std::uint32_t> start(size_t(1) << digitBits);
    std::uint64_t *from = keys.data(), *to = buffer.get();
    for (int shift = 8; shift < 8 + 2 * digitBits; shift += digitBits) {
        std::fill(start.begin(), start.end(), 0);
        for (size_t i = 0; i < keys.size(); ++i)
            ++start[(from[i] >> shift) & mask];
        std::uint32_t sum = 0;
        for (std::uint32_t &count : start)
            sum += std::exchange(count, sum);
        for (size_t i = 0; i < keys.size(); ++i)
            to[start[(from[i] >> shift) & mask]++] = from[i];
        std::swap(from, to);
    }
}

// Keeps one key per row, the best rank, of keys sorted by row.
void keepBestOfEachRow(LargeVector<std::uint64_t> &keys)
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
LargeVector<std::uint64_t> intersect(const LargeVector<std::uint64_t> &a, const LargeVector<std::uint64_t> &b)
{
    LargeVector<std::uint64_t> both;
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
LargeVector<std::uint64_t> unite(const LargeVector<std::uint64_t> &a, const LargeVector<std::uint64_t> &b)
{
    LargeVector<std::uint64_t> either;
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
    either.insert(either.end(), a.begin() + std::ptrdiff_t(i), a.end());
    either.insert(either.end(), b.begin() + std::ptrdiff_t(j), b.end());
    return either;
}

} // namespace

std::optional<std::vector<WordHit>> WordIndex::find(const WordQuery &query, std::stop_token stop,
                                                          size_t limit, RowId *foundCount) const
{
    std::vector<WordHit> hits;
    if (foundCount)
        *foundCount = 0;
    if (query.kind == WordQuery::Kind::Nothing || m_rows == 0)
        return hits;

    // Rows found by few postings are kept as a sorted list, which costs what was
    // found; a query that reaches a large share of the table marks a byte per row.
    Keys found;
    Marks best;
    if (query.kind == WordQuery::Kind::Phone) {
        if (!findPhone(query.digits, found, stop))
            return std::nullopt;
    } else {
        for (const std::vector<std::u16string> &words : query.readings) {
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
            return RowId(row) + 1;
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
        return std::pair{std::uint8_t(cut), limit - before};
    };
    if (!best.empty()) {
        for (const std::uint64_t key : found)
            best[size_t(key >> 8)] = std::min(best[size_t(key >> 8)], std::uint8_t(key));
        // Most rows are not found: sixteen at a time are passed over unless one of them is.
        size_t row = 0;
#if defined(__SSE2__)
        const __m128i notFound = _mm_set1_epi8(char(NotFound));
        for (; row + 16 <= rows; row += 16) {
            const __m128i marks = _mm_loadu_si128(reinterpret_cast<const __m128i *>(best.data() + row));
            for (auto mask = std::uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(marks, notFound))) ^ 0xFFFFu; mask != 0;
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
        adviseHugePages(hits.data(), hits.capacity() * sizeof(WordHit));
        // Every row kept is found once `limit` are.
        for (size_t row = 0; row < rows && hits.size() < limit; ++row) {
            if (best[row] < cut || (best[row] == cut && cut != NotFound && atCut > 0 && atCut--))
                hits.push_back({rowIdOf(row), std::uint32_t(row), best[row]});
        }
    } else {
        for (const std::uint64_t key : found)
            ++ranks[std::uint8_t(key)];
        total = found.size();
        auto [cut, atCut] = keep();
        hits.reserve(std::min(total, limit));
        adviseHugePages(hits.data(), hits.capacity() * sizeof(WordHit));
        for (const std::uint64_t key : found) {
            if (hits.size() == limit)
                break;
            if (std::uint8_t(key) < cut || (std::uint8_t(key) == cut && cut != NotFound && atCut > 0 && atCut--))
                hits.push_back({rowIdOf(size_t(key >> 8)), std::uint32_t(key >> 8), std::uint8_t(key)});
        }
    }
    if (foundCount)
        *foundCount = RowId(total);
    return hits;
}

bool WordIndex::findText(const std::vector<std::u16string> &words, Keys &keys, Marks &best, std::stop_token stop) const
{
    const size_t rows = m_rows;
    const auto wordCount = std::uint16_t(std::min<std::ptrdiff_t>(words.size(), 0xFFFF));
    const size_t vocabulary = m_parts.wordStart.size() - 1;
    // Each query word's postings: the sorted words it begins are one range of that
    // order, and their postings one range of the postings.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> postings;
    for (std::uint16_t j = 0; j < wordCount; ++j) {
        const std::u16string_view prefix = words[j];
        const auto [first, last] = prefixRange(prefix, {0, vocabulary});
        if (first == last)
            return true; // this reading finds nothing
        const std::uint32_t begin = read(m_parts.postingStart, first, first + 1)[0];
        const std::uint32_t end = read(m_parts.postingStart, last, last + 1)[0];
        if (begin > end)
            throw WordIndexDamaged{};
        postings.emplace_back(begin, end);
    }

    std::uint32_t sinceCheck = 0;
    const auto stopped = [&](std::uint32_t steps) {
        sinceCheck += steps;
        if (sinceCheck < StopCheckInterval)
            return false;
        sinceCheck = 0;
        return stop.stop_requested();
    };

    // The rarest query word first: the rows it finds bound what the others can add.
    std::vector<std::uint16_t> order(wordCount);
    std::iota(order.begin(), order.end(), std::uint16_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::uint16_t a, std::uint16_t b) {
        return postings[a].second - postings[a].first < postings[b].second - postings[b].first;
    });
    const std::uint64_t rarest = wordCount > 0 ? postings[order[0]].second - postings[order[0]].first : 0;
    if (rarest * RowsPerFewPostings < rows) {
        // Few postings: each query word's rows as a sorted list, the lists intersected.
        // After the first word only the postings of rows still in the running are
        // kept, told by a bit per row, so that a common word costs a pass over its
        // postings and no sort of them all.
        Keys matched;
        LargeVector<std::uint64_t> running;
        for (std::uint16_t k = 0; k < wordCount; ++k) {
            const auto [begin, end] = postings[order[k]];
            const std::span<const std::uint32_t> rowsOf = read(m_parts.postingRows, begin, end);
            const std::span<const std::uint8_t> placesOf = read(m_parts.postingPlaces, begin, end);
            Keys word;
            if (k == 0) {
                word.reserve(rowsOf.size());
                for (size_t p = 0; p < rowsOf.size(); ++p)
                    word.push_back(std::uint64_t(checkedRow(rowsOf[p])) << 8 | placesOf[p]);
            } else {
                running.assign((rows + 63) / 64, 0);
                for (const std::uint64_t key : matched)
                    running[key >> 14] |= std::uint64_t(1) << ((key >> 8) & 63);
                // As many as its postings at most: on pages of their own, only those filled are taken.
                word.reserve(rowsOf.size());
                for (size_t p = 0; p < rowsOf.size(); ++p) {
                    const std::uint32_t row = checkedRow(rowsOf[p]);
                    if (running[row >> 6] >> (row & 63) & 1)
                        word.push_back(std::uint64_t(row) << 8 | placesOf[p]);
                }
            }
            if (stopped(std::uint32_t(rowsOf.size())))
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
    LargeVector<std::uint64_t> seen;
    for (std::uint16_t k = 0; k < wordCount; ++k) {
        const auto [begin, end] = postings[order[k]];
        const std::span<const std::uint32_t> rowsOf = read(m_parts.postingRows, begin, end);
        const std::span<const std::uint8_t> placesOf = read(m_parts.postingPlaces, begin, end);
        if (k > 0)
            seen.assign((rows + 63) / 64, 0);
        for (size_t from = 0; from < rowsOf.size(); from += StopCheckInterval) {
            const size_t to = std::min(rowsOf.size(), from + StopCheckInterval);
            if (k == 0) {
                for (size_t p = from; p < to; ++p) {
                    const std::uint32_t row = checkedRow(rowsOf[p]);
                    place[row] = std::min(place[row], placesOf[p]);
                }
            } else {
                for (size_t p = from; p < to; ++p) {
                    const std::uint32_t row = checkedRow(rowsOf[p]);
                    if (place[row] != NotFound) {
                        seen[row >> 6] |= std::uint64_t(1) << (row & 63);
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

WordIndex::WordRange WordIndex::prefixRange(std::u16string_view prefix, WordRange within) const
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

struct WordIndex::CostedRange {
    WordRange words;
    std::uint8_t edits = 0;
};

std::optional<std::vector<WordHit>> WordIndex::findApproximate(const ForgivingReadings &readings,
                                                                      std::stop_token stop) const
{
    std::vector<WordHit> hits;
    if (readings.empty() || m_rows == 0)
        return hits;
    Marks best(m_rows, NotFound);
    for (const std::vector<ForgivingWord> &words : readings) {
        if (!findForgiving(words, best, stop))
            return std::nullopt;
    }
    for (size_t row = 0; row < best.size(); ++row) {
        if (best[row] != NotFound)
            hits.push_back({rowIdAt(row), std::uint32_t(row), best[row]});
    }
    return hits;
}

void WordIndex::addOneEditRanges(std::u16string_view typed, std::vector<CostedRange> &ranges) const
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
                throw WordIndexDamaged{};
            at = withLetter.last;
        }
    }
    // A letter added at the end would leave the typed word a beginning itself: no edit.
}

bool WordIndex::findForgiving(const std::vector<ForgivingWord> &words, Marks &best, std::stop_token stop) const
{
    const size_t rows = m_rows;
    const WordRange vocabulary{0, m_parts.wordStart.size() - 1};
    // How many query words each row has matched so far, its edits in all and the best
    // place of the words matched; and for the query word at hand, its fewest edits in
    // the row and the best place of the words it matches at them.
    std::vector<std::uint16_t> matched(rows, 0);
    Marks edits(rows, 0);
    Marks place(rows, NotFound);
    Marks wordEdits(rows);
    Marks wordPlace(rows);
    std::vector<CostedRange> ranges;
    std::uint32_t sinceCheck = 0;
    const auto wordCount = std::uint16_t(std::min<std::ptrdiff_t>(words.size(), 0xFFFF));
    for (std::uint16_t j = 0; j < wordCount; ++j) {
        ranges.clear();
        for (const std::u16string &prefix : words[j].prefixes) {
            if (const WordRange found = prefixRange(prefix, vocabulary); !found.empty())
                ranges.push_back({found, 0});
        }
        for (const std::u16string &typed : words[j].editable)
            addOneEditRanges(typed, ranges);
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
                const std::span<const std::uint32_t> bounds = read(m_parts.postingStart, w, w + 2);
                if (bounds[0] > bounds[1])
                    throw WordIndexDamaged{};
                const std::span<const std::uint32_t> rowsOf = read(m_parts.postingRows, bounds[0], bounds[1]);
                const std::span<const std::uint8_t> placesOf = read(m_parts.postingPlaces, bounds[0], bounds[1]);
                for (size_t p = 0; p < rowsOf.size(); ++p) {
                    const std::uint32_t row = checkedRow(rowsOf[p]);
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
                matched[row] = std::uint16_t(j + 1);
                edits[row] = std::uint8_t(std::min<int>(edits[row] + wordEdits[row], approximateRank::MostEdits));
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

bool WordIndex::findPhone(const std::string &digits, Keys &keys, std::stop_token stop) const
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
        if (!findRunsWide(all, std::string_view(digits), keys, stop))
            return false;
        if (!keys.empty())
            checkedRow(std::uint32_t(std::min<std::uint64_t>(keys.back() >> 8, UINT32_MAX)));
    }
#endif
    if (!wide) {
        const std::span<const std::uint32_t> starts = read(m_parts.digitStart, 0, m_parts.digitStart.size());
        const char *const begin = all.data();
        const char *const end = begin + all.size();
        const char *from = begin;
        std::uint32_t sinceCheck = 0;
        // The rows before `cursor` start at or before every run still to be found: the
        // next run's row is looked for from there, in steps that double.
        size_t cursor = 0;
        while (from < end) {
            const char *found = findRun(from, end, std::string_view(digits));
            if (!found)
                break;
            const auto offset = std::uint32_t(found - begin);
            size_t bound = cursor;
            for (size_t step = 1; bound < starts.size() && starts[bound] <= offset; step *= 2) {
                cursor = bound + 1;
                bound += step;
            }
            const auto next = std::upper_bound(starts.begin() + std::ptrdiff_t(cursor),
                                               starts.begin() + std::ptrdiff_t(std::min(bound, starts.size())), offset);
            cursor = size_t(next - starts.begin());
            // The row whose digits hold the run; starts out of order are a damaged file.
            if (next == starts.begin() || next == starts.end() || *next <= offset || *next > all.size() ||
                *(next - 1) > offset)
                throw WordIndexDamaged{};
            const size_t row = size_t(next - starts.begin()) - 1;
            if (!keys.empty() && keys.back() >> 8 >= row)
                throw WordIndexDamaged{};
            keys.push_back(std::uint64_t(row) << 8 | std::min<std::uint32_t>(offset - starts[row], LastRank));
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
    for (size_t length = WordQuery::MinimumSuffixDigits; length < digits.size(); ++length) {
        const std::optional<NumberKey> key =
            digitKey(std::string_view(digits).substr(digits.size() - length));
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
            ending.push_back(std::uint64_t(checkedRow(read(m_parts.numberRows, at, at + 1)[0])) << 8);
    }
    for (const std::uint32_t row : read(m_parts.longNumberRows, 0, m_parts.longNumberRows.size())) {
        const std::string_view stored = digitsOf(checkedRow(row));
        if (stored.size() < digits.size() &&
            std::string_view(digits).ends_with(stored))
            ending.push_back(std::uint64_t(row) << 8);
    }
    if (!ending.empty()) {
        std::sort(ending.begin(), ending.end());
        keepBestOfEachRow(ending);
        keys = unite(keys, ending);
    }
    return true;
}

std::string_view WordIndex::digitsOf(std::uint32_t row) const
{
    const std::span<const std::uint32_t> bounds = read(m_parts.digitStart, row, size_t(row) + 2);
    if (bounds[0] >= bounds[1])
        throw WordIndexDamaged{};
    const std::span<const char> digits = read(m_parts.digits, bounds[0], bounds[1] - 1);
    return {digits.data(), digits.size()};
}

std::optional<NumberKey> WordIndex::digitKey(std::string_view digits)
{
    constexpr size_t MaximumDigits = 17; // 10^17 < 2^57, and the length takes five bits above it
    if (digits.size() > MaximumDigits)
        return std::nullopt;
    NumberKey value = 0;
    for (char digit : digits)
        value = value * 10 + NumberKey(digit - '0');
    return (NumberKey(digits.size()) << 57) | value;
}


} // namespace abonentary::engine
