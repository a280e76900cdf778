#pragma once

#include <QFontMetrics>
#include <QLineEdit>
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

// How wide a line edit must be to show `textWidth` pixels of text: its frame and margins are what its
// smallest size holds beside the widest character, and the line edit keeps 2 pixels clear each side
// of the text it paints.
inline int fieldWidthFor(const QLineEdit *edit, int textWidth)
{
    constexpr int TextInset = 2 * 2;
    return edit->minimumSizeHint().width() - edit->fontMetrics().maxWidth() + TextInset + textWidth;
}

// A line edit that shows `chars` average characters of its font.
inline int fieldWidthForChars(const QLineEdit *edit, int chars)
{
    return fieldWidthFor(edit, chars * edit->fontMetrics().averageCharWidth());
}

} // namespace abonentary
