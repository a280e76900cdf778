#pragma once

#include <QChar>
#include <QObject>

#include <functional>

class QWidget;

namespace abonentary {

inline constexpr char16_t KeyEnter = 13;
inline constexpr char16_t KeyEscape = 27;

// Calls `handler` with the character of each key typed in `widget` before the
// widget sees it (13 for Enter, 27 for Esc). The handler only reads the character;
// the widget then handles the key as usual unless the handler returns true.
void onKeyPress(QWidget *widget, std::function<bool(QChar)> handler);

} // namespace abonentary
