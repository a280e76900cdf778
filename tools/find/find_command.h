#pragma once

#include <QStringList>

#include <cstdio>

namespace abonentary::find {

// Exit statuses scripts rely on.
enum ExitStatus {
    RowsFound = 0,
    NothingFound = 1,
    Failure = 2, // an engine error or bad usage
};

// Runs one lookup as the command line asks (`arguments` without the program name),
// prints the result to `out` and messages to `err`, both UTF-8, and answers the
// exit status. Raises nothing.
int runFind(const QStringList &arguments, std::FILE *out, std::FILE *err);

} // namespace abonentary::find
