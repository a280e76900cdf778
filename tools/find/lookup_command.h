#pragma once

#include "request.h"

#include <cstdio>

namespace abonentary::find {

// Runs a template search (every command but "any") as the windows run it, prints
// the result to `out` and messages to `err`, and answers the exit status. Raises nothing.
int runLookup(const Request &request, std::FILE *out, std::FILE *err);

} // namespace abonentary::find
