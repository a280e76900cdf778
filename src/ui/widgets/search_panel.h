#pragma once

#include "core/search_cycle.h"
#include "ui/widgets/grid_column.h"

#include <QAbstractButton>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

class QWidget;

namespace abonentary {

class Query;
class ResultGrid;
class RowSource;

// The wiring between a window's criteria fields and its searches. The window
// declares its fields, searches and grids; the panel reads each definition for
// the rest: which fields upper-case, which field feeds which parameter, the
// query, the grids' titles, Enter, the search cycle and the nothing-found rule.
// The window's buttons connect to its own handlers, which call search() and clear().
//
// A search starts its queries one after the other, each in a worker, and returns at
// once; what comes after it (the nothing-found rule, the signals) runs in the slot
// that takes over the last result.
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

    // The window's Search and Clear handlers: Enter in a field runs the first (as
    // pressing the Search button does), the nothing-found notice's OK the second.
    // Unset, they are search() and clear().
    void setHandlers(std::function<void()> search, std::function<void()> clear);
    // The window's Search and Clear buttons run its named handlers, and so do Enter and the notice's OK.
    template <typename Window>
    void setButtons(Window *window, QAbstractButton *searchButton, void (Window::*search)(),
                    QAbstractButton *clearButton, void (Window::*clear)())
    {
        QObject::connect(searchButton, &QAbstractButton::clicked, window, search);
        QObject::connect(clearButton, &QAbstractButton::clicked, window, clear);
        setHandlers([window, search] { (window->*search)(); }, [window, clear] { (window->*clear)(); });
    }
    // Whether Enter in a field searches (it does unless switched off).
    void setEnterSearches(bool enterSearches);
    // Shows `query` in `grid` with these columns; Esc in the grid closes a dialog window.
    void showIn(ResultGrid *grid, Query *query, const QList<GridColumn> &columns);

    const QList<QWidget *> &fields() const { return m_fields; }
    // The definitions of the searches, in the order they run.
    QList<const SearchDefinition *> definitions() const;
    // The text of each field, by its source name.
    Criteria criteria() const;

    // Starts every search with the fields' text and returns. When each search that
    // has the nothing-found rule found nothing, the notice is shown and its OK runs
    // the Clear handler. An error stops at the failing search and is reported; the
    // program runs on. A search still running is stopped first, and nothing of it is
    // shown after that.
    void search();
    // Stops a running search, closes the queries, empties the fields and puts the
    // focus in the first.
    void clear();
    bool isSearching() const { return m_running; }
    // Runs `then` once the search now running has run, after ended(true); not when an
    // error, a newer search or clear() ends it, nor when no search is running. Its errors
    // are shown as the handlers' are.
    void whenSearched(std::function<void()> then);

signals:
    // Before the searches run (a window empties what belongs to the old result).
    void aboutToSearch();
    // After clear() (a window empties what it shows beside the fields).
    void cleared();
    // After the searches ran, whatever they found; not after an error.
    void searched();
    // Once for every search(), at its end: `searched` when the searches ran (after
    // searched() and the nothing-found notice), false when an error, a newer search
    // or clear() stopped them.
    void ended(bool searched);

private:
    struct Search {
        const SearchDefinition *definition;
        QPointer<Query> query;
    };
    // Starts the next search of the run, or finishes the run after the last.
    void startNext();
    void searchEnded(const Query *query, const QString &failure, bool finished);
    void finish();
    void stopRun();
    void endRun(bool searched);
    void wireKeys(QWidget *widget, bool isField);
    bool closesOnEscape() const;

    QWidget *m_window;
    QList<QWidget *> m_fields;
    QList<Search> m_searches;
    std::function<void()> m_searchHandler;
    std::function<void()> m_clearHandler;
    bool m_enterSearches = true;
    // The run in progress: its criteria, the search it waits for, the outcomes so far.
    bool m_running = false;
    Criteria m_criteria;
    qsizetype m_next = 0;
    QList<SearchOutcome> m_outcomes;
};

// The criteria a definition reads from the current row of `row`: each binding's
// source names a column there.
Criteria rowCriteria(const SearchDefinition &definition, const RowSource &row);

} // namespace abonentary
