#include "ui/widgets/result_grid.h"

#include "ui/widgets/grid_footer.h"
#include "ui/widgets/result_model.h"
#include "ui/widgets/row_copy.h"
#include "ui/widgets/two_level_header.h"

#include "core/query.h"
#include "core/row_source.h"

#include <QAccessible>
#include <QContextMenuEvent>
#include <QApplication>

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>

#include <algorithm>
#include <numeric>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// The row indicator: a narrow column left of the rows with a marker at the current row.
class RowIndicator : public QHeaderView {
public:
    explicit RowIndicator(QTableView *grid) : QHeaderView(Qt::Vertical, grid), m_grid(grid)
    {
        setSectionsClickable(true);
        setHighlightSections(false);
    }

    QSize sizeHint() const override { return {std::max(12, fontMetrics().height() * 3 / 4 + 4), 0}; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        if (!rect.isValid())
            return;
        QStyleOptionHeader option;
        initStyleOption(&option);
        option.rect = rect;
        option.section = logicalIndex;
        option.position = QStyleOptionHeader::Middle;
        style()->drawControl(QStyle::CE_HeaderSection, &option, painter, this);
        if (logicalIndex != m_grid->currentIndex().row())
            return;
        const qreal half = std::min(rect.width(), rect.height()) * 0.3;
        const QPointF centre = QRectF(rect).center();
        const QPointF marker[] = {{centre.x() - half / 2, centre.y() - half},
                                  {centre.x() - half / 2, centre.y() + half},
                                  {centre.x() + half, centre.y()}};
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(palette().color(QPalette::ButtonText));
        painter->drawPolygon(marker, 3);
    }

private:
    QTableView *m_grid;
};

} // namespace

ResultGrid::ResultGrid(const QString &objectName, const QString &hint, QWidget *parent) : QTableView(parent)
{
    setObjectName(objectName);
    setToolTip(hint);
    setAccessibleName(hint);

    m_footer = new GridFooter(this);
    m_footer->setObjectName(QStringLiteral("Footer"));
    m_footer->hide();
    m_model = new ResultModel(this);
    m_header = new TwoLevelHeader(this);
    setHorizontalHeader(m_header);
    setVerticalHeader(new RowIndicator(this));
    setModel(m_model);

    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setTabKeyNavigation(false);
    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setAutoScroll(true);

    // Fixed row heights: nothing measures rows, so a million rows cost no more than a screenful.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_header->setSectionResizeMode(QHeaderView::Fixed);
    m_header->setMinimumSectionSize(8);

    connect(m_header, &QHeaderView::sectionResized, this, [this](int logicalIndex, int oldSize, int newSize) {
        if (!m_fitting && m_userResizable)
            userResizedColumn(logicalIndex, oldSize, newSize);
        if (!m_footer->isHidden())
            m_footer->alignTo(m_header, viewportMargins().left());
    });
    // `clicked` comes on release over the cell pressed, after the press made its row current.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        if (index.isValid())
            emit cellClicked(index.row(), index.column());
    });
    applyLook();

    // A search that takes a while shows the busy cursor; a quick one shows nothing.
    m_busyDelay.setSingleShot(true);
    m_busyDelay.setInterval(BusyDelayMs);
    connect(&m_busyDelay, &QTimer::timeout, this, [this] {
        m_busy = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        m_footer->setSearching(true);
    });
}

ResultGrid::~ResultGrid()
{
    endBusy();
}

void ResultGrid::endBusy()
{
    m_busyDelay.stop();
    if (m_busy) {
        m_busy = false;
        QApplication::restoreOverrideCursor();
    }
    updateFooter();
}

void ResultGrid::hideEvent(QHideEvent *event)
{
    // A closed window goes on searching for nobody.
    if (auto *query = qobject_cast<Query *>(source()))
        query->cancel();
    QTableView::hideEvent(event);
}

void ResultGrid::setSource(RowSource *source, const QList<GridColumn> &columns)
{
    if (RowSource *old = this->source())
        disconnect(old, nullptr, this, nullptr);
    m_model->setSource(source, columns);
    m_footer->setColumns(columns);
    if (source) {
        connect(source, &RowSource::currentRowChanged, this, &ResultGrid::followSourceRow);
        connect(source, &RowSource::resultReset, this, &ResultGrid::updateFooter);
        connect(source, &QObject::destroyed, this, &ResultGrid::updateFooter, Qt::QueuedConnection);
        if (auto *query = qobject_cast<Query *>(source)) {
            connect(query, &Query::searchStarted, this, [this] { m_busyDelay.start(); });
            for (auto ended : {&Query::searchFinished, &Query::searchCancelled})
                connect(query, ended, this, &ResultGrid::endBusy);
            connect(query, &Query::searchFailed, this, &ResultGrid::endBusy);
            connect(query, &QObject::destroyed, this, &ResultGrid::endBusy);
        }
    }
    computeWeights();
    m_header->updateGeometry();
    updateGeometries();
    fitColumns();
    updateFooter();
    followSourceRow(source ? source->currentRow() : -1);
}

RowSource *ResultGrid::source() const
{
    return m_model->source();
}

void ResultGrid::setFooterVisible(bool visible)
{
    m_footer->setVisible(visible);
    updateGeometries();
    updateFooter();
}

bool ResultGrid::isFooterVisible() const
{
    return !m_footer->isHidden();
}

QString ResultGrid::footerText() const
{
    return m_footer->text();
}

QString ResultGrid::footerCount() const
{
    return m_footer->countText();
}

void ResultGrid::setTitleStyle(bool boldOnInfoColour, bool centred)
{
    m_header->setTitleStyle(boldOnInfoColour, centred);
    updateGeometries();
}

void ResultGrid::setUserResizableColumns(bool resizable)
{
    m_userResizable = resizable;
    m_header->setSectionResizeMode(resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
}

void ResultGrid::keyboardSearch(const QString &) {}

void ResultGrid::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitColumns();
}

void ResultGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    RowSource *rows = source();
    if (m_syncing || !current.isValid() || !rows || !rows->isActive() || current.row() == rows->currentRow())
        return;
    const QScopedValueRollback guard(m_syncing, true);
    rows->setCurrentRow(current.row());
}

void ResultGrid::followSourceRow(int row)
{
    if (m_syncing)
        return;
    const QScopedValueRollback guard(m_syncing, true);
    if (row < 0 || row >= m_model->rowCount()) {
        selectionModel()->clear();
        verticalHeader()->viewport()->update();
        return;
    }
    const int column = currentIndex().isValid() ? currentIndex().column() : 0;
    const QModelIndex index = m_model->index(row, column);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(index);
}

QItemSelectionModel::SelectionFlags ResultGrid::selectionCommand(const QModelIndex &index, const QEvent *) const
{
    // One whole row is always selected: no Ctrl+click deselecting, no clearing by a click below the rows.
    if (!index.isValid())
        return QItemSelectionModel::NoUpdate;
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

bool ResultGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
        // The cells carry no tips of their own: the whole grid shows its hint.
        const auto *help = static_cast<QHelpEvent *>(event);
        QToolTip::showText(help->globalPos(), toolTip(), viewport());
        return true;
    }
    return QTableView::viewportEvent(event);
}

void ResultGrid::keyPressEvent(QKeyEvent *event)
{
    if (rowCopy::handleKey(this, event))
        return;
    // Esc and Enter belong to the window (closing it, or nothing at all).
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->ignore();
        return;
    default:
        QTableView::keyPressEvent(event);
    }
}

void ResultGrid::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("GridCopyMenu"));
    rowCopy::addActions(this, &menu);
    menu.exec(event->globalPos());
}

void ResultGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange ||
        event->type() == QEvent::StyleChange)
        applyLook();
}

void ResultGrid::applyLook()
{
    // The selection keeps its colour when the grid's window is not the active one.
    QPalette look = palette();
    bool changed = false;
    for (const QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
        if (look.color(QPalette::Inactive, role) != look.color(QPalette::Active, role)) {
            look.setColor(QPalette::Inactive, role, look.color(QPalette::Active, role));
            changed = true;
        }
    }
    if (changed)
        setPalette(look);

    const int rowHeight = fontMetrics().height() + 4;
    verticalHeader()->setMinimumSectionSize(std::min(8, rowHeight));
    verticalHeader()->setDefaultSectionSize(rowHeight);
    verticalScrollBar()->setSingleStep(1);
    if (!m_weights.isEmpty()) {
        computeWeights();
        fitColumns();
    }
}

int ResultGrid::designWidth(const GridColumn &column) const
{
    if (column.width > 0)
        return column.width;
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return std::max(1, column.chars) * std::max(1, fontMetrics().averageCharWidth()) + 2 * margin;
}

void ResultGrid::computeWeights()
{
    m_weights.clear();
    for (const GridColumn &column : m_model->columns())
        m_weights.append(designWidth(column));
}

QList<double> ResultGrid::weightsKeepingTitles(int available) const
{
    // A narrow design column still shows its whole title: columns whose share is
    // smaller than their title get the title's width, the others share the rest
    // in their proportions. Where even that cannot fit, the plain proportions stay.
    const int count = int(m_weights.size());
    QList<double> minimum(count, 0.0);
    const QFontMetrics metrics(m_header->font());
    const int margins = 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, m_header) + 4;
    double needed = 0;
    for (int i = 0; i < count; ++i) {
        const QString lower = m_model->headerData(i, Qt::Horizontal, ResultModel::LowerTitleRole).toString();
        minimum[i] = metrics.horizontalAdvance(lower) + margins;
        needed += minimum[i];
    }
    if (needed >= available)
        return m_weights;

    QList<bool> pinned(count, false);
    QList<double> widths(count, 0.0);
    for (bool changed = true; changed;) {
        changed = false;
        double freeWeight = 0;
        double freeWidth = available;
        for (int i = 0; i < count; ++i) {
            if (pinned[i])
                freeWidth -= minimum[i];
            else
                freeWeight += m_weights[i];
        }
        for (int i = 0; i < count; ++i) {
            widths[i] = pinned[i] ? minimum[i] : (freeWeight > 0 ? m_weights[i] / freeWeight * freeWidth : 0);
            if (!pinned[i] && widths[i] < minimum[i]) {
                pinned[i] = true;
                changed = true;
            }
        }
    }
    return widths;
}

void ResultGrid::fitColumns()
{
    const int count = m_header->count();
    const int available = viewport()->width();
    if (count == 0 || m_weights.size() != count || available <= 0)
        return;
    const double total = std::accumulate(m_weights.cbegin(), m_weights.cend(), 0.0);
    if (total <= 0)
        return;
    const QScopedValueRollback guard(m_fitting, true);
    const QList<double> weights = weightsKeepingTitles(available);
    const double sum = std::accumulate(weights.cbegin(), weights.cend(), 0.0);
    // Round the running edge rather than each width, so the columns fill the width exactly.
    double edge = 0;
    int previous = 0;
    for (int i = 0; i < count; ++i) {
        edge += weights.at(i) / sum * total;
        const int next = int(std::lround(edge / total * available));
        m_header->resizeSection(i, std::max(0, next - previous));
        previous = next;
    }
    // Settle the scroll ranges now rather than on the view's next timer tick.
    updateGeometries();
}

void ResultGrid::userResizedColumn(int logicalIndex, int oldSize, int newSize)
{
    // The columns to the right give or take the difference, so the row keeps the grid's width.
    const QScopedValueRollback guard(m_fitting, true);
    int remaining = newSize - oldSize;
    const int minimum = m_header->minimumSectionSize();
    for (int i = logicalIndex + 1; i < m_header->count() && remaining != 0; ++i) {
        const int size = m_header->sectionSize(i);
        const int resized = std::max(minimum, size - remaining);
        remaining -= size - resized;
        m_header->resizeSection(i, resized);
    }
    if (remaining != 0)
        m_header->resizeSection(logicalIndex, newSize - remaining);
    m_weights.clear();
    for (int i = 0; i < m_header->count(); ++i)
        m_weights.append(m_header->sectionSize(i));
}

void ResultGrid::updateGeometries()
{
    QTableView::updateGeometries();
    layoutFooter();
}

void ResultGrid::layoutFooter()
{
    // The base lays the viewport out without a bottom margin; the footer takes it back.
    if (!m_footer || !m_model)
        return;
    const bool shown = !m_footer->isHidden();
    const int bottom = shown ? m_footer->rowHeight() : 0;
    QMargins margins = viewportMargins();
    if (margins.bottom() != bottom) {
        if (m_footerLayoutDepth > 2)
            return;
        ++m_footerLayoutDepth;
        setViewportMargins(margins.left(), margins.top(), margins.right(), bottom);
        --m_footerLayoutDepth;
        margins = viewportMargins();
    }
    if (!shown)
        return;
    const QRect area = viewport()->geometry();
    if (!verticalHeader()->isHidden())
        verticalHeader()->setGeometry(area.left() - margins.left(), area.top(), margins.left(), area.height());
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    const int visibleRows = std::max(1, area.height() / rowHeight);
    verticalScrollBar()->setPageStep(visibleRows);
    verticalScrollBar()->setRange(0, std::max(0, m_model->rowCount() - visibleRows));
    m_footer->setGeometry(area.left() - margins.left(), area.bottom() + 1, area.width() + margins.left(), bottom);
    m_footer->alignTo(m_header, margins.left());
}

void ResultGrid::updateFooter()
{
    RowSource *rows = source();
    // The count only when it is known: the first screen of a search may be up before it.
    const bool counted = rows && rows->isActive() && rows->isComplete();
    m_footer->setCount(counted ? std::optional<int>(rows->rowCount()) : std::nullopt);
    if (!m_busy)
        m_footer->setSearching(false);
    // A screen reader meets the table's cells, not the footer painted under them:
    // the table's description carries the footer's text and count.
    QString description = toolTip();
    if (isFooterVisible() && !m_footer->countText().isEmpty()) {
        const QString summary =
            m_footer->text().isEmpty() ? m_footer->countText() : m_footer->text() + u' ' + m_footer->countText();
        description = description.isEmpty() ? summary : description + u". "_s + summary;
    }
    if (description != accessibleDescription()) {
        setAccessibleDescription(description);
        QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

} // namespace abonentary
