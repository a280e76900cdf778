#pragma once

#include "core/print_layout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>

#include <vector>

class QPagedPaintDevice;
class QPainter;

namespace abonentary {

// Pages are laid out in units of 1/1200 inch whatever they are painted on, so a
// preview, a printer and a PDF break the pages alike.
inline constexpr int PrintUnitsPerInch = 1200;

// The fonts of the printed styles, sized in print units. QFont and its metrics
// serve any thread, so a worker lays out and paints with them as well.
class PrintFonts : public TextMeasure {
public:
    explicit PrintFonts(const QString &family);

    QFont font(PrintStyle style) const { return m_fonts[size_t(style)]; }
    double width(const QString &text, PrintStyle style) const override;
    double lineHeight(PrintStyle style) const override;

private:
    std::vector<QFont> m_fonts;
    std::vector<QFontMetricsF> m_metrics;
};

// A4 upright with margins of 15 mm at the sides and 12 mm above and below.
QPageLayout defaultPageLayout();
// The printable area of `layout` in print units.
QSize printArea(const QPageLayout &layout);

// Paints one laid-out page on a device of `dotsPerInch`, the painter's origin at
// the top left of the printable area.
void paintPage(QPainter &painter, const PrintPage &page, const PrintFonts &fonts, int dotsPerInch);

} // namespace abonentary
