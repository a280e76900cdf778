#include "core/source_index.h"

#include "core/directory_query.h"
#include "core/directory_text.h"
#include "core/engine_error.h"
#include "core/forgiving_query.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>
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

SourceIndex::SourceIndex(const SourceIndexParts &parts, std::shared_ptr<const void> storage)
    : m_parts(parts), m_storage(std::move(storage))
{
}

std::u16string_view SourceIndex::word(size_t w) const
{
    const quint32 begin = m_parts.wordStart[w];
    return {m_parts.wordText.data() + begin, size_t(m_parts.wordStart[w + 1] - begin)};
}

const std::vector<std::optional<QString>> &SourceIndex::keptValues(quint32 row) const
{
    static const std::vector<std::optional<QString>> none;
    return row < m_values.size() ? m_values[row] : none;
}

std::optional<std::vector<DirectoryHit>> SourceIndex::find(const DirectoryQuery &query, std::stop_token stop) const
{
    std::vector<DirectoryHit> hits;
    if (query.asksForNothing() || m_parts.rowIds.empty())
        return hits;

    Marks best(m_parts.rowIds.size(), NotFound);
    if (query.kind() == DirectoryQuery::Kind::Phone) {
        if (!findPhone(query.digits(), best, stop))
            return std::nullopt;
    } else {
        for (const QStringList &words : query.readings()) {
            if (!findText(words, best, stop))
                return std::nullopt;
        }
    }

    for (size_t row = 0; row < best.size(); ++row) {
        if (best[row] != NotFound)
            hits.push_back({m_parts.rowIds[row], quint32(row), best[row]});
    }
    return hits;
}

bool SourceIndex::findText(const QStringList &words, Marks &best, std::stop_token stop) const
{
    const size_t rows = m_parts.rowIds.size();
    // How many query words each row has matched so far, and the best place of them.
    std::vector<quint16> matched(rows, 0);
    Marks place(rows, NotFound);
    quint32 sinceCheck = 0;
    const auto wordCount = quint16(std::min<qsizetype>(words.size(), 0xFFFF));
    const size_t vocabulary = m_parts.wordStart.size() - 1;
    for (quint16 j = 0; j < wordCount; ++j) {
        const std::u16string_view prefix = viewOf(words[j]);
        const auto [first, last] = prefixRange(prefix, {0, vocabulary});
        if (first == last)
            return true; // this reading finds nothing
        for (size_t w = first; w != last; ++w) {
            for (quint32 p = m_parts.postingStart[w]; p < m_parts.postingStart[w + 1]; ++p) {
                const quint32 row = m_parts.postingRows[p];
                if (matched[row] == j)
                    matched[row] = quint16(j + 1);
                if (matched[row] == j + 1)
                    place[row] = std::min(place[row], m_parts.postingPlaces[p]);
                if (++sinceCheck == StopCheckInterval) {
                    sinceCheck = 0;
                    if (stop.stop_requested())
                        return false;
                }
            }
        }
    }
    for (size_t row = 0; row < rows; ++row) {
        if (matched[row] == wordCount)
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
    if (query.asksForNothing() || m_parts.rowIds.empty())
        return hits;
    Marks best(m_parts.rowIds.size(), NotFound);
    for (const QList<ForgivingQuery::Word> &words : query.readings()) {
        if (!findForgiving(words, best, stop))
            return std::nullopt;
    }
    for (size_t row = 0; row < best.size(); ++row) {
        if (best[row] != NotFound)
            hits.push_back({m_parts.rowIds[row], quint32(row), best[row]});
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
            at = withLetter.last;
        }
    }
    // A letter added at the end would leave the typed word a beginning itself: no edit.
}

bool SourceIndex::findForgiving(const QList<ForgivingQuery::Word> &words, Marks &best, std::stop_token stop) const
{
    const size_t rows = m_parts.rowIds.size();
    const WordRange vocabulary{0, m_parts.wordStart.size() - 1};
    // How many query words each row has matched so far, and its edits in all.
    std::vector<quint16> matched(rows, 0);
    Marks edits(rows, 0);
    Marks wordEdits(rows);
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
                for (quint32 p = m_parts.postingStart[w]; p < m_parts.postingStart[w + 1]; ++p) {
                    const quint32 row = m_parts.postingRows[p];
                    if (matched[row] == j && wordEdits[row] > range.edits)
                        wordEdits[row] = range.edits;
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
                edits[row] = quint8(std::min<int>(edits[row] + wordEdits[row], LastRank));
                any = true;
            }
        }
        if (!any)
            return true;
    }
    for (size_t row = 0; row < rows; ++row) {
        if (matched[row] == wordCount)
            best[row] = std::min(best[row], edits[row]);
    }
    return true;
}

bool SourceIndex::findPhone(const QByteArray &digits, Marks &best, std::stop_token stop) const
{
    // One pass over all numbers for the unbroken run; only the first run in a
    // number counts, since it has the best place.
    const char *const begin = m_parts.digits.data();
    const char *const end = begin + m_parts.digits.size();
    const char *from = begin;
    quint32 sinceCheck = 0;
    while (from < end) {
        const auto *found =
            static_cast<const char *>(memmem(from, size_t(end - from), digits.constData(), size_t(digits.size())));
        if (!found)
            break;
        const auto offset = quint32(found - begin);
        const auto next = std::upper_bound(m_parts.digitStart.begin(), m_parts.digitStart.end(), offset);
        const size_t row = size_t(next - m_parts.digitStart.begin()) - 1;
        best[row] = quint8(std::min<quint32>(offset - m_parts.digitStart[row], LastRank));
        from = begin + *next;
        if (++sinceCheck == StopCheckInterval) {
            sinceCheck = 0;
            if (stop.stop_requested())
                return false;
        }
    }

    // A number typed with its dialling code ends with the stored number: each
    // ending of five digits or more is looked up among the numbers in their order.
    for (qsizetype length = DirectoryQuery::MinimumSuffixDigits; length < digits.size(); ++length) {
        const std::optional<quint64> key =
            digitKey(std::string_view(digits.constData() + digits.size() - length, size_t(length)));
        if (!key)
            break;
        const auto keys = m_parts.numberKeys;
        for (auto at = std::lower_bound(keys.begin(), keys.end(), *key); at != keys.end() && *at == *key; ++at)
            best[m_parts.numberRows[size_t(at - keys.begin())]] = 0;
    }
    for (const quint32 row : m_parts.longNumberRows) {
        const std::string_view stored = digitsOf(row);
        if (stored.size() < size_t(digits.size()) &&
            std::string_view(digits.constData(), size_t(digits.size())).ends_with(stored))
            best[row] = 0;
    }
    return true;
}

std::string_view SourceIndex::digitsOf(quint32 row) const
{
    return {m_parts.digits.data() + m_parts.digitStart[row],
            size_t(m_parts.digitStart[row + 1] - m_parts.digitStart[row] - 1)};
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
