#include "ui/widgets/search_panel.h"

#include "core/query.h"
#include "core/row_source.h"
#include "ui/shell/error_boundary.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/key_press.h"
#include "ui/widgets/pick_list.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/upper_case.h"

#include <QAbstractButton>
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
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        edit->clear();
    else if (auto *pickList = qobject_cast<PickList *>(field))
        pickList->reset(); // typed text goes too, not only a chosen entry
    else if (auto *combo = qobject_cast<QComboBox *>(field))
        combo->clearEditText();
}

void upperCase(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field); edit && !edit->validator())
        makeUpperCase(edit);
    else if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->isEditable() && !combo->validator())
        makeUpperCase(combo);
}

} // namespace

SearchPanel::SearchPanel(QWidget *window, const QList<QWidget *> &fields)
    : QObject(window), m_window(window), m_fields(fields)
{
    for (QWidget *field : m_fields)
        wireKeys(field, true);
}

Query *SearchPanel::addSearch(const SearchDefinition &definition, const QString &queryName)
{
    auto *query = new Query(definition.templateText, m_window);
    query->setObjectName(queryName);
    m_searches.append({&definition, query});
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

void SearchPanel::setButtons(QAbstractButton *search, QAbstractButton *clear)
{
    if (search)
        connect(search, &QAbstractButton::clicked, this, &SearchPanel::search);
    if (clear)
        connect(clear, &QAbstractButton::clicked, this, &SearchPanel::clear);
}

void SearchPanel::setEnterSearches(bool enterSearches)
{
    m_enterSearches = enterSearches;
}

void SearchPanel::showIn(ResultGrid *grid, Query *query, const QList<GridColumn> &columns)
{
    grid->setSource(query, columns);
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
    runCycle(criteria());
}

void SearchPanel::runCycle(const Criteria &criteria)
{
    // One guard for every search: a failing one leaves those after it untouched,
    // and none reaches the nothing-found rule.
    guarded(m_window, [this, &criteria] {
        emit aboutToSearch();
        QList<SearchOutcome> outcomes;
        for (const Search &search : std::as_const(m_searches)) {
            if (search.query)
                outcomes.append(runSearch(*search.query, *search.definition, criteria));
        }
        finish(outcomes);
    });
}

void SearchPanel::finish(const QList<SearchOutcome> &outcomes)
{
    const bool ruled = std::ranges::any_of(outcomes, [](SearchOutcome o) { return o != SearchOutcome::NoRule; });
    const bool found = std::ranges::any_of(outcomes, [](SearchOutcome o) { return o == SearchOutcome::Found; });
    emit searched();
    if (ruled && !found) {
        prompts().nothingFound(m_window);
        clear();
    }
}

void SearchPanel::clear()
{
    for (const Search &search : std::as_const(m_searches)) {
        if (search.query)
            search.query->close();
    }
    for (QWidget *field : std::as_const(m_fields))
        emptyField(field);
    emit cleared();
    if (!m_fields.isEmpty())
        m_fields.constFirst()->setFocus();
}

bool SearchPanel::closesOnEscape() const
{
    return qobject_cast<QDialog *>(m_window) != nullptr;
}

void SearchPanel::wireKeys(QWidget *widget, bool isField)
{
    // A pick list's open drop-down takes its own Enter and Esc before they get here.
    onKeyPress(widget, [this, isField](QChar key) {
        if (isField && key == QChar(KeyEnter) && m_enterSearches) {
            search();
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
        criteria.insert(source, row.value(source).value_or(QString()));
    }
    return criteria;
}

} // namespace abonentary
