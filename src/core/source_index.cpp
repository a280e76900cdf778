#include "core/source_index.h"

#include "core/directory_query.h"
#include "core/directory_text.h"
#include "core/engine_error.h"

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

bool beginsWith(const std::u16string &word, std::u16string_view prefix)
{
    return word.size() >= prefix.size() && std::u16string_view(word).substr(0, prefix.size()) == prefix;
}

} // namespace

const std::vector<std::optional<QString>> &SourceIndex::keptValues(quint32 row) const
{
    static const std::vector<std::optional<QString>> none;
    return row < m_values.size() ? m_values[row] : none;
}

std::optional<std::vector<DirectoryHit>> SourceIndex::find(const DirectoryQuery &query, std::stop_token stop) const
{
    std::vector<DirectoryHit> hits;
    if (query.asksForNothing() || m_rowIds.empty())
        return hits;

    Marks best(m_rowIds.size(), NotFound);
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
            hits.push_back({m_rowIds[row], quint32(row), best[row]});
    }
    return hits;
}

bool SourceIndex::findText(const QStringList &words, Marks &best, std::stop_token stop) const
{
    const size_t rows = m_rowIds.size();
    // How many query words each row has matched so far, and the best place of them.
    std::vector<quint16> matched(rows, 0);
    Marks place(rows, NotFound);
    quint32 sinceCheck = 0;
    const auto wordCount = quint16(std::min<qsizetype>(words.size(), 0xFFFF));
    for (quint16 j = 0; j < wordCount; ++j) {
        const std::u16string_view prefix = viewOf(words[j]);
        const auto first = std::lower_bound(m_words.begin(), m_words.end(), prefix,
                                            [](const std::u16string &word, std::u16string_view p) { return word < p; });
        const auto last = std::partition_point(first, m_words.end(),
                                               [&](const std::u16string &word) { return beginsWith(word, prefix); });
        if (first == last)
            return true; // this reading finds nothing
        for (auto word = first; word != last; ++word) {
            const size_t w = size_t(word - m_words.begin());
            for (quint32 p = m_postingStart[w]; p < m_postingStart[w + 1]; ++p) {
                const quint32 row = m_postingRows[p];
                if (matched[row] == j)
                    matched[row] = quint16(j + 1);
                if (matched[row] == j + 1)
                    place[row] = std::min(place[row], m_postingPlaces[p]);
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

bool SourceIndex::findPhone(const QByteArray &digits, Marks &best, std::stop_token stop) const
{
    // One pass over all numbers for the unbroken run; only the first run in a
    // number counts, since it has the best place.
    const char *const begin = m_digits.cbegin();
    const char *const end = m_digits.cend();
    const char *from = begin;
    quint32 sinceCheck = 0;
    while (from < end) {
        const auto *found =
            static_cast<const char *>(memmem(from, size_t(end - from), digits.constData(), size_t(digits.size())));
        if (!found)
            break;
        const auto offset = quint32(found - begin);
        const auto next = std::upper_bound(m_digitStart.begin(), m_digitStart.end(), offset);
        const size_t row = size_t(next - m_digitStart.begin()) - 1;
        best[row] = quint8(std::min<quint32>(offset - m_digitStart[row], LastRank));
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
        auto row = std::lower_bound(m_rowsByKey.begin(), m_rowsByKey.end(), std::pair(*key, quint32(0)));
        for (; row != m_rowsByKey.end() && row->first == *key; ++row)
            best[row->second] = 0;
    }
    for (const quint32 row : m_longNumberRows) {
        const std::string_view stored = digitsOf(row);
        if (stored.size() < size_t(digits.size()) &&
            std::string_view(digits.constData(), size_t(digits.size())).ends_with(stored))
            best[row] = 0;
    }
    return true;
}

std::string_view SourceIndex::digitsOf(quint32 row) const
{
    return {m_digits.constData() + m_digitStart[row], size_t(m_digitStart[row + 1] - m_digitStart[row] - 1)};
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
    : m_keepValues(keepValues), m_index(std::make_unique<SourceIndex>())
{
    m_rowStart.push_back(0);
    m_index->m_digitStart.push_back(0);
}

SourceIndexBuilder::~SourceIndexBuilder() = default;

void SourceIndexBuilder::addRow(qint64 rowId, std::span<const std::optional<QString>> textFields,
                                const std::optional<QString> &phone, std::vector<std::optional<QString>> values)
{
    SourceIndex &index = *m_index;
    // Posting lists count rows and places in 32 bits.
    if (index.m_rowIds.size() >= 0xFFFFFFF0u || m_wordOfPlace.size() >= 0xFFFFFFF0u ||
        size_t(index.m_digits.size()) >= 0xFFFFFFF0u)
        throw EngineError(u"Таблица слишком велика для поиска по всему справочнику."_s);

    index.m_rowIds.push_back(rowId);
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

    if (phone)
        index.m_digits.append(digitsOf(*phone));
    index.m_digits.append(DigitSeparator);
    index.m_digitStart.push_back(quint32(index.m_digits.size()));

    if (m_keepValues)
        index.m_values.push_back(std::move(values));
}

std::shared_ptr<const SourceIndex> SourceIndexBuilder::finish()
{
    SourceIndex &index = *m_index;
    m_wordIds.clear();

    // Words in sorted order, and each word's id in that order.
    std::vector<quint32> order(m_wordsById.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](quint32 a, quint32 b) { return m_wordsById[a] < m_wordsById[b]; });
    std::vector<quint32> sortedId(order.size());
    index.m_words.reserve(order.size());
    for (quint32 i = 0; i < order.size(); ++i) {
        sortedId[order[i]] = i;
        index.m_words.push_back(std::move(m_wordsById[order[i]]));
    }
    m_wordsById.clear();

    // Postings grouped by word, rows ascending within each word (rows are added in order).
    index.m_postingStart.assign(index.m_words.size() + 1, 0);
    for (quint32 &word : m_wordOfPlace) {
        word = sortedId[word];
        ++index.m_postingStart[word + 1];
    }
    std::partial_sum(index.m_postingStart.begin(), index.m_postingStart.end(), index.m_postingStart.begin());
    std::vector<quint32> fill(index.m_postingStart.begin(), index.m_postingStart.end() - 1);
    index.m_postingRows.resize(m_wordOfPlace.size());
    index.m_postingPlaces.resize(m_wordOfPlace.size());
    for (quint32 row = 0; row + 1 < m_rowStart.size(); ++row) {
        for (quint32 i = m_rowStart[row]; i < m_rowStart[row + 1]; ++i) {
            const quint32 slot = fill[m_wordOfPlace[i]]++;
            index.m_postingRows[slot] = row;
            index.m_postingPlaces[slot] = m_place[i];
        }
    }
    m_wordOfPlace = {};
    m_place = {};
    m_rowStart = {};

    // Numbers long enough for the dialling-code rule, by key.
    for (quint32 row = 0; row < index.m_rowIds.size(); ++row) {
        const std::string_view digits = index.digitsOf(row);
        if (digits.size() < size_t(DirectoryQuery::MinimumSuffixDigits))
            continue;
        if (const std::optional<quint64> key = SourceIndex::digitKey(digits))
            index.m_rowsByKey.emplace_back(*key, row);
        else
            index.m_longNumberRows.push_back(row);
    }
    std::sort(index.m_rowsByKey.begin(), index.m_rowsByKey.end());

    std::shared_ptr<const SourceIndex> built = std::move(m_index);
    m_index = std::make_unique<SourceIndex>();
    return built;
}

} // namespace abonentary
