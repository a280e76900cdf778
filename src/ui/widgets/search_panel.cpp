/*
 * Runs a window's searches as a chain driven by query signals. search() takes the fields' text
 * once, startNext() starts the query at m_next, and that query's end signal leads through
 * searchEnded() to the next start or to finish(). m_running marks a live run and is cleared before
 * ended() is emitted, so slots may start another search. Slots and handlers can destroy the window
 * and the panel with it, which is why QPointer checks follow some of the signals.
 */
#include "ui/widgets/search_panel.h"

#include "core/query.h"
#include "core/row_source.h"
#include "ui/shell/error_boundary.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/key_press.h"
#include "ui/widgets/pick_list.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/upper_case.h"

#include <QComboBox>
#include <QDialog>
#include <QLineEdit>

#include <algorithm>

namespace abonentary {

namespace {

QString fieldValue(const QWidget *field)
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(field))
        return edit->text();
    if (const auto *combo = qobject_cast<const QComboBox *>(field))
        return combo->currentText();
    return {};
}

void emptyField(QWidget *field)
{
    // The pick list is tested before the plain combo box, because clearEditText() empties the text
    // and nothing more.
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->clear();
    else if (auto *pickList = qobject_cast<PickList *>(field))
        pickList->reset(); // typed text goes too, not only a chosen entry
    else if (auto *combo = qobject_cast<QComboBox *>(field))
        combo->clearEditText();
}

// A field with a validator is left alone, so its validator remains the only rule on what can be
// typed.
void upperCase(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field); edit && !edit->validator())
        makeUpperCase(edit);
    else if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->isEditable() && !combo->validator())
        makeUpperCase(combo);
}

} // namespace

// The default handlers are in place before the keys are wired. The key callback looks the handler
// up at each press, so a later setHandlers() also applies to fields already wired.
SearchPanel::SearchPanel(QWidget *window, const QList<QWidget *> &fields)
    : QObject(window), m_window(window), m_fields(fields), m_searchHandler([this] { search(); }),
      m_clearHandler([this] { clear(); })
{
    for (QWidget *field : m_fields)
        wireKeys(field, true);
}

// The definition is kept by address, not copied, so it must outlive the panel. Fields need their
// object names before this call, or the upper-case bindings will not find them.
Query *SearchPanel::addSearch(const SearchDefinition &definition, const QString &queryName)
{
    auto *query = new Query(definition.templateText, m_window);
    query->setObjectName(queryName);
    m_searches.append({&definition, query});
    // The query's three ways to end meet in searchEnded(). Only a failure carries text, so a
    // cancelled search ends the run without a message.
    connect(query, &Query::searchFinished, this, [this, query] { searchEnded(query, {}, true); });
    connect(query, &Query::searchFailed, this, [this, query](const QString &failure) {
        searchEnded(query, failure, false);
    });
    connect(query, &Query::searchCancelled, this, [this, query] { searchEnded(query, {}, false); });
    for (const ParameterBinding &binding : definition.bindings) {
        if (!binding.upperCase)
            continue;
        for (QWidget *field : std::as_const(m_fields)) {
            if (field->objectName() == QStringView(binding.source))
                upperCase(field);
        }
    }
    return query;
}

QList<const SearchDefinition *> SearchPanel::definitions() const
{
    QList<const SearchDefinition *> list;
    for (const Search &search : m_searches)
        list.append(search.definition);
    return list;
}

void SearchPanel::setHandlers(std::function<void()> search, std::function<void()> clear)
{
    m_searchHandler = std::move(search);
    m_clearHandler = std::move(clear);
}

void SearchPanel::setEnterSearches(bool enterSearches)
{
    m_enterSearches = enterSearches;
}

void SearchPanel::showIn(ResultGrid *grid, Query *query, const QList<GridColumn> &columns)
{
    grid->setSource(query, columns);
    // Enter in a grid does not search; only Esc is wired there.
    wireKeys(grid, false);
}

Criteria SearchPanel::criteria() const
{
    Criteria criteria;
    for (const QWidget *field : m_fields)
        criteria.insert(field->objectName(), fieldValue(field));
    return criteria;
}

void SearchPanel::search()
{
    // The old run emits its ended(false) before the new one announces itself, so listeners see the
    // two runs in order.
    stopRun();
    QPointer<SearchPanel> alive(this);
    emit aboutToSearch();
    if (!alive)
        return;
    // Read after aboutToSearch(), so changes its slots make to the fields count. Every query of
    // the run then uses this one copy, even if the user types while an earlier one is working.
    m_criteria = criteria();
    m_outcomes.clear();
    m_next = 0;
    m_running = true;
    startNext();
}

void SearchPanel::startNext()
{
    // A query destroyed since it was added is skipped. With none left to run, the run finishes at
    // once with the outcomes collected so far.
    while (m_next < m_searches.size() && !m_searches.at(m_next).query)
        ++m_next;
    if (m_next == m_searches.size()) {
        finish();
        return;
    }
    // A search that cannot start ends the run before the error is shown; those after it stay as they were.
    guarded(m_window, [this] {
        const Search &next = m_searches.at(m_next);
        try {
            startSearch(*next.query, *next.definition, m_criteria);
        } catch (...) {
            endRun(false);
            throw;
        }
    });
}

void SearchPanel::searchEnded(const Query *query, const QString &failure, bool finished)
{
    // Signals that arrive when no run is on, such as after stopRun(), end here, as do those of a
    // query other than the one at m_next.
    if (!m_running || m_next >= m_searches.size() || m_searches.at(m_next).query != query)
        return; // not the search the run waits for
    if (!finished) {
        endRun(false);
        if (!failure.isEmpty())
            prompts().error(m_window, failure);
        return;
    }
    // The outcome is taken before m_next moves, since m_next still selects the definition that
    // belongs to this query.
    m_outcomes.append(searchOutcome(*query, *m_searches.at(m_next).definition));
    ++m_next;
    startNext();
}

void SearchPanel::finish()
{
    // One Found among the outcomes suppresses the notice for the whole run, and so does a run
    // where all are NoRule. The notice needs at least one search with the rule and none that found
    // anything.
    const bool ruled = std::ranges::any_of(m_outcomes, [](SearchOutcome o) { return o != SearchOutcome::NoRule; });
    const bool found = std::ranges::any_of(m_outcomes, [](SearchOutcome o) { return o == SearchOutcome::Found; });
    // The run is over before anything is shown: the notice's OK may clear, or the user search again.
    m_running = false;
    QPointer<SearchPanel> alive(this);
    emit searched();
    if (alive && ruled && !found) {
        prompts().nothingFound(m_window);
        // If this handler calls clear(), stopRun() sees no run in progress and emits nothing, so
        // ended(true) below is still the only end signal of this run.
        if (alive)
            guarded(m_window, m_clearHandler);
    }
    if (alive)
        emit ended(true);
}

void SearchPanel::whenSearched(std::function<void()> then)
{
    if (!m_running)
        return;
    // The connection is used up by the first ended(), so after ended(false) the callback is
    // dropped and does not wait for a later run. The window is captured by value because the
    // callback needs nothing else from the panel.
    connect(
        this, &SearchPanel::ended, m_window,
        [window = m_window, then = std::move(then)](bool searched) {
            if (searched)
                guarded(window, then);
        },
        Qt::SingleShotConnection);
}

void SearchPanel::endRun(bool searched)
{
    if (!m_running)
        return;
    m_running = false;
    emit ended(searched);
}

// m_running goes false before the queries are closed, so an end signal raised by closing is
// ignored in searchEnded(). Queries of this run that have already finished stay open; clear() is
// what closes them all.
void SearchPanel::stopRun()
{
    if (!m_running)
        return;
    m_running = false;
    // Closing ends the search in its worker; its rows are never shown.
    for (const Search &search : std::as_const(m_searches)) {
        if (search.query && search.query->isSearching())
            search.query->close();
    }
    emit ended(false);
}

void SearchPanel::clear()
{
    stopRun();
    for (const Search &search : std::as_const(m_searches)) {
        if (search.query)
            search.query->close();
    }
    for (QWidget *field : std::as_const(m_fields))
        emptyField(field);
    // Emitted after the queries are closed and the fields emptied, so slots see the panel in its
    // cleared state.
    emit cleared();
    if (!m_fields.isEmpty())
        m_fields.constFirst()->setFocus();
}

bool SearchPanel::closesOnEscape() const
{
    return qobject_cast<QDialog *>(m_window) != nullptr;
}

// The callback returns true only for a key it acted on. Enter with searching switched off, or Esc
// in a window that is not a dialog, returns false.
void SearchPanel::wireKeys(QWidget *widget, bool isField)
{
    // A pick list's open drop-down takes its own Enter and Esc before they get here.
    onKeyPress(widget, [this, isField](QChar key) {
        if (isField && key == QChar(KeyEnter) && m_enterSearches) {
            guarded(m_window, m_searchHandler);
            return true;
        }
        if (key == QChar(KeyEscape) && closesOnEscape()) {
            m_window->close();
            return true;
        }
        return false;
    });
}

Criteria rowCriteria(const SearchDefinition &definition, const RowSource &row)
{
    Criteria criteria;
    for (const ParameterBinding &binding : definition.bindings) {
        const QString source = QStringView(binding.source).toString();
        // A column without a value still gets an entry, as an empty string, so every binding's
        // source is present in the criteria.
        criteria.insert(source, row.value(source).value_or(QString()));
    }
    return criteria;
}

} // namespace abonentary
