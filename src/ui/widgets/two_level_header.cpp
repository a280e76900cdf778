/*
 * Draws the title row of a grid in one or two rows of cells, with both title parts read from the
 * model through its upper and lower title roles. paintSection asks upperSpan which neighbours
 * share a section's upper text, then passes one or two rectangles to paintCell. The height follows
 * the same texts: sizeHint doubles the line height as soon as one section has an upper part. The
 * flags set by setTitleStyle change only how paintCell draws a cell, while the bold face goes into
 * the widget's own font.
 */
#include "ui/widgets/two_level_header.h"

#include "ui/widgets/result_model.h"

#include <QPainter>
#include <QStyleOptionHeader>

namespace abonentary {

TwoLevelHeader::TwoLevelHeader(QWidget *parent) : QHeaderView(Qt::Horizontal, parent)
{
    setSectionsClickable(false);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setSectionsMovable(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Titles are fitted by the grid; the last section must not stretch on its own.
    setStretchLastSection(false);
    // New columns can bring the first two-level title or take away the last one, so the layout has
    // to ask for the height again.
    connect(this, &QHeaderView::sectionCountChanged, this, [this] { updateGeometry(); });
}

void TwoLevelHeader::setTitleStyle(bool boldOnInfoColour, bool centred)
{
    m_infoColour = boldOnInfoColour;
    m_centred = centred;
    QFont titleFont = font();
    titleFont.setBold(boldOnInfoColour);
    setFont(titleFont);
    updateGeometry();
    viewport()->update();
}

QString TwoLevelHeader::upperText(int logicalIndex) const
{
    return model() ? model()->headerData(logicalIndex, orientation(), ResultModel::UpperTitleRole).toString()
                   : QString();
}

QString TwoLevelHeader::lowerText(int logicalIndex) const
{
    if (!model())
        return {};
    const QVariant lower = model()->headerData(logicalIndex, orientation(), ResultModel::LowerTitleRole);
    // Only an invalid value falls back to the full title; a valid but empty lower text stays an
    // empty cell.
    return lower.isValid() ? lower.toString() : model()->headerData(logicalIndex, orientation()).toString();
}

std::pair<int, int> TwoLevelHeader::upperSpan(int section) const
{
    const QString upper = upperText(section);
    if (upper.isEmpty())
        return {-1, -1};
    int first = visualIndex(section);
    int last = first;
    // The walk goes over visual positions, so the run is what stands side by side on screen. With
    // upper texts "", "A", "A", "B", section 2 gives first = 1 and last = 2.
    while (first > 0 && upperText(logicalIndex(first - 1)) == upper)
        --first;
    while (last + 1 < count() && upperText(logicalIndex(last + 1)) == upper)
        ++last;
    return {logicalIndex(first), logicalIndex(last)};
}

bool TwoLevelHeader::hasTwoLevels() const
{
    for (int i = 0; i < count(); ++i) {
        if (!upperText(i).isEmpty())
            return true;
    }
    return false;
}

int TwoLevelHeader::lineHeight() const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, &option, this);
    return fontMetrics().height() + 2 * margin;
}

QSize TwoLevelHeader::sizeHint() const
{
    // The base hint measures every section's text; the height is ours.
    return {QHeaderView::sizeHint().width(), (hasTwoLevels() ? 2 : 1) * lineHeight()};
}

void TwoLevelHeader::paintCell(QPainter *painter, const QRect &rect, const QString &text, int logicalIndex) const
{
    QStyleOptionHeader option;
    initStyleOption(&option);
    option.rect = rect;
    option.section = logicalIndex;
    option.text = fontMetrics().elidedText(text, Qt::ElideRight, rect.width() - 4);
    option.textAlignment = m_centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter;
    option.position = QStyleOptionHeader::Middle;
    if (isEnabled())
        option.state |= QStyle::State_Enabled;
    if (!m_infoColour) {
        style()->drawControl(QStyle::CE_Header, &option, painter, this);
        return;
    }
    // The style's full header control would paint its own background over the tool-tip colour. So
    // the fill and the right and bottom lines are drawn here, and the style adds just the label.
    painter->fillRect(rect, palette().toolTipBase());
    painter->setPen(palette().color(QPalette::Mid));
    painter->drawLine(rect.topRight(), rect.bottomRight());
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    option.palette.setColor(QPalette::ButtonText, palette().color(QPalette::ToolTipText));
    style()->drawControl(QStyle::CE_HeaderLabel, &option, painter, this);
}

void TwoLevelHeader::paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const
{
    if (!rect.isValid())
        return;
    painter->setFont(font());
    const auto [first, last] = upperSpan(logicalIndex);
    if (first < 0) {
        paintCell(painter, rect, lowerText(logicalIndex), logicalIndex);
        return;
    }
    // An odd pixel goes to the lower cell: a height of 41 splits into 20 and 21.
    const int upperHeight = rect.height() / 2;
    // Every section of the run paints the same joint cell; the paint clip keeps it cheap.
    const int left = sectionViewportPosition(first);
    const int right = sectionViewportPosition(last) + sectionSize(last);
    paintCell(painter, QRect(left, rect.top(), right - left, upperHeight), upperText(logicalIndex), logicalIndex);
    paintCell(painter, QRect(rect.left(), rect.top() + upperHeight, rect.width(), rect.height() - upperHeight),
              lowerText(logicalIndex), logicalIndex);
}

} // namespace abonentary
