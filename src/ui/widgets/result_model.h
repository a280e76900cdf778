#pragma once

#include "ui/widgets/grid_column.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPointer>

#include <utility>

#include "core/row_source.h"

namespace abonentary {

// A table model over a row source's open result. It copies nothing: every cell is
// read from the source when a view asks, and the source keeps only the row ids
// and a small cache of the rows on screen. Follows the source's resets.
//
// A read that fails (a table damaged or gone under an open result) never reaches
// the view that asked: the cell shows empty, and once the paint is over the
// result is closed and the error reported once through the prompts.
class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Header roles for the two parts of an "upper|lower" title; a single-level
    // title has an empty upper part.
    enum TitleRole { UpperTitleRole = Qt::UserRole + 1, LowerTitleRole };

    explicit ResultModel(QObject *parent = nullptr);

    void setSource(RowSource *source, const QList<GridColumn> &columns);
    RowSource *source() const { return m_source; }
    const QList<GridColumn> &columns() const { return m_columns; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // Horizontal: the full title ("Адрес: Улица"); vertical: nothing (the row indicator draws itself).
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // "Адрес:|Улица" gives {"Адрес:", "Улица"}; a title without "|" gives {"", title}.
    static std::pair<QString, QString> splitTitle(const QString &title);
    // The title as one line: "Адрес: Улица".
    static QString fullTitle(const QString &title);

private:
    void refreshColumnMap();
    void readFailed(const QString &message) const;
    void reportFailure(const QString &message);

    QPointer<RowSource> m_source;
    QList<GridColumn> m_columns;
    QList<int> m_sourceColumns; // source column of each grid column, -1 when missing
    int m_rowCount = 0;
    mutable bool m_failed = false; // reads stop until the result is reset
};

} // namespace abonentary
