#include "core/query.h"
#include "support/tables/table_fixture.h"
#include "support/test_support.h"
#include "support/windows/window_test_support.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/pick_list.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFile>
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
using test::columnValues;
using test::NullMark;
using test::pressKeyIn;
using test::typeKeys;

namespace {

const QString Table = u"pphones.db"_s;

// Rows of (Fio, Np, Ul, Dom, Kv, Tel); a null QString is stored as NULL.
void writeDistrictTable(const QString &path, const QList<QStringList> &rows)
{
    QFile::remove(path);
    test::writeTable(path, u"pphones"_s, u"Fio TEXT, Np TEXT, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT"_s,
                     test::nullableRows(rows));
}

// A district small enough to know every answer: a settlement that is the beginning
// of another one, a name that is the beginning of another, a subscriber without a name.
const QList<QStringList> &districtRows()
{
    static const QList<QStringList> rows = {
        {u"ИВАНОВ ИВАН ИВАНОВИЧ"_s, u"БОРОК Д."_s, u"ЦЕНТРАЛЬНАЯ"_s, u"1"_s, QString(), u"5-23-45"_s},
        {u"ИВАНОВА МАРИЯ ПЕТРОВНА"_s, u"БОРОК Д.(ЛЕСНОЕ)"_s, u"ЛЕСНАЯ"_s, u"2"_s, QString(), u"5-23-46"_s},
        {u"ПЕТРОВ ПЕТР ПЕТРОВИЧ"_s, u"ЁЛКИ Д."_s, u"САДОВАЯ"_s, u"3"_s, u"1"_s, u"7-11-22"_s},
        {u"СИДОРОВ СЕРГЕЙ"_s, u"АЛЕКСАНДРОВКА П."_s, u"МИРА"_s, u"4"_s, QString(), u"5-00-01"_s},
        {QString(), u"ЖУКИ Д."_s, u"ПОЛЕВАЯ"_s, u"5"_s, QString(), u"6-11-11"_s},
        {u"КОЗЛОВ КИРИЛЛ"_s, u"ЖУКИ Д."_s, u"ПОЛЕВАЯ"_s, u"6"_s, QString(), u"6-11-12"_s},
    };
    return rows;
}

QStringList entries(const QComboBox *combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list.append(combo->itemText(i));
    return list;
}

} // namespace

class RaionFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void activationOnEveryShowing();
    void closingKeepsState();
    void searchCriteria_data();
    void searchCriteria();
    void searchTriggers_data();
    void searchTriggers();
    void nothingFoundThenClear();
    void clearEmptiesHandTypedSettlement();
    void enterInGridDoesNothing();
    void dropDownEnterOnlyTakesEntry();
    void dropDownEscapeOnlyClosesDropDown();
    void settlementListFollowsTable();
    void missingTableReportsAndStaysUsable();
    void sampleSettlementList();
    void sampleSettlementThatBeginsAnother();
    void searchesWhileModal();
    void labelsNameTheirFields();

private:
    TRaionForm *form() const { return m_form.get(); }
    PickList *combo() const { return test::control<PickList>(m_form.get(), u"DBComboBoxEh1"_s); }
    QLineEdit *edit(int n) const { return test::control<QLineEdit>(m_form.get(), u"Edit%1"_s.arg(n)); }
    ResultGrid *grid() const { return test::control<ResultGrid>(m_form.get(), u"DBGridEh1"_s); }
    FlatButton *button(int n) const { return test::control<FlatButton>(m_form.get(), u"mxFlatSpeedButton%1"_s.arg(n)); }
    Query *query() const { return m_form->query(); }
    bool showForm();
    void verifyActivationState();

    test::ScratchWorkingDir m_workDir;
    RecordingPrompts m_prompts;
    std::unique_ptr<TRaionForm> m_form;
};

void RaionFormTest::init()
{
    QVERIFY(m_workDir.enter());
    writeDistrictTable(Table, districtRows());
    test::recordPrompts(m_prompts);
    m_form = std::make_unique<TRaionForm>();
}

void RaionFormTest::cleanup()
{
    test::closeActiveModal();
    m_form.reset();
    setPrompts(nullptr);
    m_workDir.leave();
}

bool RaionFormTest::showForm()
{
    return test::showAndWait(m_form.get());
}

void RaionFormTest::verifyActivationState()
{
    QVERIFY(!query()->isActive());
    QCOMPARE(grid()->resultModel()->rowCount(), 0);
    QCOMPARE(grid()->footerCount(), QString());
    QCOMPARE(edit(1)->text(), QString());
    QCOMPARE(edit(2)->text(), QString());
    QCOMPARE(combo()->currentIndex(), -1);
    QCOMPARE(combo()->currentText(), QString());
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(combo()));
}

void RaionFormTest::activationOnEveryShowing()
{
    for (int showing = 0; showing < 3; ++showing) {
        QVERIFY(showForm());
        QCOMPARE(entries(combo()).size(), 5);

        typeKeys(combo(), u"бор"_s);
        typeKeys(edit(1), u"ив"_s);
        typeKeys(edit(2), u"5"_s);
        button(1)->click();
        QTRY_VERIFY(!test::searching(m_form.get()));
        QVERIFY(query()->isActive());
        QCOMPARE(query()->rowCount(), 2);
        m_form->close();
        QVERIFY(!m_form->isVisible());
    }
    QVERIFY(m_prompts.asked().isEmpty());
}

void RaionFormTest::closingKeepsState()
{
    QVERIFY(showForm());
    typeKeys(edit(1), u"петров"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(query()->rowCount(), 1);
    button(4)->click();
    QVERIFY(!m_form->isVisible());
    // Hidden, the window keeps its query open and its fields as they were.
    QVERIFY(query()->isActive());
    QCOMPARE(grid()->resultModel()->rowCount(), 1);
    QCOMPARE(edit(1)->text(), u"ПЕТРОВ"_s);
}

void RaionFormTest::searchCriteria_data()
{
    QTest::addColumn<QString>("settlement"); // chosen when it is an entry, typed otherwise
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("phone");
    QTest::addColumn<QStringList>("expected"); // Fio of the rows, in table order

    const QString ivanov = u"ИВАНОВ ИВАН ИВАНОВИЧ"_s;
    const QString ivanova = u"ИВАНОВА МАРИЯ ПЕТРОВНА"_s;
    const QString petrov = u"ПЕТРОВ ПЕТР ПЕТРОВИЧ"_s;
    const QString sidorov = u"СИДОРОВ СЕРГЕЙ"_s;
    const QString kozlov = u"КОЗЛОВ КИРИЛЛ"_s;
    const QStringList everyone{ivanov, ivanova, petrov, sidorov, NullMark, kozlov};

    QTest::newRow("all empty") << QString() << QString() << QString() << everyone;
    QTest::newRow("entry that begins another")
        << u"БОРОК Д."_s << QString() << QString() << QStringList{ivanov, ivanova};
    QTest::newRow("longer entry") << u"БОРОК Д.(ЛЕСНОЕ)"_s << QString() << QString() << QStringList{ivanova};
    QTest::newRow("typed beginning, lower case") << u"бор"_s << QString() << QString() << QStringList{ivanov, ivanova};
    QTest::newRow("name, lower case") << QString() << u"иванов"_s << QString() << QStringList{ivanov, ivanova};
    QTest::newRow("longer name") << QString() << u"иванова"_s << QString() << QStringList{ivanova};
    QTest::newRow("name with trailing blank") << QString() << u"ИВАНОВ "_s << QString() << QStringList{ivanov};
    QTest::newRow("name wildcard") << QString() << u"%ПЕТРОВ"_s << QString() << QStringList{ivanova, petrov};
    QTest::newRow("phone digits") << QString() << QString() << u"523"_s << QStringList{ivanov, ivanova};
    QTest::newRow("phone dashed") << QString() << QString() << u"5-23-46"_s << QStringList{ivanova};
    QTest::newRow("phone with leading zero ignored") << QString() << QString() << u"05234"_s << everyone;
    QTest::newRow("all three") << u"ЖУКИ Д."_s << u"коз"_s << u"6-11"_s << QStringList{kozlov};
    // Only an empty result counts as nothing found: a nameless first row is still a row.
    QTest::newRow("nameless first row") << u"ЖУКИ Д."_s << QString() << QString() << QStringList{NullMark, kozlov};
}

void RaionFormTest::searchCriteria()
{
    QFETCH(QString, settlement);
    QFETCH(QString, name);
    QFETCH(QString, phone);
    QFETCH(QStringList, expected);

    QVERIFY(showForm());
    const int entry = combo()->findText(settlement, Qt::MatchExactly);
    if (entry >= 0)
        combo()->setCurrentIndex(entry);
    else
        typeKeys(combo(), settlement);
    typeKeys(edit(1), name);
    typeKeys(edit(2), phone);
    QCOMPARE(combo()->currentText(), settlement.toUpper());
    QCOMPARE(edit(1)->text(), name.toUpper());
    QCOMPARE(edit(2)->text(), phone);

    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));

    QVERIFY(m_prompts.asked().isEmpty());
    QCOMPARE(columnValues(query(), u"Fio"_s), expected);
    QCOMPARE(grid()->resultModel()->rowCount(), expected.size());
    QCOMPARE(grid()->footerText(), u"Найдено записей:"_s);
    QCOMPARE(grid()->footerCount(), QString::number(expected.size()));
    // The criteria stay as typed after a search.
    QCOMPARE(edit(1)->text(), name.toUpper());
}

void RaionFormTest::searchTriggers_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("Enter in the pick list") << u"DBComboBoxEh1"_s;
    QTest::newRow("Enter in the name") << u"Edit1"_s;
    QTest::newRow("Enter in the phone") << u"Edit2"_s;
    QTest::newRow("click on Поиск") << u"mxFlatSpeedButton1"_s;
}

void RaionFormTest::searchTriggers()
{
    QFETCH(QString, trigger);
    QVERIFY(showForm());
    typeKeys(combo(), u"ёлк"_s);
    typeKeys(edit(1), u"петр"_s);
    typeKeys(edit(2), u"71"_s);

    QWidget *target = test::control<QWidget>(m_form.get(), trigger);
    if (auto *flat = qobject_cast<FlatButton *>(target))
        QTest::mouseClick(flat, Qt::LeftButton);
    else
        pressKeyIn(target, Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));

    QVERIFY(query()->isActive());
    QCOMPARE(columnValues(query(), u"Fio"_s), QStringList{u"ПЕТРОВ ПЕТР ПЕТРОВИЧ"_s});
    QCOMPARE(grid()->footerCount(), u"1"_s);
    QVERIFY(m_form->isVisible());
    QVERIFY(m_prompts.asked().isEmpty());
}

void RaionFormTest::nothingFoundThenClear()
{
    QVERIFY(showForm());
    typeKeys(combo(), u"жук"_s);
    typeKeys(edit(1), u"яя"_s);
    typeKeys(edit(2), u"9"_s);
    pressKeyIn(edit(2), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));

    QCOMPARE(m_prompts.asked().size(), 1);
    const RecordingPrompts::Asked notice = m_prompts.asked().first();
    QCOMPARE(notice.icon, QMessageBox::Warning);
    QCOMPARE(notice.caption, u"Внимание!"_s);
    QVERIFY(notice.text.startsWith(u"По Вашему запросу не найдено ни одной записи."_s));
    QCOMPARE(notice.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // Its OK pressed Очистить.
    verifyActivationState();
    QCOMPARE(entries(combo()).size(), 5);
    QVERIFY(m_form->isVisible());
}

void RaionFormTest::clearEmptiesHandTypedSettlement()
{
    QVERIFY(showForm());
    combo()->setCurrentIndex(1);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QVERIFY(query()->isActive());
    QTest::mouseClick(button(2), Qt::LeftButton);
    verifyActivationState();

    // Text that matches no entry goes too.
    typeKeys(combo(), u"нет такого"_s);
    typeKeys(edit(1), u"а"_s);
    button(2)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    verifyActivationState();
    QVERIFY(m_prompts.asked().isEmpty());
}

void RaionFormTest::enterInGridDoesNothing()
{
    QVERIFY(showForm());
    typeKeys(edit(1), u"ив"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(query()->rowCount(), 2);
    edit(1)->clear();
    pressKeyIn(grid(), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));
    // No search ran: an empty name would have listed everybody.
    QCOMPARE(query()->rowCount(), 2);
    QVERIFY(m_form->isVisible());
}

void RaionFormTest::dropDownEnterOnlyTakesEntry()
{
    QVERIFY(showForm());
    edit(1)->setText(u"НИКТО"_s); // a search now would find nothing and say so
    combo()->setFocus();
    combo()->showPopup();
    QAbstractItemView *view = combo()->view();
    QTRY_VERIFY(view->isVisible());
    view->setCurrentIndex(view->model()->index(2, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));

    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(combo()->currentText(), u"БОРОК Д.(ЛЕСНОЕ)"_s);
    QVERIFY(!query()->isActive());
    QVERIFY(m_prompts.asked().isEmpty());
    QVERIFY(m_form->isVisible());

    // The next Enter searches.
    edit(1)->clear();
    pressKeyIn(combo(), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(columnValues(query(), u"Fio"_s), QStringList{u"ИВАНОВА МАРИЯ ПЕТРОВНА"_s});
}

void RaionFormTest::dropDownEscapeOnlyClosesDropDown()
{
    QVERIFY(showForm());
    combo()->setFocus();
    combo()->showPopup();
    QAbstractItemView *view = combo()->view();
    QTRY_VERIFY(view->isVisible());
    QTest::keyClick(view, Qt::Key_Escape);

    QTRY_VERIFY(!view->isVisible());
    QVERIFY(m_form->isVisible());
    QVERIFY(!query()->isActive());

    // The next Esc closes the window.
    pressKeyIn(combo(), Qt::Key_Escape);
    QTRY_VERIFY(!m_form->isVisible());
}

void RaionFormTest::settlementListFollowsTable()
{
    QVERIFY(showForm());
    // Russian order: Ё with Е, a name before the same name with a neighbour.
    QCOMPARE(entries(combo()),
             (QStringList{u"АЛЕКСАНДРОВКА П."_s, u"БОРОК Д."_s, u"БОРОК Д.(ЛЕСНОЕ)"_s, u"ЁЛКИ Д."_s, u"ЖУКИ Д."_s}));
    m_form->close();

    writeDistrictTable(
        Table, {{u"А"_s, u"ЯБЛОНЬ Д."_s}, {u"Б"_s, u"ЕЛЬНИК Д."_s}, {u"В"_s, QString()}, {u"Г"_s, u"ЯБЛОНЬ Д."_s}});
    QVERIFY(showForm());
    QCOMPARE(entries(combo()), (QStringList{u"ЕЛЬНИК Д."_s, u"ЯБЛОНЬ Д."_s}));
    verifyActivationState();
}

void RaionFormTest::missingTableReportsAndStaysUsable()
{
    QVERIFY(QFile::remove(Table));
    QVERIFY(showForm());
    // No list, and no word about it: the search tells.
    QCOMPARE(combo()->count(), 0);
    QVERIFY(m_prompts.asked().isEmpty());

    typeKeys(edit(1), u"ив"_s);
    pressKeyIn(edit(1), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    QVERIFY(m_prompts.asked().first().text.contains(Table));
    QVERIFY(!query()->isActive());
    QCOMPARE(grid()->resultModel()->rowCount(), 0);
    QVERIFY(m_form->isVisible());
    QCOMPARE(edit(1)->text(), u"ИВ"_s);

    // Once the table is there, the same window searches.
    writeDistrictTable(Table, districtRows());
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    QCOMPARE(query()->rowCount(), 2);
    QCOMPARE(m_prompts.asked().size(), 1);
}

void RaionFormTest::sampleSettlementList()
{
    test::copySampleFiles(m_workDir.path(), {Table});
    QVERIFY(showForm());
    const QStringList list = entries(combo());
    QCOMPARE(list.size(), 232);
    QCOMPARE(QSet<QString>(list.cbegin(), list.cend()).size(), 232);
    QCollator russian{QLocale(QLocale::Russian, QLocale::Russia)};
    for (int i = 1; i < list.size(); ++i)
        QVERIFY2(russian.compare(list[i - 1], list[i]) <= 0, qPrintable(list[i - 1] + u" > "_s + list[i]));

    // Each entry finds its own settlement's rows.
    for (const QString &settlement : {list.first(), list.last()}) {
        combo()->setCurrentIndex(combo()->findText(settlement, Qt::MatchExactly));
        button(1)->click();
        QTRY_VERIFY(!test::searching(m_form.get()));
        QVERIFY(query()->rowCount() > 0);
        QVERIFY(columnValues(query(), u"Np"_s).contains(settlement));
    }
}

void RaionFormTest::sampleSettlementThatBeginsAnother()
{
    test::copySampleFiles(m_workDir.path(), {Table});
    QVERIFY(showForm());
    const QStringList list = entries(combo());
    QStringList shorter;
    for (const QString &entry : list) {
        for (const QString &other : list) {
            if (other != entry && other.startsWith(entry) && !shorter.contains(entry))
                shorter.append(entry);
        }
    }
    QVERIFY(!shorter.isEmpty());

    for (const QString &entry : shorter) {
        QStringList longer;
        for (const QString &other : list) {
            if (other.startsWith(entry))
                longer.append(other);
        }
        combo()->setCurrentIndex(combo()->findText(entry, Qt::MatchExactly));
        button(1)->click();
        QTRY_VERIFY(!test::searching(m_form.get()));
        const QStringList found = columnValues(query(), u"Np"_s);
        const QSet<QString> settlements(found.cbegin(), found.cend());
        QCOMPARE(settlements, QSet<QString>(longer.cbegin(), longer.cend()));
    }
    QVERIFY(m_prompts.asked().isEmpty());
}

void RaionFormTest::searchesWhileModal()
{
    QVERIFY(showForm());
    typeKeys(edit(1), u"ив"_s);
    button(1)->click();
    QTRY_VERIFY(!test::searching(m_form.get()));
    m_form->close();

    bool worked = false;
    QTimer::singleShot(0, this, [&] {
        typeKeys(combo(), u"а"_s);
        pressKeyIn(combo(), Qt::Key_Return);
        QTRY_VERIFY(!test::searching(m_form.get()));
        QCOMPARE(columnValues(query(), u"Fio"_s), QStringList{u"СИДОРОВ СЕРГЕЙ"_s});
        worked = true;
        QTest::mouseClick(button(4), Qt::LeftButton);
    });
    m_form->showModalCentered();

    QVERIFY(worked);
    QVERIFY(!m_form->isVisible());
}

void RaionFormTest::labelsNameTheirFields()
{
    QVERIFY(showForm());
    QCOMPARE(m_form->windowTitle(), u"Справочник Тавринского района"_s);
    QCOMPARE(test::control<QLabel>(m_form.get(), u"Label1"_s)->buddy(), static_cast<QWidget *>(combo()));
    QCOMPARE(accessibleName(edit(1)), u"Ф.И.О.:"_s);
    QCOMPARE(accessibleName(edit(2)), u"Телефон:"_s);
    QCOMPARE(accessibleName(grid()), u"Результаты поиска"_s);
    QCOMPARE(combo()->toolTip(), u"Выберите населенный пункт из списка"_s);
    QCOMPARE(button(4)->toolTip(), u"Закрыть окно"_s);

    // The grid shows five columns; the settlement is selected but not shown.
    QStringList fields;
    for (const GridColumn &column : grid()->resultModel()->columns())
        fields.append(column.field);
    QCOMPARE(fields, (QStringList{u"Tel"_s, u"Fio"_s, u"Ul"_s, u"Dom"_s, u"Kv"_s}));
    QCOMPARE(grid()->resultModel()->headerData(2, Qt::Horizontal).toString(), u"Адрес: Улица"_s);
}

QTEST_MAIN(RaionFormTest)
#include "raion_form_test.moc"
