#pragma once

#include "lookup/patterns.h"

#include <QString>

namespace abonentary {

// lookup::makePattern for the windows' text.
QString makePattern(PatternForm form, const QString &text);

} // namespace abonentary
