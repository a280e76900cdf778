/*
 * Checks the window that looks up town codes, whose two halves, a region pick list and a
 * settlement field, each have their own query, grid and navigator. For each test init() enters a
 * scratch folder with a copy of kod.db, installs recording prompts and builds a new hidden window.
 * A test shows the window, chooses or types, starts a search and waits until test::searching() is
 * false before it reads any result. Expected rows come from tableRows(), which reads the same file
 * past the window, so the lists must agree in content and in order. Many tests also check that
 * work in one half leaves the other as it was.
 */
#include "core/query.h"
#include "core/sqlite_database.h"
#include "support/test_support.h"
#include "support/windows/window_test_support.h"
#include "ui/kod/kod_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/pick_list.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"
#include "ui/widgets/two_level_header.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::accessibleName;
using test::pressKeyIn;
using test::typeText;

namespace {

// A bare file name, resolved against the folder that init() entered, by tableRows() as well as by
// the removal in missingTable().
const QString Table = u"kod.db"_s;

struct CodeRow {
    QString obl, np, kod;
};

// The code table as the file holds it, read past the window, in table order.
QList<CodeRow> tableRows()
{
    QList<CodeRow> rows;
    SqliteDatabase db(Table, SqliteDatabase::Mode::ReadOnly);
    // The tests compare whole lists, so the order is part of the expectation: the window's queries
    // have to deliver rows in rowid order as well.
    SqliteStatement select(db, u"SELECT Obl, Np, Kod FROM kod ORDER BY rowid"_s);
    while (select.step())
        rows.append({select.text(0).value_or(QString()), select.text(1).value_or(QString()),
                     select.text(2).value_or(QString())});
    return rows;
}

// "Np Kod" of each row of a result.
QStringList rowTexts(const Query *query)
{
    // Columns are found by name, so the helper works for both queries whatever order their columns
    // have.
    QStringList texts;
    const int np = query->columnIndex(u"Np"_s);
    const int kod = query->columnIndex(u"Kod"_s);
    for (int row = 0; row < query->rowCount(); ++row)
        texts.append(query->valueAt(row, np).value_or(QString()) + u' ' + query->valueAt(row, kod).value_or(QString()));
    return texts;
}

// "Np Kod" of each table row that passes `keep`.
template <typename Keep> QStringList tableTexts(Keep keep)
{
    // The file is read anew on each call, so kod.db has to be in place when a test builds its
    // expectation.
    QStringList texts;
    for (const CodeRow &row : tableRows()) {
        if (keep(row))
            texts.append(row.np + u' ' + row.kod);
    }
    return texts;
}

QStringList entries(const QComboBox *combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list.append(combo->itemText(i));
    return list;
}

QStringList fields(const ResultGrid *grid)
{
    QStringList list;
    for (const GridColumn &column : grid->resultModel()->columns())
        list.append(column.field);
    return list;
}

} // namespace

class KodFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void regionEntriesAsTheTableSpellsThem();
    void regionLookup_data();
    void regionLookup();
    void settlementLookup_data();
    void settlementLookup();
    void settlementNothingFoundLeavesRegionHalf();
    void clearNeverTouchesRegionHalf();
    void activationOnEveryShowing();
    void searchesWhileModal();
    void enterInPickListStartsNothing();
    void dropDownEnterOnlyTakesEntry();
    void dropDownEscapeOnlyClosesDropDown();
    void enterInGridDoesNothing_data();
    void enterInGridDoesNothing();
    void navigatorsFollowTheirOwnQuery();
    void missingTable();
    void textsAndAccessibleNames();

private:
    // These accessors look into the current m_form, so they are usable only between init() and
    // cleanup().
    PickList *combo() const { return test::control<PickList>(m_form.get(), u"DBComboBoxEh1"_s); }
    QLineEdit *edit() const { return test::control<QLineEdit>(m_form.get(), u"Edit1"_s); }
    ResultGrid *regionGrid() const { return test::control<ResultGrid>(m_form.get(), u"DBGridEh1"_s); }
    ResultGrid *settlementGrid() const { return test::control<ResultGrid>(m_form.get(), u"DBGridEh2"_s); }
    Query *regionQuery() const { return test::control<Query>(m_form.get(), u"Query1"_s); }
    Query *settlementQuery() const { return test::control<Query>(m_form.get(), u"Query2"_s); }
    FlatButton *button(int n) const { return test::control<FlatButton>(m_form.get(), u"mxFlatSpeedButton%1"_s.arg(n)); }
    QLabel *label(int n) const { return test::control<QLabel>(m_form.get(), u"Label%1"_s.arg(n)); }
    // Returns the outcome instead of checking it, so that a failing QVERIFY in the caller ends the
    // test itself.
    bool showForm();
    void chooseRegion(const QString &region);

    // The form is declared last and thus destroyed first, before the prompts and the folder it
    // works with.
    test::ScratchWorkingDir m_workDir;
    RecordingPrompts m_prompts;
    std::unique_ptr<TKodForm> m_form;
};

void KodFormTest::init()
{
    // The form is built last, when the folder, the table and the recording prompts are already in
    // place.
    QVERIFY(m_workDir.enter());
    test::copySampleFiles(m_workDir.path(), {Table});
    test::recordPrompts(m_prompts);
    m_form = std::make_unique<TKodForm>();
}

void KodFormTest::cleanup()
{
    // A test that failed half way may leave a modal window open; it has to go before the form is
    // destroyed. The folder is left last, when the form and its queries no longer exist.
    test::closeActiveModal();
    m_form.reset();
    setPrompts(nullptr);
    m_workDir.leave();
}

bool KodFormTest::showForm()
{
    return test::showAndWait(m_form.get());
}

// Selects a real entry of the list, in contrast to typeText(), which leaves hand-typed text. A
// failed QVERIFY returns from this helper only: the test is marked as failed, but the caller goes
// on.
void KodFormTest::chooseRegion(const QString &region)
{
    const int entry = combo()->findText(region, Qt::MatchExactly);
    QVERIFY(entry >= 0);
    combo()->setCurrentIndex(entry);
}

void KodFormTest::regionEntriesAsTheTableSpellsThem()
{
    QVERIFY(showForm());
    QCOMPARE(entries(combo()), (QStringList{u"БРЕСТСКАЯ"_s, u"ВИТЕБСКАЯ"_s, u"ГОМЕЛЬСКАЯ"_s, u"ГРОДНЕНСКАЯ"_s,
                                            u"МИНСКАЯ"_s, u"МОГИЛЕВСКАЯ"_s}));
    // The region is matched exactly, so every entry must be a region of the table and back.
    QSet<QString> tableRegions;
    // The set reduces the table's rows to its distinct regions.
    for (const CodeRow &row : tableRows())
        tableRegions.insert(row.obl);
    const QStringList list = entries(combo());
    // Sets ignore order and repeats, both of which the comparison with the literal list above has
    // already settled. This one ties that list to the file.
    QCOMPARE(QSet<QString>(list.cbegin(), list.cend()), tableRegions);
}

void KodFormTest::regionLookup_data()
{
    QTest::addColumn<QString>("entry");  // chosen from the list when not empty
    QTest::addColumn<QString>("typed");  // typed by hand otherwise
    QTest::addColumn<QString>("region"); // whose rows are expected; empty: none; "*": all
    QTest::addColumn<int>("count");

    // The counts are those of the sample file: 16 + 22 + 21 + 17 + 23 + 21 = 120, which is also
    // the number of rows the wildcard case expects.
    const QList<std::pair<QString, int>> counts{{u"БРЕСТСКАЯ"_s, 16},   {u"ВИТЕБСКАЯ"_s, 22}, {u"ГОМЕЛЬСКАЯ"_s, 21},
                                                {u"ГРОДНЕНСКАЯ"_s, 17}, {u"МИНСКАЯ"_s, 23},   {u"МОГИЛЕВСКАЯ"_s, 21}};
    for (const auto &[region, count] : counts)
        QTest::newRow(qPrintable(u"chosen "_s + region)) << region << QString() << region << count;
    QTest::newRow("full region typed") << QString() << u"ГОМЕЛЬСКАЯ"_s << u"ГОМЕЛЬСКАЯ"_s << 21;
    // The pick list turns typed letters to upper case, so "минская" is searched as "МИНСКАЯ" and
    // finds the same 23 rows as the chosen entry.
    QTest::newRow("full region typed in lower case") << QString() << u"минская"_s << u"МИНСКАЯ"_s << 23;
    // With both texts empty the test takes the typing branch and types nothing. The search still
    // runs and ends active with 0 rows.
    QTest::newRow("no region") << QString() << QString() << QString() << 0;
    // The region is compared as a whole, unlike the settlement, where a beginning is enough: "МИН"
    // finds nothing here but finds МИНСК there.
    QTest::newRow("partial region") << QString() << u"мин"_s << QString() << 0;
    // The blank is neither trimmed nor ignored, so "МИНСКАЯ " is a different region and gives 0
    // rows.
    QTest::newRow("region with a trailing blank") << QString() << u"МИНСКАЯ "_s << QString() << 0;
    // Bound unescaped: a typed wildcard still acts as one.
    QTest::newRow("typed wildcard") << QString() << u"%СКАЯ"_s << u"*"_s << 120;
}

void KodFormTest::regionLookup()
{
    QFETCH(QString, entry);
    QFETCH(QString, typed);
    QFETCH(QString, region);
    QFETCH(int, count);

    QVERIFY(showForm());
    if (!entry.isEmpty())
        chooseRegion(entry);
    else
        typeText(combo(), typed);
    // A chosen entry stays as the list spells it; typed text must appear in upper case.
    QCOMPARE(combo()->currentText(), entry.isEmpty() ? typed.toUpper() : entry);

    QTest::mouseClick(button(1), Qt::LeftButton);
    // The search ends in the event loop, which this macro keeps running while it waits. Reading
    // the query earlier could show the state before the result.
    QTRY_VERIFY(!test::searching(m_form.get()));

    // A region without rows brings up no notice. This differs from the settlement half, which
    // warns and clears itself.
    QVERIFY(m_prompts.asked().isEmpty());
    QVERIFY(regionQuery()->isActive());
    QCOMPARE(regionGrid()->resultModel()->rowCount(), count);
    // The file is filtered by plain equality. "*" lets each row pass, because the typed %СКАЯ fits
    // all six region names.
    const QStringList expected = tableTexts([&](const CodeRow &row) { return region == u"*"_s || row.obl == region; });
    QCOMPARE(rowTexts(regionQuery()), expected);
    // Checks the expectation itself against the literal count, so a changed sample file cannot
    // make both sides agree on a wrong number of rows.
    QCOMPARE(expected.size(), count);
    // The settlement half is not touched.
    QVERIFY(!settlementQuery()->isActive());
    QCOMPARE(combo()->currentText(), entry.isEmpty() ? typed.toUpper() : entry);
}

void KodFormTest::settlementLookup_data()
{
    QTest::addColumn<QString>("typed");
    // As an empty list stands for the whole table, a search without result cannot be written as a
    // row here; settlementNothingFoundLeavesRegionHalf() covers it.
    QTest::addColumn<QStringList>("expected"); // Np of the rows in table order; empty: every row

    QTest::newRow("empty field lists the whole table") << QString() << QStringList{};
    QTest::newRow("whole name") << u"минск"_s << QStringList{u"МИНСК"_s};
    QTest::newRow("beginning") << u"жи"_s << QStringList{u"ЖИТКОВИЧИ"_s};
    // The typed text has to start the name: НОВОПОЛОЦК contains ПОЛОЦК but begins differently, so
    // one row is found.
    QTest::newRow("a name inside another is not a beginning") << u"ПОЛОЦК"_s << QStringList{u"ПОЛОЦК"_s};
    // With a leading % the same text may stand anywhere in front of the end, which brings in
    // НОВОПОЛОЦК as a second row.
    QTest::newRow("typed wildcard") << u"%полоцк"_s << QStringList{u"НОВОПОЛОЦК"_s, u"ПОЛОЦК"_s};
    QTest::newRow("blank inside the name") << u"марьина "_s << QStringList{u"МАРЬИНА ГОРКА"_s};
}

void KodFormTest::settlementLookup()
{
    QFETCH(QString, typed);
    QFETCH(QStringList, expected);

    QVERIFY(showForm());
    typeText(edit(), typed);
    QCOMPARE(edit()->text(), typed.toUpper());
    // Return in the settlement field starts the search, just as button 2 does in the tests that
    // click it.
    pressKeyIn(edit(), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));

    QVERIFY(m_prompts.asked().isEmpty());
    QVERIFY(settlementQuery()->isActive());
    const QString upper = typed.toUpper();
    // The expected names only select rows; their order comes from the file. The order in which a
    // data row lists them therefore does not matter.
    const QStringList rows =
        tableTexts([&](const CodeRow &row) { return expected.isEmpty() ? true : expected.contains(row.np); });
    QCOMPARE(rowTexts(settlementQuery()), rows);
    // The count is compared with the number of names, so a name in the data may occur only once in
    // the table. The empty field must list all 120 rows.
    QCOMPARE(settlementGrid()->resultModel()->rowCount(), expected.isEmpty() ? 120 : expected.size());
    // Regions of every row are shown beside them.
    const int obl = settlementQuery()->columnIndex(u"Obl"_s);
    QVERIFY(obl >= 0);
    QVERIFY(settlementQuery()->valueAt(0, obl).has_value());
    if (expected.isEmpty()) {
        QSet<QString> regions;
        for (int row = 0; row < settlementQuery()->rowCount(); ++row)
            regions.insert(*settlementQuery()->valueAt(row, obl));
        // The whole table spans the six regions of the pick list, so an Obl column with a wrong or
        // constant value would be noticed.
        QCOMPARE(regions.size(), 6);
    }
    QCOMPARE(edit()->text(), upper);
    QVERIFY(!regionQuery()->isActive());
}

void KodFormTest::settlementNothingFoundLeavesRegionHalf()
{
    QVERIFY(showForm());
    chooseRegion(u"ГРОДНЕНСКАЯ"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    const QStringList regionRows = rowTexts(regionQuery());
    QCOMPARE(regionRows.size(), 17);
    // Row 4 rather than the first one: if the failing search reopened the region query, its
    // current row would most likely change and the check at the end would see it.
    regionGrid()->setCurrentRow(4);
    QCOMPARE(regionQuery()->currentRow(), 4);

    typeText(edit(), u"яя"_s);
    button(2)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));

    // Exactly one prompt, a warning with a single OK button. An engine error would arrive with the
    // Critical icon instead.
    QCOMPARE(m_prompts.asked().size(), 1);
    const RecordingPrompts::Asked notice = m_prompts.asked().first();
    QCOMPARE(notice.icon, QMessageBox::Warning);
    QCOMPARE(notice.caption, u"Внимание!"_s);
    QVERIFY(notice.text.startsWith(u"По Вашему запросу не найдено ни одной записи."_s));
    QCOMPARE(notice.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Its OK pressed Очистить.
    QVERIFY(!settlementQuery()->isActive());
    QCOMPARE(settlementGrid()->resultModel()->rowCount(), 0);
    QCOMPARE(edit()->text(), QString());
    // The focus may arrive only after some events have been handled, hence the comparison that
    // retries.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit()));
    // The region half is as it was.
    QCOMPARE(rowTexts(regionQuery()), regionRows);
    QCOMPARE(regionQuery()->currentRow(), 4);
    QCOMPARE(combo()->currentText(), u"ГРОДНЕНСКАЯ"_s);
}

void KodFormTest::clearNeverTouchesRegionHalf()
{
    QVERIFY(showForm());
    typeText(combo(), u"брестская"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    // Both halves need rows before the clear, otherwise it would prove nothing: 16 for the region,
    // and at least one for the settlement.
    QCOMPARE(regionQuery()->rowCount(), 16);
    typeText(edit(), u"б"_s);
    button(2)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QVERIFY(settlementQuery()->rowCount() > 0);

    QTest::mouseClick(button(3), Qt::LeftButton);
    QVERIFY(!settlementQuery()->isActive());
    QCOMPARE(settlementGrid()->resultModel()->rowCount(), 0);
    QCOMPARE(edit()->text(), QString());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit()));
    // The clear button empties the settlement half only, so the 16 region rows and the upper-cased
    // region text must still be there.
    QCOMPARE(regionQuery()->rowCount(), 16);
    QCOMPARE(combo()->currentText(), u"БРЕСТСКАЯ"_s);
    QVERIFY(m_prompts.asked().isEmpty());
}

void KodFormTest::activationOnEveryShowing()
{
    // The same window object goes through three showings. The field has to read a single "Г" at
    // the end of each one, so text from an earlier showing must not pile up.
    for (int showing = 0; showing < 3; ++showing) {
        QVERIFY(showForm());
        // A chosen entry once, text typed by hand (no entry) the other times.
        if (showing == 0)
            chooseRegion(u"ВИТЕБСКАЯ"_s);
        else
            typeText(combo(), u"нет такой"_s);
        button(1)->click();
        QTRY_VERIFY(!test::searching(m_form.get()));
        typeText(edit(), u"г"_s);
        button(2)->click();
        QTRY_VERIFY(!test::searching(m_form.get()));
        QVERIFY(regionQuery()->isActive());
        QVERIFY(settlementQuery()->isActive());
        // Button 4 closes the window, which only hides it: the object lives on in m_form, and its
        // queries can still be asked.
        button(4)->click();
        QVERIFY(!m_form->isVisible());
        // Hidden, the window keeps its state until it is shown again.
        QVERIFY(regionQuery()->isActive() && settlementQuery()->isActive());
        QCOMPARE(edit()->text(), u"Г"_s);
    }
    // The made-up region was searched in the second and third showing and gave no notice, although
    // it has no rows.
    QVERIFY(m_prompts.asked().isEmpty());
}

void KodFormTest::searchesWhileModal()
{
    QVERIFY(showForm());
    chooseRegion(u"МИНСКАЯ"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    // A region search has run and the window is hidden again, so the modal run below starts from a
    // window that was already used.
    m_form->close();

    // A failing QCOMPARE in the lambda leaves only the lambda. The flag is set after the last
    // check, so the test function can tell whether all of them were reached.
    bool worked = false;
    // showModalCentered() blocks until the window closes. The steps are therefore queued
    // beforehand and run inside its event loop.
    QTimer::singleShot(0, this, [&] {
        // A failing check returns early: the window must close all the same.
        const auto closer = qScopeGuard([&] { m_form->close(); });
        typeText(edit(), u"слуцк"_s);
        pressKeyIn(edit(), Qt::Key_Return);
        QTRY_VERIFY(!test::searching(m_form.get()));
        QCOMPARE(rowTexts(settlementQuery()), QStringList{u"СЛУЦК 01795"_s});
        worked = true;
        // The regular way out of the modal loop. The guard then calls close() once more on a
        // window that is already hidden.
        QTest::mouseClick(button(4), Qt::LeftButton);
    });
    m_form->showModalCentered();

    QVERIFY(worked);
    QVERIFY(!m_form->isVisible());
}

void KodFormTest::enterInPickListStartsNothing()
{
    QVERIFY(showForm());
    chooseRegion(u"МОГИЛЕВСКАЯ"_s);
    pressKeyIn(combo(), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));
    // Stronger than checking isActive(): the key press must not even have prepared a query.
    QVERIFY(!regionQuery()->isPrepared());
    QVERIFY(!settlementQuery()->isPrepared());
    QVERIFY(m_prompts.asked().isEmpty());
    QVERIFY(m_form->isVisible());
    QCOMPARE(combo()->currentText(), u"МОГИЛЕВСКАЯ"_s);

    // Hand-typed text neither.
    combo()->reset();
    typeText(combo(), u"брестская"_s);
    pressKeyIn(combo(), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));
    QVERIFY(!regionQuery()->isActive());
    QVERIFY(m_form->isVisible());
}

void KodFormTest::dropDownEnterOnlyTakesEntry()
{
    QVERIFY(showForm());
    combo()->setFocus();
    combo()->showPopup();
    QAbstractItemView *view = combo()->view();
    QTRY_VERIFY(view->isVisible());
    // Rows count from 0 in the order БРЕСТСКАЯ, ВИТЕБСКАЯ, ГОМЕЛЬСКАЯ, ГРОДНЕНСКАЯ, so index 3 is
    // the fourth region. It is set in the drop-down's view only; the combo takes it over on
    // Return.
    view->setCurrentIndex(view->model()->index(3, 0));
    // The key goes to the view, which has the keyboard while the drop-down is open. It must not
    // travel on and start a search.
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));

    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(combo()->currentText(), u"ГРОДНЕНСКАЯ"_s);
    QVERIFY(!regionQuery()->isActive());
    QVERIFY(m_form->isVisible());

    // Показать then lists the entry taken.
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    // 17 is the row count of ГРОДНЕНСКАЯ, which shows that the entry taken by the keyboard is the
    // one searched.
    QCOMPARE(regionQuery()->rowCount(), 17);
}

void KodFormTest::dropDownEscapeOnlyClosesDropDown()
{
    QVERIFY(showForm());
    combo()->setFocus();
    combo()->showPopup();
    QAbstractItemView *view = combo()->view();
    QTRY_VERIFY(view->isVisible());
    // Sent to the open drop-down, so this first Esc is used up there and must not reach the
    // window.
    QTest::keyClick(view, Qt::Key_Escape);

    QTRY_VERIFY(!view->isVisible());
    QVERIFY(m_form->isVisible());

    // The next Esc closes the window.
    pressKeyIn(combo(), Qt::Key_Escape);
    QTRY_VERIFY(!m_form->isVisible());
}

void KodFormTest::enterInGridDoesNothing_data()
{
    QTest::addColumn<QString>("grid");
    QTest::newRow("region grid") << u"DBGridEh1"_s;
    QTest::newRow("settlement grid") << u"DBGridEh2"_s;
}

// Both halves are filled first and then their inputs are emptied, so that a search started by
// mistake from either grid would change the rows on display.
void KodFormTest::enterInGridDoesNothing()
{
    QFETCH(QString, grid);
    QVERIFY(showForm());
    chooseRegion(u"МИНСКАЯ"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    typeText(edit(), u"мин"_s);
    button(2)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    // A search now would list other rows.
    combo()->reset();
    edit()->clear();
    pressKeyIn(test::control<QWidget>(m_form.get(), grid), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));
    // Had Enter started a search on the emptied inputs, the region half would drop from 23 rows to
    // 0 and the settlement half would grow from 1 row to 120.
    QCOMPARE(regionQuery()->rowCount(), 23);
    QCOMPARE(rowTexts(settlementQuery()), QStringList{u"МИНСК 017"_s});
    QVERIFY(m_form->isVisible());
    QVERIFY(m_prompts.asked().isEmpty());
}

void KodFormTest::navigatorsFollowTheirOwnQuery()
{
    QVERIFY(showForm());
    auto *regionNavigator = test::control<RecordNavigator>(m_form.get(), u"DBNavigator1"_s);
    auto *settlementNavigator = test::control<RecordNavigator>(m_form.get(), u"DBNavigator2"_s);
    chooseRegion(u"БРЕСТСКАЯ"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    typeText(edit(), u"б"_s);
    button(2)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));

    regionNavigator->button(u"Last"_s)->click();
    // The region has 16 rows, numbered from 0, so the last one is 15. The grid and the query must
    // agree on it.
    QCOMPARE(regionQuery()->currentRow(), 15);
    QCOMPARE(regionGrid()->currentRow(), 15);
    // The settlement query still stands on its first row: the region navigator moved its own query
    // only.
    QCOMPARE(settlementQuery()->currentRow(), 0);
    settlementNavigator->button(u"Next"_s)->click();
    QCOMPARE(settlementQuery()->currentRow(), 1);
    QCOMPARE(regionQuery()->currentRow(), 15);

    // Очистить closes the settlement half only: its navigator goes dead, the other stays.
    button(3)->click();
    // Without an active query there is nothing to move through, so the button is disabled. The
    // region navigator stands on row 15 and can still go back to the first.
    QVERIFY(!settlementNavigator->button(u"Next"_s)->isEnabled());
    QVERIFY(regionNavigator->button(u"First"_s)->isEnabled());
}

void KodFormTest::missingTable()
{
    // The file disappears after init() built the window but before its first showing. The pick
    // list must still offer МИНСКАЯ for the next step.
    QVERIFY(QFile::remove(Table));
    QVERIFY(showForm());

    chooseRegion(u"МИНСКАЯ"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    QVERIFY(m_prompts.asked().first().text.contains(Table));
    QVERIFY(!regionQuery()->isActive());

    // The settlement lookup stops at the error too: no notice, and no Clear after it.
    typeText(edit(), u"мин"_s);
    pressKeyIn(edit(), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(m_prompts.asked().size(), 2);
    QCOMPARE(m_prompts.asked().last().icon, QMessageBox::Critical);
    QVERIFY(!settlementQuery()->isActive());
    // The typed text survives an error, whereas a search that merely finds nothing empties the
    // field. The retry below relies on it.
    QCOMPARE(edit()->text(), u"МИН"_s);
    QVERIFY(m_form->isVisible());

    // With the table back the same window finds.
    test::copySampleFiles(m_workDir.path(), {Table});
    button(2)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(rowTexts(settlementQuery()), QStringList{u"МИНСК 017"_s});
    // Still the two earlier errors: the successful search added no prompt, and the failed ones
    // left nothing behind that blocks it.
    QCOMPARE(m_prompts.asked().size(), 2);
}

void KodFormTest::textsAndAccessibleNames()
{
    QVERIFY(showForm());
    QCOMPARE(m_form->windowTitle(), u"Коды городов Беларуси"_s);
    QCOMPARE(test::control<QGroupBox>(m_form.get(), u"GroupBox1"_s)->title(), u" Поиск по области "_s);
    QCOMPARE(test::control<QGroupBox>(m_form.get(), u"GroupBox2"_s)->title(), u" Поиск по населенному пункту "_s);
    QCOMPARE(test::control<QGroupBox>(m_form.get(), u"GroupBox3"_s)->title(), u" Внимание! "_s);
    QCOMPARE(label(4)->text(), u"При выходе к абонентам Республики Беларусь из других государств цифра \"0\" перед "
                               u"кодом города не набирается!"_s);
    QCOMPARE(label(5)->text(), u"Порядок набора города Минска из Беларуси: 8 - 017 xxxxxxx "_s);
    QCOMPARE(label(6)->text(), u"Порядок набора города Минска из других государств: +375 17 xxxxxxx "_s);
    QCOMPARE(label(4)->palette().color(QPalette::WindowText), QColor(Qt::red));
    QVERIFY(!label(4)->font().bold());
    QVERIFY(label(5)->font().bold() && label(6)->font().bold() && label(2)->font().bold());
    QVERIFY(!label(3)->font().bold());
    QCOMPARE(label(3)->text(), u"(полностью или несколько первых букв)"_s);

    QCOMPARE(accessibleName(combo()), u"Выберите область:"_s);
    QCOMPARE(combo()->toolTip(), u"Выберите область из раскрывающегося списка"_s);
    QCOMPARE(accessibleName(edit()), u"Введите название населенного пункта"_s);
    QCOMPARE(edit()->toolTip(), u"Введите название населенного пункта"_s);
    // Both grids share the hint but are announced by what they list, so a screen reader tells them apart.
    QCOMPARE(accessibleName(regionGrid()), u"Коды по области"_s);
    QCOMPARE(accessibleName(settlementGrid()), u"Коды по населенному пункту"_s);
    QVERIFY(accessibleName(regionGrid()) != accessibleName(settlementGrid()));
    QCOMPARE(regionGrid()->toolTip(), u"Результаты поиска"_s);
    QCOMPARE(settlementGrid()->toolTip(), u"Результаты поиска"_s);
    QCOMPARE(accessibleName(button(1)), u"Показать"_s);
    // These two buttons carry a caption and are expected to have no hint at all, while buttons 3
    // and 4 do have one.
    QCOMPARE(button(1)->toolTip(), QString());
    QCOMPARE(accessibleName(button(2)), u"Искать"_s);
    QCOMPARE(button(2)->toolTip(), QString());
    QCOMPARE(button(3)->toolTip(), u"Очистить поля поиска"_s);
    QCOMPARE(button(4)->toolTip(), u"Закрыть окно"_s);
    QCOMPARE(accessibleName(test::control<RecordNavigator>(m_form.get(), u"DBNavigator2"_s)->button(u"Prior"_s)),
             u"Предыдущая запись"_s);

    // The region grid shows settlement and code only; neither grid counts.
    QCOMPARE(fields(regionGrid()), (QStringList{u"Np"_s, u"Kod"_s}));
    QCOMPARE(fields(settlementGrid()), (QStringList{u"Obl"_s, u"Np"_s, u"Kod"_s}));
    QCOMPARE(settlementGrid()->resultModel()->headerData(0, Qt::Horizontal).toString(), u"Область"_s);
    QCOMPARE(settlementGrid()->resultModel()->headerData(1, Qt::Horizontal).toString(), u"Населенный пункт"_s);
    QCOMPARE(regionGrid()->resultModel()->headerData(1, Qt::Horizontal).toString(), u"Код"_s);
    for (const ResultGrid *grid : {regionGrid(), settlementGrid()}) {
        QVERIFY(!grid->isFooterVisible());
        const auto *header = grid->findChild<TwoLevelHeader *>();
        // The null check comes first, so a grid without such a header fails the test instead of
        // crashing it.
        QVERIFY(header && header->isBoldOnInfoColour());
    }

    // Typing in the pick list and the field turns to upper case.
    typeText(combo(), u"гомельская"_s);
    // The letter Ё lies outside the contiguous А to Я block of Unicode, so a conversion that only
    // shifts that range would leave it in lower case.
    typeText(edit(), u"ёлка"_s);
    QCOMPARE(combo()->currentText(), u"ГОМЕЛЬСКАЯ"_s);
    QCOMPARE(edit()->text(), u"ЁЛКА"_s);
}

// Supplies main() with an application object and runs the private slots of the class. As the class
// is declared in a .cpp file, its moc output has to be included below.
QTEST_MAIN(KodFormTest)
#include "kod_form_test.moc"
