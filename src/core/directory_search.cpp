#include "core/directory_search.h"

#include "core/directory_query.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/phone_book_store.h"
#include "core/search_index_file.h"
#include "core/sqlite_database.h"
#include "core/table_connection.h"
#include "core/table_schema.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <thread>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// Rows read between two looks at the stop request, and between two progress reports.
constexpr quint32 StopCheckInterval = 4096;
constexpr quint32 ProgressInterval = 1u << 16;

// Index files kept per table: the editions in use by this user's folders, the newest first.
constexpr int KeptEditions = 4;

// The engine's own check of a directory table: present, ours, with every column listed.
std::unique_ptr<TableConnection> openTable(const DirectorySource &source, const QString &path)
{
    QStringList columns;
    for (const ResultColumn &column : source.columns)
        columns.append(QStringView(column.name).toString());
    const QueryTemplate reading =
        QueryTemplate::parse(u"SELECT %1 FROM \"%2\""_s.arg(columns.join(u", "_s), source.fileName.toString()));
    return std::make_unique<TableConnection>(path, reading);
}

int columnOf(const DirectorySource &source, QStringView name)
{
    for (size_t i = 0; i < source.columns.size(); ++i) {
        if (QStringView(source.columns[i].name).compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

} // namespace

namespace directorySources {
namespace {
namespace tables = engine::tables;

constexpr DirectorySource sourceOf(QStringView id, QStringView title, const engine::DirectoryTable &table,
                                   bool isPhoneBook = false)
{
    return {id, title, table.fileName, table.textFields, table.phoneField, table.columns, isPhoneBook};
}
} // namespace

const DirectorySource Town = sourceOf(u"town", u"Город", tables::Town);
const DirectorySource District = sourceOf(u"district", u"Район", tables::District);
const DirectorySource Organizations = sourceOf(u"org", u"Организации и предприятия", tables::Organizations);
const DirectorySource PhoneBook = sourceOf(u"book", u"Личная телефонная книжка", tables::PhoneBook, true);
const std::array<const DirectorySource *, 4> All = {&Town, &District, &Organizations, &PhoneBook};
} // namespace directorySources

std::vector<DirectoryHit> bestFirst(const std::vector<DirectoryHit> &hits, size_t limit)
{
    // A counting sort: a rank is one byte, and a million hits sort in one pass. Hits
    // whose place falls past the limit are not written.
    std::array<size_t, 257> start{};
    for (const DirectoryHit &hit : hits)
        ++start[size_t(hit.rank) + 1];
    for (size_t i = 1; i < start.size(); ++i)
        start[i] += start[i - 1];
    std::vector<DirectoryHit> ordered(std::min(limit, hits.size()));
    for (const DirectoryHit &hit : hits) {
        const size_t at = start[hit.rank]++;
        if (at < ordered.size())
            ordered[at] = hit;
    }
    return ordered;
}

DirectorySearch::DirectorySearch(QString directory, QString indexFolder)
    : m_directory(std::move(directory)), m_indexFolder(std::move(indexFolder))
{
}

DirectorySearch::~DirectorySearch() = default;

QString DirectorySearch::pathOf(const DirectorySource &source) const
{
    return m_directory.isEmpty() ? source.fileName.toString() : QDir(m_directory).filePath(source.fileName.toString());
}

std::shared_ptr<const SourceIndex> DirectorySearch::buildIndex(const DirectorySource &source, const QString &path,
                                                               std::stop_token stop) const
{
    const int phoneColumn = columnOf(source, source.phoneField);
    std::vector<int> textColumns;
    for (std::u16string_view field : source.textFields)
        textColumns.push_back(columnOf(source, field));
    std::vector<std::optional<QString>> texts(textColumns.size());

    if (source.isPhoneBook) {
        // The store checks the file as the phone book window does and reads what is committed.
        PhoneBookStore store;
        store.open(path);
        SourceIndexBuilder builder(true);
        for (int row = 0; row < store.rowCount(); ++row) {
            std::vector<std::optional<QString>> values;
            for (const ResultColumn &column : source.columns)
                values.push_back(store.valueAt(row, store.columnIndex(QStringView(column.name).toString())));
            for (size_t i = 0; i < textColumns.size(); ++i)
                texts[i] = values[size_t(textColumns[i])];
            const std::optional<QString> phone = values[size_t(phoneColumn)];
            builder.addRow(store.rowIdAt(row), texts, phone, std::move(values));
        }
        return builder.finish();
    }

    openTable(source, path);
    QStringList fields;
    for (std::u16string_view field : source.textFields)
        fields.append(quotedIdentifier(field));
    fields.append(quotedIdentifier(source.phoneField));
    const QString table = quotedIdentifier(tableNameOfFile(source.fileName));
    const QString reading =
        u"SELECT rowid, %1 FROM %2 WHERE rowid BETWEEN ?1 AND ?2 ORDER BY rowid"_s.arg(fields.join(u", "_s), table);

    // The rowid range, cut in two halves read side by side, each on a connection of its own.
    qint64 lowest = 0;
    qint64 highest = -1;
    {
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
        // Two queries: SQLite finds a lone min() or max() at the end of the tree, both together by a scan.
        SqliteStatement first(db, u"SELECT min(rowid) FROM %1"_s.arg(table));
        SqliteStatement last(db, u"SELECT max(rowid) FROM %1"_s.arg(table));
        if (first.step() && !first.isNull(0) && last.step()) {
            lowest = first.int64(0);
            highest = last.int64(0);
        }
    }
    const qint64 rowsTotal = highest >= lowest ? qint64(quint64(highest) - quint64(lowest) + 1) : 0;
    constexpr qint64 HalvedFrom = 1 << 16;
    const size_t partCount = rowsTotal >= HalvedFrom && std::thread::hardware_concurrency() > 1 ? 2 : 1;
    // The outer ends left open, for rows the table may have gained since.
    constexpr qint64 Least = std::numeric_limits<qint64>::min();
    constexpr qint64 Most = std::numeric_limits<qint64>::max();
    std::vector<std::pair<qint64, qint64>> ranges;
    if (partCount == 2) {
        const qint64 middle = lowest + rowsTotal / 2;
        ranges = {{Least, middle - 1}, {middle, Most}};
    } else {
        ranges = {{Least, Most}};
    }
    // Room for the rows ahead, as many as the range holds but no more than the file could (a row takes
    // more than 16 bytes of it): a range with gaps reserves no more than its table needs.
    const qint64 expectedRows = std::min(rowsTotal, qint64(QFileInfo(path).size() / 16));

    const size_t textCount = textColumns.size();
    std::atomic<qint64> rowsRead = 0;
    std::stop_source abandon;
    const std::stop_callback forward(stop, [&] { abandon.request_stop(); });
    const std::stop_token halt = abandon.get_token();
    const auto readPart = [&](SourceIndexBuilder &builder, std::pair<qint64, qint64> range, bool first) {
        SqliteDatabase db(path, SqliteDatabase::Mode::ReadOnly);
        SqliteStatement scan(db, reading);
        scan.bindInt64(1, range.first);
        scan.bindInt64(2, range.second);
        // The first half keeps room for the second's rows too, which are put behind its own.
        builder.reserve(first ? expectedRows : expectedRows / 2);
        std::vector<QByteArrayView> texts(textCount);
        const int phoneField = int(textCount) + 1;
        quint32 sinceCheck = 0;
        while (scan.step()) {
            for (size_t i = 0; i < textCount; ++i)
                texts[i] = scan.utf8(int(i) + 1);
            builder.addRow(scan.int64(0), texts, scan.utf8(phoneField));
            if (++sinceCheck % StopCheckInterval != 0)
                continue;
            if (halt.stop_requested())
                return false;
            if (sinceCheck == ProgressInterval) {
                sinceCheck = 0;
                const qint64 read = rowsRead.fetch_add(ProgressInterval) + ProgressInterval;
                if (first && m_buildProgress)
                    m_buildProgress(source, read, rowsTotal);
            }
        }
        rowsRead.fetch_add(sinceCheck);
        return true;
    };

    std::vector<SourceIndexBuilder> builders(partCount);
    std::future<bool> second;
    if (partCount == 2)
        second = std::async(std::launch::async, [&] { return readPart(builders[1], ranges[1], false); });
    bool whole = false;
    try {
        whole = readPart(builders[0], ranges[0], true);
    } catch (...) {
        abandon.request_stop();
        if (second.valid())
            second.wait();
        throw;
    }
    if (!whole)
        abandon.request_stop();
    if (second.valid()) {
        // The second half's progress is told from here, where the first half's was.
        while (second.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
            if (whole && m_buildProgress)
                m_buildProgress(source, rowsRead.load(), rowsTotal);
        }
        whole = second.get() && whole;
    }
    if (!whole || stop.stop_requested())
        return nullptr;
    std::vector<SourceIndexBuilder *> parts;
    for (SourceIndexBuilder &builder : builders)
        parts.push_back(&builder);
    std::shared_ptr<const SourceIndex> built = SourceIndexBuilder::finish(parts);
    if (m_buildProgress)
        m_buildProgress(source, built->rowCount(), built->rowCount());
    return built;
}

std::shared_ptr<const SourceIndex> DirectorySearch::indexOf(const DirectorySource &source, bool *present,
                                                            const SourceIndex *damaged)
{
    size_t slotIndex = 0;
    while (directorySources::All[slotIndex] != &source)
        ++slotIndex;
    Slot &slot = m_slots[slotIndex];
    const QString path = pathOf(source);

    const std::lock_guard lock(slot.mutex);
    const std::optional<FileSignature> signature = fileSignature(path);
    *present = signature.has_value() || !source.isPhoneBook;
    if (!signature && source.isPhoneBook) {
        slot.index.reset();
        return nullptr;
    }
    if (slot.index && signature && *signature == slot.signature && slot.index.get() != damaged)
        return slot.index;
    slot.index.reset();

    // The file of this edition's index, when it is kept on disk.
    std::optional<TableEdition> edition;
    QString cached;
    if (!m_indexFolder.isEmpty() && !source.isPhoneBook && signature) {
        edition = tableEdition(path);
        if (edition)
            cached = searchIndexPath(m_indexFolder, source.fileName, *edition);
    }
    std::shared_ptr<const SourceIndex> index;
    if (!cached.isEmpty() && !damaged)
        index = searchIndexFile::open(cached, *edition);
    if (!index) {
        if (!cached.isEmpty() && m_buildNotice)
            m_buildNotice(source);
        index = buildIndex(source, path, m_cancel.get_token());
        // Kept only when the table read was still that edition; the mapped file
        // then takes the place of the built arrays, unless a mapped one failed its
        // checks: then the built arrays answer, which are right whatever the disk does.
        if (index && !cached.isEmpty() && tableEdition(path) == edition &&
            searchIndexFile::write(cached, *index, *edition)) {
            searchIndexFile::prune(m_indexFolder, source.fileName, KeptEditions);
            // The built arrays go before the file is mapped, so that the two are never held at once; should
            // the file just written not open, the table is read once more.
            if (!damaged) {
                index.reset();
                index = searchIndexFile::open(cached, *edition);
                if (!index)
                    index = buildIndex(source, path, m_cancel.get_token());
            }
        }
    }
    if (index && signature) {
        slot.signature = *signature;
        slot.index = index;
    }
    return index;
}

template <typename Find>
std::optional<SourceResult> DirectorySearch::findWith(const DirectorySource &source, std::stop_token stop,
                                                      const Find &find)
{
    if (stop.stop_requested())
        return std::nullopt;
    SourceResult result;
    result.source = &source;
    result.index = indexOf(source, &result.present);
    if (!result.present)
        return result;
    // A build outlives the keystroke that stopped its search; the answer would be to an older text.
    if (!result.index || stop.stop_requested())
        return std::nullopt;
    std::optional<std::vector<DirectoryHit>> hits;
    qint64 total = -1; // unless the search counts them, the hits are all there are
    try {
        hits = find(*result.index, &total);
    } catch (const SourceIndexDamaged &) {
        // A block of the index file failed its check: the index is dropped and built from the table again.
        result.index = indexOf(source, &result.present, result.index.get());
        if (!result.index || stop.stop_requested())
            return std::nullopt;
        total = -1;
        hits = find(*result.index, &total);
    }
    if (!hits)
        return std::nullopt;
    result.hits = std::move(*hits);
    result.total = total >= 0 ? total : qint64(result.hits.size());
    return result;
}

std::optional<SourceResult> DirectorySearch::find(const DirectorySource &source, const DirectoryQuery &query,
                                                  std::stop_token stop, size_t limit)
{
    return findWith(source, stop,
                    [&](const SourceIndex &index, qint64 *total) { return index.find(query, stop, limit, total); });
}

std::optional<SourceResult> DirectorySearch::findApproximate(const DirectorySource &source, const ForgivingQuery &query,
                                                             std::stop_token stop)
{
    return findWith(source, stop,
                    [&](const SourceIndex &index, qint64 *) { return index.findApproximate(query, stop); });
}

void DirectorySearch::warmUp(std::stop_token stop)
{
    for (const DirectorySource *source : directorySources::All) {
        if (stop.stop_requested())
            return;
        try {
            bool present = false;
            if (const std::shared_ptr<const SourceIndex> index = indexOf(*source, &present))
                index->warm(stop);
        } catch (const EngineError &) {
            // The search that needs this source says what is wrong.
        }
    }
}

SourceRowReader::SourceRowReader(const DirectorySource &source, const QString &directory)
    : m_source(source),
      m_path(directory.isEmpty() ? source.fileName.toString() : QDir(directory).filePath(source.fileName.toString()))
{
}

SourceRowReader::~SourceRowReader() = default;

void SourceRowReader::open()
{
    if (!m_source.isPhoneBook && !m_table)
        m_table = openTable(m_source, m_path);
}

void SourceRowReader::warm()
{
    open();
    // Larger tables would not stay in the cache; their rows are read as they are found.
    constexpr qint64 SmallTable = 4 << 20;
    if (m_table && QFileInfo(m_path).size() <= SmallTable)
        m_table->forEachRow({}, [](const QByteArrayView *, int) {});
}

std::vector<std::optional<QString>> SourceRowReader::values(const SourceResult &result, const DirectoryHit &hit)
{
    if (m_source.isPhoneBook)
        return result.index ? result.index->keptValues(hit.row) : std::vector<std::optional<QString>>{};
    open();
    return m_table->row(hit.rowId);
}

} // namespace abonentary
