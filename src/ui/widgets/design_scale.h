#pragma once

#include <QFontMetrics>
#include <QWidget>

#include <algorithm>

namespace abonentary {

// The windows were designed for an 8-point font 13 pixels high; sizes taken from
// the design grow with the desktop's font so that their proportions hold and
// nothing is cut. Never below the design size.
inline double designScale(const QWidget *widget)
{
    return std::max(1.0, widget->fontMetrics().height() / 13.0);
}

inline int designPixels(const QWidget *widget, int pixels)
{
    return int(pixels * designScale(widget) + 0.5);
}

} // namespace abonentary
