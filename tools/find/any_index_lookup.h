#pragma once

#include "request.h"

#include <cstdio>
#include <optional>

namespace abonentary::find {

// The whole-directory search answered from the word indexes in the user's cache
// folder, without Qt, as the helper would answer it: for a text in ASCII and the
// basic Cyrillic letters, when every directory table has its index file, no phone
// book is there and the exact rules find rows. The exit status then; nullopt,
// with nothing written, for the helper to answer (it builds a missing index,
// searches the phone book, reads any script and tries the forgiving rules).
std::optional<int> lookUpAnyInIndexes(const Request &request, std::FILE *out, std::FILE *err);

} // namespace abonentary::find
