#pragma once

#include <QString>

namespace abonentary {

// The side bar's "Справка " command: opens "help.chm" from the working directory
// with the desktop's default viewer where that file exists, otherwise the
// program's own HTML help in the default browser. Never waits for the viewer.
void startHelp();

// The index page of the program's own help as a real file the browser can open:
// the installed copy, or else the compiled-in copy written to a per-user folder.
// Empty when neither can be had.
QString ownHelpIndex();

} // namespace abonentary
