#include "core/source_index.h"

#include "core/directory_query.h"
#include "core/directory_text.h"
#include "core/engine_error.h"

#include <QHashFunctions>

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <cstring>
#include <sys/mman.h>
#include <numeric>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

constexpr char DigitSeparator = '|';
constexpr quint8 NotFound = 255;
// How many rows or postings pass between two looks at the stop request.
constexpr quint32 StopCheckInterval = 1u << 16;

std::u16string_view viewOf(QStringView text)
{
    return {text.utf16(), size_t(text.size())};
}

bool beginsWith(std::u16string_view word, std::u16string_view prefix)
{
    return word.size() >= prefix.size() && word.substr(0, prefix.size()) == prefix;
}

} // namespace

// What a built index owns; the index's parts point into it.
struct SourceIndexBuilder::Storage {
    std::vector<qint64> rowIds;
    std::vector<quint32> wordStart{0};
    std::vector<char16_t> wordText;
    std::vector<quint32> postingStart;
    std::vector<quint32> postingRows;
    std::vector<quint8> postingPlaces;
    std::vector<char> digits;
    std::vector<quint32> digitStart{0};
    std::vector<quint64> numberKeys;
    std::vector<quint32> numberRows;
    std::vector<quint32> longNumberRows;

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

// Sorts found keys (row << 8 | rank) by row, keeping the order within a row: a
// radix sort on the row's bits, a few passes over what was found instead of a
// pass over every row of the table.
void sortByRow(std::vector<quint64> &keys, quint64 rows)
{
    // Two passes, each on half the row's bits, so that the keys end where they began.
    const int rowBits = std::max(2, int(std::bit_width(rows)));
    const int digitBits = (rowBits + 1) / 2;
    const quint64 mask = (quint64(1) << digitBits) - 1;
    const std::unique_ptr<quint64[]> buffer(new quint64[keys.size()]);
    adviseHugePages(buffer.get(), keys.size() * sizeof(quint64));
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
void keepBestOfEachRow(std::vector<quint64> &keys)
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
std::vector<quint64> intersect(const std::vector<quint64> &a, const std::vector<quint64> &b)
{
    std::vector<quint64> both;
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
std::vector<quint64> unite(const std::vector<quint64> &a, const std::vector<quint64> &b)
{
    std::vector<quint64> either;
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

std::optional<std::vector<DirectoryHit>> SourceIndex::find(const DirectoryQuery &query, std::stop_token stop) const
{
    std::vector<DirectoryHit> hits;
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
    if (!best.empty()) {
        for (const quint64 key : found)
            best[size_t(key >> 8)] = std::min(best[size_t(key >> 8)], quint8(key));
        hits.reserve(size_t(rows - size_t(std::count(best.begin(), best.end(), NotFound))));
        adviseHugePages(hits.data(), hits.capacity() * sizeof(DirectoryHit));
        for (size_t row = 0; row < rows; ++row) {
            if (best[row] != NotFound)
                hits.push_back({rowIdOf(row), quint32(row), best[row]});
        }
        return hits;
    }
    hits.reserve(found.size());
    adviseHugePages(hits.data(), found.size() * sizeof(DirectoryHit));
    for (const quint64 key : found)
        hits.push_back({rowIdOf(size_t(key >> 8)), quint32(key >> 8), quint8(key)});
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
    quint64 total = 0;
    for (quint16 j = 0; j < wordCount; ++j) {
        const std::u16string_view prefix = viewOf(words[j]);
        size_t first = 0;
        for (size_t count = vocabulary; count > 0;) {
            const size_t half = count / 2;
            if (word(first + half) < prefix) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        size_t last = first;
        for (size_t count = vocabulary - first; count > 0;) {
            const size_t half = count / 2;
            if (beginsWith(word(last + half), prefix)) {
                last += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        if (first == last)
            return true; // this reading finds nothing
        const quint32 begin = read(m_parts.postingStart, first, first + 1)[0];
        const quint32 end = read(m_parts.postingStart, last, last + 1)[0];
        if (begin > end)
            throw SourceIndexDamaged{};
        postings.emplace_back(begin, end);
        total += end - begin;
    }

    quint32 sinceCheck = 0;
    const auto stopped = [&](quint32 steps) {
        sinceCheck += steps;
        if (sinceCheck < StopCheckInterval)
            return false;
        sinceCheck = 0;
        return stop.stop_requested();
    };

    if (total * 4 < rows) {
        // Few postings: each query word's rows as a sorted list, the lists intersected.
        std::vector<quint64> matched;
        for (quint16 j = 0; j < wordCount; ++j) {
            const auto [begin, end] = postings[j];
            const std::span<const quint32> rowsOf = read(m_parts.postingRows, begin, end);
            const std::span<const quint8> placesOf = read(m_parts.postingPlaces, begin, end);
            std::vector<quint64> word;
            word.reserve(rowsOf.size());
            adviseHugePages(word.data(), rowsOf.size() * sizeof(quint64));
            for (size_t p = 0; p < rowsOf.size(); ++p)
                word.push_back(quint64(checkedRow(rowsOf[p])) << 8 | placesOf[p]);
            if (stopped(quint32(rowsOf.size())))
                return false;
            if (!std::is_sorted(word.begin(), word.end()))
                sortByRow(word, rows);
            keepBestOfEachRow(word);
            matched = j == 0 ? std::move(word) : intersect(matched, word);
            if (matched.empty())
                return true;
        }
        keys = std::move(matched);
        return true;
    }

    // Many: a byte per row of the table. One query word marks the rows' best places straight away.
    if (best.empty())
        best.assign(rows, NotFound);
    if (wordCount == 1) {
        const auto [begin, end] = postings[0];
        const std::span<const quint32> rowsOf = read(m_parts.postingRows, begin, end);
        const std::span<const quint8> placesOf = read(m_parts.postingPlaces, begin, end);
        for (size_t from = 0; from < rowsOf.size(); from += StopCheckInterval) {
            const size_t to = std::min(rowsOf.size(), from + StopCheckInterval);
            for (size_t p = from; p < to; ++p) {
                const quint32 row = checkedRow(rowsOf[p]);
                best[row] = std::min(best[row], placesOf[p]);
            }
            if (stop.stop_requested())
                return false;
        }
        return true;
    }
    // More: how many query words each row has matched so far, and the best place of them.
    std::vector<quint16> matched(rows, 0);
    Marks place(rows, NotFound);
    for (quint16 j = 0; j < wordCount; ++j) {
        const auto [begin, end] = postings[j];
        const std::span<const quint32> rowsOf = read(m_parts.postingRows, begin, end);
        const std::span<const quint8> placesOf = read(m_parts.postingPlaces, begin, end);
        for (size_t p = 0; p < rowsOf.size(); ++p) {
            const quint32 row = checkedRow(rowsOf[p]);
            if (matched[row] == j)
                matched[row] = quint16(j + 1);
            if (matched[row] == j + 1)
                place[row] = std::min(place[row], placesOf[p]);
            if (stopped(1))
                return false;
        }
    }
    for (size_t row = 0; row < rows; ++row) {
        if (matched[row] == wordCount)
            best[row] = std::min(best[row], place[row]);
    }
    return true;
}

bool SourceIndex::findPhone(const QByteArray &digits, Keys &keys, std::stop_token stop) const
{
    // One pass over all numbers for the unbroken run; only the first run in a
    // number counts, since it has the best place.
    const std::span<const char> all = read(m_parts.digits, 0, m_parts.digits.size());
    const std::span<const quint32> starts = read(m_parts.digitStart, 0, m_parts.digitStart.size());
    const char *const begin = all.data();
    const char *const end = begin + all.size();
    const char *from = begin;
    quint32 sinceCheck = 0;
    // The rows before `cursor` start at or before every run still to be found: the
    // next run's row is looked for from there, in steps that double.
    size_t cursor = 0;
    while (from < end) {
        const auto *found =
            static_cast<const char *>(memmem(from, size_t(end - from), digits.constData(), size_t(digits.size())));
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
        for (size_t at = first;
             at < m_parts.numberKeys.size() && read(m_parts.numberKeys, at, at + 1)[0] == *key; ++at)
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

size_t SourceIndexBuilder::Hash::operator()(std::u16string_view word) const
{
    return qHash(QStringView(word.data(), qsizetype(word.size())), 0);
}

SourceIndexBuilder::SourceIndexBuilder(bool keepValues)
    : m_keepValues(keepValues), m_storage(std::make_unique<Storage>())
{
    m_rowStart.push_back(0);
}

SourceIndexBuilder::~SourceIndexBuilder() = default;

void SourceIndexBuilder::addRow(qint64 rowId, std::span<const std::optional<QString>> textFields,
                                const std::optional<QString> &phone, std::vector<std::optional<QString>> values)
{
    Storage &index = *m_storage;
    // Posting lists count rows and places in 32 bits.
    if (index.rowIds.size() >= 0xFFFFFFF0u || m_wordOfPlace.size() >= 0xFFFFFFF0u || index.digits.size() >= 0xFFFFFFF0u)
        throw EngineError(u"Таблица слишком велика для поиска по всему справочнику."_s);

    index.rowIds.push_back(rowId);
    quint32 place = 0;
    for (const std::optional<QString> &field : textFields) {
        if (!field || field->isEmpty())
            continue;
        const QString folded = foldText(*field);
        forEachWord(folded, [&](QStringView word) {
            const std::u16string_view key = viewOf(word);
            auto found = m_wordIds.find(key);
            if (found == m_wordIds.end()) {
                found = m_wordIds.emplace(std::u16string(key), quint32(m_wordsById.size())).first;
                m_wordsById.emplace_back(key);
            }
            m_wordOfPlace.push_back(found->second);
            m_place.push_back(quint8(std::min<quint32>(place, SourceIndex::LastRank)));
            ++place;
        });
    }
    m_rowStart.push_back(quint32(m_wordOfPlace.size()));

    if (phone) {
        const QByteArray digits = digitsOf(*phone);
        index.digits.insert(index.digits.end(), digits.cbegin(), digits.cend());
    }
    index.digits.push_back(DigitSeparator);
    index.digitStart.push_back(quint32(index.digits.size()));

    if (m_keepValues)
        m_values.push_back(std::move(values));
}

std::shared_ptr<const SourceIndex> SourceIndexBuilder::finish()
{
    Storage &index = *m_storage;
    m_wordIds.clear();

    // Words in sorted order, and each word's id in that order.
    std::vector<quint32> order(m_wordsById.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return m_wordsById[a] < m_wordsById[b]; });
    std::vector<quint32> sortedId(order.size());
    index.wordStart.reserve(order.size() + 1);
    for (quint32 i = 0; i < order.size(); ++i) {
        sortedId[order[i]] = i;
        const std::u16string &word = m_wordsById[order[i]];
        index.wordText.insert(index.wordText.end(), word.begin(), word.end());
        index.wordStart.push_back(quint32(index.wordText.size()));
    }
    m_wordsById = {};

    // Postings grouped by word, rows ascending within each word (rows are added in order).
    index.postingStart.assign(order.size() + 1, 0);
    for (quint32 &word : m_wordOfPlace) {
        word = sortedId[word];
        ++index.postingStart[word + 1];
    }
    std::partial_sum(index.postingStart.begin(), index.postingStart.end(), index.postingStart.begin());
    std::vector<quint32> fill(index.postingStart.begin(), index.postingStart.end() - 1);
    index.postingRows.resize(m_wordOfPlace.size());
    index.postingPlaces.resize(m_wordOfPlace.size());
    for (quint32 row = 0; row + 1 < m_rowStart.size(); ++row) {
        for (quint32 i = m_rowStart[row]; i < m_rowStart[row + 1]; ++i) {
            const quint32 slot = fill[m_wordOfPlace[i]]++;
            index.postingRows[slot] = row;
            index.postingPlaces[slot] = m_place[i];
        }
    }
    m_wordOfPlace = {};
    m_place = {};
    m_rowStart = {0};

    // Numbers long enough for the dialling-code rule, by key.
    std::vector<std::pair<quint64, quint32>> byKey;
    for (quint32 row = 0; row < index.rowIds.size(); ++row) {
        const std::string_view digits(index.digits.data() + index.digitStart[row],
                                      size_t(index.digitStart[row + 1] - index.digitStart[row] - 1));
        if (digits.size() < size_t(DirectoryQuery::MinimumSuffixDigits))
            continue;
        if (const std::optional<quint64> key = SourceIndex::digitKey(digits))
            byKey.emplace_back(*key, row);
        else
            index.longNumberRows.push_back(row);
    }
    std::sort(byKey.begin(), byKey.end());
    index.numberKeys.reserve(byKey.size());
    index.numberRows.reserve(byKey.size());
    for (const auto &[key, row] : byKey) {
        index.numberKeys.push_back(key);
        index.numberRows.push_back(row);
    }

    std::shared_ptr<const Storage> storage = std::move(m_storage);
    m_storage = std::make_unique<Storage>();
    auto built = std::make_shared<SourceIndex>(storage->parts(), storage);
    built->m_values = std::move(m_values);
    m_values = {};
    return built;
}

} // namespace abonentary
