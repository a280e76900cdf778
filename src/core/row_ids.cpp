#include "core/row_ids.h"

#include <algorithm>
#include <bit>

namespace abonentary {

void RowIds::assignRange(qint64 first, qint64 count)
{
    clear();
    m_kind = Kind::Range;
    m_first = first;
    m_size = count;
}

void RowIds::clear()
{
    m_kind = Kind::List;
    m_size = 0;
    std::vector<qint64>().swap(m_ids);
    std::vector<quint64>().swap(m_words);
    std::vector<quint32>().swap(m_rank);
}

void RowIds::beginCollecting(qint64 first, qint64 last)
{
    clear();
    m_first = first;
    m_last = std::max(first, last);
    // A list costs 64 bits an id, the bitmap one bit a row of the range.
    // Unsigned: the ids may span the whole 64-bit range, and then a list it stays.
    m_listLimit = qint64((quint64(m_last) - quint64(m_first)) / 64 + 64);
}

void RowIds::toBitmap()
{
    m_kind = Kind::Bitmap;
    const quint64 bits = quint64(m_last) - quint64(m_first) + 1;
    const size_t words = size_t((bits + 63) / 64);
    m_words.assign(words + (WordsPerBlock - words % WordsPerBlock) % WordsPerBlock, 0);
    for (qint64 id : m_ids)
        setBit(id);
    std::vector<qint64>().swap(m_ids);
}

void RowIds::finishCollecting()
{
    if (m_kind == Kind::List) {
        // An index delivers rows in its own order; the result keeps the table's.
        if (!std::is_sorted(m_ids.begin(), m_ids.end()))
            std::sort(m_ids.begin(), m_ids.end());
        m_ids.shrink_to_fit();
        m_size = qint64(m_ids.size());
        return;
    }
    m_rank.resize(m_words.size() / WordsPerBlock);
    quint32 count = 0;
    for (size_t block = 0; block < m_rank.size(); ++block) {
        m_rank[block] = count;
        for (int i = 0; i < WordsPerBlock; ++i)
            count += quint32(std::popcount(m_words[block * WordsPerBlock + size_t(i)]));
    }
    m_size = count;
}

qint64 RowIds::at(qint64 index) const
{
    switch (m_kind) {
    case Kind::Range:
        return m_first + index;
    case Kind::List:
        return m_ids[size_t(index)];
    case Kind::Bitmap:
        break;
    }
    // The last block with fewer bits set before it than the index, then the word, then the bit.
    const auto block = std::upper_bound(m_rank.begin(), m_rank.end(), quint32(index)) - m_rank.begin() - 1;
    quint32 remaining = quint32(index) - m_rank[size_t(block)];
    size_t word = size_t(block) * WordsPerBlock;
    for (;; ++word) {
        const auto bits = quint32(std::popcount(m_words[word]));
        if (remaining < bits)
            break;
        remaining -= bits;
    }
    quint64 value = m_words[word];
    for (quint32 i = 0; i < remaining; ++i)
        value &= value - 1;
    return m_first + qint64(word) * 64 + std::countr_zero(value);
}

qint64 RowIds::indexOf(qint64 id) const
{
    switch (m_kind) {
    case Kind::Range:
        return id >= m_first && id - m_first < m_size ? id - m_first : -1;
    case Kind::List: {
        const auto found = std::lower_bound(m_ids.begin(), m_ids.end(), id);
        return found != m_ids.end() && *found == id ? qint64(found - m_ids.begin()) : -1;
    }
    case Kind::Bitmap:
        break;
    }
    if (id < m_first || id > m_last)
        return -1;
    // The bits set before the id's block, then before its word, then below its bit.
    const quint64 offset = quint64(id) - quint64(m_first);
    const size_t word = size_t(offset >> 6);
    const quint64 bit = quint64(1) << (offset & 63);
    if ((m_words[word] & bit) == 0)
        return -1;
    const size_t block = word / WordsPerBlock;
    qint64 index = m_rank[block];
    for (size_t w = block * WordsPerBlock; w < word; ++w)
        index += std::popcount(m_words[w]);
    return index + std::popcount(m_words[word] & (bit - 1));
}

RowIds RowIds::head(qint64 count) const
{
    RowIds first;
    count = std::min(count, m_size);
    first.m_ids.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i)
        first.m_ids.push_back(at(i));
    first.m_size = count;
    return first;
}

qint64 RowIds::memoryUsed() const
{
    return qint64(m_ids.capacity() * sizeof(qint64) + m_words.capacity() * sizeof(quint64) +
                  m_rank.capacity() * sizeof(quint32));
}

} // namespace abonentary
