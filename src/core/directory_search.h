#pragma once

#include "core/engine_adapter.h"
#include "core/file_signature.h"
#include "core/source_index.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string_view>
#include <vector>

namespace abonentary {

class DirectoryQuery;
class TableConnection;

// A table the whole-directory search looks through, with the fields it matches.
struct DirectorySource {
    QStringView id;       // the lookup tool's and the tests' name for it
    QStringView title;    // the heading of its group of results
    QStringView fileName; // in the working directory
    std::span<const std::u16string_view> textFields;
    QStringView phoneField;
    std::span<const ResultColumn> columns; // as listed and shown
    // The personal phone book: may be absent (then nothing is found in it), is
    // written while the program runs, and is read through the phone book store.
    bool isPhoneBook = false;
};

namespace directorySources {
extern const DirectorySource Town;
extern const DirectorySource District;
extern const DirectorySource Organizations;
extern const DirectorySource PhoneBook;
// In the order their results are listed.
extern const std::array<const DirectorySource *, 4> All;
} // namespace directorySources

// What one source answered to one query.
struct SourceResult {
    const DirectorySource *source = nullptr;
    bool present = true;            // false: an absent phone book
    std::vector<DirectoryHit> hits; // table order
    qint64 total = 0;               // the rows found: all of hits, or more when a limit kept only the best
    std::shared_ptr<const SourceIndex> index;
};

// The hits' order for showing: better rank first, table order within a rank; the
// first `limit` of them (a window's worth costs two passes and no copy of the rest).
std::vector<DirectoryHit> bestFirst(const std::vector<DirectoryHit> &hits, size_t limit = SIZE_MAX);

// The whole-directory search over the tables of one folder.
//
// Each source's index is built on first use (or by warmUp) and kept while the
// file stays the same: its signature (size, time, inode, SQLite change counter) is
// looked at before every search, so a table unpacked anew or a phone book
// changed since is read again. Any thread may search; a source's index is built
// by one thread while the others wait for it. A search stopped meanwhile leaves
// the build running to its end: only cancel() stops it.
//
// With an index folder, the directory tables' indexes are kept there, one file
// per edition of each table (SearchIndexFile), and mapped: a table whose edition
// was indexed before, by this process or another, is not read again. The phone
// book, which changes, is always indexed in memory.
class DirectorySearch {
public:
    explicit DirectorySearch(QString directory = {}, QString indexFolder = {});
    ~DirectorySearch();

    QString directory() const { return m_directory; }
    QString indexFolder() const { return m_indexFolder; }
    // Called on the building thread before an index for the folder is built from its table.
    void setBuildNotice(std::function<void(const DirectorySource &)> notice) { m_buildNotice = std::move(notice); }
    // Called on the building thread (or the first of them) as a directory table is read for its index:
    // every some 64K rows and once at the end. The total is the table's rowid range, known at once,
    // which the rows read reach when the table has no gaps.
    void setBuildProgress(std::function<void(const DirectorySource &, qint64 rowsRead, qint64 rowsTotal)> progress)
    {
        m_buildProgress = std::move(progress);
    }
    // Stops the builds under way and those to come; a search then answers nullopt.
    void cancel() { m_cancel.request_stop(); }
    QString pathOf(const DirectorySource &source) const;

    // Finds the rows of one source. Raises EngineError for a table that is missing
    // or not ours (an absent phone book is not an error); nullopt when `stop`
    // was asked for meanwhile.
    // With a `limit`, the hits are only the first `limit` of bestFirst's order (in table
    // order still), and `total` counts them all.
    std::optional<SourceResult> find(const DirectorySource &source, const DirectoryQuery &query,
                                     std::stop_token stop = {}, size_t limit = SIZE_MAX);
    // As find, with the forgiving rules, for when the exact ones found nothing in
    // any source: the hits rank by their edits, then by place (approximateRank).
    std::optional<SourceResult> findApproximate(const DirectorySource &source, const ForgivingQuery &query,
                                                std::stop_token stop = {});
    // Builds the indexes that are missing and warms the mapped ones (SourceIndex::warm),
    // so that the first keystroke finds them ready; errors are left for the searches to report.
    void warmUp(std::stop_token stop = {});

private:
    struct Slot {
        std::mutex mutex;
        FileSignature signature;
        std::shared_ptr<const SourceIndex> index;
    };

    std::shared_ptr<const SourceIndex> buildIndex(const DirectorySource &source, const QString &path,
                                                  std::stop_token stop) const;
    // The index of a present source, built when missing or stale; nullptr when
    // the phone book is absent or the search was cancelled. `damaged`: an index
    // whose file failed a check, built again from the table (unless another
    // search has done so already).
    std::shared_ptr<const SourceIndex> indexOf(const DirectorySource &source, bool *present,
                                               const SourceIndex *damaged = nullptr);
    template <typename Find>
    std::optional<SourceResult> findWith(const DirectorySource &source, std::stop_token stop, const Find &find);

    QString m_directory;
    QString m_indexFolder;
    std::function<void(const DirectorySource &)> m_buildNotice;
    std::function<void(const DirectorySource &, qint64, qint64)> m_buildProgress;
    std::stop_source m_cancel;
    std::array<Slot, directorySources::All.size()> m_slots;
};

// Reads the listed columns of found rows, for one source on one thread.
class SourceRowReader {
public:
    SourceRowReader(const DirectorySource &source, const QString &directory);
    ~SourceRowReader();
    SourceRowReader(const SourceRowReader &) = delete;
    SourceRowReader &operator=(const SourceRowReader &) = delete;

    // Opens the table ahead of the first row read (a directory table; the phone book's rows are in its index).
    // Raises EngineError as values() would.
    void open();
    // As open(), and reads a small table through once, so that the first rows read find its pages in the
    // connection's cache.
    void warm();
    // The row's values in the order of the source's columns; blank reads as Null.
    // Empty when the row is gone.
    std::vector<std::optional<QString>> values(const SourceResult &result, const DirectoryHit &hit);

private:
    const DirectorySource &m_source;
    QString m_path;
    std::unique_ptr<TableConnection> m_table;
};

} // namespace abonentary
