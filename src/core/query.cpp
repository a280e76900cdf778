#include "core/query.h"

#include "core/engine_error.h"
#include "core/query_template.h"
#include "core/table_connection.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace abonentary {

Query::Query(QStringView sqlText, QObject *parent)
    : RowSource(parent),
      m_sqlText(sqlText.toString()),
      m_template(std::make_unique<QueryTemplate>(QueryTemplate::parse(sqlText))),
      m_rowIds(std::make_unique<RowIds>())
{
}

Query::~Query() = default;

QString Query::tableFileName() const { return m_template->fileName(); }
QStringList Query::parameterNames() const { return m_template->parameterNames(); }

bool Query::isPrepared() const { return m_table != nullptr; }

void Query::prepare()
{
    const QString path = m_directory.isEmpty() ? m_template->fileName()
                                               : QDir(m_directory).filePath(m_template->fileName());
    m_table = std::make_unique<TableConnection>(path, *m_template);
}

void Query::unprepare()
{
    close();
    m_table.reset();
}

void Query::bindText(const QString &parameter, const QString &value)
{
    m_bound.insert(parameter, value);
}

void Query::open()
{
    close();
    if (!isPrepared())
        prepare();
    QList<QString> patterns;
    for (const LikeCriterion &criterion : m_template->criteria()) {
        const auto bound = m_bound.constFind(criterion.parameter);
        if (bound == m_bound.cend())
            throw EngineError(u"Не задано значение параметра «%1» запроса к таблице «%2»."_s.arg(
                criterion.parameter, m_template->fileName()));
        patterns.append(*bound);
    }
    m_table->forgetRows();
    m_table->select(patterns, *m_rowIds);
    m_open = true;
    announceReset(0);
}

void Query::close()
{
    const bool wasOpen = m_open;
    m_open = false;
    m_rowIds->clear();
    if (wasOpen)
        announceReset(-1);
}

int Query::rowCount() const { return m_open ? int(m_rowIds->size()) : 0; }

int Query::columnCount() const { return int(m_template->columns().size()); }
QString Query::columnName(int column) const { return m_template->columns().value(column); }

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
