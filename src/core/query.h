#pragma once

#include "core/row_source.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>

namespace abonentary {

class QueryTemplate;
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

    bool isActive() const override { return m_open; }
    int rowCount() const override;
    int columnCount() const override;
    QString columnName(int column) const override;
    std::optional<QString> valueAt(int row, int column) const override;

private:
    QString m_sqlText;
    QString m_directory;
    std::unique_ptr<QueryTemplate> m_template;
    std::unique_ptr<TableConnection> m_table;
    QHash<QString, QString> m_bound;
    std::unique_ptr<RowIds> m_rowIds;
    bool m_open = false;
};

} // namespace abonentary
