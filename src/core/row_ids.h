#pragma once

#include <QtGlobal>

#include <bit>
#include <cstdint>
#include <vector>

namespace abonentary {

// The row ids of an open result, in table order, kept compact at any size: a
// short result is a sorted list; once the list would outgrow a bit per row of
// the table's id range it becomes a bitmap with a small rank index, so ten
// million rows take a little over a megabyte instead of eighty. A search that
// keeps every row of a table with dense row ids needs no storage at all: it is
// the range itself.
class RowIds {
public:
    void assignRange(qint64 first, qint64 count);
    void clear();
    qint64 size() const { return m_size; }
    // The id at a position of the result, 0 <= index < size().
    qint64 at(qint64 index) const;
    // The position of an id in the result, without walking it; -1 when it is not there.
    qint64 indexOf(qint64 id) const;
    // The first `count` ids (fewer when the result is shorter), as a list.
    RowIds head(qint64 count) const;
    // Bytes held, for measurements.
    qint64 memoryUsed() const;

    // Collects ids in any order; the table's ids all lie within [first, last].
    void beginCollecting(qint64 first, qint64 last);
    void add(qint64 id)
    {
        if (id < m_first || id > m_last)
            return; // cannot happen in a file opened immutable; never write outside the bitmap
        if (m_kind == Kind::Bitmap)
            setBit(id);
        else if (addToList(id))
            toBitmap();
    }
    // Adds `first + i` for every bit i set in `bits`: 64 rows at once, where they
    // line up with the bitmap's words.
    void addWord(qint64 first, quint64 bits)
    {
        const quint64 offset = quint64(first) - quint64(m_first);
        if (m_kind == Kind::Bitmap && (offset & 63) == 0 && first >= m_first && first <= m_last) {
            m_words[offset >> 6] |= bits;
            return;
        }
        for (; bits != 0; bits &= bits - 1)
            add(first + std::countr_zero(bits));
    }
    // Sorts and indexes what was collected.
    void finishCollecting();

private:
    enum class Kind { List, Bitmap, Range };
    static constexpr int WordsPerBlock = 8; // 512 bits to a rank entry

    bool addToList(qint64 id)
    {
        m_ids.push_back(id);
        return qint64(m_ids.size()) > m_listLimit;
    }
    void setBit(qint64 id)
    {
        const quint64 offset = quint64(id - m_first);
        m_words[offset >> 6] |= quint64(1) << (offset & 63);
    }
    void toBitmap();

    Kind m_kind = Kind::List;
    qint64 m_size = 0;
    qint64 m_first = 0; // the range's first id, or the bitmap's id of bit 0
    qint64 m_last = 0;
    qint64 m_listLimit = 0;
    std::vector<qint64> m_ids;
    std::vector<quint64> m_words;
    std::vector<quint32> m_rank; // bits set before each block of the bitmap
};

} // namespace abonentary
