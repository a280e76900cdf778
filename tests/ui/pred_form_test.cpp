/*
 * Drives one organization form through simulated key presses and mouse clicks over two small
 * tables written for each test. A search fills Query1, which both grids show; a click on a name
 * then looks up its address through Query2 and puts it in four labels. The tests follow this path,
 * its empty and failing branches, and what remains afterwards. Each test gets its own working
 * directory, tables and form, and messages go to a recorder, so their number and text can be
 * checked.
 */
#include "core/query.h"
#include "support/tables/table_fixture.h"
#include "support/test_support.h"
#include "support/windows/window_test_support.h"
#include "ui/pred/pred_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::accessibleName;
using test::columnValues;
using test::focusAndPress;
using test::NullMark;
using test::typeKeys;

namespace {

// Shown in a label when the lookup ran but has no value; a label without any lookup stays empty,
// and the tests tell the two apart.
const QString NoData = u"Нет данных"_s;
const QString PhonesTable = u"prphones.db"_s;
const QString AddressTable = u"pradres.db"_s;

// A table of text columns; a null QString is stored as NULL.
void writeTable(const QString &file, const QStringList &columns, const QList<QStringList> &rows)
{
    // Some tests rewrite a table during the run, so the earlier file has to go first.
    QFile::remove(file);
    // Dropping the three characters of .db gives the table name, prphones for prphones.db. The
    // columns join into a definition such as Naim TEXT, Otdel TEXT, Tel TEXT, where the last TEXT
    // is added separately because join() puts the separator only between items.
    test::writeTable(file, file.chopped(3), columns.join(u" TEXT, "_s) + u" TEXT"_s, test::nullableRows(rows));
}

// The tests address these rows by position: 0 and 1 are the hospital, 2 the bakery, 3 the school,
// 4 the pharmacy with a NULL department. Inserting or reordering rows breaks their numbers.
void writePhones()
{
    writeTable(PhonesTable, {u"Naim"_s, u"Otdel"_s, u"Tel"_s},
               {
                   {u"ГОРОДСКАЯ БОЛЬНИЦА"_s, u"ПРИЕМНАЯ"_s, u"5-11-01"_s},
                   {u"ГОРОДСКАЯ БОЛЬНИЦА"_s, u"РЕГИСТРАТУРА"_s, u"5-11-02"_s},
                   {u"ТАВРИНСКИЙ ХЛЕБОЗАВОД"_s, u"ДИРЕКТОР"_s, u"5-22-01"_s},
                   {u"ШКОЛА N 1"_s, u"ДИРЕКТОР"_s, u"5-33-01"_s},
                   {u"АПТЕКА"_s, QString(), u"5-44-01"_s},
               });
}

// A full address, one without a flat, none for the school, and two rows that begin
// with "АПТЕКА", the longer name first.
void writeAddresses()
{
    writeTable(AddressTable, {u"Naim"_s, u"Point"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s},
               {
                   {u"ГОРОДСКАЯ БОЛЬНИЦА"_s, u"Г.ТАВРИНСК"_s, u"ЛЕНИНА"_s, u"12"_s, u"1"_s},
                   {u"ТАВРИНСКИЙ ХЛЕБОЗАВОД"_s, u"Г.ТАВРИНСК"_s, u"ЗАВОДСКАЯ"_s, u"3"_s, QString()},
                   {u"АПТЕКА N 2"_s, u"Д.БОРОК"_s, u"ЛЕСНАЯ"_s, QString(), QString()},
                   {u"АПТЕКА"_s, u"Г.ТАВРИНСК"_s, u"МИРА"_s, u"5"_s, u"2"_s},
               });
}

} // namespace

// init() and cleanup() run around every test function and every data row, so no form or table
// passes from one to the next.
class PredFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void activationOnEveryShowing();
    void searchCriteria_data();
    void searchCriteria();
    void searchTriggers_data();
    void searchTriggers();
    void gridsShareOneCurrentRow();
    void nothingFoundThenClear();
    void addressLookup_data();
    void addressLookup();
    void searchEmptiesAddress();
    void clickOnEmptyNamesGridChangesNothing();
    void onlyClickOnNameLooksUp();
    void missingPhonesTable();
    void missingAddressTable();
    void searchesWhileModal();
    void labelsNameTheirValues();

private:
    QLineEdit *edit(int n) const { return test::control<QLineEdit>(m_form.get(), u"Edit%1"_s.arg(n)); }
    // Mind the numbers: the names are in DBGridEh2 and the departments in DBGridEh1, yet both show
    // the rows of Query1.
    ResultGrid *names() const { return test::control<ResultGrid>(m_form.get(), u"DBGridEh2"_s); }
    ResultGrid *departments() const { return test::control<ResultGrid>(m_form.get(), u"DBGridEh1"_s); }
    FlatButton *button(int n) const { return test::control<FlatButton>(m_form.get(), u"mxFlatSpeedButton%1"_s.arg(n)); }
    Query *query(int n) const { return test::control<Query>(m_form.get(), u"Query%1"_s.arg(n)); }
    QStringList address() const;
    bool showForm();
    void verifyActivationState();
    void clickRow(ResultGrid *grid, int row);

    test::ScratchWorkingDir m_workDir;
    RecordingPrompts m_prompts;
    std::unique_ptr<TPredForm> m_form;
};

// The tables exist before the form is built, and the recorder is in place before the form can
// report an error. Tests of a missing table delete it afterwards.
void PredFormTest::init()
{
    QVERIFY(m_workDir.enter());
    writePhones();
    writeAddresses();
    test::recordPrompts(m_prompts);
    m_form = std::make_unique<TPredForm>();
}

// The reverse order of init(): the form goes while the recorder still takes its messages and the
// directory of its files is still there.
void PredFormTest::cleanup()
{
    test::closeActiveModal();
    m_form.reset();
    setPrompts(nullptr);
    m_workDir.leave();
}

// Settlement, street, house and flat, in that order; the expected lists rely on it.
QStringList PredFormTest::address() const
{
    QStringList texts;
    for (const QString &name : {u"Label4"_s, u"Label6"_s, u"Label8"_s, u"Label10"_s})
        texts.append(test::control<QLabel>(m_form.get(), name)->text());
    return texts;
}

bool PredFormTest::showForm()
{
    return test::showAndWait(m_form.get());
}

// The state without results: both queries closed, grids, labels and edits empty, focus in the
// name. A failed check here leaves only this helper; the caller runs on, though the test is
// already marked as failed.
void PredFormTest::verifyActivationState()
{
    QVERIFY(!query(1)->isActive());
    QVERIFY(!query(2)->isActive());
    QCOMPARE(names()->resultModel()->rowCount(), 0);
    QCOMPARE(departments()->resultModel()->rowCount(), 0);
    QCOMPARE(departments()->footerCount(), QString());
    QCOMPARE(address(), QStringList(4, QString()));
    QCOMPARE(edit(1)->text(), QString());
    QCOMPARE(edit(2)->text(), QString());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit(1)));
}

// A mouse click on the first cell of a row, as the user makes it.
void PredFormTest::clickRow(ResultGrid *grid, int row)
{
    // A row outside the visible part has no place to click, so it is scrolled into view first.
    grid->scrollToRow(row);
    const QRect cell = grid->cellRect(row, 0);
    QVERIFY(cell.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    // A click on a name starts a lookup that may still be running; a click on a department starts
    // none and the wait ends at once.
    QTRY_VERIFY(!test::searching(m_form.get()));
}

// Shows, searches and closes the same form object three times. The name больн and the digits 51
// both select the two hospital rows, 5-11-01 and 5-11-02. Closing only hides the form, so the last
// address can still be read.
void PredFormTest::activationOnEveryShowing()
{
    for (int showing = 0; showing < 3; ++showing) {
        QVERIFY(showForm());

        typeKeys(edit(1), u"больн"_s);
        typeKeys(edit(2), u"51"_s);
        button(1)->click();
        QTRY_VERIFY(!test::searching(m_form.get()));
        QCOMPARE(query(1)->rowCount(), 2);
        clickRow(names(), 0);
        QCOMPARE(address().first(), u"Г.ТАВРИНСК"_s);
        m_form->close();
        QVERIFY(!m_form->isVisible());
        // Hidden, it keeps everything until the next showing.
        QVERIFY(query(1)->isActive());
        QCOMPARE(address().first(), u"Г.ТАВРИНСК"_s);
    }
    QVERIFY(m_prompts.asked().isEmpty());
}

void PredFormTest::searchCriteria_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QStringList>("expected"); // Otdel of the rows, in table order

    // The empty search returns the whole table; the pharmacy's NULL department is expected as
    // NullMark.
    const QStringList all{u"ПРИЕМНАЯ"_s, u"РЕГИСТРАТУРА"_s, u"ДИРЕКТОР"_s, u"ДИРЕКТОР"_s, NullMark};
    QTest::newRow("both empty") << QString() << QString() << all;
    QTest::newRow("beginning, lower case")
        << u"городск"_s << QString() << QStringList{u"ПРИЕМНАЯ"_s, u"РЕГИСТРАТУРА"_s};
    QTest::newRow("word from the middle") << u"хлеб"_s << QString() << QStringList{u"ДИРЕКТОР"_s};
    QTest::newRow("end of the name") << u"N 1"_s << QString() << QStringList{u"ДИРЕКТОР"_s};
    QTest::newRow("phone") << QString() << u"5-11-02"_s << QStringList{u"РЕГИСТРАТУРА"_s};
    QTest::newRow("phone digits") << QString() << u"51"_s << QStringList{u"ПРИЕМНАЯ"_s, u"РЕГИСТРАТУРА"_s};
    // The whole phone condition drops out, not just the zero: with 511 left in force only the two
    // hospital rows would come back.
    QTest::newRow("phone with leading zero ignored") << QString() << u"0511"_s << all;
    // The letter а occurs in all five names, so the phone decides: 544 fits only 5-44-01.
    QTest::newRow("name and phone") << u"а"_s << u"544"_s << QStringList{NullMark};
}

void PredFormTest::searchCriteria()
{
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(QStringList, expected);

    QVERIFY(showForm());
    typeKeys(edit(1), name);
    typeKeys(edit(2), phone);
    QCOMPARE(edit(1)->text(), name.toUpper());
    QCOMPARE(edit(2)->text(), phone);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));

    QVERIFY(m_prompts.asked().isEmpty());
    QCOMPARE(columnValues(query(1), u"Otdel"_s), expected);
    QCOMPARE(names()->resultModel()->rowCount(), expected.size());
    QCOMPARE(departments()->resultModel()->rowCount(), expected.size());
    QCOMPARE(departments()->footerText(), u"Найдено записей"_s);
    QCOMPARE(departments()->footerCount(), QString::number(expected.size()));
    QVERIFY(!names()->isFooterVisible());
    // A search alone opens no address; that takes a click on a name.
    QVERIFY(!query(2)->isActive());
}

void PredFormTest::searchTriggers_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("Enter in the name") << u"Edit1"_s;
    QTest::newRow("Enter in the phone") << u"Edit2"_s;
    QTest::newRow("click on Поиск") << u"mxFlatSpeedButton1"_s;
}

void PredFormTest::searchTriggers()
{
    QFETCH(QString, trigger);
    QVERIFY(showForm());
    typeKeys(edit(1), u"школа"_s);
    typeKeys(edit(2), u"5"_s);
    QWidget *target = test::control<QWidget>(m_form.get(), trigger);
    // The data row gives only an object name; the type of that object decides between a mouse
    // click and the Return key.
    if (auto *flat = qobject_cast<FlatButton *>(target))
        QTest::mouseClick(flat, Qt::LeftButton);
    else
        focusAndPress(target, Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));

    QCOMPARE(columnValues(query(1), u"Naim"_s), QStringList{u"ШКОЛА N 1"_s});
    QCOMPARE(departments()->footerCount(), u"1"_s);
    QVERIFY(m_form->isVisible());
    QVERIFY(m_prompts.asked().isEmpty());
}

void PredFormTest::gridsShareOneCurrentRow()
{
    QVERIFY(showForm());
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(query(1)->currentRow(), 0);
    // The click in one grid moves the query's current row, and the other grid follows: 3 in both,
    // then Up in the names gives 2 in both.
    clickRow(departments(), 3);
    QCOMPARE(query(1)->currentRow(), 3);
    QCOMPARE(names()->currentRow(), 3);
    focusAndPress(names(), Qt::Key_Up);
    QCOMPARE(query(1)->currentRow(), 2);
    QCOMPARE(departments()->currentRow(), 2);
}

void PredFormTest::nothingFoundThenClear()
{
    QVERIFY(showForm());
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    // Opens the address query and fills the labels, so that the clearing checked at the end has
    // something to clear.
    clickRow(names(), 0);
    QVERIFY(query(2)->isActive());

    typeKeys(edit(1), u"нет такой"_s);
    typeKeys(edit(2), u"5"_s);
    focusAndPress(edit(1), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));

    QCOMPARE(m_prompts.asked().size(), 1);
    const RecordingPrompts::Asked notice = m_prompts.asked().first();
    QCOMPARE(notice.icon, QMessageBox::Warning);
    QCOMPARE(notice.caption, u"Внимание!"_s);
    QCOMPARE(notice.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Its OK pressed Очистить: both queries closed, everything empty.
    verifyActivationState();
    QVERIFY(m_form->isVisible());
}

void PredFormTest::addressLookup_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("expected");
    // Rows are positions in the phones table. The school has no address row and gets NoData four
    // times, unlike the empty labels before a click.
    QTest::newRow("full address") << 1 << QStringList{u"Г.ТАВРИНСК"_s, u"ЛЕНИНА"_s, u"12"_s, u"1"_s};
    QTest::newRow("no flat") << 2 << QStringList{u"Г.ТАВРИНСК"_s, u"ЗАВОДСКАЯ"_s, u"3"_s, NoData};
    QTest::newRow("no address row") << 3 << QStringList(4, NoData);
    // The name is a prefix: the first of the rows it begins is shown.
    QTest::newRow("several rows begin with the name") << 4 << QStringList{u"Д.БОРОК"_s, u"ЛЕСНАЯ"_s, NoData, NoData};
}

void PredFormTest::addressLookup()
{
    QFETCH(int, row);
    QFETCH(QStringList, expected);
    QVERIFY(showForm());
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    clickRow(names(), row);
    QCOMPARE(query(1)->currentRow(), row);
    QCOMPARE(address(), expected);
    QVERIFY(m_prompts.asked().isEmpty());

    // A new lookup replaces every label, the missing values included.
    clickRow(names(), 0);
    QCOMPARE(address(), (QStringList{u"Г.ТАВРИНСК"_s, u"ЛЕНИНА"_s, u"12"_s, u"1"_s}));
}

// The labels, not the state of Query2, tell whether an address is shown: a new search empties them
// and leaves the old query open.
void PredFormTest::searchEmptiesAddress()
{
    QVERIFY(showForm());
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    clickRow(names(), 1);
    QCOMPARE(address().at(1), u"ЛЕНИНА"_s);

    typeKeys(edit(1), u"аптека"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(query(1)->rowCount(), 1);
    QCOMPARE(address(), QStringList(4, QString()));
    // The address query is left as it was.
    QVERIFY(query(2)->isActive());
}

void PredFormTest::clickOnEmptyNamesGridChangesNothing()
{
    QVERIFY(showForm());
    QTest::mouseClick(names()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTRY_VERIFY(!test::searching(m_form.get()));
    // The handler is also called directly, since a click where there is no cell may not reach it.
    m_form->DBGridEh2CellClick();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(address(), QStringList(4, QString()));
    QVERIFY(!query(2)->isActive());
    QVERIFY(m_prompts.asked().isEmpty());

    // An open result with no rows is no different.
    writeTable(PhonesTable, {u"Naim"_s, u"Otdel"_s, u"Tel"_s}, {});
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    // The empty search has just raised its own notice; forgetting it lets the last check count
    // only what the clicks cause.
    m_prompts.clear();
    QVERIFY(!query(1)->isActive());
    QTest::mouseClick(names()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTRY_VERIFY(!test::searching(m_form.get()));
    m_form->DBGridEh2CellClick();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(address(), QStringList(4, QString()));
    QVERIFY(!query(2)->isActive());
    QVERIFY(m_prompts.asked().isEmpty());
}

// The address belongs to the last name clicked, not to the current row: the Down key, the
// navigator's Last button and a click on a department move the row from 1 to 2, 4 and 3 while the
// hospital's address stays.
void PredFormTest::onlyClickOnNameLooksUp()
{
    QVERIFY(showForm());
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    clickRow(names(), 1);
    const QStringList hospital{u"Г.ТАВРИНСК"_s, u"ЛЕНИНА"_s, u"12"_s, u"1"_s};
    QCOMPARE(address(), hospital);

    focusAndPress(names(), Qt::Key_Down);
    QCOMPARE(query(1)->currentRow(), 2);
    QCOMPARE(address(), hospital);

    QTest::mouseClick(test::control<RecordNavigator>(m_form.get(), u"DBNavigator1"_s)->button(u"Last"_s),
                      Qt::LeftButton);
    QCOMPARE(query(1)->currentRow(), 4);
    QCOMPARE(address(), hospital);

    clickRow(departments(), 3);
    QCOMPARE(query(1)->currentRow(), 3);
    QCOMPARE(address(), hospital);
}

// A missing table gives one error that names the file, and the form stays open with the typed
// text. Once the table is back the same form searches again, with no reopening.
void PredFormTest::missingPhonesTable()
{
    QVERIFY(QFile::remove(PhonesTable));
    QVERIFY(showForm());
    typeKeys(edit(1), u"школа"_s);
    focusAndPress(edit(1), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    QVERIFY(m_prompts.asked().first().text.contains(PhonesTable));
    QVERIFY(!query(1)->isActive());
    QVERIFY(m_form->isVisible());
    QCOMPARE(edit(1)->text(), u"ШКОЛА"_s);

    writePhones();
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(query(1)->rowCount(), 1);
    QCOMPARE(m_prompts.asked().size(), 1);
}

// A failed lookup leaves the labels empty and the address query closed but keeps the phone result,
// so the second click can succeed as soon as the table exists.
void PredFormTest::missingAddressTable()
{
    QVERIFY(QFile::remove(AddressTable));
    QVERIFY(showForm());
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    clickRow(names(), 1);
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    QVERIFY(m_prompts.asked().first().text.contains(AddressTable));
    QCOMPARE(address(), QStringList(4, QString()));
    QVERIFY(!query(2)->isActive());
    QVERIFY(query(1)->isActive());

    writeAddresses();
    clickRow(names(), 1);
    QCOMPARE(address(), (QStringList{u"Г.ТАВРИНСК"_s, u"ЛЕНИНА"_s, u"12"_s, u"1"_s}));
    QCOMPARE(m_prompts.asked().size(), 1);
}

void PredFormTest::searchesWhileModal()
{
    bool worked = false;
    // Queued before the modal call, which blocks until the form closes. The flag is set after the
    // checks, because a failed one returns from the lambda early.
    QTimer::singleShot(0, this, [&] {
        typeKeys(edit(1), u"завод"_s);
        focusAndPress(edit(1), Qt::Key_Return);
        QTRY_VERIFY(!test::searching(m_form.get()));
        clickRow(names(), 0);
        QCOMPARE(address().at(1), u"ЗАВОДСКАЯ"_s);
        worked = true;
        QTest::mouseClick(button(4), Qt::LeftButton);
    });
    m_form->showModalCentered();

    QVERIFY(worked);
    QVERIFY(!m_form->isVisible());
}

void PredFormTest::labelsNameTheirValues()
{
    QVERIFY(showForm());
    QCOMPARE(m_form->windowTitle(), u"Справочник организаций и предприятий"_s);
    QCOMPARE(accessibleName(edit(1)), u"Введите название организации (предприятия) частично или полностью:"_s);
    QCOMPARE(accessibleName(edit(2)), u"Телефон:"_s);
    QCOMPARE(accessibleName(names()), u"Щелкните на названии предприятия, чтобы узнать его адрес"_s);
    QVERIFY(!accessibleName(departments()).isEmpty());
    QCOMPARE(names()->viewport()->cursor().shape(), Qt::PointingHandCursor);

    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    // The bakery has no flat, so Label10 shows how a missing value is read out together with its
    // caption.
    clickRow(names(), 2);
    QCOMPARE(accessibleName(test::control<QLabel>(m_form.get(), u"Label4"_s)), u"Населенный пункт: Г.ТАВРИНСК"_s);
    QCOMPARE(accessibleName(test::control<QLabel>(m_form.get(), u"Label6"_s)), u"Улица: ЗАВОДСКАЯ"_s);
    QCOMPARE(accessibleName(test::control<QLabel>(m_form.get(), u"Label10"_s)), u"Кв.: Нет данных"_s);
}

QTEST_MAIN(PredFormTest)
#include "pred_form_test.moc"
