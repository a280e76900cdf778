#pragma once

#include "ui/widgets/grid_column.h"

#include <QList>

class QHeaderView;
class QWidget;

namespace abonentary {

class ResultModel;

// Shares a grid's width among its columns in the proportions of their design
// widths, so the columns always fill the width exactly and no horizontal scroll
// bar appears. A narrow design column still shows its whole title. When the user
// drags a title border, the columns to the right give or take the difference,
// and the user's widths become the new proportions.
class ColumnFitter {
public:
    ColumnFitter(QHeaderView *header, const ResultModel *model);

    // A column's share of the width: its design width, or for width 0 its
    // characters in `grid`'s font plus the cell's text margins.
    static int designWidth(const GridColumn &column, const QWidget *grid);

    // Takes the shares from the columns' design widths.
    void resetWeights(const QWidget *grid);
    bool hasWeights() const { return !m_weights.isEmpty(); }
    // Sizes the columns to fill `available` pixels.
    void fit(int available);
    // Follows the user's drag of a title border (ignored while fitting).
    void userResized(int logicalIndex, int oldSize, int newSize);
    bool isFitting() const { return m_fitting; }

private:
    QList<double> weightsKeepingTitles(int available) const;

    QHeaderView *m_header;
    const ResultModel *m_model;
    QList<double> m_weights; // the columns' shares of the width
    bool m_fitting = false;
};

} // namespace abonentary
