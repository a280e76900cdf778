#pragma once

#include "core/patterns.h"
#include "engine/search_definitions.h"

#include <QString>

namespace abonentary {

// What a field shows for typed text: upper-cased where the binding says so.
QString fieldText(const ParameterBinding &binding, const QString &typed);

} // namespace abonentary
