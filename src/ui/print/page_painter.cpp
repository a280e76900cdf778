#include "ui/print/page_painter.h"

#include <QMarginsF>
#include <QPageSize>
#include <QPainter>
#include <QPen>

namespace abonentary {

namespace {

// Point sizes of the styles, in PrintStyle's order.
struct StyleLook {
    double points;
    bool bold;
};
constexpr StyleLook Looks[] = {{12, true}, {8, false}, {8, true}, {7, false}};

} // namespace

PrintFonts::PrintFonts(const QString &family)
{
    for (const StyleLook &look : Looks) {
        QFont font(family);
        font.setPixelSize(int(look.points * PrintUnitsPerInch / 72.0 + 0.5));
        font.setBold(look.bold);
        // Widths measured are the widths painted, on any device.
        font.setHintingPreference(QFont::PreferNoHinting);
        font.setKerning(false);
        m_fonts.push_back(font);
        m_metrics.emplace_back(font);
    }
}

double PrintFonts::width(const QString &text, PrintStyle style) const
{
    return m_metrics[size_t(style)].horizontalAdvance(text);
}

double PrintFonts::lineHeight(PrintStyle style) const
{
    return m_metrics[size_t(style)].height();
}

QPageLayout defaultPageLayout()
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 12, 15, 12),
                       QPageLayout::Millimeter);
}

QSize printArea(const QPageLayout &layout)
{
    const QRectF points = layout.paintRect(QPageLayout::Point);
    return QSize(int(points.width() * PrintUnitsPerInch / 72.0), int(points.height() * PrintUnitsPerInch / 72.0));
}

void paintPage(QPainter &painter, const PrintPage &page, const PrintFonts &fonts, int dotsPerInch)
{
    painter.save();
    const double scale = double(dotsPerInch) / PrintUnitsPerInch;
    painter.scale(scale, scale);
    painter.setPen(QPen(Qt::black, PrintUnitsPerInch / 144.0)); // half a point
    for (const QLine &rule : page.rules)
        painter.drawLine(rule);
    for (const PrintText &text : page.texts) {
        painter.setFont(fonts.font(text.style));
        painter.drawText(text.box, int(text.alignment) | Qt::TextSingleLine, text.text);
    }
    painter.restore();
}

} // namespace abonentary
