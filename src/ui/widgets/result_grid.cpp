#include "ui/widgets/result_grid.h"

#include "ui/widgets/grid_footer.h"
#include "ui/widgets/result_model.h"
#include "ui/widgets/row_copy.h"
#include "ui/widgets/row_window.h"
#include "ui/widgets/two_level_header.h"

#include "core/query.h"
#include "core/row_source.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>

#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QToolTip>

#include <algorithm>
#include <limits>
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
    m_window = new RowWindow(m_model, this);
    m_rowSelection = new QItemSelectionModel(m_model, this);
    m_header = new TwoLevelHeader(this);
    setHorizontalHeader(m_header);
    setVerticalHeader(new RowIndicator(this));
    QTableView::setModel(m_window);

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
        connect(source, &RowSource::resultReset, this, &ResultGrid::updateWindow);
        connect(source, &RowSource::resultReset, this, &ResultGrid::updateFooter);
        connect(source, &QObject::destroyed, this, &ResultGrid::updateFooter, Qt::QueuedConnection);
        connect(source, &QObject::destroyed, this, &ResultGrid::updateWindow, Qt::QueuedConnection);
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

QAbstractItemModel *ResultGrid::model() const
{
    return m_model;
}

QModelIndex ResultGrid::currentIndex() const
{
    return m_currentRow >= 0 ? m_model->index(m_currentRow, m_currentColumn) : QModelIndex();
}

void ResultGrid::setCurrentIndex(const QModelIndex &index)
{
    if (index.model() == m_model)
        moveTo(index.row(), index.column());
    else
        QTableView::setCurrentIndex(index);
}

int ResultGrid::rowAt(int y) const
{
    const int row = QTableView::rowAt(y);
    return row < 0 ? -1 : m_window->resultRow(row);
}

int ResultGrid::rowViewportPosition(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return -1;
    const int windowRow = m_window->windowRow(row);
    if (windowRow >= 0)
        return QTableView::rowViewportPosition(windowRow);
    // Far off screen in a long result the position may not fit an int: it is clamped, still above or below.
    const qint64 position = qint64(row - m_window->first()) * verticalHeader()->defaultSectionSize();
    return int(std::clamp<qint64>(position, std::numeric_limits<int>::min() / 2, std::numeric_limits<int>::max() / 2));
}

int ResultGrid::rowHeight(int row) const
{
    // Every row has the one fixed height.
    return row >= 0 && row < m_model->rowCount() ? verticalHeader()->defaultSectionSize() : 0;
}

QRect ResultGrid::visualRect(const QModelIndex &index) const
{
    if (index.model() != m_model)
        return QTableView::visualRect(index);
    const int windowRow = m_window->windowRow(index.row());
    if (windowRow >= 0)
        return QTableView::visualRect(m_window->index(windowRow, index.column()));
    // Off screen: where the row would be, as a view of every row would say.
    const int line = showGrid() ? 1 : 0;
    return {columnViewportPosition(index.column()), rowViewportPosition(index.row()),
            columnWidth(index.column()) - line, rowHeight(index.row()) - line};
}

void ResultGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    if (index.model() == m_model)
        scrollToRow(index.row(), hint);
    else if (index.model() == m_window && index.isValid() && !m_syncing)
        scrollToRow(m_window->resultRow(index.row()), hint);
}

int ResultGrid::pageRows() const
{
    return std::max(1, viewport()->height() / std::max(1, verticalHeader()->defaultSectionSize()));
}

void ResultGrid::scrollToRow(int row, ScrollHint hint)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const int page = pageRows();
    const int first = verticalScrollBar()->value();
    int top = first;
    switch (hint) {
    case EnsureVisible:
        if (row < first)
            top = row;
        else if (row >= first + page)
            top = row - page + 1;
        break;
    case PositionAtTop:
        top = row;
        break;
    case PositionAtBottom:
        top = row - page + 1;
        break;
    case PositionAtCenter:
        top = row - (page - 1) / 2;
        break;
    }
    verticalScrollBar()->setValue(top);
}

void ResultGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The grid placed the window's current cell itself; showCurrent() repaints and announces it.
    if (m_syncing)
        return;
    if (current.isValid()) {
        m_currentRow = m_window->resultRow(current.row());
        m_currentColumn = current.column();
    }
    QTableView::currentChanged(current, previous);
    verticalHeader()->viewport()->update();
    RowSource *rows = source();
    if (!current.isValid() || !rows || !rows->isActive())
        return;
    const QScopedValueRollback guard(m_syncing, true);
    m_rowSelection->setCurrentIndex(currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (m_currentRow != rows->currentRow())
        rows->setCurrentRow(m_currentRow);
}

void ResultGrid::followSourceRow(int row)
{
    if (m_syncing)
        return;
    const QScopedValueRollback guard(m_syncing, true);
    if (row < 0 || row >= m_model->rowCount()) {
        m_currentRow = -1;
        showCurrent(false);
        return;
    }
    m_currentRow = row;
    scrollToRow(row, EnsureVisible);
    showCurrent(true);
}

void ResultGrid::moveTo(int row, int column)
{
    const int rowCount = m_model->rowCount();
    const int columnCount = m_model->columnCount();
    if (rowCount == 0 || columnCount == 0)
        return;
    row = std::clamp(row, 0, rowCount - 1);
    column = std::clamp(column, 0, columnCount - 1);
    const bool moved = row != m_currentRow || column != m_currentColumn;
    m_currentRow = row;
    m_currentColumn = column;
    const QScopedValueRollback guard(m_syncing, true);
    scrollToRow(row, EnsureVisible);
    showCurrent(moved);
    RowSource *rows = source();
    if (rows && rows->isActive() && row != rows->currentRow())
        rows->setCurrentRow(row);
}

void ResultGrid::showCurrent(bool announce)
{
    const QScopedValueRollback guard(m_syncing, true);
    const bool valid = m_currentRow >= 0 && m_currentRow < m_model->rowCount();
    if (!valid)
        m_currentRow = -1;
    m_currentColumn = std::clamp(m_currentColumn, 0, std::max(0, m_model->columnCount() - 1));
    const int windowRow = valid ? m_window->windowRow(m_currentRow) : -1;
    QItemSelectionModel *shown = QTableView::selectionModel();
    if (!shown)
        return; // the table is still being set up
    const QModelIndex cell = windowRow >= 0 ? m_window->index(windowRow, m_currentColumn) : QModelIndex();
    if (cell.isValid()) {
        if (shown->currentIndex() != cell || !shown->isRowSelected(windowRow, {}))
            shown->setCurrentIndex(cell, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else if (shown->currentIndex().isValid() || shown->hasSelection()) {
        shown->clear();
    }
    if (valid)
        m_rowSelection->setCurrentIndex(currentIndex(),
                                        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        m_rowSelection->clear();
    viewport()->update();
    verticalHeader()->viewport()->update();
    if (announce && cell.isValid() && QAccessible::isActive()) {
        // The table's children: a row of titles first, and a row indicator before each row's cells.
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild((windowRow + 1) * (m_window->columnCount() + 1) + m_currentColumn + 1);
        QAccessible::updateAccessibility(&focus);
    }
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

QModelIndex ResultGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    // Keys move over the whole result in keyPressEvent; what else asks for a move
    // (the focus coming in while the current row is scrolled away) keeps the row.
    if (m_currentRow >= 0)
        return QTableView::currentIndex();
    return QTableView::moveCursor(cursorAction, modifiers);
}

bool ResultGrid::moveByKey(QKeyEvent *event)
{
    RowSource *rows = source();
    if (!rows || !rows->isActive() || m_model->rowCount() == 0)
        return false;
    const bool control = event->modifiers().testFlag(Qt::ControlModifier);
    const int lastColumn = m_model->columnCount() - 1;
    int row = std::max(m_currentRow, 0);
    int column = m_currentColumn;
    switch (event->key()) {
    case Qt::Key_Up:
        --row;
        break;
    case Qt::Key_Down:
        ++row;
        break;
    case Qt::Key_PageUp:
        row -= pageRows();
        break;
    case Qt::Key_PageDown:
        row += pageRows();
        break;
    case Qt::Key_Home:
        column = 0;
        if (control)
            row = 0;
        break;
    case Qt::Key_End:
        column = lastColumn;
        if (control)
            row = m_model->rowCount() - 1;
        break;
    case Qt::Key_Left:
        column = std::max(0, column - 1);
        break;
    case Qt::Key_Right:
        column = std::min(lastColumn, column + 1);
        break;
    default:
        return false;
    }
    moveTo(row, column);
    event->accept();
    return true;
}

void ResultGrid::keyPressEvent(QKeyEvent *event)
{
    if (rowCopy::handleKey(this, event))
        return;
    if (moveByKey(event))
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
    if (!m_menuActions.isEmpty()) {
        menu.addSeparator();
        menu.addActions(m_menuActions);
    }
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
    // The table lays itself out for the window's rows; the scroll bar stays the
    // whole result's, and the window's rows start at the top of the viewport.
    QScrollBar *bar = verticalScrollBar();
    {
        const QSignalBlocker blocker(bar);
        const int minimum = bar->minimum();
        const int maximum = bar->maximum();
        const int value = bar->value();
        const int page = bar->pageStep();
        QTableView::updateGeometries();
        bar->setRange(minimum, maximum);
        bar->setPageStep(page);
        bar->setValue(value);
    }
    verticalHeader()->setOffset(0);
    layoutFooter();
    updateWindow();
}

void ResultGrid::updateWindow()
{
    if (m_windowing)
        return;
    const QScopedValueRollback guard(m_windowing, true);
    const int rowHeight = std::max(1, verticalHeader()->defaultSectionSize());
    const int page = pageRows();
    QScrollBar *bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(page);
    bar->setRange(0, std::max(0, m_model->rowCount() - page));
    // A row cut by the bottom edge is in the window too, as in any table.
    m_window->setWindow(bar->value(), std::max(1, (viewport()->height() + rowHeight - 1) / rowHeight));
    showCurrent(false);
}

void ResultGrid::scrollContentsBy(int dx, int dy)
{
    if (dy != 0 && !m_windowing) {
        m_window->setWindow(verticalScrollBar()->value(), m_window->capacity());
        showCurrent(false);
    }
    if (dx != 0)
        QTableView::scrollContentsBy(dx, 0);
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
