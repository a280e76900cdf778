#pragma once

#include <QStringView>

namespace abonentary {

// The application's title: the main window's caption, the caption of the standard
// error box and of the archive's failure reports. It is not Qt's application
// display name, which the window system would append to every other caption.
inline constexpr QStringView ApplicationTitle = u"Абонентарий // Версия 4.2";

} // namespace abonentary
