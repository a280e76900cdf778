#pragma once

#include "engine/patterns.h"

#include <QString>

namespace abonentary {

// engine::makePattern for the windows' text.
QString makePattern(PatternForm form, const QString &text);

} // namespace abonentary
