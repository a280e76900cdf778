// The whole-directory search in the main window: Ctrl+F, typing, groups and
// counts, the pop-up list over the town search (keys, closing, what a screen
// reader reads), the indexes built in the background with their progress,
// opening each kind of row where it lives, and copying from the grids.

#include "app/application.h"
#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/engine_adapter.h"
#include "core/forgiving_query.h"
#include "core/phone_book_store.h"
#include "core/query.h"
#include "core/search_cycle.h"
#include "core/search_index_file.h"
#include "support/tables/table_fixture.h"
#include "support/test_support.h"
#include "support/windows/window_test_support.h"
#include "ui/directory/directory_search_box.h"
#include "ui/kniga/kniga_form.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/platform.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/row_copy.h"
#include "ui/windows.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <QTreeWidget>
#include <algorithm>

#include <functional>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// Every value of a row source's current row, in column order.
QStringList currentValues(const RowSource *source)
{
    QStringList values;
    // A null source ends the loop at once and gives an empty list, which then fails the comparison
    // instead of crashing.
    for (int column = 0; source && column < source->columnCount(); ++column)
        values.append(source->valueAt(source->currentRow(), column).value_or(test::NullMark));
    return values;
}

// Renders NULL the same way as currentValues(), so a row found by the search can be compared with
// the row a window ends up on, and NULL stays distinct from an empty text.
QStringList rowValues(const DirectoryRow &row)
{
    QStringList values;
    for (const std::optional<QString> &value : row.values)
        values.append(value.value_or(test::NullMark));
    return values;
}

} // namespace

// All cases share one set of windows, created in initTestCase(); init() merely clears the fields
// between them. Qt Test runs the slots in declaration order, and
// indexesAreBuiltOnceTheTablesAreUnpacked() must stay the first case, as it checks a search field
// that no case has focused yet.
class DirectorySearchBoxTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void indexesAreBuiltOnceTheTablesAreUnpacked();
    void ctrlFFocusesTheField_data();
    void ctrlFFocusesTheField();
    void fieldIsNamedAndHinted();
    void typingShowsGroupsWithCounts_data();
    void typingShowsGroupsWithCounts();
    void typingOnShowsOnlyTheLatestText();
    void bestMatchesFirst();
    void similarRowsInOneGroup();
    void similarRowsBestFirst_data();
    void similarRowsBestFirst();
    void tooShortTextAsksForMore();
    void opensTownRowInTheMainGrid();
    void opensRowInItsWindow_data();
    void opensRowInItsWindow();
    void copyShortcuts();
    void copyFromContextMenu();
    void popupLeavesTheTownSearchInPlace_data();
    void popupLeavesTheTownSearchInPlace();
    void arrowsMoveOverTheHeadings();
    void escapeAndDownCloseAndReopen();
    void popupReadsAsAListWithHeadings();
    void typingLeavesTheBuildRunning();
    void replacedTableIsListedAnew();

private:
    TForm1 *form() const { return windows().Form1; }
    QLineEdit *townEdit(int n) const { return test::control<QLineEdit>(form(), u"Edit%1"_s.arg(n)); }
    ResultGrid *townGrid() const { return test::control<ResultGrid>(form(), u"DBGridEh1"_s); }
    Query *townQuery() const { return test::control<Query>(form(), u"Query1"_s); }
    // These lookups by object name give null when nothing matches. initTestCase() verifies the
    // field and the result list once, so the cases use them unchecked.
    QLineEdit *field() const { return form()->findChild<QLineEdit *>(u"DirectorySearchEdit"_s); }
    QTreeWidget *results() const { return form()->findChild<QTreeWidget *>(u"DirectorySearchResults"_s); }
    DirectorySearchBox *box() const { return form()->findChild<DirectorySearchBox *>(u"DirectorySearchBox"_s); }
    // Types into the field and waits for the answer to that text.
    bool search(const QString &text);
    QStringList headings() const;
    QTreeWidgetItem *firstRowOf(const DirectorySource &source) const;

    // Where each part of the town search is, in the window's coordinates.
    QList<QRect> townSearchLayout() const;

    // Shared by all cases and cleared in init(), so a case that expects no prompts isn't failed by
    // an earlier one.
    RecordingPrompts m_prompts;
    RecordingPlatform m_platform;
    test::ScratchWorkingDir m_workDir;
    QTemporaryDir m_cache; // the window's index cache: empty at start
};

void DirectorySearchBoxTest::initTestCase()
{
    setUpApplication(*qApp);
    // Closing the last visible window would otherwise make Qt quit the application in the middle
    // of the run.
    QApplication::setQuitOnLastWindowClosed(false);
    // Both recorders are installed before createWindows(), so that start-up already goes through
    // them.
    setPrompts(&m_prompts);
    setPlatform(&m_platform);

    // One start-up for all cases: the tables are unpacked once and the indexes built once.
    QVERIFY(m_workDir.enter());
    // No index kept from an earlier run: the window must build them.
    QVERIFY(m_cache.isValid());
    // Has to be set before the windows exist, because they start building indexes on their own.
    // The first case checks that the index folder really lies under this path.
    qputenv("XDG_CACHE_HOME", QFile::encodeName(m_cache.path()));
    test::copySampleFiles(m_workDir.path(), {u"basa.kvb"_s, PhoneBookFileName.toString()});
    {
        // The inner block destroys this store before createWindows() opens the same directory.
        PhoneBookStore book;
        book.open(m_workDir.filePath(PhoneBookFileName.toString()));
        // Later cases count on this record: "ивановск" must find it, and a misspelling of it must
        // bring it up among the similar rows.
        book.append({u"Ивановская Петра"_s, u"ул. Садовая 1"_s, u"8 029 555-44-33"_s, u"petra@example.org"_s});
        // Found later by typing "елкин", so it also covers ё being matched by е. Address and
        // e-mail are left unset.
        book.append({u"Ёлкин Иван"_s, {}, u"5-00-01"_s, {}});
    }
    createWindows();
    QVERIFY(test::showAndWait(form()));
    QVERIFY(field());
    QVERIFY(results());
}

void DirectorySearchBoxTest::cleanupTestCase()
{
    // The windows go first, while the directory they work in is still the current one.
    destroyWindows();
    m_workDir.leave();
}

void DirectorySearchBoxTest::init()
{
    m_prompts.clear();
    field()->clear();
    for (QLineEdit *edit : {townEdit(1), townEdit(2), townEdit(3), townEdit(4), townEdit(5)})
        edit->clear();
    // Clearing the field hides the list, possibly a little later, so this waits; a leftover list
    // would otherwise be taken for the next case's answer.
    QTRY_VERIFY(results()->isHidden());
    // A window opened by the case before hands the focus back without activating the main window.
    form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form()));
}

void DirectorySearchBoxTest::cleanup()
{
    // A case that fails halfway can leave a modal window open. activeModalWidget() gives the
    // topmost one, so nested windows are closed from the top down.
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
}

bool DirectorySearchBoxTest::search(const QString &text)
{
    // Created before any typing, so that an answer arriving quickly isn't missed.
    QSignalSpy shown(box(), &DirectorySearchBox::resultsShown);
    field()->setFocus();
    field()->clear();
    test::typeText(field(), text);
    // Only the answer to the whole text counts: a short beginning may have had its own.
    shown.clear();
    // At most 200 waits of 50 ms, about ten seconds. Both conditions are needed, since a signal
    // alone doesn't prove that the list is on screen.
    for (int i = 0; i < 200 && !(shown.count() > 0 && results()->isVisible()); ++i)
        shown.wait(50);
    // False when no answer came in time, or when the field doesn't hold the text as typed.
    return shown.count() > 0 && field()->text() == text;
}

QList<QRect> DirectorySearchBoxTest::townSearchLayout() const
{
    QList<QRect> rects;
    for (const QString &name :
         {u"Label6"_s, u"Panel4"_s, u"Edit1"_s, u"Edit5"_s, u"DBGridEh1"_s, u"DBNavigator1"_s, u"StatusBar1"_s}) {
        const QWidget *widget = form()->findChild<QWidget *>(name);
        // A missing widget gives an empty rectangle instead of being skipped, so positions in the
        // list stay fixed. popupLeavesTheTownSearchInPlace() takes index 4 as the grid.
        rects.append(widget ? QRect(widget->mapTo(form(), QPoint(0, 0)), widget->size()) : QRect());
    }
    return rects;
}

// Top-level items are the headings; the rows found are their children.
QStringList DirectorySearchBoxTest::headings() const
{
    QStringList texts;
    for (int i = 0; i < results()->topLevelItemCount(); ++i)
        texts.append(results()->topLevelItem(i)->text(0));
    return texts;
}

QTreeWidgetItem *DirectorySearchBoxTest::firstRowOf(const DirectorySource &source) const
{
    for (int i = 0; i < results()->topLevelItemCount(); ++i) {
        QTreeWidgetItem *group = results()->topLevelItem(i);
        // Sources are told apart by address, not by content. Looking at the first child is enough
        // where a group holds rows of one source, which isn't so for the mixed group of similar
        // rows.
        if (group->childCount() > 0 && box()->rowOf(group->child(0))->source == &source)
            return group->child(0);
    }
    // Null when the source has no group; callers that dereference the result count on having
    // searched for something it contains.
    return nullptr;
}

void DirectorySearchBoxTest::ctrlFFocusesTheField_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("surname field") << u"Edit1"_s;
    QTest::newRow("street field") << u"Edit3"_s;
    QTest::newRow("result grid") << u"DBGridEh1"_s;
}

void DirectorySearchBoxTest::ctrlFFocusesTheField()
{
    QFETCH(QString, from);
    QWidget *start = form()->findChild<QWidget *>(from);
    QVERIFY(start);
    field()->setText(u"старый"_s);
    test::focusAndPress(start, Qt::Key_F, Qt::ControlModifier);
    // Polled, because the focus may move a little after the key press.
    QTRY_COMPARE(QApplication::focusWidget(), field());
    // The old text is selected, so that typing replaces it.
    QCOMPARE(field()->selectedText(), u"старый"_s);
}

void DirectorySearchBoxTest::fieldIsNamedAndHinted()
{
    QCOMPARE(test::accessibleName(field()), u"Поиск по всему справочнику"_s);
    QVERIFY(!field()->placeholderText().isEmpty());
    QCOMPARE(form()->findChild<QLabel *>(u"DirectorySearchLabel"_s)->buddy(), field());
    QCOMPARE(test::accessibleName(results()), u"Найдено по всему справочнику"_s);
    // The clear button that QLineEdit provides is a QToolButton child without a public accessor,
    // so it is found by type.
    const QList<QToolButton *> clear = field()->findChildren<QToolButton *>();
    QVERIFY(!clear.isEmpty());
    for (QToolButton *button : clear)
        QCOMPARE(test::accessibleName(button), u"Очистить поле поиска"_s);
    // Out of the way until something is typed.
    QVERIFY(results()->isHidden());
}

void DirectorySearchBoxTest::typingShowsGroupsWithCounts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("two word beginnings") << u"ив пет"_s;
    // The keys for "иванов" on a Russian keyboard, pressed with the Latin layout on: b is и, d is
    // в, f is а, y is н, j is о.
    QTest::newRow("wrong layout") << u"bdfyjd"_s;
    QTest::newRow("phone digits") << u"5-23-4"_s;
    QTest::newRow("phone book and town") << u"ивановск"_s;
}

void DirectorySearchBoxTest::typingShowsGroupsWithCounts()
{
    QFETCH(QString, typed);
    QVERIFY(search(typed));

    // The groups in source order, each with its count; the rows listed are its first ones.
    DirectorySearch expected(m_workDir.path());
    // The same text is searched a second time here, directly through DirectorySearch over the same
    // directory. The window's headings are checked against these counts instead of fixed numbers,
    // so the sample data may change.
    const DirectoryQuery query = DirectoryQuery::parse(typed);
    QStringList expectedHeadings;
    for (const DirectorySource *source : directorySources::All) {
        const qint64 count = qint64(expected.find(*source, query)->hits.size());
        // A source without hits has no heading at all, not one with a zero.
        if (count == 0)
            continue;
        QString heading = source->title.toString() + u" — найдено: %1"_s.arg(count);
        // Strictly greater: with exactly ShownPerGroup hits every row is listed and the heading
        // stays plain.
        if (count > DirectorySearchBox::ShownPerGroup)
            heading += u" (показаны первые %1)"_s.arg(DirectorySearchBox::ShownPerGroup);
        expectedHeadings.append(heading);
        QVERIFY(firstRowOf(*source));
    }
    // Without this, a text that finds nothing would compare two empty lists and pass.
    QVERIFY(!expectedHeadings.isEmpty());
    QCOMPARE(headings(), expectedHeadings);
}

void DirectorySearchBoxTest::typingOnShowsOnlyTheLatestText()
{
    QSignalSpy shown(box(), &DirectorySearchBox::resultsShown);
    field()->setFocus();
    test::typeText(field(), u"ив"_s);
    // Typed on before the pause is over: the first text is never searched.
    test::typeText(field(), u"анов"_s);
    QTRY_VERIFY(shown.count() > 0 && results()->isVisible());
    // A row that merely begins with "ив", such as a street or another surname, would show that the
    // answer to the shorter text was displayed.
    for (int i = 0; i < results()->topLevelItemCount(); ++i) {
        for (int j = 0; j < results()->topLevelItem(i)->childCount(); ++j)
            QVERIFY2(results()->topLevelItem(i)->child(j)->text(0).contains(u"ИВАНОВ"_s, Qt::CaseInsensitive),
                     qPrintable(results()->topLevelItem(i)->child(j)->text(0)));
    }
}

void DirectorySearchBoxTest::bestMatchesFirst()
{
    // "егор" begins surnames (ЕГОРОВ) and first names (ЕГОР): the surnames come first.
    QVERIFY(search(u"егор"_s));
    QTreeWidgetItem *town = firstRowOf(directorySources::Town)->parent();
    // Turns true at the first row that doesn't begin with ЕГОР. After that no row may begin with
    // it, which is how the loop checks the order without knowing the rows.
    bool laterWord = false;
    for (int i = 0; i < town->childCount(); ++i) {
        if (!town->child(i)->text(0).startsWith(u"ЕГОР"_s))
            laterWord = true;
        else
            QVERIFY2(!laterWord, qPrintable(town->child(i)->text(0)));
    }
    // Had every listed row begun with ЕГОР, the loop would have proved nothing about the order.
    QVERIFY(laterWord);
}

void DirectorySearchBoxTest::similarRowsInOneGroup()
{
    // Found by nothing exactly; a letter dropped, the phone book's "Ивановская Петра".
    const QString typed = u"ивановскя петра"_s;
    QVERIFY(search(typed));
    DirectorySearch expected(m_workDir.path());
    const ForgivingQuery forgiving = ForgivingQuery::parse(typed);
    qint64 count = 0;
    for (const DirectorySource *source : directorySources::All) {
        // Checks the premise first: an exact hit in any source would make this case test something
        // else.
        QVERIFY(expected.find(*source, DirectoryQuery::parse(typed))->hits.empty());
        // Summed over all sources, because similar rows share a single group and its heading
        // carries one total.
        count += qint64(expected.findApproximate(*source, forgiving)->hits.size());
    }
    QVERIFY(count > 0);
    QCOMPARE(headings(), QStringList{u"Похожие записи — найдено: %1"_s.arg(count)});
    QTreeWidgetItem *group = results()->topLevelItem(0);
    bool inPhoneBook = false;
    for (int i = 0; i < group->childCount(); ++i) {
        const std::optional<DirectoryRow> row = box()->rowOf(group->child(i));
        QVERIFY(row);
        inPhoneBook = inPhoneBook || row->source == &directorySources::PhoneBook;
    }
    QVERIFY(inPhoneBook);
    // The first row is made current at once, so that Enter in the field has something to open.
    QCOMPARE(results()->currentItem(), group->child(0));
}

void DirectorySearchBoxTest::similarRowsBestFirst_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("surname");

    // ЕГОРОВ is a surname and, in ЕГОРОВИЧ and ЕГОРОВНА, a patronymic.
    QTest::newRow("transliterated, no edit") << u"egorov"_s << u"ЕГОРОВ"_s;
    QTest::newRow("neighbours swapped, one edit") << u"егорво"_s << u"ЕГОРОВ"_s;
}

void DirectorySearchBoxTest::similarRowsBestFirst()
{
    QFETCH(QString, typed);
    QFETCH(QString, surname);
    QVERIFY(search(typed));
    // One group and no more: the order checked below runs across the sources, not within each.
    QCOMPARE(results()->topLevelItemCount(), 1);
    QTreeWidgetItem *group = results()->topLevelItem(0);
    // Makes sure these are approximate matches; exact ones come under the headings of their
    // sources.
    QVERIFY2(group->text(0).startsWith(u"Похожие записи"_s), qPrintable(group->text(0)));
    // At as many edits, the rows whose surname matched come first, whatever their source.
    bool laterWord = false;
    for (int i = 0; i < group->childCount(); ++i) {
        if (!group->child(i)->text(0).startsWith(surname))
            laterWord = true;
        else
            QVERIFY2(!laterWord, qPrintable(group->child(i)->text(0)));
    }
    // Needs at least one row where the surname isn't what matched, or the order wasn't put to the
    // test.
    QVERIFY(laterWord);
}

void DirectorySearchBoxTest::tooShortTextAsksForMore()
{
    field()->setFocus();
    test::typeText(field(), u"5"_s);
    QTRY_VERIFY(results()->isVisible());
    // The request for more text is shown as a heading in the list itself, so the list has to open
    // even though nothing was searched.
    QCOMPARE(headings(), QStringList{u"Наберите два знака или больше"_s});
    field()->clear();
    QTRY_VERIFY(results()->isHidden());
    // A window opened by the case before hands the focus back without activating the main window.
    form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form()));
}

void DirectorySearchBoxTest::opensTownRowInTheMainGrid()
{
    QVERIFY(search(u"ив пет"_s));
    QTreeWidgetItem *item = firstRowOf(directorySources::Town);
    QVERIFY(item);
    // A later row, so that the grid must move to it.
    QTreeWidgetItem *target = item->parent()->child(item->parent()->childCount() - 1);
    results()->setCurrentItem(target);
    // Copied before Return is pressed, because opening the row closes the list and starts a town
    // search.
    const DirectoryRow row = *box()->rowOf(target);
    test::focusAndPress(results(), Qt::Key_Return);
    // The town search runs in the background, so the current row is polled until it holds the
    // values of the chosen one.
    QTRY_COMPARE(currentValues(townQuery()), rowValues(row));
    // Grid and query each keep a current row; both must have moved.
    QCOMPARE(townGrid()->currentRow(), townQuery()->currentRow());
    QVERIFY(m_prompts.asked().isEmpty());
}

void DirectorySearchBoxTest::opensRowInItsWindow_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("source");
    QTest::newRow("district") << u"ив пет"_s << u"district"_s;
    QTest::newRow("organization") << u"больница"_s << u"org"_s;
    QTest::newRow("phone book") << u"елкин"_s << u"book"_s;
}

void DirectorySearchBoxTest::opensRowInItsWindow()
{
    QFETCH(QString, typed);
    QFETCH(QString, source);
    // Turns the id from the data row into the source object, since firstRowOf() compares
    // addresses.
    const DirectorySource *from = nullptr;
    for (const DirectorySource *candidate : directorySources::All) {
        if (candidate->id == source)
            from = candidate;
    }
    QVERIFY(search(typed));
    QTreeWidgetItem *item = firstRowOf(*from);
    QVERIFY(item);
    QTreeWidgetItem *target = item->parent()->child(item->parent()->childCount() - 1);
    const DirectoryRow row = *box()->rowOf(target);

    // Read once the window's own modal loop has positioned it and its searches, which run in a
    // worker, have finished; then closed.
    QString shownIn;
    QStringList current;
    QString address;
    // Stays -1 unless the organization branch below fills it in.
    int rows = -1;
    QTimer settled;
    settled.setInterval(1);
    int quietTicks = 0; // what a search's end sets off is queued: wait a few quiet turns of the loop
    // Scheduled before the key press further down, because that call may not return until the
    // opened window's modal loop ends. The two nested zero timers let the event loop turn twice
    // before polling starts.
    QTimer::singleShot(0, this, [&] { QTimer::singleShot(0, this, [&] { settled.start(); }); });
    connect(&settled, &QTimer::timeout, this, [&] {
        {
            QWidget *modal = QApplication::activeModalWidget();
            if (modal) {
                // Any query in the window that is still searching starts the count of quiet ticks
                // again, so the values are read after the last search, not between two of them.
                const QList<Query *> queries = modal->findChildren<Query *>();
                if (std::any_of(queries.cbegin(), queries.cend(), [](const Query *q) { return q->isSearching(); })) {
                    quietTicks = 0;
                    return;
                }
            }
            if (++quietTicks < 5)
                return;
            // Stopped before reading and closing, so that the handler can't run a second time
            // while the window goes away.
            settled.stop();
            // Left empty when no modal window came up, which then fails the comparison with the
            // expected name.
            shownIn = modal ? modal->objectName() : QString();
            if (source == u"district"_s) {
                current = currentValues(windows().RaionForm->query());
            } else if (source == u"org"_s) {
                const RowSource *departments = windows().PredForm->findChild<ResultGrid *>(u"DBGridEh1"_s)->source();
                current = currentValues(departments);
                rows = departments->rowCount();
                if (auto *label = windows().PredForm->findChild<QLabel *>(u"Label4"_s))
                    address = label->text();
            } else {
                current = currentValues(windows().KnigaForm->table());
            }
            // Ends the modal loop, which lets the key press below return and the checks after it
            // run.
            if (modal)
                modal->close();
        }
    });
    // The list's last row for this source, so that a window which simply stayed on its first row
    // would be noticed wherever there are several.
    results()->setCurrentItem(target);
    test::focusAndPress(results(), Qt::Key_Return);

    const QString window = source == u"district"_s ? u"RaionForm"_s
                           : source == u"org"_s    ? u"PredForm"_s
                                                   : u"KnigaForm"_s;
    QCOMPARE(shownIn, window);
    QCOMPARE(current, rowValues(row));
    if (source == u"org"_s) {
        // Every department of the organization is listed, and its address is shown.
        Query departments(searches::Organization.templateText);
        departments.setDirectory(m_workDir.path());
        // An independent search by the organization's name with the second parameter empty, which
        // doesn't narrow it to one department. The row count seen in the window has to match.
        runSearch(departments, searches::Organization,
                  {{u"Edit1"_s, row.values[0].value_or(QString())}, {u"Edit2"_s, {}}});
        QCOMPARE(rows, departments.rowCount());
        Query addresses(searches::Address.templateText);
        addresses.setDirectory(m_workDir.path());
        runSearch(addresses, searches::Address, {{u"Naim"_s, row.values[0].value_or(QString())}});
        // Compared only if the organization has an address row; otherwise there is no value to
        // expect.
        if (addresses.rowCount() > 0)
            QCOMPARE(address, addresses.valueAt(0, addresses.columnIndex(u"Point"_s)).value_or(QString()));
    }
    QVERIFY(m_prompts.asked().isEmpty());
}

void DirectorySearchBoxTest::copyShortcuts()
{
    townEdit(1)->setText(u"ИВАНОВ"_s);
    form()->mxFlatSpeedButton1Click();
    QTRY_VERIFY(!test::searching(form()));
    ResultGrid *grid = townGrid();
    // Row 2 is selected next, so at least three rows are needed.
    QVERIFY(townQuery()->rowCount() > 2);
    townQuery()->setCurrentRow(2);
    const QStringList values = currentValues(townQuery());

    // Emptied first, so that a number left from an earlier copy can't satisfy the check.
    QApplication::clipboard()->clear();
    test::focusAndPress(grid, Qt::Key_C, Qt::ControlModifier);
    QTRY_COMPARE(QApplication::clipboard()->text(), townQuery()->value(u"Tel"_s).value_or(QString()));

    // The whole row in the grid's column order: phone, name, street, house, flat.
    test::focusAndPress(grid, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QStringList expected;
    // Listed by name because the expected order is that of the grid's columns, not of the query's.
    for (const QString &column : {u"Tel"_s, u"Fio"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s})
        expected.append(townQuery()->value(column).value_or(QString()));
    QTRY_COMPARE(QApplication::clipboard()->text(), expected.join(u'\t'));
    QVERIFY(!values.isEmpty());
}

void DirectorySearchBoxTest::copyFromContextMenu()
{
    townEdit(1)->setText(u"ПЕТРОВ"_s);
    form()->mxFlatSpeedButton1Click();
    QTRY_VERIFY(!test::searching(form()));
    ResultGrid *grid = townGrid();
    townQuery()->setCurrentRow(1);
    QApplication::clipboard()->clear();

    // Queued before the event is sent, because showing the menu may run an event loop of its own
    // inside sendEvent(). The queued call then picks the action and closes the menu, which lets
    // sendEvent() return.
    QTimer::singleShot(0, this, [grid] {
        if (auto *menu = grid->findChild<QMenu *>(u"GridCopyMenu"_s)) {
            if (auto *action = menu->findChild<QAction *>(u"CopyNumberAction"_s))
                action->trigger();
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), grid->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(grid, &event);
    QCOMPARE(QApplication::clipboard()->text(), townQuery()->value(u"Tel"_s).value_or(QString()));
    // The helper must report the same number that the menu action put on the clipboard.
    QCOMPARE(rowCopy::currentNumber(grid), townQuery()->value(u"Tel"_s).value_or(QString()));
}

void DirectorySearchBoxTest::indexesAreBuiltOnceTheTablesAreUnpacked()
{
    // Never focused, never typed into: the window builds the indexes once its tables are in place.
    QTRY_VERIFY(!form()->isExtracting());
    QVERIFY(QApplication::focusWidget() != field());
    const QDir folder(searchIndexFolder());
    // Proves that the cache variable took effect; otherwise an index kept from an earlier run
    // could pass for a fresh one.
    QVERIFY(folder.path().startsWith(m_cache.path()));
    QTRY_VERIFY_WITH_TIMEOUT(!box()->isPreparing(), 20000);
    QStringList expected;
    for (const DirectorySource *source : directorySources::All) {
        // The phone book is left out: no index file is expected for it in the folder.
        if (!source->isPhoneBook)
            expected.append(source->fileName.toString());
    }
    const QStringList kept = folder.entryList(QDir::Files);
    for (const QString &table : expected) {
        // Index files are matched by prefix, the table's file name, because the rest of the name
        // isn't this test's concern.
        QVERIFY2(std::any_of(kept.cbegin(), kept.cend(), [&](const QString &file) { return file.startsWith(table); }),
                 qPrintable(table + u" in "_s + kept.join(u", "_s)));
    }
    // Back to its hint once ready.
    QCOMPARE(field()->placeholderText(), u"Фамилия, улица, организация или номер (Ctrl+F)"_s);
}

void DirectorySearchBoxTest::popupLeavesTheTownSearchInPlace_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Esc in the field") << u"escape"_s << false;
    QTest::newRow("Esc in the list") << u"escape-list"_s << false;
    QTest::newRow("click outside") << u"click"_s << false;
    QTest::newRow("Tab away") << u"tab"_s << false;
    QTest::newRow("field cleared") << u"clear"_s << false;
    QTest::newRow("Enter opens a row") << u"enter"_s << true;
    QTest::newRow("double-click opens a row") << u"double-click"_s << true;
}

void DirectorySearchBoxTest::popupLeavesTheTownSearchInPlace()
{
    QFETCH(QString, how);
    QFETCH(bool, opens);
    // Taken before the list opens, then compared while it is open and again after it has closed.
    const QList<QRect> before = townSearchLayout();
    QVERIFY(search(u"ив пет"_s));

    // Over the town search, under the field, within the window; nothing of the window moved.
    QVERIFY(results()->isVisible());
    QCOMPARE(townSearchLayout(), before);
    const QRect popup = results()->geometry();
    QCOMPARE(results()->parentWidget(), form());
    const QRect fieldRect(field()->mapTo(form(), QPoint(0, 0)), field()->size());
    // QRect::bottom() is top + height - 1, so the + 1 puts the list right against the field: a
    // field at 10 with height 24 has its bottom at 33, and the list starts at 34.
    QCOMPARE(popup.top(), fieldRect.bottom() + 1);
    QVERIFY(popup.width() >= field()->width());
    QVERIFY2(form()->rect().contains(popup),
             qPrintable(u"%1,%2 %3×%4"_s.arg(popup.x()).arg(popup.y()).arg(popup.width()).arg(popup.height())));
    QVERIFY(popup.height() <= form()->height() * 2 / 3);
    QVERIFY(popup.intersects(before[4])); // over the grid
    // childAt() returns the innermost widget at the point, usually the list's viewport, so a
    // descendant of the list counts too. Getting the grid here would mean that the list lies
    // underneath it.
    QWidget *onTop = form()->childAt(popup.center());
    QVERIFY(onTop == results() || results()->isAncestorOf(onTop));
    QCOMPARE(QApplication::focusWidget(), field());

    QTreeWidgetItem *current = results()->currentItem();
    // Checked before the dereference below, because a heading has no row.
    QVERIFY(box()->rowOf(current));
    const DirectoryRow row = *box()->rowOf(current);
    QCOMPARE(row.source, &directorySources::Town);
    // Attached after the search, so it counts just the requests caused by the action under test.
    QSignalSpy opened(box(), &DirectorySearchBox::openRequested);
    if (how == u"escape"_s) {
        QTest::keyClick(field(), Qt::Key_Escape);
    } else if (how == u"escape-list"_s) {
        test::focusAndPress(results(), Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), field());
    } else if (how == u"click"_s) {
        QTest::mouseClick(form()->findChild<QWidget *>(u"Label6"_s), Qt::LeftButton);
    } else if (how == u"tab"_s) {
        QTest::keyClick(field(), Qt::Key_Tab);
        QVERIFY(QApplication::focusWidget() != field());
    } else if (how == u"clear"_s) {
        field()->clear();
    } else if (how == u"enter"_s) {
        QTest::keyClick(field(), Qt::Key_Return);
    } else {
        // A double-click comes after its first click.
        QTest::mouseClick(results()->viewport(), Qt::LeftButton, {}, results()->visualItemRect(current).center());
        // visualItemRect() is given in viewport coordinates, so the clicks go to the viewport, not
        // to the tree.
        QTest::mouseDClick(results()->viewport(), Qt::LeftButton, {}, results()->visualItemRect(current).center());
    }
    QCOMPARE(opened.count(), opens ? 1 : 0);
    QVERIFY(results()->isHidden());
    if (opens) {
        QTRY_COMPARE(currentValues(townQuery()), rowValues(row));
        QTRY_VERIFY(!test::searching(form()));
    } else {
        // Closing keeps what was typed; the field is empty only in the row that cleared it.
        QCOMPARE(field()->text().isEmpty(), how == u"clear"_s);
    }
    QCOMPARE(townSearchLayout(), before);
    QVERIFY(m_prompts.asked().isEmpty());
}

void DirectorySearchBoxTest::arrowsMoveOverTheHeadings()
{
    QVERIFY(search(u"ив пет"_s));
    // Stepping over a heading takes at least two groups.
    QVERIFY(results()->topLevelItemCount() >= 2);
    QTreeWidgetItem *town = results()->topLevelItem(0);
    QTreeWidgetItem *next = results()->topLevelItem(1);
    QCOMPARE(results()->currentItem(), town->child(0));

    // Up from the first row stays there; Down goes row by row, over the next heading.
    QTest::keyClick(field(), Qt::Key_Up);
    QCOMPARE(results()->currentItem(), town->child(0));
    QTest::keyClick(field(), Qt::Key_Down);
    // If the town group has a single row, the next one down is already in the following group.
    QCOMPARE(results()->currentItem(), town->childCount() > 1 ? town->child(1) : next->child(0));
    // Jumps to the last town row so that the next Down has to cross the heading.
    results()->setCurrentItem(town->child(town->childCount() - 1));
    QTest::keyClick(field(), Qt::Key_Down);
    QCOMPARE(results()->currentItem(), next->child(0));
    QTest::keyClick(field(), Qt::Key_Up);
    QCOMPARE(results()->currentItem(), town->child(town->childCount() - 1));
    // The focus stayed in the field, and typing there goes on.
    QCOMPARE(QApplication::focusWidget(), field());
    QVERIFY(results()->isVisible());

    // Enter opens the current row.
    const DirectoryRow row = *box()->rowOf(results()->currentItem());
    QSignalSpy opened(box(), &DirectorySearchBox::openRequested);
    QTest::keyClick(field(), Qt::Key_Enter);
    QCOMPARE(opened.count(), 1);
    // The signal's first argument is the chosen row, carried in a QVariant; it must equal the row
    // that was current when Enter was pressed.
    QCOMPARE(rowValues(opened.at(0).at(0).value<DirectoryRow>()), rowValues(row));
    QVERIFY(results()->isHidden());
    QTRY_COMPARE(currentValues(townQuery()), rowValues(row));
    QTRY_VERIFY(!test::searching(form()));
}

void DirectorySearchBoxTest::escapeAndDownCloseAndReopen()
{
    QVERIFY(search(u"ив пет"_s));
    QTest::keyClick(field(), Qt::Key_Down);
    QTreeWidgetItem *current = results()->currentItem();
    QTest::keyClick(field(), Qt::Key_Escape);
    QVERIFY(results()->isHidden());
    // Down brings back the same list where it was left.
    QTest::keyClick(field(), Qt::Key_Down);
    QVERIFY(results()->isVisible());
    // Compares item pointers, not texts: a list rebuilt with the same rows would fail here.
    QCOMPARE(results()->currentItem(), current);
    // Typing on reopens it when the answer comes.
    QTest::keyClick(field(), Qt::Key_Escape);
    QSignalSpy shown(box(), &DirectorySearchBox::resultsShown);
    // Makes the text "ив петр", which narrows the earlier search but still finds town rows.
    test::typeText(field(), u"р"_s);
    QTRY_VERIFY(shown.count() > 0 && results()->isVisible());
    QVERIFY(headings().first().startsWith(u"Город — найдено: "_s));
}

void DirectorySearchBoxTest::popupReadsAsAListWithHeadings()
{
    QVERIFY(search(u"ивановск"_s));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(results());
    QVERIFY(list);
    QVERIFY(list->role() == QAccessible::Tree || list->role() == QAccessible::List);
    QCOMPARE(list->text(QAccessible::Name), u"Найдено по всему справочнику"_s);
    QVERIFY(!list->text(QAccessible::Description).isEmpty());
    QVERIFY(!list->state().invisible);

    // The headings are read as lines of their own, with their counts.
    QStringList read;
    // Headings and rows are looked for among the direct children of the accessible list, which is
    // how a flat reading order presents them.
    for (int i = 0; i < list->childCount(); ++i) {
        if (QAccessibleInterface *child = list->child(i))
            read.append(child->text(QAccessible::Name));
    }
    QVERIFY(headings().size() >= 2);
    for (const QString &heading : headings()) {
        QVERIFY(heading.contains(u" — найдено: "_s));
        QVERIFY2(read.contains(heading), qPrintable(heading));
    }

    // The line announced for a row made current from the field is that row, focused and selected.
    QTest::keyClick(field(), Qt::Key_Down);
    QTreeWidgetItem *current = results()->currentItem();
    // accessibleIndexOf() must translate a tree item into its position among those children; the
    // checks below try it on a row, on each heading and on each group's last row.
    QAccessibleInterface *announced = list->child(box()->accessibleIndexOf(current));
    QVERIFY(announced);
    QCOMPARE(announced->text(QAccessible::Name), current->text(0));
    QVERIFY(announced->state().focused);
    QVERIFY(announced->state().selected);
    for (int i = 0; i < results()->topLevelItemCount(); ++i) {
        QTreeWidgetItem *heading = results()->topLevelItem(i);
        QCOMPARE(list->child(box()->accessibleIndexOf(heading))->text(QAccessible::Name), heading->text(0));
        QCOMPARE(
            list->child(box()->accessibleIndexOf(heading->child(heading->childCount() - 1)))->text(QAccessible::Name),
            heading->child(heading->childCount() - 1)->text(0));
    }
}

void DirectorySearchBoxTest::typingLeavesTheBuildRunning()
{
    // A box of its own with an empty index folder, so that its build is seen from the start.
    QTemporaryDir indexes;
    QWidget host;
    // Owned by host, which deletes it when the test ends.
    auto *own = new DirectorySearchBox(&host);
    own->setDirectory(m_workDir.path(), indexes.path());
    // Both spies are attached before warmUp(), so that the first report can't be missed.
    QSignalSpy progress(own, &DirectorySearchBox::buildProgress);
    QSignalSpy prepared(own, &DirectorySearchBox::prepared);
    QStringList placeholders;
    connect(own, &DirectorySearchBox::buildProgress, this,
            [&] { placeholders.append(own->field()->placeholderText()); });

    own->warmUp();
    QVERIFY(own->isPreparing());
    // Typed and wiped out while the build runs: it goes on all the same.
    test::typeText(own->field(), u"ив"_s);
    own->field()->clear();
    QVERIFY(prepared.wait(20000));
    QVERIFY(!own->isPreparing());

    // Every directory table read once, from its start to its end.
    std::map<QString, qint64> read;
    for (const QList<QVariant> &report : progress) {
        const QString source = report.at(0).toString();
        // A missing key reads as 0, so the first report must be above zero and each later one
        // above the one before. A table read a second time would begin low again and fail here.
        QVERIFY2(report.at(1).toLongLong() > read[source], qPrintable(source));
        read[source] = report.at(1).toLongLong();
        QVERIFY(report.at(1).toLongLong() <= report.at(2).toLongLong());
    }
    for (const DirectorySource *source : directorySources::All) {
        // Each table apart from the phone book must have reported some progress.
        if (!source->isPhoneBook)
            QVERIFY2(read[source->id.toString()] > 0, qPrintable(source->id.toString()));
    }
    for (const QString &shown : placeholders)
        QVERIFY2(shown.startsWith(u"Подготовка поиска ("_s) && shown.endsWith(u" %"_s), qPrintable(shown));
    QCOMPARE(own->field()->placeholderText(), u"Фамилия, улица, организация или номер (Ctrl+F)"_s);

    // Searched now, and warmed up again: what was built is used, nothing is read anew.
    const qsizetype reports = progress.count();
    QSignalSpy shown(own, &DirectorySearchBox::resultsShown);
    test::typeText(own->field(), u"ивановск"_s);
    QTRY_VERIFY(shown.count() > 0 && own->results()->topLevelItemCount() > 0 &&
                own->results()->topLevelItem(0)->text(0).contains(u"найдено"_s));
    own->warmUp();
    // The prepared signal is expected even when there is nothing left to build.
    QVERIFY(prepared.wait(20000));
    QCOMPARE(progress.count(), reports);
}

void DirectorySearchBoxTest::replacedTableIsListedAnew()
{
    // A box of its own over tables of its own, one of which is unpacked anew between two keystrokes.
    QTemporaryDir folder;
    QTemporaryDir indexes;
    const QDir dir(folder.path());
    test::writeTable(dir.filePath(u"gphones.db"_s), u"gphones"_s, test::declaredColumns(engine::tables::Town),
                     {{u"ИВАНОВ ИВАН"_s, u"ЛЕНИНА"_s, u"1"_s, std::nullopt, u"5-23-45"_s}});
    test::writeTable(dir.filePath(u"pphones.db"_s), u"pphones"_s, test::declaredColumns(engine::tables::District),
                     {{u"ПЕТРОВ ПЕТР"_s, u"Д. БОРКИ"_s, std::nullopt, u"4"_s, std::nullopt, u"4-12-34"_s}});
    const auto writeOrganizations = [&](const QString &name, const QString &department) {
        // The inner table name stays "prphones" whatever the file is called, so the file renamed
        // later still holds the table that the search expects.
        test::writeTable(dir.filePath(name), u"prphones"_s, test::declaredColumns(engine::tables::Organizations),
                         {{u"БОЛЬНИЦА"_s, department, u"3-03-03"_s}});
    };
    writeOrganizations(u"prphones.db"_s, u"ПРИЕМНАЯ"_s);
    QWidget host;
    auto *own = new DirectorySearchBox(&host);
    own->setDirectory(folder.path(), indexes.path());
    host.show();
    const auto listed = [&] {
        // A new spy on each call, so that the answer to the earlier search isn't counted.
        QSignalSpy shown(own, &DirectorySearchBox::resultsShown);
        // Cleared first because the same word is set on both calls; setting an unchanged text
        // wouldn't signal a change.
        own->field()->clear();
        own->field()->setText(u"больница"_s);
        // Waits up to 20 seconds, since the first call may include building the indexes. Anything
        // other than one group with one row gives a null string, which fails the comparison.
        if (!shown.wait(20000) || own->results()->topLevelItemCount() != 1 ||
            own->results()->topLevelItem(0)->childCount() != 1)
            return QString();
        return own->results()->topLevelItem(0)->child(0)->text(0);
    };
    QCOMPARE(listed(), u"БОЛЬНИЦА, ПРИЕМНАЯ"_s);
    // As the window unpacks a table: written under another name, then renamed over the old file.
    writeOrganizations(u"new.db"_s, u"АПТЕКА"_s);
    // QFile::rename() refuses to overwrite an existing file, so the old one has to be removed
    // first.
    QVERIFY(QFile::remove(dir.filePath(u"prphones.db"_s)));
    QVERIFY(QFile::rename(dir.filePath(u"new.db"_s), dir.filePath(u"prphones.db"_s)));
    // The same word again: the new department must appear, which rules out an answer taken from
    // the index or rows of the replaced file.
    QCOMPARE(listed(), u"БОЛЬНИЦА, АПТЕКА"_s);
}

QTEST_MAIN(DirectorySearchBoxTest)
#include "directory_search_box_test.moc"
