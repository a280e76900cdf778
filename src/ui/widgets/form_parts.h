#pragma once

#include "ui/widgets/grid_column.h"

#include <QChar>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>

#include <initializer_list>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QWidget;

namespace abonentary {

class FlatButton;
struct SearchDefinition;

// Small builders the secondary windows share.

// A label in the window's font made bold; a valid `colour` paints its text.
QLabel *boldLabel(const QString &objectName, const QString &text, QWidget *parent, const QColor &colour = {});

// A bold label that names `buddy`: its mnemonic and screen readers lead there.
QLabel *fieldLabel(const QString &objectName, const QString &text, QWidget *parent, QWidget *buddy);

// The raised, bevelled panel that groups a window's criteria or results.
QFrame *bevelPanel(const QString &objectName, QWidget *parent);

// The "Закрыть" button at the bottom right of the search windows, with its picture.
FlatButton *closeButton(const QString &objectName, QWidget *parent);

// The search windows' "Поиск" and "Очистить" buttons.
FlatButton *searchButton(const QString &objectName, QWidget *parent);
FlatButton *clearButton(const QString &objectName, QWidget *parent);

// The row at the bottom of a window: `button` at the right.
QHBoxLayout *closeRow(QWidget *button);

// Tab goes through `widgets` in this order.
void chainTabOrder(const QList<QWidget *> &widgets);

// The footer text beside a grid's row count.
inline constexpr QStringView FoundRecords = u"Найдено записей:";

// Keys of a criteria field: Enter runs `search`, Esc closes `window`.
std::function<bool(QChar)> searchFieldKeys(QWidget *window, std::function<void()> search);

// A criteria field whose hint is its tool-tip and its description for screen readers.
QLineEdit *searchField(const QString &objectName, const QString &hint, QWidget *parent);
// A criteria field for a phone number: never narrower than a whole number.
QLineEdit *phoneField(const QString &objectName, const QString &hint, QWidget *parent);

// Esc in `widget` closes `window`; other keys go on as usual.
void closeOnEscape(QWidget *widget, QWidget *window);

// How a grid shows one of a definition's result columns.
struct ColumnLook {
    QStringView name;
    int width = 0; // design width in pixels; 0: the column's width in characters gives its share
    GridColumn::Footer footer = GridColumn::Footer::None;
    QStringView footerText = {};
    QStringView title = {}; // empty: the title the definition gives the column everywhere
    int chars = 0;          // 0: the definition's width in characters
};

// The grid columns for `columns`, titled and sized from the definition's result
// columns; an empty list shows every result column in its declared width.
QList<GridColumn> gridColumns(const SearchDefinition &definition, std::initializer_list<ColumnLook> columns = {});

} // namespace abonentary
