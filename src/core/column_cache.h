#pragma once

#include "core/file_signature.h"

#include <QString>

#include <condition_variable>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <stop_token>

namespace abonentary {

class TextColumn;

// The columns read into memory, shared by every connection and window of the
// process: one per file and column. A column is kept while its file keeps its
// signature; the columns least recently searched give way once all of them
// together would take more than the budget. One thread loads a column while the
// others that need it wait (or stop waiting when their search is cancelled).
class ColumnCache {
public:
    static constexpr qint64 DefaultBudget = 64ll << 20;

    static ColumnCache &instance();

    using Loader = std::function<std::shared_ptr<const TextColumn>(qint64 maxBytes)>;
    // The column, loaded by `load` when missing; nullptr when it does not fit the
    // budget (the file is then searched by SQLite). Raises what `load` raises, and
    // SearchCancelled when `stop` is asked for while waiting for another thread.
    std::shared_ptr<const TextColumn> column(const QString &path, const FileSignature &signature, const QString &column,
                                             const Loader &load, std::stop_token stop = {});

    // True when the column is in memory, or known not to fit: asking for it answers at once.
    bool answersAtOnce(const QString &path, const FileSignature &signature, const QString &column) const;

    qint64 budget() const;
    void setBudget(qint64 bytes);
    // Bytes held by the columns kept.
    qint64 memoryUsed() const;
    void clear();

private:
    struct Entry {
        QString path;
        FileSignature signature;
        QString column; // lower case
        std::shared_ptr<const TextColumn> data;
        bool loading = false;
        bool tooLarge = false;
        quint64 lastUse = 0;
    };
    void evict(const Entry &kept);

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::list<Entry> m_entries;
    qint64 m_budget = DefaultBudget;
    quint64 m_clock = 0;
};

} // namespace abonentary
