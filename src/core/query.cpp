#include "core/query.h"

#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/result_rows.h"
#include "core/row_ids.h"
#include "core/table_connection.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QtConcurrentRun>

#include <mutex>

using namespace Qt::StringLiterals;

namespace abonentary {

// Connections for the worker, opened when the query is prepared, so that a search
// reads the very file the query was prepared on. Each search takes one and gives
// it back; a search that starts while a cancelled one still holds the only
// connection opens another.
class Query::WorkerConnections {
public:
    WorkerConnections(QString path, const QueryTemplate &queryTemplate)
        : m_path(std::move(path)), m_template(queryTemplate)
    {
        m_idle.push_back(std::make_unique<TableConnection>(m_path, m_template));
    }
    std::unique_ptr<TableConnection> take()
    {
        {
            std::lock_guard lock(m_mutex);
            if (!m_idle.empty()) {
                auto table = std::move(m_idle.back());
                m_idle.pop_back();
                return table;
            }
        }
        return std::make_unique<TableConnection>(m_path, m_template);
    }
    void giveBack(std::unique_ptr<TableConnection> table)
    {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(table));
    }

private:
    const QString m_path;
    const QueryTemplate m_template;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<TableConnection>> m_idle;
};

// What a search hands over: its first rows while it runs on, then the whole result.
struct Query::Found {
    std::shared_ptr<RowIds> ids;
    bool complete = false;
};

// One search running in a worker with its own connection. The query holds it to
// cancel it; the worker never touches the query, it hands its rows to the promise.
class Query::BackgroundSearch {
public:
    std::shared_ptr<WorkerConnections> connections;
    QueryTemplate queryTemplate;
    QList<QString> patterns;
    int firstRows = 0;

    void run(QPromise<Found> &promise)
    {
        if (isCancelled() || promise.isCanceled())
            return;
        try {
            std::unique_ptr<TableConnection> table = connections->take();
            if (!attach(table.get())) {
                connections->giveBack(std::move(table));
                return;
            }
            auto ids = std::make_shared<RowIds>();
            SelectObserver observer;
            observer.firstRowsWanted = firstRows;
            observer.firstRows = [&](const RowIds &head) {
                promise.addResult(Found{std::make_shared<RowIds>(head), false});
            };
            try {
                table->select(patterns, *ids, observer);
            } catch (...) {
                attach(nullptr);
                connections->giveBack(std::move(table));
                throw;
            }
            attach(nullptr);
            connections->giveBack(std::move(table));
            promise.addResult(Found{std::move(ids), true});
        } catch (const SearchCancelled &) {
            // Interrupted: whoever cancelled wants nothing from it.
        } catch (const EngineError &error) {
            fail(error.message());
        } catch (const std::exception &error) {
            fail(QString::fromLocal8Bit(error.what()));
        }
    }

    void cancel()
    {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        if (m_table)
            m_table->interrupt();
    }
    bool isCancelled()
    {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    QString failure()
    {
        std::lock_guard lock(m_mutex);
        return m_failure;
    }

private:
    // Makes the connection reachable for cancel(); false when cancelled already.
    bool attach(TableConnection *table)
    {
        std::lock_guard lock(m_mutex);
        m_table = table;
        // An interrupt meant for the search that used the connection before is over.
        if (table && !m_cancelled)
            table->clearInterrupt();
        return !m_cancelled;
    }
    void fail(const QString &message)
    {
        std::lock_guard lock(m_mutex);
        m_table = nullptr;
        m_failure = message.isEmpty() ? u"Поиск не удался."_s : message;
    }

    std::mutex m_mutex;
    TableConnection *m_table = nullptr;
    bool m_cancelled = false;
    QString m_failure;
};

namespace {

// The ids of a result with a connection of their own.
class QueryRows : public ResultRows {
public:
    QueryRows(const QString &path, const QueryTemplate &queryTemplate, const RowIds &ids)
        : m_table(path, queryTemplate), m_columns(queryTemplate.columns()), m_ids(ids)
    {
    }
    qint64 rowCount() const override { return m_ids.size(); }
    int columnIndex(const QString &name) const override
    {
        for (qsizetype column = 0; column < m_columns.size(); ++column) {
            if (m_columns.at(column).compare(name, Qt::CaseInsensitive) == 0)
                return int(column);
        }
        return -1;
    }
    std::optional<QString> value(qint64 row, int column) override
    {
        if (row < 0 || row >= m_ids.size() || column < 0)
            return std::nullopt;
        const auto &values = m_table.row(m_ids.at(row));
        return size_t(column) < values.size() ? values[size_t(column)] : std::nullopt;
    }

private:
    TableConnection m_table;
    QStringList m_columns;
    RowIds m_ids;
};

} // namespace

Query::Query(QStringView sqlText, QObject *parent)
    : RowSource(parent), m_sqlText(sqlText.toString()),
      m_template(std::make_unique<QueryTemplate>(QueryTemplate::parse(sqlText))), m_rowIds(std::make_unique<RowIds>())
{
}

Query::~Query()
{
    cancel();
}

QString Query::tableFileName() const
{
    return m_template->fileName();
}
QStringList Query::parameterNames() const
{
    return m_template->parameterNames();
}

bool Query::isPrepared() const
{
    return m_table != nullptr;
}

void Query::prepare()
{
    const QString path =
        m_directory.isEmpty() ? m_template->fileName() : QDir(m_directory).filePath(m_template->fileName());
    m_table = std::make_unique<TableConnection>(path, *m_template);
    m_workers.reset();
}

void Query::unprepare()
{
    close();
    m_table.reset();
    m_workers.reset();
}

void Query::bindText(const QString &parameter, const QString &value)
{
    m_bound.insert(parameter, value);
}

QList<QString> Query::boundPatterns() const
{
    QList<QString> patterns;
    for (const LikeCriterion &criterion : m_template->criteria()) {
        const auto bound = m_bound.constFind(criterion.parameter);
        if (bound == m_bound.cend())
            throw toEngineError(
                engine::unboundParameter(lookupText(criterion.parameter), lookupText(m_template->fileName())));
        patterns.append(*bound);
    }
    return patterns;
}

void Query::open()
{
    close();
    if (!isPrepared())
        prepare();
    const QList<QString> patterns = boundPatterns();
    m_table->forgetRows();
    m_table->select(patterns, *m_rowIds);
    m_open = true;
    announceReset(0);
}

void Query::openInBackground(int firstRows)
{
    close();
    if (!isPrepared())
        prepare();
    auto search = std::make_shared<BackgroundSearch>();
    if (!m_workers)
        m_workers = std::make_shared<WorkerConnections>(m_table->path(), *m_template);
    search->connections = m_workers;
    search->patterns = boundPatterns();
    search->firstRows = firstRows;
    m_search = search;
    m_table->forgetRows();

    // The watcher lives on the query's thread: what the worker hands over is taken
    // over here, and only while this search is still the query's own.
    auto *watcher = new QFutureWatcher<Found>(this);
    m_watcher = watcher;
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, search](int index) {
        if (search == m_search)
            adopt(watcher->future().resultAt(index));
    });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, search] {
        if (search == m_search)
            endWithoutResult(search->failure());
    });
    watcher->setFuture(QtConcurrent::run([search](QPromise<Found> &promise) { search->run(promise); }));
    emit searchStarted();
}

void Query::adopt(const Found &found)
{
    const bool shown = m_open;
    *m_rowIds = std::move(*found.ids);
    m_open = true;
    m_partial = !found.complete;
    if (found.complete) {
        m_search.reset();
        dropWatcher();
    }
    // The first rows were on screen already: the current row stays where the user put it.
    announceReset(shown ? std::max(currentRow(), 0) : 0);
    if (found.complete)
        emit searchFinished();
}

void Query::endWithoutResult(const QString &failure)
{
    // The worker stopped without the whole result; what it showed first goes too.
    m_search.reset();
    dropWatcher();
    dropResult();
    if (failure.isEmpty())
        emit searchCancelled();
    else
        emit searchFailed(failure);
}

void Query::dropWatcher()
{
    if (!m_watcher)
        return;
    m_watcher->disconnect(this);
    m_watcher->cancel();
    // It may be in the middle of handing over the result that ends the search.
    m_watcher->deleteLater();
    m_watcher = nullptr;
}

void Query::cancel()
{
    if (m_search) {
        m_search->cancel();
        m_search.reset();
        dropWatcher();
        emit searchCancelled();
    }
}

void Query::close()
{
    cancel();
    dropResult();
}

void Query::dropResult()
{
    const bool wasOpen = m_open;
    m_open = false;
    m_partial = false;
    m_rowIds->clear();
    if (wasOpen)
        announceReset(-1);
}

qint64 Query::forEachRow(const RowVisitor &visit)
{
    close();
    if (!isPrepared())
        prepare();
    return m_table->forEachRow(boundPatterns(), visit);
}

int Query::rowCount() const
{
    return m_open ? int(m_rowIds->size()) : 0;
}

int Query::rowOfId(qint64 rowId) const
{
    return m_open ? int(m_rowIds->indexOf(rowId)) : -1;
}

qint64 Query::memoryUsed() const
{
    return m_rowIds->memoryUsed();
}

std::unique_ptr<ResultRows> Query::rowsForWorker() const
{
    if (!m_open || !m_table)
        return std::make_unique<CopiedRows>(m_template->columns(), std::vector<CopiedRows::Row>());
    return std::make_unique<QueryRows>(m_table->path(), *m_template, *m_rowIds);
}

int Query::columnCount() const
{
    return int(m_template->columns().size());
}
QString Query::columnName(int column) const
{
    return m_template->columns().value(column);
}

std::optional<QString> Query::valueAt(int row, int column) const
{
    if (!m_open || row < 0 || row >= rowCount() || column < 0)
        return std::nullopt;
    const auto &values = m_table->row(m_rowIds->at(row));
    if (size_t(column) >= values.size())
        return std::nullopt;
    return values[size_t(column)];
}

} // namespace abonentary
