#pragma once

#include "request.h"

#include <cstdio>

namespace abonentary::find {

// Runs the whole-directory search ("any") through the core's search of every table,
// prints the result to `out` and messages to `err`, and answers the exit status. Raises nothing.
int runAny(const Request &request, std::FILE *out, std::FILE *err);

} // namespace abonentary::find
