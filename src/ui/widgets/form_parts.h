#pragma once

#include "ui/widgets/grid_column.h"

#include <QChar>
#include <QColor>
#include <QString>
#include <QStringView>

#include <functional>

class QFrame;
class QLabel;
class QWidget;

namespace abonentary {

class FlatButton;
struct SearchDefinition;

// Small builders the secondary windows share.

// A label in the window's font made bold; a valid `colour` paints its text.
QLabel *boldLabel(const QString &objectName, const QString &text, QWidget *parent, const QColor &colour = {});

// The raised, bevelled panel that groups a window's criteria or results.
QFrame *bevelPanel(const QString &objectName, QWidget *parent);

// The "Закрыть" button at the bottom right of the search windows, with its picture.
FlatButton *closeButton(const QString &objectName, QWidget *parent);

// Keys of a criteria field: Enter runs `search`, Esc closes `window`.
std::function<bool(QChar)> searchFieldKeys(QWidget *window, std::function<void()> search);

// Esc in `widget` closes `window`; other keys go on as usual.
void closeOnEscape(QWidget *widget, QWidget *window);

// A grid column titled as the definition's result column `name` is titled everywhere.
GridColumn definitionColumn(const SearchDefinition &definition, QStringView name, int width,
                            GridColumn::Footer footer = GridColumn::Footer::None, const QString &footerText = {});

} // namespace abonentary
