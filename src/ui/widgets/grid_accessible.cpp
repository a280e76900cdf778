#include "ui/widgets/grid_accessible.h"

#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"

#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace abonentary {

namespace {

// Interfaces kept for cells read off screen before the oldest are let go.
constexpr qsizetype MaxCells = 4096;

// A column title (row -1) or a cell of any row of the result.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
public:
    CellAccessible(ResultGrid *grid, int row, int column) : m_grid(grid), m_row(row), m_column(column) {}

    bool isValid() const override { return m_grid && m_column < m_grid->columnCount() && m_row < m_grid->rowCount(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override { return m_grid ? table() : nullptr; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessible::Role role() const override { return m_row < 0 ? QAccessible::ColumnHeader : QAccessible::Cell; }
    void setText(QAccessible::Text, const QString &) override {}

    QString text(QAccessible::Text t) const override
    {
        if (!isValid() || t != QAccessible::Name)
            return {};
        const ResultModel *model = m_grid->resultModel();
        if (m_row < 0)
            return model->headerData(m_column, Qt::Horizontal).toString();
        return model->index(m_row, m_column).data().toString();
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        QRect cell = m_grid->cellRect(m_row, m_column);
        if (!cell.intersects(m_grid->viewport()->rect()))
            return {};
        return QRect(m_grid->viewport()->mapToGlobal(cell.topLeft()), cell.size());
    }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        if (!isValid())
            return state;
        if (m_row < 0)
            return state;
        state.selectable = true;
        state.focusable = true;
        state.selected = isSelected();
        state.focused = state.selected && m_column == m_grid->currentColumn() && m_grid->hasFocus();
        if (rect().isEmpty()) {
            state.invisible = true;
            state.offscreen = true;
        }
        return state;
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        return type == QAccessible::TableCellInterface && m_row >= 0
                   ? static_cast<QAccessibleTableCellInterface *>(this)
                   : nullptr;
    }

    bool isSelected() const override { return isValid() && m_row >= 0 && m_row == m_grid->currentRow(); }
    QList<QAccessibleInterface *> columnHeaderCells() const override
    {
        auto *grid = static_cast<GridAccessible *>(table());
        return grid ? QList<QAccessibleInterface *>{grid->cellInterface(-1, m_column)}
                    : QList<QAccessibleInterface *>{};
    }
    QList<QAccessibleInterface *> rowHeaderCells() const override { return {}; }
    int columnIndex() const override { return m_column; }
    int rowIndex() const override { return m_row; }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    ResultGrid *grid() const { return m_grid; }
    QAccessibleInterface *table() const override { return QAccessible::queryAccessibleInterface(m_grid.data()); }

private:
    QPointer<ResultGrid> m_grid;
    int m_row;
    int m_column;
};

QAccessibleInterface *gridFactory(const QString &className, QObject *object)
{
    if (className == QLatin1StringView(ResultGrid::staticMetaObject.className()) && object->isWidgetType())
        return new GridAccessible(static_cast<ResultGrid *>(object));
    // The table the grid paints with is no table to the user: the grid speaks for it.
    if (className == QLatin1StringView("abonentary::GridView") && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget *>(object), QAccessible::NoRole);
    return nullptr;
}

quint64 cellKey(int row, int column)
{
    return (quint64(quint32(row + 1)) << 32) | quint32(column);
}

} // namespace

GridAccessible::GridAccessible(ResultGrid *grid) : QAccessibleWidget(grid, QAccessible::Table)
{
    grid->m_accessible = this;
}

GridAccessible::~GridAccessible()
{
    // The cells go with the grid (see forgetCells); at the end of the program the cache takes them.
    // When the grid itself is being destroyed, it is no longer a ResultGrid here, and qobject_cast
    // says so: only a living grid is told to forget this interface.
    if (auto *shown = qobject_cast<ResultGrid *>(object()))
        shown->m_accessible = nullptr;
}

void GridAccessible::install()
{
    static const bool installed = [] {
        QAccessible::installFactory(gridFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

ResultGrid *GridAccessible::grid() const
{
    return static_cast<ResultGrid *>(widget());
}

int GridAccessible::childIndex(const ResultGrid *grid, int row, int column)
{
    const int shown = row - grid->firstShownRow();
    if (row < 0 || shown < 0 || shown >= grid->shownRowCount() || column < 0 || column >= grid->columnCount())
        return -1;
    return (shown + 1) * grid->columnCount() + column;
}

void *GridAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TableInterface)
        return static_cast<QAccessibleTableInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

int GridAccessible::childCount() const
{
    const int columns = columnCount();
    return columns == 0 ? 0 : (grid()->shownRowCount() + 1) * columns;
}

QAccessibleInterface *GridAccessible::child(int index) const
{
    const int columns = columnCount();
    if (index < 0 || index >= childCount() || columns == 0)
        return nullptr;
    const int shown = index / columns - 1;
    return cellInterface(shown < 0 ? -1 : grid()->firstShownRow() + shown, index % columns);
}

int GridAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    const auto *cell = dynamic_cast<const CellAccessible *>(child);
    if (!cell || cell->grid() != grid())
        return -1;
    if (cell->rowIndex() < 0)
        return cell->columnIndex();
    return childIndex(grid(), cell->rowIndex(), cell->columnIndex());
}

QAccessibleInterface *GridAccessible::childAt(int x, int y) const
{
    const QWidget *rows = grid()->viewport();
    const QPoint at = rows->mapFromGlobal(QPoint(x, y));
    if (!rows->rect().contains(at))
        return nullptr;
    const int row = grid()->rowAt(at.y());
    if (row < 0)
        return nullptr;
    for (int column = 0; column < columnCount(); ++column) {
        if (grid()->cellRect(row, column).contains(at))
            return cellInterface(row, column);
    }
    return nullptr;
}

QAccessibleInterface *GridAccessible::focusChild() const
{
    const int row = grid()->currentRow();
    return row >= 0 && grid()->hasFocus() ? cellInterface(row, grid()->currentColumn()) : nullptr;
}

QAccessibleInterface *GridAccessible::cellAt(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return nullptr;
    return cellInterface(row, column);
}

QAccessibleInterface *GridAccessible::cellInterface(int row, int column) const
{
    const quint64 key = cellKey(row, column);
    if (const QAccessible::Id id = m_cells.value(key)) {
        if (QAccessibleInterface *known = QAccessible::accessibleInterface(id))
            return known;
    }
    if (m_cells.size() >= MaxCells)
        forgetCells();
    QAccessibleInterface *cell = new CellAccessible(grid(), row, column);
    m_cells.insert(key, QAccessible::registerAccessibleInterface(cell));
    return cell;
}

void GridAccessible::forgetCells() const
{
    for (const QAccessible::Id id : std::as_const(m_cells))
        QAccessible::deleteAccessibleInterface(id);
    m_cells.clear();
}

int GridAccessible::selectedCellCount() const
{
    return grid()->currentRow() >= 0 ? columnCount() : 0;
}

QList<QAccessibleInterface *> GridAccessible::selectedCells() const
{
    QList<QAccessibleInterface *> cells;
    const int row = grid()->currentRow();
    for (int column = 0; row >= 0 && column < columnCount(); ++column)
        cells.append(cellInterface(row, column));
    return cells;
}

QString GridAccessible::columnDescription(int column) const
{
    return grid()->resultModel()->headerData(column, Qt::Horizontal).toString();
}

QString GridAccessible::rowDescription(int) const
{
    return {};
}

int GridAccessible::selectedRowCount() const
{
    return grid()->currentRow() >= 0 ? 1 : 0;
}

int GridAccessible::columnCount() const
{
    return grid()->columnCount();
}

int GridAccessible::rowCount() const
{
    return grid()->rowCount();
}

QList<int> GridAccessible::selectedRows() const
{
    const int row = grid()->currentRow();
    return row >= 0 ? QList<int>{row} : QList<int>{};
}

bool GridAccessible::isRowSelected(int row) const
{
    return row >= 0 && row == grid()->currentRow();
}

bool GridAccessible::selectRow(int row)
{
    if (row < 0 || row >= rowCount())
        return false;
    grid()->setCurrentRow(row);
    return true;
}

void GridAccessible::modelChange(QAccessibleTableModelChangeEvent *)
{
    forgetCells();
}

} // namespace abonentary
