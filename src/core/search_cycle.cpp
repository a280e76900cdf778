#include "core/search_cycle.h"

#include "core/engine_error.h"
#include "core/query.h"


namespace abonentary {

QList<std::pair<QString, QString>> bindValues(const SearchDefinition &definition, const Criteria &criteria)
{
    QList<std::pair<QString, QString>> values;
    values.reserve(qsizetype(definition.bindings.size()));
    for (const ParameterBinding &binding : definition.bindings) {
        const QString text = criteria.value(QStringView(binding.source).toString());
        values.append({QStringView(binding.parameter).toString(), makePattern(binding.form, text)});
    }
    return values;
}

namespace {

// Steps 1 to 3 of the cycle: the patterns first, so that the phone text is
// normalised before the query is closed.
void bindCriteria(Query &query, const SearchDefinition &definition, const Criteria &criteria)
{
    const auto values = bindValues(definition, criteria);
    query.close();
    if (!query.isPrepared())
        query.prepare();
    for (const auto &[parameter, value] : values)
        query.bindText(parameter, value);
}

} // namespace

SearchOutcome runSearch(Query &query, const SearchDefinition &definition, const Criteria &criteria)
{
    bindCriteria(query, definition, criteria);
    query.open();
    return searchOutcome(query, definition);
}

void startSearch(Query &query, const SearchDefinition &definition, const Criteria &criteria)
{
    bindCriteria(query, definition, criteria);
    query.openInBackground(FirstScreenRows);
}

SearchOutcome searchOutcome(const Query &query, const SearchDefinition &definition)
{
    if (QStringView(definition.keyColumn).isEmpty())
        return SearchOutcome::NoRule;
    return query.rowCount() == 0 ? SearchOutcome::NothingFound : SearchOutcome::Found;
}

} // namespace abonentary
