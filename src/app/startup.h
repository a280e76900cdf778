#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace abonentary {

// What the command line asks for.
struct StartupRequest {
    QString directory;           // the working directory chosen with --dir; empty: the per-user one
    std::optional<int> exitCode; // set when the program is to end at once (help, version, bad usage)
    QString output;              // what to print before ending: on standard output for status 0, else on standard error
};

// Reads "--dir DIR" (or "--dir=DIR"), "--help" and "--version"; the first argument is the program.
StartupRequest parseCommandLine(const QStringList &arguments);

// The per-user working directory: the application data folder (normally ~/.local/share/abonentary).
QString perUserWorkingDirectory();

// The directory archive installed with the program, in the share folder of its prefix; empty when
// the program runs from its build tree.
QString installedArchive();

class SingleInstance;

enum class StartOutcome {
    Run,        // the working directory is ready and current
    HandedOver, // another copy works in that folder and was brought to the front
    Failed,     // there is no folder to work in; the user was told
};

// Claims the working directory for this copy, prepares it for the run and makes it the current
// directory: the folder named with --dir, used as it is (an archive and a phone book are only brought
// in where missing), or the per-user folder, which also takes a newer installed edition of the
// directory. Problems that leave the program usable are shown and the start goes on.
StartOutcome enterWorkingDirectory(const StartupRequest &request, SingleInstance &instance);

} // namespace abonentary
