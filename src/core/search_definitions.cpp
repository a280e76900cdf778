#include "core/search_definitions.h"

namespace abonentary {

QString fieldText(const ParameterBinding &binding, const QString &typed)
{
    return binding.upperCase ? typed.toUpper() : typed;
}

} // namespace abonentary
