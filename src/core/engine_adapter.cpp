#include "core/engine_adapter.h"

#include "core/engine_error.h"

namespace abonentary {

QString makePattern(PatternForm form, const QString &text)
{
    return fromLookupText(engine::makePattern(form, lookupText(text)));
}

QString BuildPhonePattern(QStringView text)
{
    return fromLookupText(engine::buildPhonePattern(lookupText(text)));
}

QString likeToGlob(QStringView like)
{
    return fromLookupText(engine::likeToGlob(lookupText(like)));
}

bool matchesEverything(QStringView like)
{
    return engine::matchesEverything(lookupText(like));
}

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

QString fieldText(const ParameterBinding &binding, const QString &typed)
{
    return binding.upperCase ? typed.toUpper() : typed;
}

} // namespace abonentary
