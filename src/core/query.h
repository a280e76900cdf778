#pragma once

#include "core/row_source.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <QByteArrayView>

#include <functional>
#include <memory>

class QFutureWatcherBase;

namespace abonentary {

class QueryTemplate;
class ResultRows;
class RowIds;
class TableConnection;

// One parameterised query over one directory table, as the windows use it:
// prepared once, then closed, bound and opened as often as asked.
//
// The template's LIKE criteria match with "%" and "_" and letter case significant
// for every letter; a criterion that is nothing but "%" also matches a blank
// value. A blank value (NULL or an empty text) reads as Null. Rows come in table
// order. Opening collects the row ids of the result only; the values of a row are
// read when somebody asks for them.
class Query : public RowSource {
    Q_OBJECT
public:
    // `sqlText` is one of the templates; the table file is looked up in
    // `directory` (empty: the process's working directory) when preparing.
    explicit Query(QStringView sqlText, QObject *parent = nullptr);
    ~Query() override;

    QString sqlText() const { return m_sqlText; }
    void setDirectory(const QString &directory) { m_directory = directory; }
    QString directory() const { return m_directory; }
    // The table file the FROM clause names, e.g. "gphones.db".
    QString tableFileName() const;
    // The parameter names of the template, without the colon, in the order they appear.
    QStringList parameterNames() const;

    bool isPrepared() const;
    // Opens the table file read-only and checks it: a missing file, a file that is
    // not a table of ours or a missing column raises EngineError naming the file.
    void prepare();
    void unprepare();

    // Binds a parameter (name without the colon) as a text value.
    void bindText(const QString &parameter, const QString &value);
    // Runs the query with the bound values. Prepares first when needed; every
    // parameter must be bound. On failure the query stays closed.
    void open();
    // Closing keeps the prepared state.
    void close();

    // The same search in a worker with its own connection: returns at once, and the
    // result is taken over in a slot on the query's thread, whose event loop must run.
    // The query is closed until the result is known; when the rows arrive in table
    // order the first `firstRows` of them are shown as soon as they are found
    // (isComplete() false meanwhile). Then searchFinished() or searchFailed(). A new
    // open, close, cancel or the query's end stops a search still running (SQLite is
    // interrupted), and nothing of it is taken over after that.
    void openInBackground(int firstRows = 0);
    // Stops a running search (SQLite is interrupted); the query stays closed.
    void cancel();
    bool isSearching() const { return m_search != nullptr; }
    bool isComplete() const override { return !m_partial; }

    // Every row of the result straight from one statement, in table order, as
    // SQLite holds the template's columns (UTF-8; a null view for NULL); reads the
    // bound values as open() does and leaves the query closed. Answers the row count.
    using RowVisitor = std::function<void(const QByteArrayView *values, int count)>;
    qint64 forEachRow(const RowVisitor &visit);

    bool isActive() const override { return m_open; }
    int rowCount() const override;
    int columnCount() const override;
    QString columnName(int column) const override;
    std::optional<QString> valueAt(int row, int column) const override;
    // The row of the open result that is the table's row `rowId`, found from the ids
    // alone (no row is read); -1 when the result does not hold it.
    int rowOfId(qint64 rowId) const;
    // Bytes the result holds for its rows (their ids; the table's cache of rows on screen is fixed).
    qint64 memoryUsed() const;
    // The rows of the open result for a worker: a copy of their ids read through a
    // connection of its own to the same file. A closed result gives no rows. Raises
    // EngineError when the file cannot be opened again.
    std::unique_ptr<ResultRows> rowsForWorker() const;

signals:
    void searchStarted();
    // A search in the worker ended without a result: replaced, cleared, closed.
    void searchCancelled();
    void searchFinished();
    void searchFailed(const QString &message);

private:
    class BackgroundSearch;
    class WorkerConnections;
    struct Found;
    QList<QString> boundPatterns() const;
    void adopt(const Found &found);
    void endWithoutResult(const QString &failure);
    // Closes the result, telling the views when there was one.
    void dropResult();
    void dropWatcher();

    QString m_sqlText;
    QString m_directory;
    std::unique_ptr<QueryTemplate> m_template;
    std::unique_ptr<TableConnection> m_table;
    QHash<QString, QString> m_bound;
    std::unique_ptr<RowIds> m_rowIds;
    bool m_open = false;
    bool m_partial = false;
    std::shared_ptr<BackgroundSearch> m_search;
    QFutureWatcherBase *m_watcher = nullptr; // the running search's, a child of the query
    std::shared_ptr<WorkerConnections> m_workers;
};

} // namespace abonentary
