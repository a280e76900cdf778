#include "core/column_cache.h"

#include "core/engine_error.h"
#include "core/text_column.h"

#include <chrono>

namespace abonentary {

ColumnCache &ColumnCache::instance()
{
    static ColumnCache cache;
    return cache;
}

std::shared_ptr<const TextColumn> ColumnCache::column(const QString &path, const FileSignature &signature,
                                                      const QString &column, const Loader &load, std::stop_token stop)
{
    const QString name = column.toLower();
    std::unique_lock lock(m_mutex);
    auto entry = m_entries.end();
    for (;;) {
        entry = std::find_if(m_entries.begin(), m_entries.end(), [&](const Entry &e) {
            return e.column == name && e.signature == signature && e.path == path;
        });
        if (entry == m_entries.end()) {
            entry = m_entries.insert(m_entries.end(), Entry{path, signature, name, nullptr, true, false, 0});
            break;
        }
        entry->lastUse = ++m_clock;
        if (entry->data)
            return entry->data;
        if (entry->tooLarge)
            return nullptr;
        if (!entry->loading) {
            entry->loading = true;
            break;
        }
        // Another search is loading it: wait, but not past this search's end.
        m_changed.wait_for(lock, std::chrono::milliseconds(20));
        if (stop.stop_requested())
            throw SearchCancelled();
    }

    const qint64 maxBytes = m_budget;
    lock.unlock();
    std::shared_ptr<const TextColumn> loaded;
    try {
        loaded = load(maxBytes);
    } catch (...) {
        lock.lock();
        entry->loading = false;
        m_changed.notify_all();
        throw;
    }
    lock.lock();
    entry->loading = false;
    entry->data = loaded;
    entry->tooLarge = !loaded;
    entry->lastUse = ++m_clock;
    evict(*entry);
    m_changed.notify_all();
    return loaded;
}

bool ColumnCache::answersAtOnce(const QString &path, const FileSignature &signature, const QString &column) const
{
    const QString name = column.toLower();
    std::lock_guard lock(m_mutex);
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry &e) {
        return e.column == name && e.signature == signature && e.path == path && (e.data || e.tooLarge);
    });
}

void ColumnCache::evict(const Entry &kept)
{
    // A file that changed since: what was read from it is of no more use.
    m_entries.remove_if([&](const Entry &e) {
        return &e != &kept && !e.loading && e.path == kept.path && e.signature != kept.signature;
    });
    for (;;) {
        qint64 used = 0;
        auto oldest = m_entries.end();
        for (auto e = m_entries.begin(); e != m_entries.end(); ++e) {
            if (!e->data)
                continue;
            used += e->data->memoryUsed();
            if (&*e != &kept && (oldest == m_entries.end() || e->lastUse < oldest->lastUse))
                oldest = e;
        }
        if (used <= m_budget || oldest == m_entries.end())
            return;
        m_entries.erase(oldest);
    }
}

qint64 ColumnCache::budget() const
{
    std::lock_guard lock(m_mutex);
    return m_budget;
}

void ColumnCache::setBudget(qint64 bytes)
{
    std::lock_guard lock(m_mutex);
    m_budget = bytes;
}

qint64 ColumnCache::memoryUsed() const
{
    std::lock_guard lock(m_mutex);
    qint64 used = 0;
    for (const Entry &e : m_entries) {
        if (e.data)
            used += e.data->memoryUsed();
    }
    return used;
}

void ColumnCache::clear()
{
    std::lock_guard lock(m_mutex);
    m_entries.remove_if([](const Entry &e) { return !e.loading; });
}

} // namespace abonentary
