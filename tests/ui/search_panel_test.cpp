/*
 * Opens five windows on scratch copies of sample tables and checks how their search panels behave.
 * One test compares each search definition with the fields and queries that should serve it; the
 * others replace a search, or destroy its window, while it still runs. Every test is data driven,
 * with a factory per row that builds a fresh window. Searches finish on the global thread pool, so
 * the tests drain the pool and then the event queue before judging what was shown or prompted.
 */
#include "core/engine_adapter.h"
#include "core/query.h"
#include "support/windows/window_test_support.h"
#include "ui/global/global_form.h"
#include "ui/kod/kod_form.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/search_panel.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::WindowFactory;

namespace {

// Takes the presence of a validator as the sign of upper-casing. Widgets other than line edits and
// combo boxes count as not upper-casing.
bool upperCases(QWidget *field)
{
    if (auto *edit = qobject_cast<QLineEdit *>(field))
        return edit->validator() != nullptr;
    if (auto *combo = qobject_cast<QComboBox *>(field))
        return combo->validator() != nullptr;
    return false;
}

} // namespace

class SearchPanelTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyBindingHasItsField_data();
    void everyBindingHasItsField();
    // Qt Test finds a test's rows through a slot named after it plus _data, so these slots forward
    // to one shared table.
    void newSearchReplacesTheRunningOne_data() { windows_data(); }
    void newSearchReplacesTheRunningOne();
    void windowDestroyedDuringSearch_data() { windows_data(); }
    void windowDestroyedDuringSearch();

private:
    void windows_data();

    test::ScratchWorkingDir m_workDir;
    // One recorder serves all rows, yet the tests expect exactly one prompt or none, so each row
    // has to start with it empty.
    RecordingPrompts m_prompts;
};

void SearchPanelTest::init()
{
    // Runs before each data row. The directory is entered first because the sample files are
    // copied to its path.
    QVERIFY(m_workDir.enter());
    test::copySampleFiles(m_workDir.path(), test::directoryTables());
    test::recordPrompts(m_prompts);
}

void SearchPanelTest::cleanup()
{
    // Workers may still be using the tables, so they finish before the directory is left.
    QThreadPool::globalInstance()->waitForDone();
    setPrompts(nullptr);
    m_workDir.leave();
}

void SearchPanelTest::windows_data()
{
    QTest::addColumn<WindowFactory>("create");
    QTest::newRow("main") << test::windowFactory<TForm1>();
    QTest::newRow("district") << test::windowFactory<TRaionForm>();
    QTest::newRow("organizations") << test::windowFactory<TPredForm>();
    QTest::newRow("global") << test::windowFactory<TGlobalForm>();
    QTest::newRow("codes") << test::windowFactory<TKodForm>();
}

void SearchPanelTest::everyBindingHasItsField_data()
{
    QTest::addColumn<WindowFactory>("create");
    // Total of search definitions expected over all panels of the window, not the number of
    // panels.
    QTest::addColumn<int>("searches");
    QTest::newRow("main") << test::windowFactory<TForm1>() << 1;
    QTest::newRow("district") << test::windowFactory<TRaionForm>() << 1;
    QTest::newRow("organizations") << test::windowFactory<TPredForm>() << 1;
    QTest::newRow("global") << test::windowFactory<TGlobalForm>() << 2;
    QTest::newRow("codes") << test::windowFactory<TKodForm>() << 2;
}

// A field renamed or left out would search as if it were empty; a binding's
// upper-casing lost would make typed lower case find nothing.
void SearchPanelTest::everyBindingHasItsField()
{
    QFETCH(WindowFactory, create);
    QFETCH(int, searches);
    const std::unique_ptr<QWidget> window = create();
    const QList<SearchPanel *> panels = window->findChildren<SearchPanel *>();
    QVERIFY(!panels.isEmpty());
    int definitions = 0;
    for (const SearchPanel *panel : panels) {
        for (const SearchDefinition *definition : panel->definitions()) {
            ++definitions;
            for (const ParameterBinding &binding : definition->bindings) {
                QWidget *field = nullptr;
                for (QWidget *candidate : panel->fields()) {
                    if (candidate->objectName() == QStringView(binding.source))
                        field = candidate;
                }
                // On failure the message is the object name that no field of the panel carries.
                QVERIFY2(field, qPrintable(QStringView(binding.source).toString()));
                // Checked both ways: a validator on a field whose binding does not ask for upper
                // case fails too.
                QCOMPARE(upperCases(field), binding.upperCase);
            }
            // The panel's query runs the definition's own template.
            const QList<Query *> queries = window->findChildren<Query *>();
            QVERIFY(std::ranges::any_of(queries, [definition](const Query *query) {
                return query->sqlText() == QStringView(definition->templateText);
            }));
        }
    }
    // The loops check only definitions that exist; this count catches one that was dropped.
    QCOMPARE(definitions, searches);
}

// The panel of the window whose searches have the nothing-found rule, with its name field.
static std::pair<SearchPanel *, QLineEdit *> ruledPanel(const QWidget *window)
{
    for (SearchPanel *panel : window->findChildren<SearchPanel *>()) {
        const QList<const SearchDefinition *> definitions = panel->definitions();
        // A non-empty key column in at least one definition marks the panel as having the rule.
        if (std::ranges::none_of(definitions, [](const SearchDefinition *d) { return !d->keyColumn.empty(); }))
            continue;
        for (QWidget *field : panel->fields()) {
            // The cast gives null if Edit1 is not a line edit, so callers test both pointers.
            if (field->objectName() == u"Edit1"_s)
                return {panel, qobject_cast<QLineEdit *>(field)};
        }
    }
    return {nullptr, nullptr};
}

// A search started while one runs stops it: the first never shows its rows, and only the
// second's outcome (nothing found) is told.
void SearchPanelTest::newSearchReplacesTheRunningOne()
{
    QFETCH(WindowFactory, create);
    const std::unique_ptr<QWidget> window = create();
    const auto [panel, name] = ruledPanel(window.get());
    QVERIFY(panel && name);
    QList<bool> ends;
    connect(panel, &SearchPanel::ended, this, [&ends](bool searched) { ends.append(searched); });
    int searched = 0;
    connect(panel, &SearchPanel::searched, this, [&searched] { ++searched; });
    QList<int> shown; // rows of each result shown
    for (Query *query : window->findChildren<Query *>())
        connect(query, &RowSource::resultReset, this, [&shown, query] { shown.append(query->rowCount()); });

    panel->search(); // every row
    // Guards the premise: if the first search had already ended, there would be nothing to
    // replace.
    QVERIFY(panel->isSearching());
    name->setText(u"ЩЩЩЩЩ"_s);
    panel->search();
    // The stopped search reports false from within the second search() call, before the event loop
    // runs again.
    QCOMPARE(ends, QList<bool>{false});
    QTRY_VERIFY(!test::searching(window.get()));
    // The stopped search's worker may outlast the second one. Draining the pool and then the queue
    // lets a late result arrive and be caught below.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();

    QCOMPARE(ends, (QList<bool>{false, true}));
    QCOMPARE(searched, 1);
    // Resets to zero rows are allowed, and so is no reset at all; a single non-zero count fails.
    QVERIFY2(std::ranges::all_of(shown, [](int rows) { return rows == 0; }), "the first search's rows were shown");
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().caption, u"Внимание!"_s);
    QCOMPARE(name->text(), QString());
}

// A window that goes while its search runs takes the search with it: nothing is shown or
// told afterwards, and the worker touches nothing of it.
void SearchPanelTest::windowDestroyedDuringSearch()
{
    QFETCH(WindowFactory, create);
    // With the name left blank the search would have rows to show; with the unmatched name it
    // would have a prompt to raise. Neither may surface once the window is gone.
    for (const bool nothingFound : {false, true}) {
        std::unique_ptr<QWidget> window = create();
        const auto [panel, name] = ruledPanel(window.get());
        QVERIFY(panel && name);
        if (nothingFound)
            name->setText(u"ЩЩЩЩЩ"_s);
        panel->search();
        QVERIFY(test::searching(window.get()));
        window.reset();
        // Order matters: the worker ends first, then whatever it posted is delivered, and last
        // come deferred deletions, which processEvents() outside a running event loop may leave
        // pending.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m_prompts.asked().isEmpty());
    }
}

QTEST_MAIN(SearchPanelTest)
#include "search_panel_test.moc"
