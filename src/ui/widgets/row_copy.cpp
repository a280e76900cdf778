/*
 * Turns the grid's current row into clipboard text, for key presses and for menu commands alike.
 * Both ways in build their text with currentNumber() or currentRowText(), which read cells through
 * the grid's model, so the copy matches the displayed text. A negative current row means there is
 * none and gives empty text.
 */
#include "ui/widgets/row_copy.h"

#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

using namespace Qt::StringLiterals;

namespace abonentary::rowCopy {

namespace {

// The fields that hold a row's number, by preference.
constexpr QStringView NumberFields[] = {u"Tel", u"Kod"};

int currentRow(const ResultGrid *grid)
{
    return grid->currentRow();
}

QString cellText(const ResultGrid *grid, int row, int column)
{
    // Reads through the model's display role, so a cell that cannot be read comes back as empty
    // text. Each break character becomes one space, so "a\r\nb" is copied with two spaces.
    QString text = grid->resultModel()->index(row, column).data(Qt::DisplayRole).toString();
    // One row stays one line of tab-separated text.
    for (QChar &c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
    }
    return text;
}

void copy(const QString &text)
{
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

} // namespace

QString currentNumber(const ResultGrid *grid)
{
    const int row = currentRow(grid);
    if (row < 0)
        return {};
    const QList<GridColumn> &columns = grid->resultModel()->columns();
    // The field order decides, not the column order: with Kod in column 0 and Tel in column 5, the
    // text comes from column 5. The first matching column is final even when its cell is empty.
    for (QStringView field : NumberFields) {
        for (int column = 0; column < columns.size(); ++column) {
            if (columns[column].field.compare(field, Qt::CaseInsensitive) == 0)
                return cellText(grid, row, column);
        }
    }
    return {};
}

QString currentRowText(const ResultGrid *grid)
{
    const int row = currentRow(grid);
    if (row < 0)
        return {};
    QStringList cells;
    for (int column = 0; column < grid->columnCount(); ++column)
        cells.append(cellText(grid, row, column));
    return cells.join(u'\t');
}

bool handleKey(ResultGrid *grid, QKeyEvent *event)
{
    // Alt is excluded because some keyboard layouts report AltGr as Ctrl+Alt, and that combination
    // types characters.
    if (event->key() != Qt::Key_C || !event->modifiers().testFlag(Qt::ControlModifier) ||
        event->modifiers().testFlag(Qt::AltModifier))
        return false;
    const QString text = event->modifiers().testFlag(Qt::ShiftModifier) ? currentRowText(grid) : currentNumber(grid);
    // With nothing to copy the clipboard keeps its contents, but the key still counts as handled.
    if (!text.isEmpty())
        copy(text);
    event->accept();
    return true;
}

void addActions(ResultGrid *grid, QMenu *menu)
{
    // The text is built when the command is triggered, whereas the enabled state is set once,
    // here. Build the menu for the row it is opened on, and keep the grid alive as long as the
    // menu.
    QAction *number = menu->addAction(u"Копировать номер"_s, [grid] { copy(currentNumber(grid)); });
    number->setObjectName(u"CopyNumberAction"_s);
    number->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    number->setEnabled(!currentNumber(grid).isEmpty());
    QAction *row = menu->addAction(u"Копировать строку"_s, [grid] { copy(currentRowText(grid)); });
    row->setObjectName(u"CopyRowAction"_s);
    row->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C));
    row->setEnabled(currentRow(grid) >= 0);
}

} // namespace abonentary::rowCopy
