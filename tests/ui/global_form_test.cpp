/*
 * Drives the global search window through its own widgets and checks what it finds in two phone
 * tables, one for the town and one for the district. Before every test a scratch directory gets
 * freshly written tables, a recorder takes over the prompts and a new window is built. A test then
 * shows the window, types criteria, starts a search, waits for it to finish, and compares the two
 * queries, their grids and the recorded prompts. The expectations fix an order inside the window:
 * the district query runs first, the town query follows only if it succeeded, and the "nothing
 * found" notice needs both to have run and come back empty.
 */
#include "core/query.h"
#include "support/tables/table_fixture.h"
#include "support/test_support.h"
#include "support/windows/window_test_support.h"
#include "ui/global/global_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"
#include "ui/widgets/two_level_header.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::accessibleName;
using test::columnValues;
using test::NullMark;
using test::pressKeyIn;
using test::typeText;

namespace {

// Both names are relative, so they resolve against the current directory, and the scratch
// directory has to be entered before either file is written or removed.
const QString TownTable = u"gphones.db"_s;
const QString DistrictTable = u"pphones.db"_s;

// A null QString is stored as NULL.
void writeTable(const QString &file, const QStringList &columns, const QList<QStringList> &rows)
{
    // Removing any earlier file first lets a test write the same table again partway through, as
    // districtTableMissingFromTheStart() does.
    QFile::remove(file);
    // chopped(3) drops ".db", so gphones.db holds a table called gphones. The join puts a type
    // after each column but the last, and the trailing piece supplies that one: {Fio, Ul} becomes
    // "Fio TEXT, Ul TEXT".
    test::writeTable(file, file.chopped(3), columns.join(u" TEXT, "_s) + u" TEXT"_s, test::nullableRows(rows));
}

// The same surname stands in both tables with different first names, so "иванов" hits one row in
// each while the full town name hits only the town. The other names occur in a single table, which
// lets a test aim at one side.
const QString IvanovTown = u"ИВАНОВ ИВАН ИВАНОВИЧ"_s;
const QString Gorodskoy = u"ГОРОДСКОЙ ГЕННАДИЙ"_s;
const QString Petrova = u"ПЕТРОВА АННА"_s;
const QString IvanovDistrict = u"ИВАНОВ ПЕТР СЕМЕНОВИЧ"_s;
const QString Selsky = u"СЕЛЬСКИЙ СЕРГЕЙ"_s;

// Town rows of (Fio, Ul, Dom, Kv, Tel).
void writeTownTable()
{
    // The phones are part of the design: 5-23-45 and 5-23-99 share the start 523, and the
    // district's 5-23-46 differs from the first only in its last digit. Changing one alters the
    // expected rows of several tests.
    writeTable(TownTable, {u"Fio"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s},
               {
                   {IvanovTown, u"ЛЕНИНА"_s, u"1"_s, u"2"_s, u"5-23-45"_s},
                   {Gorodskoy, u"МИРА"_s, u"5"_s, QString(), u"2-11-11"_s},
                   {Petrova, u"САДОВАЯ"_s, u"7"_s, u"12"_s, u"5-23-99"_s},
               });
}

// District rows of (Fio, Np, Ul, Dom, Kv, Tel): one with the town's surname, one
// only here, and one without a name.
void writeDistrictTable()
{
    writeTable(DistrictTable, {u"Fio"_s, u"Np"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s, u"Tel"_s},
               {
                   {IvanovDistrict, u"БОРОК Д."_s, u"ЦЕНТРАЛЬНАЯ"_s, u"3"_s, QString(), u"5-23-46"_s},
                   {Selsky, u"ЖУКИ Д."_s, u"ПОЛЕВАЯ"_s, u"4"_s, QString(), u"7-00-01"_s},
                   {QString(), u"ЁЛКИ Д."_s, u"ЛЕСНАЯ"_s, u"6"_s, QString(), u"9-99-99"_s},
               });
}

QStringList titles(const ResultGrid *grid)
{
    // The titles come from the model in column order, so a column that is moved or renamed shows
    // up as a difference in the list.
    QStringList list;
    for (int i = 0; i < grid->resultModel()->columnCount(); ++i)
        list.append(grid->resultModel()->headerData(i, Qt::Horizontal).toString());
    return list;
}

} // namespace

// Qt Test runs the private slots as tests, taking rows from the matching _data slot where there is
// one, and calls init() and cleanup() around each run and each data row. One object serves them
// all, so whatever must not leak between tests has to be reset in those two.
class GlobalFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void searchBothTables_data();
    void searchBothTables();
    void searchTriggers_data();
    void searchTriggers();
    void nothingInEitherTable();
    void secondSearchShowsOnlyItsOwnRows();
    void clearEmptiesEverything();
    void activationOnEveryShowing();
    void searchesWhileModal();
    void districtErrorLeavesTownAlone();
    void districtTableMissingFromTheStart();
    void townErrorLeavesDistrictResult_data();
    void townErrorLeavesDistrictResult();
    void escapeInFieldDoesNotSearch();
    void enterInGridDoesNothing_data();
    void enterInGridDoesNothing();
    void gridTitlesAndFooters();
    void accessibleNames();

private:
    // The controls are looked up by object name on each call because m_form is replaced for every
    // test, so a stored pointer would dangle. Note the numbering: 1 is the district and 2 the
    // town, for grids and queries alike.
    QLineEdit *nameField() const { return test::control<QLineEdit>(m_form.get(), u"Edit1"_s); }
    QLineEdit *phoneField() const { return test::control<QLineEdit>(m_form.get(), u"Edit2"_s); }
    ResultGrid *districtGrid() const { return test::control<ResultGrid>(m_form.get(), u"DBGridEh1"_s); }
    ResultGrid *townGrid() const { return test::control<ResultGrid>(m_form.get(), u"DBGridEh2"_s); }
    Query *districtQuery() const { return test::control<Query>(m_form.get(), u"Query1"_s); }
    Query *townQuery() const { return test::control<Query>(m_form.get(), u"Query2"_s); }
    // The number completes the object name, so button(4) finds mxFlatSpeedButton4. The tests use 1
    // to search, 2 to clear and 4 to close.
    FlatButton *button(int n) const { return test::control<FlatButton>(m_form.get(), u"mxFlatSpeedButton%1"_s.arg(n)); }
    bool showForm();
    void search(const QString &name, const QString &phone = {});
    void verifyCleared();

    test::ScratchWorkingDir m_workDir;
    RecordingPrompts m_prompts;
    // Declared last so that it is destroyed first, while the prompts and the working directory it
    // may rely on still exist.
    std::unique_ptr<TGlobalForm> m_form;
};

void GlobalFormTest::init()
{
    // The directory comes first because the tables are written by relative name, and the recorder
    // is in place before the window exists, so a prompt raised as early as its construction would
    // be caught too.
    QVERIFY(m_workDir.enter());
    writeTownTable();
    writeDistrictTable();
    test::recordPrompts(m_prompts);
    m_form = std::make_unique<TGlobalForm>();
}

void GlobalFormTest::cleanup()
{
    // Teardown runs in the reverse order: an open modal is closed before its window is destroyed,
    // the window goes while m_prompts is still installed, and the directory is left last, when the
    // window no longer uses its tables.
    test::closeActiveModal();
    m_form.reset();
    setPrompts(nullptr);
    m_workDir.leave();
}

bool GlobalFormTest::showForm()
{
    return test::showAndWait(m_form.get());
}

// Runs one search from the button with exactly these criteria. A timeout in the last line returns
// from this helper only, so the calling test carries on and its own checks then run against an
// unfinished search.
void GlobalFormTest::search(const QString &name, const QString &phone)
{
    // Both fields are emptied first, so an omitted phone really means no phone, even after an
    // earlier search with one.
    nameField()->clear();
    phoneField()->clear();
    typeText(nameField(), name);
    typeText(phoneField(), phone);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
}

void GlobalFormTest::verifyCleared()
{
    QVERIFY(!districtQuery()->isActive());
    QVERIFY(!townQuery()->isActive());
    QCOMPARE(districtGrid()->resultModel()->rowCount(), 0);
    QCOMPARE(townGrid()->resultModel()->rowCount(), 0);
    // A cleared grid has an empty count, not "0". Zero is what a search that ran and found nothing
    // shows, as secondSearchShowsOnlyItsOwnRows() checks.
    QCOMPARE(districtGrid()->footerCount(), QString());
    QCOMPARE(townGrid()->footerCount(), QString());
    QCOMPARE(nameField()->text(), QString());
    QCOMPARE(phoneField()->text(), QString());
    // Focus can arrive late, once the window system has activated the window, hence the retrying
    // comparison.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(nameField()));
}

void GlobalFormTest::searchBothTables_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QStringList>("town");     // Fio of the town rows, in table order
    QTest::addColumn<QStringList>("district"); // the same for the district

    QTest::newRow("only in the town") << u"город"_s << QString() << QStringList{Gorodskoy} << QStringList{};
    QTest::newRow("only in the district") << u"сель"_s << QString() << QStringList{} << QStringList{Selsky};
    QTest::newRow("in both") << u"иванов"_s << QString() << QStringList{IvanovTown} << QStringList{IvanovDistrict};
    // The nameless row is expected here too, so an empty name must not turn into a condition that
    // drops rows whose Fio is NULL.
    QTest::newRow("both fields empty") << QString() << QString() << QStringList{IvanovTown, Gorodskoy, Petrova}
                                       << QStringList{IvanovDistrict, Selsky, NullMark};
    // The digits are typed without dashes, yet match 5-23-45, 5-23-99 and 5-23-46: punctuation in
    // the stored numbers must not matter.
    QTest::newRow("phone alone, in both")
        << QString() << u"523"_s << QStringList{IvanovTown, Petrova} << QStringList{IvanovDistrict};
    // One phone pattern for both queries, and the name narrows both.
    QTest::newRow("name and phone") << u"иванов"_s << u"5-23-4"_s << QStringList{IvanovTown}
                                    << QStringList{IvanovDistrict};
    // Blanks in place of dashes are accepted as well. The last digit decides: 5-23-45 matches in
    // the town, 5-23-46 in the district does not.
    QTest::newRow("name and full phone") << u"иванов"_s << u"5 23 45"_s << QStringList{IvanovTown} << QStringList{};
    // "07" has to act as "7" to find 7-00-01, since the digits 70001 contain no "07".
    QTest::newRow("phone with leading zero ignored") << u"сель"_s << u"07"_s << QStringList{} << QStringList{Selsky};
    QTest::newRow("whole name") << IvanovTown << QString() << QStringList{IvanovTown} << QStringList{};
    QTest::newRow("name, then a blank") << u"ИВАНОВ "_s << QString() << QStringList{IvanovTown}
                                        << QStringList{IvanovDistrict};
    // Only an empty result counts as nothing found: a nameless row is still a row.
    QTest::newRow("nameless district row only") << QString() << u"9"_s << QStringList{} << QStringList{NullMark};
}

void GlobalFormTest::searchBothTables()
{
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(QStringList, town);
    QFETCH(QStringList, district);

    QVERIFY(showForm());
    search(name, phone);

    // No prompt may appear even when one side is empty; the notice is for both sides being empty.
    QVERIFY(m_prompts.asked().isEmpty());
    QVERIFY(townQuery()->isActive());
    QVERIFY(districtQuery()->isActive());
    QCOMPARE(columnValues(townQuery(), u"Fio"_s), town);
    QCOMPARE(columnValues(districtQuery(), u"Fio"_s), district);
    // The same result is checked in the query, the grid's model and the footer, so a grid that was
    // not refreshed after its query is noticed. An empty side must show "0" in the footer.
    QCOMPARE(townGrid()->resultModel()->rowCount(), town.size());
    QCOMPARE(districtGrid()->resultModel()->rowCount(), district.size());
    QCOMPARE(townGrid()->footerCount(), QString::number(town.size()));
    QCOMPARE(districtGrid()->footerCount(), QString::number(district.size()));
    // The criteria stay as typed; the name upper-cased, the phone as it was.
    QCOMPARE(nameField()->text(), name.toUpper());
    QCOMPARE(phoneField()->text(), phone);
}

void GlobalFormTest::searchTriggers_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("Enter in the name") << u"Edit1"_s;
    QTest::newRow("Enter in the phone") << u"Edit2"_s;
    QTest::newRow("click on Поиск") << u"mxFlatSpeedButton1"_s;
}

void GlobalFormTest::searchTriggers()
{
    QFETCH(QString, trigger);
    QVERIFY(showForm());
    // search() is not used here because it always clicks the button, and the trigger is what
    // varies. The criteria leave one row a side: "52" alone would also let in Petrova's 5-23-99,
    // which "ив" excludes.
    typeText(nameField(), u"ив"_s);
    typeText(phoneField(), u"52"_s);

    QWidget *target = test::control<QWidget>(m_form.get(), trigger);
    // The trigger is either an edit field or the button; the cast gives null for a field, which
    // then gets Enter instead of a click.
    if (auto *flat = qobject_cast<FlatButton *>(target))
        QTest::mouseClick(flat, Qt::LeftButton);
    else
        pressKeyIn(target, Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));

    QCOMPARE(columnValues(townQuery(), u"Fio"_s), QStringList{IvanovTown});
    QCOMPARE(columnValues(districtQuery(), u"Fio"_s), QStringList{IvanovDistrict});
    QVERIFY(m_form->isVisible());
    QVERIFY(m_prompts.asked().isEmpty());
}

void GlobalFormTest::nothingInEitherTable()
{
    QVERIFY(showForm());
    // The phone alone would match rows in both tables, so the empty result rests on the name,
    // which occurs in neither.
    typeText(nameField(), u"яя"_s);
    typeText(phoneField(), u"5"_s);
    pressKeyIn(phoneField(), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));

    QCOMPARE(m_prompts.asked().size(), 1);
    const RecordingPrompts::Asked notice = m_prompts.asked().first();
    QCOMPARE(notice.icon, QMessageBox::Warning);
    QCOMPARE(notice.caption, u"Внимание!"_s);
    QVERIFY(notice.text.startsWith(u"По Вашему запросу не найдено ни одной записи."_s));
    QCOMPARE(notice.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Its OK pressed Очистить.
    verifyCleared();
    QVERIFY(m_form->isVisible());
}

void GlobalFormTest::secondSearchShowsOnlyItsOwnRows()
{
    QVERIFY(showForm());
    search(u"иванов"_s, u"5"_s);
    QCOMPARE(townQuery()->rowCount(), 1);
    QCOMPARE(districtQuery()->rowCount(), 1);

    // The phone is omitted this time. Were the earlier "5" still applied, Selsky's 7-00-01 would
    // not match and the district list would be empty.
    search(u"сель"_s);
    QCOMPARE(columnValues(townQuery(), u"Fio"_s), QStringList{});
    QCOMPARE(columnValues(districtQuery(), u"Fio"_s), QStringList{Selsky});
    QCOMPARE(townGrid()->footerCount(), u"0"_s);
    QVERIFY(m_prompts.asked().isEmpty());
}

void GlobalFormTest::clearEmptiesEverything()
{
    QVERIFY(showForm());
    search(QString(), u"5"_s);
    QVERIFY(townQuery()->rowCount() > 0 && districtQuery()->rowCount() > 0);
    // New text goes into the name and the focus moves to the phone, so that the checks for an
    // empty name field and for focus back in it have something to prove.
    typeText(nameField(), u"ив"_s);
    phoneField()->setFocus();
    QTest::mouseClick(button(2), Qt::LeftButton);
    verifyCleared();
    QVERIFY(m_prompts.asked().isEmpty());
}

void GlobalFormTest::activationOnEveryShowing()
{
    // The same window is closed and shown again, so the later rounds test what a previous showing
    // left behind, not a fresh object.
    for (int showing = 0; showing < 3; ++showing) {
        QVERIFY(showForm());
        search(u"иванов"_s, u"5"_s);
        QCOMPARE(townQuery()->rowCount(), 1);
        QCOMPARE(districtQuery()->rowCount(), 1);
        button(4)->click();
        QVERIFY(!m_form->isVisible());
        // Hidden, the window keeps its results and criteria until it is shown again.
        QVERIFY(townQuery()->isActive() && districtQuery()->isActive());
        QCOMPARE(nameField()->text(), u"ИВАНОВ"_s);
    }
    QVERIFY(m_prompts.asked().isEmpty());
}

void GlobalFormTest::searchesWhileModal()
{
    QVERIFY(showForm());
    search(u"город"_s);
    // The window is hidden again before the modal showing, which leaves ГОРОД and its result
    // behind. Finding Petrova alone later shows that the leftovers do not affect the new search.
    m_form->close();

    bool worked = false;
    // Queued before the blocking call below, this runs inside the modal event loop. Capturing
    // locals by reference is sound because that call does not return until the window closes.
    QTimer::singleShot(0, this, [&] {
        // A failing check returns early: the window must close all the same.
        const auto closer = qScopeGuard([&] { m_form->close(); });
        typeText(nameField(), u"пет"_s);
        pressKeyIn(nameField(), Qt::Key_Return);
        QTRY_VERIFY(!test::searching(m_form.get()));
        QCOMPARE(columnValues(townQuery(), u"Fio"_s), QStringList{Petrova});
        // The check macros return only from the lambda, so this flag, tested after the modal call,
        // tells whether the steps got this far.
        worked = true;
        QTest::mouseClick(button(4), Qt::LeftButton);
    });
    m_form->showModalCentered();

    QVERIFY(worked);
    QVERIFY(!m_form->isVisible());
}

void GlobalFormTest::districtErrorLeavesTownAlone()
{
    QVERIFY(showForm());
    search(u"иванов"_s);
    QCOMPARE(columnValues(townQuery(), u"Fio"_s), QStringList{IvanovTown});

    // The district table goes before the district query is prepared again.
    districtQuery()->unprepare();
    QVERIFY(QFile::remove(DistrictTable));
    search(u"город"_s);

    // One prompt means the search stopped at the district error. Had the town query run for
    // "город", it would show Gorodskoy instead of the earlier Ivanov row.
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    QVERIFY(m_prompts.asked().first().text.contains(DistrictTable));
    QVERIFY(!districtQuery()->isActive());
    QCOMPARE(districtGrid()->resultModel()->rowCount(), 0);
    // The town query was not run: it still shows the earlier search.
    QCOMPARE(columnValues(townQuery(), u"Fio"_s), QStringList{IvanovTown});
    QCOMPARE(townGrid()->resultModel()->rowCount(), 1);
    // Unlike the "nothing found" notice, an error leaves the criteria in place.
    QCOMPARE(nameField()->text(), u"ГОРОД"_s);
    QVERIFY(m_form->isVisible());
}

void GlobalFormTest::districtTableMissingFromTheStart()
{
    QVERIFY(QFile::remove(DistrictTable));
    QVERIFY(showForm());
    search(u"яя"_s);
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    // The town query was not even prepared, which shows that the district one is handled first and
    // its failure ends the search.
    QVERIFY(!townQuery()->isPrepared());
    QVERIFY(!townQuery()->isActive());

    // With the table back the same window searches both.
    writeDistrictTable();
    search(u"иванов"_s);
    // The record keeps growing through a test, so a count still at 1 means that the second search
    // raised no prompt of its own.
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(districtQuery()->rowCount(), 1);
    QCOMPARE(townQuery()->rowCount(), 1);
}

void GlobalFormTest::townErrorLeavesDistrictResult_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("district");
    QTest::newRow("district rows") << u"сель"_s << QStringList{Selsky};
    // Nothing in the district and a failing town query: the error, and no notice.
    QTest::newRow("no district rows") << u"яя"_s << QStringList{};
}

void GlobalFormTest::townErrorLeavesDistrictResult()
{
    QFETCH(QString, name);
    QFETCH(QStringList, district);
    // The table is removed before the window is first shown, so no town query has been prepared
    // yet and the failure comes with the first search.
    QVERIFY(QFile::remove(TownTable));
    QVERIFY(showForm());
    search(name);

    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    QVERIFY(m_prompts.asked().first().text.contains(TownTable));
    // The district query has already finished when the town one fails, and its rows stay. With
    // "яя" that is an active query with no rows and a footer of "0".
    QVERIFY(districtQuery()->isActive());
    QCOMPARE(columnValues(districtQuery(), u"Fio"_s), district);
    QCOMPARE(districtGrid()->footerCount(), QString::number(district.size()));
    QVERIFY(!townQuery()->isActive());
    QCOMPARE(nameField()->text(), name.toUpper());
}

void GlobalFormTest::escapeInFieldDoesNotSearch()
{
    QVERIFY(showForm());
    // A search now would find nothing and say so.
    typeText(nameField(), u"яя"_s);
    pressKeyIn(phoneField(), Qt::Key_Escape);
    QTRY_VERIFY(!m_form->isVisible());
    QVERIFY(m_prompts.asked().isEmpty());
    // Neither query being prepared is the stronger evidence that no search began; it also means
    // that merely showing the window prepares nothing.
    QVERIFY(!districtQuery()->isPrepared());
    QVERIFY(!townQuery()->isPrepared());
}

void GlobalFormTest::enterInGridDoesNothing_data()
{
    QTest::addColumn<QString>("grid");
    QTest::newRow("district") << u"DBGridEh1"_s;
    QTest::newRow("town") << u"DBGridEh2"_s;
}

void GlobalFormTest::enterInGridDoesNothing()
{
    QFETCH(QString, grid);
    QVERIFY(showForm());
    search(u"иванов"_s);
    // An empty name would list everybody if Enter searched.
    nameField()->clear();
    pressKeyIn(test::control<QWidget>(m_form.get(), grid), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));
    // A search with the emptied name would give 3 rows on each side, so counts still at 1 show
    // that Enter in the grid started none.
    QCOMPARE(townQuery()->rowCount(), 1);
    QCOMPARE(districtQuery()->rowCount(), 1);
    QVERIFY(m_form->isVisible());
    QVERIFY(m_prompts.asked().isEmpty());
}

void GlobalFormTest::gridTitlesAndFooters()
{
    QVERIFY(showForm());
    search(QString());
    // The extra parentheses are required: the preprocessor would otherwise split the braced list
    // at its commas into further macro arguments. The phone leads in the grids although Tel is the
    // last column of the tables.
    QCOMPARE(titles(townGrid()), (QStringList{u"Телефон"_s, u"Фамилия, Имя, Отчество"_s, u"Адрес: Улица"_s,
                                              u"Адрес: Дом"_s, u"Адрес: Квартира"_s}));
    QCOMPARE(titles(districtGrid()), (QStringList{u"Тел."_s, u"Фамилия, Имя, Отчество"_s, u"Адрес: Населенный пункт"_s,
                                                  u"Адрес: Улица"_s, u"Адрес: Дом"_s, u"Адрес: Кв."_s}));
    // "Адрес:" spans Ul to Kv in the town grid, Np to Kv in the district grid.
    const auto *townHeader = townGrid()->findChild<TwoLevelHeader *>();
    const auto *districtHeader = districtGrid()->findChild<TwoLevelHeader *>();
    QVERIFY(townHeader && districtHeader);
    // The pair holds the first and last column under the shared upper title, counted from 0: 2 to
    // 4 is three columns in the town grid, 2 to 5 is four in the district grid. A column with no
    // upper title, such as the name at 1, gives -1 for both.
    QCOMPARE(townHeader->upperSpan(3), std::make_pair(2, 4));
    QCOMPARE(districtHeader->upperSpan(3), std::make_pair(2, 5));
    QCOMPARE(districtHeader->upperSpan(1), std::make_pair(-1, -1));

    // Each grid counts its own rows.
    QVERIFY(townGrid()->isFooterVisible() && districtGrid()->isFooterVisible());
    QCOMPARE(townGrid()->footerText(), u"Найдено записей:"_s);
    QCOMPARE(districtGrid()->footerText(), u"Найдено записей:"_s);
    QCOMPARE(townGrid()->footerCount(), u"3"_s);
    QCOMPARE(districtGrid()->footerCount(), u"3"_s);
    // Column 2 exists in both grids but means different things: here it is the settlement, in the
    // town grid the street.
    QCOMPARE(districtGrid()->resultModel()->index(0, 2).data().toString(), u"БОРОК Д."_s);

    // The fixed widths share the grid in the design's proportions.
    const QHeaderView *header = townGrid()->findChild<TwoLevelHeader *>();
    // Only proportions are compared, since pixel widths depend on the size of the grid: the name
    // is wider than the street, and the street more than three times the house number.
    QVERIFY(header->sectionSize(1) > header->sectionSize(2));
    QVERIFY(header->sectionSize(2) > 3 * header->sectionSize(3));
}

void GlobalFormTest::accessibleNames()
{
    QVERIFY(showForm());
    QCOMPARE(m_form->windowTitle(), u"Глобальный поиск"_s);
    QCOMPARE(accessibleName(nameField()), u"Введите Ф.И.О. для поиска (частично или полностью):"_s);
    QCOMPARE(accessibleName(phoneField()), u"Телефон:"_s);
    QCOMPARE(nameField()->toolTip(), u"Поле для поиска по Ф.И.О."_s);
    QCOMPARE(phoneField()->toolTip(), u"Поле для поиска по телефону"_s);
    // The two grids share a hint; their labels tell them apart.
    QCOMPARE(accessibleName(townGrid()), u"Результат поиска (город)"_s);
    QCOMPARE(accessibleName(districtGrid()), u"Результат поиска (район)"_s);
    QCOMPARE(townGrid()->toolTip(), u"Результаты поиска"_s);
    QCOMPARE(accessibleName(button(1)), u"Поиск"_s);
    QCOMPARE(button(1)->toolTip(), u"Начать поиск"_s);
    QCOMPARE(accessibleName(button(2)), u"Очистить"_s);
    QCOMPARE(button(2)->toolTip(), u"Очистить поля поиска"_s);
    QCOMPARE(accessibleName(button(4)), u"Закрыть"_s);
    QCOMPARE(button(4)->toolTip(), u"Закрыть окно"_s);

    // The name field upper-cases typing, the phone field does not.
    typeText(nameField(), u"ёж"_s);
    typeText(phoneField(), u"5a"_s);
    QCOMPARE(nameField()->text(), u"ЁЖ"_s);
    QCOMPARE(phoneField()->text(), u"5a"_s);
}

// Supplies main() with the application object that widgets need and runs the class. The moc output
// is included after it because a Q_OBJECT class defined in a .cpp file needs its generated code in
// the same translation unit.
QTEST_MAIN(GlobalFormTest)
#include "global_form_test.moc"
