#pragma once

#include "core/search_cycle.h"
#include "ui/widgets/grid_column.h"

#include <QList>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

namespace abonentary {

class Query;
class ResultGrid;
class RowSource;

// The wiring between a window's criteria fields and its searches. The window
// declares its fields, searches and grids; the panel reads each definition for
// the rest: which fields upper-case, which field feeds which parameter, the
// query, the grids' titles, Enter and the buttons, the search cycle and the
// nothing-found rule.
//
// A field feeds every binding whose source is the field's object name. Fields are
// line edits or pick lists.
class SearchPanel : public QObject {
    Q_OBJECT
public:
    // `window` owns the panel and the queries; in a window that closes on Esc
    // (a dialog), Esc in a field or grid closes it.
    SearchPanel(QWidget *window, const QList<QWidget *> &fields);

    // A search the panel runs, over a new query of the definition's template
    // named `queryName` and owned by the window. Searches run in the order added.
    Query *addSearch(const SearchDefinition &definition, const QString &queryName);

    // The buttons that search and that clear; either may be null.
    void setButtons(QAbstractButton *search, QAbstractButton *clear);
    // Whether Enter in a field searches (it does unless switched off).
    void setEnterSearches(bool enterSearches);
    // Shows `query` in `grid` with these columns; Esc in the grid closes a dialog window.
    void showIn(ResultGrid *grid, Query *query, const QList<GridColumn> &columns);

    const QList<QWidget *> &fields() const { return m_fields; }
    // The definitions of the searches, in the order they run.
    QList<const SearchDefinition *> definitions() const;
    // The text of each field, by its source name.
    Criteria criteria() const;

    // Runs every search with the fields' text. When each search that has the
    // nothing-found rule found nothing, the notice is shown and the panel clears.
    // An error stops at the failing search and is reported; the program runs on.
    void search();
    // Closes the queries, empties the fields and puts the focus in the first.
    void clear();

signals:
    // Before the searches run (a window empties what belongs to the old result).
    void aboutToSearch();
    // After clear() (a window empties what it shows beside the fields).
    void cleared();
    // After the searches ran, whatever they found; not after an error.
    void searched();

private:
    struct Search {
        const SearchDefinition *definition;
        QPointer<Query> query;
    };
    // The one place that runs the cycle and reports how it went.
    void runCycle(const Criteria &criteria);
    void finish(const QList<SearchOutcome> &outcomes);
    void wireKeys(QWidget *widget, bool isField);
    bool closesOnEscape() const;

    QWidget *m_window;
    QList<QWidget *> m_fields;
    QList<Search> m_searches;
    bool m_enterSearches = true;
};

// The criteria a definition reads from the current row of `row`: each binding's
// source names a column there.
Criteria rowCriteria(const SearchDefinition &definition, const RowSource &row);

} // namespace abonentary
