#pragma once

#include "ui/widgets/grid_column.h"

#include <QList>
#include <QWidget>

#include <optional>

class QHeaderView;
class QLabel;

namespace abonentary {

// The footer row of a result grid: one cell under each column, on the tool-tip
// colour, in bold red. A text column shows its fixed text, a count column the
// row count of the open result. Cells are labels, so assistive technology reads
// the text and the count by name.
class GridFooter : public QWidget {
    Q_OBJECT
public:
    explicit GridFooter(QWidget *parent = nullptr);

    void setColumns(const QList<GridColumn> &columns);
    // The count shown in the count column; nullopt (a closed result) shows nothing.
    void setCount(std::optional<int> count);
    // A search still counting: the count cell shows an ellipsis until the count comes.
    void setSearching(bool searching);

    QString text() const;
    QString countText() const;
    // The text and the count as one line for a screen reader; "" while no count is shown.
    QString summary() const;
    // One line of the bold font with a small margin.
    int rowHeight() const;

    // Puts the footer right under `rows` (in its parent's coordinates), across the
    // row indicator `indent` wide on their left, with the cells under the columns.
    void placeUnder(const QRect &rows, int indent, const QHeaderView *header);
    // Lines the cells up with the columns: `offset` is where the header's
    // viewport starts inside this footer.
    void alignTo(const QHeaderView *header, int offset);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void applyLook();
    void showCount();

    QList<GridColumn> m_columns;
    QList<QLabel *> m_cells; // one per column; null where the column has no footer
    QList<QRect> m_cellRects;
    int m_indicatorWidth = 0;
    QString m_countText;
    bool m_searching = false;
};

} // namespace abonentary
