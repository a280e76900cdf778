#pragma once

namespace abonentary {

class TForm1;
struct DirectoryRow;

// Opens a found row where it lives, positioned on it: a town row in the main
// window's grid, a district row in the district window, an organization in the
// organizations window with its departments and address, a phone-book record in
// the phone book window. The windows' own searches do the work, as if the row's
// texts had been typed into their fields; each window makes the row current by its id.
void openDirectoryRow(TForm1 *mainWindow, const DirectoryRow &row);

} // namespace abonentary
