// What the secondary search windows share, once per window: Esc closes the window from
// every control and leaves the results and the files as they were, the window comes
// up fresh at its next showing, and Tab walks the controls in order.

#include "phone_book_fixture.h"

#include "core/phone_book_store.h"
#include "core/query.h"
#include "support/ui_test_support.h"
#include "ui/global/global_form.h"
#include "ui/kniga/kniga_form.h"
#include "ui/kod/kod_form.h"
#include "ui/pred/pred_form.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/pick_list.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// One window of the table, with the steps that give it something to show.
struct WindowCase {
    std::function<std::unique_ptr<SecondaryForm>(PhoneBookStore *book)> make;
    // Fills the criteria and searches, so that grids and navigators hold rows.
    std::function<void(SecondaryForm *form)> search;
    // Where the focus is after the activation.
    QString firstFocus;
    // What else the activation empties, beyond the results, fields and pick lists.
    std::function<void(SecondaryForm *form)> verifyAlsoFresh;
    // The controls Esc closes the window from; the window's own name for the window, and
    // "DBNavigator1.Next" for a navigator's button.
    QStringList escapeFrom;
    // The order Tab walks, from the first control on; empty where the window is not checked.
    QStringList tabOrder;
    // Whether the tab walk starts after a search (navigators over closed queries take no focus).
    bool tabAfterSearch = false;
    // Whether Esc goes where the focus goes once the control has it (a pick list hands it to its
    // editor), rather than to the control itself.
    bool escapeWhereFocusGoes = false;
};

FlatButton *button(const QWidget *form, int n)
{
    return test::control<FlatButton>(form, u"mxFlatSpeedButton%1"_s.arg(n));
}

void typeAndSearch(SecondaryForm *form, const QString &field, const QString &text)
{
    test::typeText(test::control<QLineEdit>(form, field), text);
    button(form, 1)->click();
    QTRY_VERIFY(!test::searching(form));
}

void clickFirstRow(ResultGrid *grid)
{
    const QModelIndex index = grid->model()->index(0, 0);
    grid->scrollTo(index);
    const QRect cell = grid->visualRect(index);
    QVERIFY(cell.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(!test::searching(grid->window()));
}

const QHash<QString, WindowCase> &windowCases()
{
    static const QHash<QString, WindowCase> cases = {
        {u"RaionForm"_s,
         {[](PhoneBookStore *) { return std::make_unique<TRaionForm>(); },
          [](SecondaryForm *form) { typeAndSearch(form, u"Edit1"_s, u"ив"_s); },
          u"DBComboBoxEh1"_s,
          {},
          {u"DBComboBoxEh1"_s, u"Edit1"_s, u"Edit2"_s, u"DBGridEh1"_s, u"mxFlatSpeedButton1"_s, u"mxFlatSpeedButton2"_s,
           u"mxFlatSpeedButton4"_s, u"DBNavigator1.Next"_s, u"RaionForm"_s},
          {u"DBComboBoxEh1"_s, u"Edit1"_s, u"Edit2"_s, u"mxFlatSpeedButton1"_s, u"mxFlatSpeedButton2"_s},
          false,
          true}},
        {u"PredForm"_s,
         {[](PhoneBookStore *) { return std::make_unique<TPredForm>(); },
          [](SecondaryForm *form) {
              button(form, 1)->click();
              QTRY_VERIFY(!test::searching(form));
              clickFirstRow(test::control<ResultGrid>(form, u"DBGridEh2"_s));
          },
          u"Edit1"_s,
          [](SecondaryForm *form) {
              // The address of the last organization goes too.
              for (const QString &value : {u"Label4"_s, u"Label6"_s, u"Label8"_s, u"Label10"_s})
                  QCOMPARE(test::control<QLabel>(form, value)->text(), QString());
          },
          {u"Edit1"_s, u"Edit2"_s, u"DBGridEh2"_s, u"DBGridEh1"_s, u"mxFlatSpeedButton1"_s, u"mxFlatSpeedButton4"_s,
           u"PredForm"_s},
          {u"Edit1"_s, u"Edit2"_s, u"mxFlatSpeedButton1"_s, u"mxFlatSpeedButton2"_s, u"DBGridEh2"_s, u"DBGridEh1"_s}}},
        {u"KodForm"_s,
         {[](PhoneBookStore *) { return std::make_unique<TKodForm>(); },
          [](SecondaryForm *form) {
              auto *regions = test::control<PickList>(form, u"DBComboBoxEh1"_s);
              const int entry = regions->findText(u"МИНСКАЯ"_s, Qt::MatchExactly);
              QVERIFY(entry >= 0);
              regions->setCurrentIndex(entry);
              button(form, 1)->click();
              QTRY_VERIFY(!test::searching(form));
              test::typeText(test::control<QLineEdit>(form, u"Edit1"_s), u"м"_s);
              button(form, 2)->click();
              QTRY_VERIFY(!test::searching(form));
          },
          u"DBComboBoxEh1"_s,
          [](SecondaryForm *form) {
              // The region list is there again, in full.
              const auto *regions = test::control<PickList>(form, u"DBComboBoxEh1"_s);
              QStringList entries;
              for (int i = 0; i < regions->count(); ++i)
                  entries.append(regions->itemText(i));
              QCOMPARE(entries, TKodForm::regions());
          },
          {u"DBComboBoxEh1"_s, u"Edit1"_s, u"DBGridEh1"_s, u"DBGridEh2"_s, u"mxFlatSpeedButton1"_s,
           u"mxFlatSpeedButton2"_s, u"mxFlatSpeedButton3"_s, u"mxFlatSpeedButton4"_s, u"DBNavigator1.Next"_s,
           u"DBNavigator2.Next"_s, u"KodForm"_s},
          {u"DBComboBoxEh1"_s, u"mxFlatSpeedButton1"_s, u"DBNavigator1.First"_s, u"DBNavigator1.Prior"_s,
           u"DBNavigator1.Next"_s, u"DBNavigator1.Last"_s, u"DBGridEh1"_s, u"Edit1"_s, u"mxFlatSpeedButton2"_s,
           u"mxFlatSpeedButton3"_s, u"DBGridEh2"_s, u"DBNavigator2.First"_s, u"DBNavigator2.Prior"_s,
           u"DBNavigator2.Next"_s, u"DBNavigator2.Last"_s, u"mxFlatSpeedButton4"_s, u"DBComboBoxEh1"_s,
           u"mxFlatSpeedButton1"_s},
          true,
          true}},
        {u"GlobalForm"_s,
         {[](PhoneBookStore *) { return std::make_unique<TGlobalForm>(); },
          [](SecondaryForm *form) { typeAndSearch(form, u"Edit1"_s, u"иванов"_s); },
          u"Edit1"_s,
          {},
          {u"Edit1"_s, u"Edit2"_s, u"DBGridEh1"_s, u"DBGridEh2"_s, u"mxFlatSpeedButton1"_s, u"mxFlatSpeedButton2"_s,
           u"mxFlatSpeedButton4"_s, u"GlobalForm"_s},
          {u"Edit1"_s, u"Edit2"_s, u"mxFlatSpeedButton1"_s, u"mxFlatSpeedButton2"_s, u"DBGridEh1"_s, u"DBGridEh2"_s,
           u"mxFlatSpeedButton4"_s},
          false,
          true}},
        {u"KnigaForm"_s,
         {[](PhoneBookStore *book) { return std::make_unique<TKnigaForm>(book); },
          [](SecondaryForm *form) { test::typeText(test::control<QLineEdit>(form, u"Edit1"_s), u"ив"_s); },
          u"Edit1"_s,
          {},
          {u"Edit1"_s, u"DBGridEh1"_s, u"KnigaForm"_s, u"mxFlatSpeedButton5"_s, u"mxFlatSpeedButton1"_s,
           u"DBNavigator1.Next"_s},
          {}}},
    };
    return cases;
}

// "DBNavigator1.Next" for a navigator's button, else the control's own name.
QString focusName(const QWidget *focus)
{
    const QWidget *holder = focus->parentWidget();
    return qobject_cast<const RecordNavigator *>(holder) ? holder->objectName() + u'.' + focus->objectName()
                                                         : focus->objectName();
}

QWidget *controlNamed(QWidget *form, const QString &name)
{
    if (name == form->objectName())
        return form;
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        return test::control<RecordNavigator>(form, name.left(dot))->button(name.mid(dot + 1));
    return test::control<QWidget>(form, name);
}

// Every row source of the window that holds a result.
QList<const RowSource *> activeSources(const QWidget *form)
{
    QList<const RowSource *> active;
    for (const RowSource *source : form->findChildren<RowSource *>()) {
        if (source->isActive())
            active.append(source);
    }
    for (const ResultGrid *grid : form->findChildren<ResultGrid *>()) {
        if (grid->source() && grid->source()->isActive() && !active.contains(grid->source()))
            active.append(grid->source());
    }
    return active;
}

QHash<QString, QByteArray> filesOf(const QDir &dir)
{
    QHash<QString, QByteArray> files;
    for (const QString &name : dir.entryList(QDir::Files))
        files.insert(name, test::fileBytes(dir.filePath(name)));
    return files;
}

} // namespace

class SecondaryWindowsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void escapeClosesFromEveryControl_data();
    void escapeClosesFromEveryControl();
    void tabOrder_data();
    void tabOrder();

private:
    void makeWindow(const QString &window);
    // The state the activation leaves: no result of a search, empty fields, nothing
    // picked, the focus in the first field.
    void verifyFresh(const WindowCase &window);

    test::ScratchWorkingDir m_workDir;
    RecordingPrompts m_prompts;
    std::unique_ptr<PhoneBookStore> m_book;
    std::unique_ptr<SecondaryForm> m_form;
};

void SecondaryWindowsTest::init()
{
    QVERIFY(m_workDir.enter());
    test::copySampleFiles(m_workDir.path());
    test::appendToBook(test::BookFile, {{u"Иванов Иван Иванович"_s, u"ул. Ленина, 1"_s, u"5-23-45"_s, test::NullMark},
                                        {u"иванова Мария"_s, test::NullMark, u"7-11-22"_s, test::NullMark}});
    test::recordPrompts(m_prompts);
    m_book = std::make_unique<PhoneBookStore>();
}

void SecondaryWindowsTest::cleanup()
{
    test::closeActiveModal();
    m_form.reset();
    m_book.reset();
    setPrompts(nullptr);
    m_workDir.leave();
}

void SecondaryWindowsTest::makeWindow(const QString &window)
{
    m_form = windowCases().value(window).make(m_book.get());
    QCOMPARE(m_form->objectName(), window);
}

void SecondaryWindowsTest::verifyFresh(const WindowCase &window)
{
    for (const Query *query : m_form->findChildren<Query *>())
        QVERIFY2(!query->isActive(), qPrintable(query->objectName()));
    for (ResultGrid *grid : m_form->findChildren<ResultGrid *>()) {
        // The phone book shows its records at every showing; the searches show nothing.
        if (!qobject_cast<const Query *>(grid->source()))
            continue;
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(grid->footerCount(), QString());
    }
    for (const QLineEdit *field : m_form->findChildren<QLineEdit *>())
        QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName() + u": "_s + field->text()));
    for (const PickList *list : m_form->findChildren<PickList *>()) {
        QCOMPARE(list->currentIndex(), -1);
        QCOMPARE(list->currentText(), QString());
    }
    if (window.verifyAlsoFresh)
        window.verifyAlsoFresh(m_form.get());
    QTRY_COMPARE(QApplication::focusWidget(), controlNamed(m_form.get(), window.firstFocus));
}

void SecondaryWindowsTest::escapeClosesFromEveryControl_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    for (const QString &window : {u"RaionForm"_s, u"PredForm"_s, u"KodForm"_s, u"GlobalForm"_s, u"KnigaForm"_s}) {
        for (const QString &control : windowCases().value(window).escapeFrom)
            QTest::addRow("%s %s", qPrintable(window), qPrintable(control)) << window << control;
    }
}

void SecondaryWindowsTest::escapeClosesFromEveryControl()
{
    QFETCH(QString, window);
    QFETCH(QString, control);
    const WindowCase &shown = windowCases().value(window);
    makeWindow(window);
    QVERIFY(test::showAndWait(m_form.get()));
    shown.search(m_form.get());
    if (QTest::currentTestFailed())
        return;
    const QList<const RowSource *> results = activeSources(m_form.get());
    QVERIFY(!results.isEmpty());
    for (const RowSource *result : results)
        QVERIFY(result->rowCount() > 0);
    const QHash<QString, QByteArray> files = filesOf(QDir::current());

    QWidget *target = controlNamed(m_form.get(), control);
    if (target == m_form.get())
        QTest::keyClick(m_form.get(), Qt::Key_Escape);
    else if (shown.escapeWhereFocusGoes)
        test::pressKeyIn(target, Qt::Key_Escape);
    else
        test::focusAndPress(target, Qt::Key_Escape);
    QTRY_VERIFY(!m_form->isVisible());
    QVERIFY(m_prompts.asked().isEmpty());
    // Closing keeps the results until the next showing, and writes nothing.
    for (const RowSource *result : results)
        QVERIFY(result->isActive());
    QCOMPARE(filesOf(QDir::current()), files);

    // Shown again, it comes up fresh.
    QVERIFY(test::showAndWait(m_form.get()));
    verifyFresh(shown);
}

void SecondaryWindowsTest::tabOrder_data()
{
    QTest::addColumn<QString>("window");
    for (const QString &window : {u"RaionForm"_s, u"PredForm"_s, u"KodForm"_s, u"GlobalForm"_s})
        QTest::newRow(qPrintable(window)) << window;
}

void SecondaryWindowsTest::tabOrder()
{
    QFETCH(QString, window);
    const WindowCase &shown = windowCases().value(window);
    makeWindow(window);
    QVERIFY(test::showAndWait(m_form.get()));
    if (shown.tabAfterSearch) {
        shown.search(m_form.get());
        controlNamed(m_form.get(), shown.tabOrder.first())->setFocus();
    }
    QStringList order{focusName(QApplication::focusWidget())};
    while (order.size() < shown.tabOrder.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.append(focusName(QApplication::focusWidget()));
    }
    QCOMPARE(order, shown.tabOrder);
}

QTEST_MAIN(SecondaryWindowsTest)
#include "secondary_windows_test.moc"
