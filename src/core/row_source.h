#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace abonentary {

// Something a grid and a navigator show: a result that is open or closed, its
// rows in order, and one current row. The engine's Query and the phone book
// store both are one, so grids, models and navigators serve both.
class RowSource : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~RowSource() override;

    virtual bool isActive() const = 0;
    // False while the rows shown are only the first of a result still being counted.
    virtual bool isComplete() const { return true; }
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual QString columnName(int column) const = 0;
    // Column names match without regard to letter case; -1 when unknown.
    int columnIndex(const QString &name) const;
    // Nullopt stands for Null (a NULL column, or no such row).
    virtual std::optional<QString> valueAt(int row, int column) const = 0;

    // The current row: -1 while closed or empty.
    int currentRow() const { return m_currentRow; }
    void setCurrentRow(int row);
    void first();
    void prior();
    void next();
    void last();
    // The value of a named column of the current row; Null when there is no row.
    std::optional<QString> value(const QString &columnName) const;

signals:
    // The result was opened, closed or its rows changed: views read everything anew.
    void resultReset();
    void currentRowChanged(int row);

protected:
    // Called by subclasses after the rows changed; places the current row on
    // `row` (clamped) and tells the views.
    void announceReset(int row = 0);

private:
    int m_currentRow = -1;
};

} // namespace abonentary
