#include "core/first_row_lookup.h"

#include "core/engine_adapter.h"
#include "core/row_ids.h"
#include "core/table_connection.h"

#include <QDir>

namespace abonentary {

FirstRowLookup::FirstRowLookup(const SearchDefinition &definition, QString directory)
    : m_definition(definition), m_directory(std::move(directory))
{
}

FirstRowLookup::~FirstRowLookup() = default;

std::optional<QString> FirstRowLookup::Row::value(const QString &column) const
{
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (columns.at(i).compare(column, Qt::CaseInsensitive) == 0)
            return size_t(i) < values.size() ? values[size_t(i)] : std::nullopt;
    }
    return std::nullopt;
}

FirstRowLookup::Row FirstRowLookup::find(const Criteria &criteria)
{
    if (!m_table) {
        m_template = std::make_unique<QueryTemplate>(QueryTemplate::parse(m_definition.templateText));
        const QString path =
            m_directory.isEmpty() ? m_template->fileName() : QDir(m_directory).filePath(m_template->fileName());
        m_table = std::make_unique<TableConnection>(path, *m_template);
    }
    // The patterns in the template's order of criteria, as the search cycle binds them.
    const auto bound = bindValues(m_definition, criteria);
    QList<QString> patterns;
    for (const LikeCriterion &criterion : m_template->criteria()) {
        QString pattern;
        for (const auto &[parameter, value] : bound) {
            if (parameter == criterion.parameter)
                pattern = value;
        }
        patterns.append(pattern);
    }
    RowIds ids;
    m_table->select(patterns, ids);
    Row row;
    row.columns = m_template->columns();
    if (ids.size() > 0) {
        row.found = true;
        row.values = m_table->row(ids.at(0));
    }
    return row;
}

} // namespace abonentary
