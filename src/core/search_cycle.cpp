#include "core/search_cycle.h"

#include "core/query.h"

namespace abonentary {

QList<std::pair<QString, QString>> bindValues(const SearchDefinition &definition, const Criteria &criteria)
{
    QList<std::pair<QString, QString>> values;
    values.reserve(qsizetype(definition.bindings.size()));
    for (const ParameterBinding &binding : definition.bindings) {
        const QString text = criteria.value(binding.source.toString());
        values.append({binding.parameter.toString(), makePattern(binding.form, text)});
    }
    return values;
}

SearchOutcome runSearch(Query &query, const SearchDefinition &definition, const Criteria &criteria)
{
    // Patterns first: the phone text is normalised before the query is closed.
    const auto values = bindValues(definition, criteria);
    query.close();
    if (!query.isPrepared())
        query.prepare();
    for (const auto &[parameter, value] : values)
        query.bindText(parameter, value);
    query.open();
    if (definition.keyColumn.isEmpty())
        return SearchOutcome::NoRule;
    return query.rowCount() == 0 ? SearchOutcome::NothingFound : SearchOutcome::Found;
}

} // namespace abonentary
