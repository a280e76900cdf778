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
#include <numeric>
#include <sys/mman.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace abonentary {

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

std::optional<std::vector<DirectoryHit>> SourceIndex::find(const DirectoryQuery &query, std::stop_token stop,
                                                          size_t limit, qint64 *found) const
{
    return engine::WordIndex::find(query.words(), stop, limit, found);
}

std::optional<std::vector<DirectoryHit>> SourceIndex::findApproximate(const ForgivingQuery &query,
                                                                      std::stop_token stop) const
{
    engine::ForgivingReadings readings;
    for (const QList<ForgivingQuery::Word> &words : query.readings()) {
        std::vector<engine::ForgivingWord> &reading = readings.emplace_back();
        for (const ForgivingQuery::Word &word : words) {
            engine::ForgivingWord &converted = reading.emplace_back();
            for (const QString &prefix : word.prefixes)
                converted.prefixes.push_back(prefix.toStdU16String());
            for (const QString &typed : word.editable)
                converted.editable.push_back(typed.toStdU16String());
        }
    }
    return engine::WordIndex::findApproximate(readings, stop);
}

const std::vector<std::optional<QString>> &SourceIndex::keptValues(quint32 row) const
{
    static const std::vector<std::optional<QString>> none;
    return row < m_values.size() ? m_values[row] : none;
}

namespace {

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
    index.digits.push_back(engine::DigitSeparator);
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
        if (!engine::simpleFold::utf8(std::string_view(field.data(), size_t(field.size())), m_buffer)) {
            addFoldedWords(utf8KeepingByteOrderMarks(field), place);
            continue;
        }
        engine::simpleFold::forEachWord(m_buffer,
                                        [&](const char16_t *word, size_t size) { addWord(word, size, place); });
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
