#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace abonentary {

// The size of a window's client area on a work area: the size it asks for, no larger than the
// work area less the frame, and never smaller than its layout needs.
QSize fittedSize(const QSize &wanted, const QSize &minimum, const QRect &area, const QMargins &frame);

// The frame round `window`: the platform's once it knows it, else a title bar's height above.
QMargins expectedFrame(const QWidget *window);

// Sizes `window` to what it asks for, fitted to `area`, and centres its frame there.
void fitAndCentre(QWidget *window, const QRect &area);

} // namespace abonentary
