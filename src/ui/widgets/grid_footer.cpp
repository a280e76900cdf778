#include "ui/widgets/grid_footer.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>

using namespace Qt::StringLiterals;

namespace abonentary {

GridFooter::GridFooter(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(false);
    applyLook();
}

void GridFooter::applyLook()
{
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);
    QPalette look = palette();
    look.setColor(QPalette::WindowText, Qt::red);
    setPalette(look);
}

void GridFooter::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange) {
        // Keep bold red whatever the application font and palette become.
        if (!font().bold() || palette().color(QPalette::WindowText) != QColor(Qt::red))
            applyLook();
    }
}

void GridFooter::setColumns(const QList<GridColumn> &columns)
{
    qDeleteAll(m_cells);
    m_cells.clear();
    m_columns = columns;
    for (const GridColumn &column : std::as_const(m_columns)) {
        QLabel *cell = nullptr;
        if (column.footer != GridColumn::Footer::None) {
            cell = new QLabel(this);
            cell->setObjectName(column.footer == GridColumn::Footer::Text ? QStringLiteral("FooterText")
                                                                          : QStringLiteral("FooterCount"));
            cell->setTextFormat(Qt::PlainText);
            cell->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            cell->setIndent(3);
            if (column.footer == GridColumn::Footer::Text)
                cell->setText(column.footerText);
            else
                cell->setText(m_countText);
            cell->show();
        }
        m_cells.append(cell);
    }
    m_cellRects = QList<QRect>(m_cells.size());
    update();
}

void GridFooter::setCount(std::optional<int> count)
{
    m_countText = count ? QString::number(*count) : QString();
    showCount();
}

void GridFooter::setSearching(bool searching)
{
    m_searching = searching;
    showCount();
}

void GridFooter::showCount()
{
    // While a long search counts, the count cell says so.
    const QString shown = m_countText.isEmpty() && m_searching ? u"…"_s : m_countText;
    for (int i = 0; i < m_cells.size(); ++i) {
        if (m_cells.at(i) && m_columns.at(i).footer == GridColumn::Footer::Count) {
            m_cells.at(i)->setText(shown);
            m_cells.at(i)->setAccessibleDescription(shown == m_countText ? QString() : u"Идет поиск"_s);
        }
    }
}

QString GridFooter::text() const
{
    for (const GridColumn &column : m_columns) {
        if (column.footer == GridColumn::Footer::Text)
            return column.footerText;
    }
    return {};
}

QString GridFooter::countText() const
{
    return m_countText;
}

QString GridFooter::summary() const
{
    if (m_countText.isEmpty())
        return {};
    const QString label = text();
    return label.isEmpty() ? m_countText : label + u' ' + m_countText;
}

int GridFooter::rowHeight() const
{
    return fontMetrics().height() + 6;
}

void GridFooter::placeUnder(const QRect &rows, int indent, const QHeaderView *header)
{
    setGeometry(rows.left() - indent, rows.bottom() + 1, rows.width() + indent, rowHeight());
    alignTo(header, indent);
}

void GridFooter::alignTo(const QHeaderView *header, int offset)
{
    m_indicatorWidth = offset;
    for (int i = 0; i < m_cells.size(); ++i) {
        QRect cell;
        if (i < header->count() && !header->isSectionHidden(i))
            cell = QRect(offset + header->sectionViewportPosition(i), 0, header->sectionSize(i), height());
        m_cellRects[i] = cell;
        if (QLabel *label = m_cells.at(i)) {
            label->setGeometry(cell.adjusted(0, 1, -1, 0));
            label->setVisible(cell.isValid());
        }
    }
    update();
}

void GridFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().toolTipBase());
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
    if (m_indicatorWidth > 0)
        painter.drawLine(m_indicatorWidth - 1, 0, m_indicatorWidth - 1, height());
    for (const QRect &cell : std::as_const(m_cellRects)) {
        if (cell.isValid())
            painter.drawLine(cell.right(), 0, cell.right(), height());
    }
}

} // namespace abonentary
