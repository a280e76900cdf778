// What the secondary search windows share, once per window: the activation at every
// showing, modal showing centred on the screen, Esc closing the window from every control
// while the results and the files stay as they were, the tab order, and a large font that
// clips nothing.

#include "support/tables/phone_book_fixture.h"

#include "core/phone_book_store.h"
#include "core/query.h"
#include "support/windows/window_test_support.h"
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
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// One window of the table, with the steps that give it something to show.
// The cases below name only the members that differ from their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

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
    // The button that closes the window.
    QString closeButton = u"mxFlatSpeedButton4"_s;
    // Whether the window is centred to two pixels across and two down, rather than in all.
    bool centredEachAxis = false;
    // The large-font check: the desktop's font is set before the window is made, or the
    // window gets it; which controls are looked at; what is done before looking and what
    // else is checked.
    bool largeDesktopFont = false;
    test::ClipCheck clip;
    std::function<void(SecondaryForm *form)> beforeLargeFontCheck;
    std::function<void(SecondaryForm *form)> verifyLargeFont;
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

void clickRow(ResultGrid *grid, int row)
{
    grid->scrollToRow(row);
    const QRect cell = grid->cellRect(row, 0);
    QVERIFY(cell.isValid());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTRY_VERIFY(!test::searching(grid->window()));
}

// Every window of the table, by its object name.
const QStringList AllWindows = {u"RaionForm"_s, u"PredForm"_s, u"KodForm"_s, u"GlobalForm"_s, u"KnigaForm"_s};

// One row a window, named after it, for the tests over the windows.
void addWindowRows(const QStringList &windows)
{
    QTest::addColumn<QString>("window");
    for (const QString &window : windows)
        QTest::newRow(qPrintable(window)) << window;
}

const QHash<QString, WindowCase> &windowCases()
{
    static const QHash<QString, WindowCase> cases = {
        {u"RaionForm"_s,
         {.make = [](PhoneBookStore *) { return std::make_unique<TRaionForm>(); },
          .search = [](SecondaryForm *form) { typeAndSearch(form, u"Edit1"_s, u"ив"_s); },
          .firstFocus = u"DBComboBoxEh1"_s,
          .escapeFrom = {u"DBComboBoxEh1"_s, u"Edit1"_s, u"Edit2"_s, u"DBGridEh1"_s, u"mxFlatSpeedButton1"_s,
                         u"mxFlatSpeedButton2"_s, u"mxFlatSpeedButton4"_s, u"DBNavigator1.Next"_s, u"RaionForm"_s},
          .tabOrder = {u"DBComboBoxEh1"_s, u"Edit1"_s, u"Edit2"_s, u"mxFlatSpeedButton1"_s, u"mxFlatSpeedButton2"_s},
          .escapeWhereFocusGoes = true,
          .centredEachAxis = true,
          .largeDesktopFont = true,
          .clip = {.pickLists = true}}},
        {u"PredForm"_s,
         {.make = [](PhoneBookStore *) { return std::make_unique<TPredForm>(); },
          .search =
              [](SecondaryForm *form) {
                  button(form, 1)->click();
                  QTRY_VERIFY(!test::searching(form));
                  clickRow(test::control<ResultGrid>(form, u"DBGridEh2"_s), 0);
              },
          .firstFocus = u"Edit1"_s,
          .verifyAlsoFresh =
              [](SecondaryForm *form) {
                  // The address of the last organization goes too.
                  for (const QString &value : {u"Label4"_s, u"Label6"_s, u"Label8"_s, u"Label10"_s})
                      QCOMPARE(test::control<QLabel>(form, value)->text(), QString());
              },
          .escapeFrom = {u"Edit1"_s, u"Edit2"_s, u"DBGridEh2"_s, u"DBGridEh1"_s, u"mxFlatSpeedButton1"_s,
                         u"mxFlatSpeedButton4"_s, u"PredForm"_s},
          .tabOrder = {u"Edit1"_s, u"Edit2"_s, u"mxFlatSpeedButton1"_s, u"mxFlatSpeedButton2"_s, u"DBGridEh2"_s,
                       u"DBGridEh1"_s},
          .centredEachAxis = true,
          .largeDesktopFont = true,
          .clip = {.wrappedLabels = true},
          // An address shown, in the labels that wrap.
          .beforeLargeFontCheck =
              [](SecondaryForm *form) {
                  button(form, 1)->click();
                  QTRY_VERIFY(!test::searching(form));
                  clickRow(test::control<ResultGrid>(form, u"DBGridEh2"_s), 2);
              }}},
        {u"KodForm"_s,
         {.make = [](PhoneBookStore *) { return std::make_unique<TKodForm>(); },
          .search =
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
          .firstFocus = u"DBComboBoxEh1"_s,
          .verifyAlsoFresh =
              [](SecondaryForm *form) {
                  // The region list is there again, in full.
                  const auto *regions = test::control<PickList>(form, u"DBComboBoxEh1"_s);
                  QStringList entries;
                  for (int i = 0; i < regions->count(); ++i)
                      entries.append(regions->itemText(i));
                  QCOMPARE(entries, TKodForm::regions());
              },
          .escapeFrom = {u"DBComboBoxEh1"_s, u"Edit1"_s, u"DBGridEh1"_s, u"DBGridEh2"_s, u"mxFlatSpeedButton1"_s,
                         u"mxFlatSpeedButton2"_s, u"mxFlatSpeedButton3"_s, u"mxFlatSpeedButton4"_s,
                         u"DBNavigator1.Next"_s, u"DBNavigator2.Next"_s, u"KodForm"_s},
          .tabOrder = {u"DBComboBoxEh1"_s, u"mxFlatSpeedButton1"_s, u"DBNavigator1.First"_s, u"DBNavigator1.Prior"_s,
                       u"DBNavigator1.Next"_s, u"DBNavigator1.Last"_s, u"DBGridEh1"_s, u"Edit1"_s,
                       u"mxFlatSpeedButton2"_s, u"mxFlatSpeedButton3"_s, u"DBGridEh2"_s, u"DBNavigator2.First"_s,
                       u"DBNavigator2.Prior"_s, u"DBNavigator2.Next"_s, u"DBNavigator2.Last"_s, u"mxFlatSpeedButton4"_s,
                       u"DBComboBoxEh1"_s, u"mxFlatSpeedButton1"_s},
          .tabAfterSearch = true,
          .escapeWhereFocusGoes = true,
          .clip = {.pickLists = true},
          // The halves keep the design's proportions: the settlement half is the wider.
          .verifyLargeFont =
              [](SecondaryForm *form) {
                  QVERIFY(test::control<QGroupBox>(form, u"GroupBox2"_s)->width() >
                          test::control<QGroupBox>(form, u"GroupBox1"_s)->width());
              }}},
        {u"GlobalForm"_s,
         {.make = [](PhoneBookStore *) { return std::make_unique<TGlobalForm>(); },
          .search = [](SecondaryForm *form) { typeAndSearch(form, u"Edit1"_s, u"иванов"_s); },
          .firstFocus = u"Edit1"_s,
          .escapeFrom = {u"Edit1"_s, u"Edit2"_s, u"DBGridEh1"_s, u"DBGridEh2"_s, u"mxFlatSpeedButton1"_s,
                         u"mxFlatSpeedButton2"_s, u"mxFlatSpeedButton4"_s, u"GlobalForm"_s},
          .tabOrder = {u"Edit1"_s, u"Edit2"_s, u"mxFlatSpeedButton1"_s, u"mxFlatSpeedButton2"_s, u"DBGridEh1"_s,
                       u"DBGridEh2"_s, u"mxFlatSpeedButton4"_s},
          .escapeWhereFocusGoes = true,
          // The town grid stays the taller of the two, as designed.
          .verifyLargeFont =
              [](SecondaryForm *form) {
                  QVERIFY(test::control<ResultGrid>(form, u"DBGridEh2"_s)->height() >
                          test::control<ResultGrid>(form, u"DBGridEh1"_s)->height());
              }}},
        {u"KnigaForm"_s,
         {.make = [](PhoneBookStore *book) { return std::make_unique<TKnigaForm>(book); },
          .search = [](SecondaryForm *form) { test::typeText(test::control<QLineEdit>(form, u"Edit1"_s), u"ив"_s); },
          .firstFocus = u"Edit1"_s,
          .escapeFrom = {u"Edit1"_s, u"DBGridEh1"_s, u"KnigaForm"_s, u"mxFlatSpeedButton5"_s, u"mxFlatSpeedButton1"_s,
                         u"DBNavigator1.Next"_s},
          .closeButton = u"mxFlatSpeedButton6"_s,
          .clip = {.everyButton = true, .insideWindow = true},
          // The column titles fit their columns.
          .verifyLargeFont =
              [](SecondaryForm *form) {
                  const auto *grid = test::control<ResultGrid>(form, u"DBGridEh1"_s);
                  const QHeaderView *header = grid->findChild<QTableView *>()->horizontalHeader();
                  for (int i = 0; i < header->count(); ++i) {
                      const QString title = grid->resultModel()->headerData(i, Qt::Horizontal).toString();
                      QVERIFY2(header->fontMetrics().horizontalAdvance(title) + 4 <= header->sectionSize(i),
                               qPrintable(title));
                  }
              }}},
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

    void activationOnEveryShowing_data();
    void activationOnEveryShowing();
    void modalShowing_data();
    void modalShowing();
    void escapeClosesFromEveryControl_data();
    void escapeClosesFromEveryControl();
    void tabOrder_data();
    void tabOrder();
    void nothingClipsWithLargeFont_data();
    void nothingClipsWithLargeFont();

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
        QCOMPARE(grid->rowCount(), 0);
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

void SecondaryWindowsTest::activationOnEveryShowing_data()
{
    addWindowRows(AllWindows);
}

void SecondaryWindowsTest::activationOnEveryShowing()
{
    QFETCH(QString, window);
    const WindowCase &shown = windowCases().value(window);
    makeWindow(window);
    for (int showing = 0; showing < 3; ++showing) {
        QVERIFY(test::showAndWait(m_form.get()));
        verifyFresh(shown);
        shown.search(m_form.get());
        if (QTest::currentTestFailed())
            return;
        const QList<const RowSource *> results = activeSources(m_form.get());
        QVERIFY(!results.isEmpty());
        m_form->close();
        QVERIFY(!m_form->isVisible());
        // Hidden, it keeps its results until the next showing.
        for (const RowSource *result : results)
            QVERIFY(result->isActive());
    }
    QVERIFY(m_prompts.asked().isEmpty());
}

void SecondaryWindowsTest::modalShowing_data()
{
    addWindowRows(AllWindows);
}

void SecondaryWindowsTest::modalShowing()
{
    QFETCH(QString, window);
    const WindowCase &shown = windowCases().value(window);
    makeWindow(window);
    // Something to empty at the next showing.
    QVERIFY(test::showAndWait(m_form.get()));
    shown.search(m_form.get());
    m_form->close();

    bool worked = false;
    QTimer::singleShot(0, this, [&] {
        // A failing check returns early: the window must close all the same.
        const auto closer = qScopeGuard([&] { m_form->close(); });
        QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(m_form.get()));
        verifyFresh(shown);
        worked = true;
        QTest::mouseClick(controlNamed(m_form.get(), shown.closeButton), Qt::LeftButton);
    });
    m_form->showModalCentered();

    QVERIFY(worked);
    QVERIFY(!m_form->isVisible());
    const QRect screen = m_form->screen()->availableGeometry();
    const QPoint centre = m_form->frameGeometry().center();
    QVERIFY2(test::isCentredOn(m_form.get(), screen, shown.centredEachAxis),
             qPrintable(u"centre %1,%2"_s.arg(centre.x()).arg(centre.y())));
}

void SecondaryWindowsTest::escapeClosesFromEveryControl_data()
{
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    for (const QString &window : AllWindows) {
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
    QStringList windows = AllWindows;
    windows.removeIf([](const QString &window) { return windowCases().value(window).tabOrder.isEmpty(); });
    addWindowRows(windows);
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

void SecondaryWindowsTest::nothingClipsWithLargeFont_data()
{
    addWindowRows(AllWindows);
}

void SecondaryWindowsTest::nothingClipsWithLargeFont()
{
    QFETCH(QString, window);
    const WindowCase &shown = windowCases().value(window);
    const QFont desktop = QApplication::font();
    const auto restore = qScopeGuard([desktop] { QApplication::setFont(desktop); });
    QFont large = desktop;
    large.setPointSizeF(desktop.pointSizeF() * 2);
    if (shown.largeDesktopFont)
        QApplication::setFont(large);
    makeWindow(window);
    if (!shown.largeDesktopFont)
        m_form->setFont(large);
    QVERIFY(test::showAndWait(m_form.get()));
    if (shown.beforeLargeFontCheck) {
        shown.beforeLargeFontCheck(m_form.get());
        if (QTest::currentTestFailed())
            return;
    }
    m_form->resize(m_form->sizeHint());
    QTRY_COMPARE(m_form->size(), m_form->sizeHint());
    const QStringList clipped = test::clippedControls(m_form.get(), shown.clip);
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u", "_s)));
    if (shown.verifyLargeFont)
        shown.verifyLargeFont(m_form.get());
}

QTEST_MAIN(SecondaryWindowsTest)
#include "secondary_windows_test.moc"
