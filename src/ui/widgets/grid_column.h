#pragma once

#include <QString>

namespace abonentary {

// One column of a result grid.
struct GridColumn {
    enum class Footer { None, Text, Count };

    QString field;    // column of the row source, matched without regard to case
    QString title;    // "upper|lower" gives a two-level title; neighbours sharing "upper" share one cell
    int width = 0;    // design width in pixels: the columns share the grid's width in these proportions
    int chars = 10;   // for width 0: the field's display width in characters gives the proportion
    Footer footer = Footer::None;
    QString footerText; // for Footer::Text
};

} // namespace abonentary
