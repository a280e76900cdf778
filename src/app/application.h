#pragma once

class QApplication;

namespace abonentary {

// Sets the application's title and icon and loads Qt's Russian translations, so
// that Qt's own texts (standard buttons, edit menus) read in Russian too.
void setUpApplication(QApplication &app);

// Loads Qt's Russian translations of its own texts; false when they are not installed.
bool installRussianTranslations(QApplication &app);

// Shows the program's topmost window to the user: the open modal window, or else the main window,
// restored if it was minimised. False when there is no window on the screen to show (the program is
// starting or closing).
bool bringToFront();

} // namespace abonentary
