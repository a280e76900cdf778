#include "core/query_template.h"

#include "core/engine_error.h"
#include "core/lookup_text.h"
#include "engine/patterns.h"
#include "engine/table.h"

namespace abonentary {

QueryTemplate QueryTemplate::parse(QStringView sqlText)
{
    QueryTemplate result;
    result.m_parsed = asEngineErrors([&] { return engine::parseTemplate(lookupText(sqlText)); });
    for (const std::u16string &column : result.m_parsed.columns)
        result.m_columns.append(fromLookupText(column));
    result.m_fileName = fromLookupText(result.m_parsed.fileName);
    for (const engine::LikeCriterion &criterion : result.m_parsed.criteria)
        result.m_criteria.append({fromLookupText(criterion.column), fromLookupText(criterion.parameter)});
    return result;
}

QStringList QueryTemplate::parameterNames() const
{
    QStringList names;
    for (const LikeCriterion &criterion : m_criteria) {
        if (!names.contains(criterion.parameter))
            names.append(criterion.parameter);
    }
    return names;
}

QString QueryTemplate::tableName() const
{
    return fromLookupText(m_parsed.tableName());
}

QString likeToGlob(QStringView like)
{
    return fromLookupText(engine::likeToGlob(lookupText(like)));
}

bool matchesEverything(QStringView like)
{
    return engine::matchesEverything(lookupText(like));
}

} // namespace abonentary
