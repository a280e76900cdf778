#include "app/application.h"
#include "core/deployment.h"
#include "core/phone_book_store.h"
#include "core/query.h"
#include "core/row_source.h"
#include "support/test_support.h"
#include "support/windows/window_test_support.h"
#include "ui/kniga/kniga_form.h"
#include "ui/main/main_form.h"
#include "ui/main/side_bar.h"
#include "ui/shell/platform.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"
#include "ui/windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <memory>
#include <utility>

#include <zip.h>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::accessibleName;
using test::typeText;

namespace {

const QString ExitQuestion = u"Вы действительно хотите выйти из программы?"_s;
// Content of the small table in the archive that writeSlowArchive() makes; also what a finished
// kod.db must hold after a cancelled extraction.
const QByteArray SmallTable("codes");

// Counts the key presses of one key that reach a widget.
class KeyCounter : public QObject {
public:
    // Registers itself as an event filter on the widget, so it sees key presses just before the
    // widget does. Qt drops the filter when the counter is destroyed.
    KeyCounter(QWidget *widget, int key) : m_key(key) { widget->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == m_key)
            ++count;
        // Returning false lets the event go on, so counting does not change how the widget
        // behaves.
        return false;
    }

private:
    int m_key;
};

} // namespace

class MainFormTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startUpState();
    void startUpReplacesEditedTables();
    void titleAndWindows();
    void sideBarItems();
    void coversTheWorkAreaAndFollowsIt();
    void surnameFieldTakesTheSpareWidth();
    void contentFitsTheWindow();

    void searchByEnter_data();
    void searchByEnter();
    void searchByButton();
    void upperCasing_data();
    void upperCasing();
    void nothingFoundClears();
    void clearAfterSearch();
    void secondSearchShowsOnlyItsResult();
    void tabOrder();
    void newSearchCancelsTheRunningOne();
    void resultsEqualTheLookupTool_data();
    void resultsEqualTheLookupTool();

    void altF4IsSwallowed();
    void exitAnsweredNo();
    void exitAnsweredYes_data();
    void exitAnsweredYes();
    void sideBarCommandsFollowTheTag_data();
    void sideBarCommandsFollowTheTag();
    void helpItemStartsHelp();
    void returningToTheMainWindow_data();
    void returningToTheMainWindow();

    void engineErrorIsShownAndTheProgramRunsOn();
    void missingArchiveIsReportedOnce();
    void cancelledExtractionLeavesNoPartialTable();
    void exitDuringExtraction();

    void accessibleNames_data();
    void accessibleNames();

private:
    void start();
    // Asked for anew on each use: several tests destroy and recreate the windows, and a stored
    // pointer would then dangle.
    TForm1 *form() const { return windows().Form1; }
    QLineEdit *townEdit(int n) const { return test::control<QLineEdit>(form(), u"Edit%1"_s.arg(n)); }
    QLabel *townLabel(int n) const { return test::control<QLabel>(form(), u"Label%1"_s.arg(n)); }
    FlatButton *townButton(int n) const { return test::control<FlatButton>(form(), u"mxFlatSpeedButton%1"_s.arg(n)); }
    ResultGrid *townGrid() const { return test::control<ResultGrid>(form(), u"DBGridEh1"_s); }
    Query *townQuery() const { return test::control<Query>(form(), u"Query1"_s); }
    RecordNavigator *townNavigator() const { return test::control<RecordNavigator>(form(), u"DBNavigator1"_s); }
    SideBarWidget *sideBar() const { return test::control<SideBarWidget>(form(), u"SideBar"_s); }
    QString path(const QString &name) const { return m_workDir.filePath(name); }
    // The number of town rows the lookup tool finds for these options.
    int expectedCount(const QStringList &options) const;
    void search(const QString &surname);
    int gridRows() const { return townGrid()->resultModel()->rowCount(); }
    QStringList fieldTexts() const;
    // Opens a side-bar item; the window it shows modally is closed at once and its name returned.
    QString openAndClose(int position);
    // An archive that takes a while to unpack: a small code table, then a large town table.
    void writeSlowArchive();

    // Both recorders are handed over by address once, in initTestCase(), and live as long as the
    // test object, so they outlast the windows of each test.
    RecordingPrompts m_prompts;
    RecordingPlatform m_platform;
    test::ScratchWorkingDir m_workDir;
};

void MainFormTest::initTestCase()
{
    setUpApplication(*qApp);
    // Tests close the main window and carry on. With Qt's default, closing the last visible window
    // would ask the application to quit.
    QApplication::setQuitOnLastWindowClosed(false);
    setPrompts(&m_prompts);
    setPlatform(&m_platform);
}

void MainFormTest::init()
{
    m_prompts.clear();
    // Assigns a fresh state to the same object. Its address does not change, so the pointer given
    // to setPlatform() remains valid.
    m_platform = RecordingPlatform();
    QVERIFY(m_workDir.enter());
    // Only the archive and the phone book are copied. The directory tables have to come out of the
    // archive during start().
    test::copySampleFiles(m_workDir.path(), {u"basa.kvb"_s, PhoneBookFileName.toString()});
    start();
}

// Also called by tests that first destroy the windows and change the folder, which amounts to a
// second start of the program. It returns when the extraction is over, whether it succeeded,
// failed or was cancelled.
void MainFormTest::start()
{
    createWindows();
    // Left-overs that the activation must empty.
    for (QLineEdit *edit : {townEdit(1), townEdit(2), townEdit(3), townEdit(4), townEdit(5)})
        edit->setText(u"old"_s);
    QVERIFY(test::showAndWait(form()));
    // The archive is unpacked in a worker after the activation.
    QTRY_VERIFY(!form()->isExtracting());
}

void MainFormTest::cleanup()
{
    // Modal windows can be stacked: closing the top one makes the next active, so this repeats
    // until none is left. Only then may the windows be destroyed and the folder left.
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    destroyWindows();
    m_workDir.leave();
}

int MainFormTest::expectedCount(const QStringList &options) const
{
    // Options come in pairs such as --surname ИВАНОВ, with the value already in upper case, as the
    // field would show it.
    QProcess find;
    find.start(test::findTool(), QStringList{u"-C"_s, m_workDir.path(), u"town"_s, u"--count"_s} + options);
    if (!find.waitForFinished(60000))
        return -1;
    const QString out = QString::fromUtf8(find.readAllStandardOutput()).trimmed();
    const QString prefix = u"# rows: "_s;
    // From "# rows: 42" the 8 characters of the prefix are cut and 42 is returned. A timeout or
    // other output gives -1, which no grid row count can equal.
    return out.startsWith(prefix) ? out.mid(prefix.size()).toInt() : -1;
}

// Only the surname is set. The other fields keep their text and take part in the search, which
// clearAfterSearch() and others use to combine criteria.
void MainFormTest::search(const QString &surname)
{
    townEdit(1)->setText(surname);
    form()->mxFlatSpeedButton1Click();
    // The wait runs the event loop, so timers queued by a test can fire while the search is under
    // way. newSearchCancelsTheRunningOne() depends on that.
    QTRY_VERIFY(!test::searching(form()));
}

QStringList MainFormTest::fieldTexts() const
{
    QStringList texts;
    for (QLineEdit *edit : {townEdit(1), townEdit(2), townEdit(3), townEdit(4), townEdit(5)})
        texts.append(edit->text());
    return texts;
}

QString MainFormTest::openAndClose(int position)
{
    QString shown;
    // Queued before the click, because the click returns only after the modal window has closed.
    // The lambda runs inside that window's event loop, notes its name and closes it.
    QTimer::singleShot(0, this, [&shown] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            shown = modal->objectName();
            modal->close();
        }
    });
    QTest::mouseClick(sideBar()->item(position), Qt::LeftButton);
    return shown;
}

void MainFormTest::startUpState()
{
    // start() had put "old" into the five fields, so empty ones show that the activation cleared
    // them.
    QCOMPARE(fieldTexts(), QStringList(5, QString()));
    QCOMPARE(QApplication::focusWidget(), townEdit(1));
    for (const QString &table : test::directoryTables()) {
        QVERIFY2(QFile::exists(path(table)), qPrintable(table));
        // Compared byte for byte with the samples, so a table that was cut short or converted
        // while unpacking would be noticed.
        QCOMPARE(test::fileBytes(path(table)), test::fileBytes(test::sampleDir() + u"/tables/"_s + table));
    }
    QCOMPARE(m_platform.layoutSelections, 1);
    QVERIFY(m_prompts.asked().isEmpty());
    QVERIFY(!townQuery()->isActive());
    QCOMPARE(gridRows(), 0);
    QVERIFY(!townNavigator()->button(u"First"_s)->isEnabled());
    QCOMPARE(townLabel(6)->text(), u"Абонентарий г.Тавринска"_s);
    QVERIFY(townLabel(6)->font().bold());
    QCOMPARE(townLabel(6)->palette().color(QPalette::WindowText), QColor(Qt::red));
}

void MainFormTest::startUpReplacesEditedTables()
{
    // The windows go first so that a new start on the same folder can follow, with the tables of
    // the last run still lying there.
    destroyWindows();
    for (const QString &table : test::directoryTables()) {
        QFile edited(path(table));
        QVERIFY(edited.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The text is not a table at all. Equality with the samples after start() shows that
        // existing files are overwritten rather than kept.
        edited.write("edited since the last run");
    }
    start();
    for (const QString &table : test::directoryTables())
        QCOMPARE(test::fileBytes(path(table)), test::fileBytes(test::sampleDir() + u"/tables/"_s + table));
    QVERIFY(m_prompts.asked().isEmpty());
}

void MainFormTest::titleAndWindows()
{
    QCOMPARE(form()->windowTitle(), u"Абонентарий // Версия 4.2"_s);
    const Windows &w = windows();
    QCOMPARE(w.Form1->objectName(), u"Form1"_s);
    const QStringList secondary = {u"KodForm"_s,   u"AboutForm"_s, u"KnigaForm"_s, u"AddRedForm"_s,
                                   u"RaionForm"_s, u"PredForm"_s,  u"GlobalForm"_s};
    // Created in their order as children of the main window, and hidden.
    QStringList created;
    // children() lists objects in the order they were added, so the names collected here show the
    // order of creation.
    for (QObject *child : w.Form1->children()) {
        if (child->isWidgetType() && static_cast<QWidget *>(child)->isWindow())
            created.append(child->objectName());
    }
    // Drops other top-level children that are not in the list but keeps the order of the rest, so
    // the comparison checks presence and sequence at once.
    created.removeIf([&secondary](const QString &name) { return !secondary.contains(name); });
    QCOMPARE(created, secondary);
    for (const QString &name : secondary)
        QVERIFY2(!w.Form1->findChild<QWidget *>(name)->isVisible(), qPrintable(name));
    QCOMPARE(test::control<QStatusBar>(form(), u"StatusBar1"_s)->objectName(), u"StatusBar1"_s);
    const auto *notice = test::control<QStatusBar>(form(), u"StatusBar1"_s)->findChild<QLabel *>();
    // The notice has to be a single line, since a status bar offers room for no more.
    QVERIFY(notice && !notice->text().isEmpty() && !notice->text().contains(u'\n'));
}

void MainFormTest::sideBarItems()
{
    SideBarWidget *bar = sideBar();
    QCOMPARE(bar->groupCaption(), u"МЕНЮ"_s);
    // Pairs of caption and tag, in display order. Position and tag part ways after the fourth
    // item: position 4 has tag 6, position 5 has tag 4 and position 6 has tag 5.
    const QList<std::pair<QString, int>> items = {
        {u"Справочник Тавринского района"_s, 0},
        {u"Справочник организаций и предприятий"_s, 1},
        {u"Личная телефонная книжка"_s, 2},
        {u"Коды городов Беларуси"_s, 3},
        {u"Глобальный поиск"_s, 6},
        {u"О программе и разработчиках"_s, 4},
        {u"Справка "_s, 5},
        {u"Выход"_s, 7},
    };
    QCOMPARE(bar->itemCount(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        SideBarItem *item = bar->item(i);
        QCOMPARE(item->text(), items[i].first);
        QCOMPARE(item->tag(), items[i].second);
        QVERIFY(item->toolTip().isEmpty());
        // A null icon is checked per item with the caption as message, so a failure names the item
        // without its picture.
        QVERIFY2(!item->icon().isNull(), qPrintable(item->text()));
        // Every caption fits its item: no word is wider than the item.
        for (const QString &word : item->text().split(u' ', Qt::SkipEmptyParts))
            QVERIFY(item->fontMetrics().horizontalAdvance(word) < item->width());
    }
}

void MainFormTest::coversTheWorkAreaAndFollowsIt()
{
    QScreen *screen = form()->screen();
    QCOMPARE(form()->frameGeometry(), screen->availableGeometry());
    // Not resizable by the border, no maximise button, but minimisable.
    QCOMPARE(form()->minimumSize(), form()->maximumSize());
    QVERIFY(!form()->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(form()->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(form()->windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // The task bar moves: the work area shrinks, and the window follows it.
    const QRect smaller = screen->availableGeometry().adjusted(0, 40, 0, 0);
    // The signal is emitted by hand and the screen itself does not change. The window can only
    // reach this geometry by using the rectangle it is passed: on a desktop of 1024 × 768 that is
    // top 40 and height 728.
    emit screen->availableGeometryChanged(smaller);
    QTRY_COMPARE(form()->frameGeometry(), smaller);
    // Minimum and maximum must move together to the new size, so the window is still not resizable
    // by its border.
    QCOMPARE(form()->minimumSize(), form()->maximumSize());
}

void MainFormTest::surnameFieldTakesTheSpareWidth()
{
    QScreen *screen = form()->screen();
    const QRect area = screen->availableGeometry();
    // Measures how far each widget's right edge is from that of the panel. If the panel grows and
    // these distances stay, the widgets have moved along without changing their place at the
    // right.
    auto rightDistances = [this] {
        QList<int> distances;
        const int right = test::control<QFrame>(form(), u"Panel4"_s)->width();
        for (QWidget *widget : QList<QWidget *>{townEdit(2), townEdit(3), townEdit(4), townEdit(5), townLabel(2),
                                                townButton(1), townButton(2)})
            distances.append(right - widget->geometry().right());
        return distances;
    };
    const QList<int> before = rightDistances();
    const int surnameWidth = townEdit(1)->width();
    const int gridWidth = townGrid()->width();

    // The work area becomes 200 pixels wider, again by the signal alone.
    emit screen->availableGeometryChanged(area.adjusted(0, 0, 200, 0));
    // This comparison retries until the layout has settled, so the ones after it can read the
    // geometry directly. The surname field has to take all of the 200 pixels.
    QTRY_COMPARE(townEdit(1)->width(), surnameWidth + 200);
    QCOMPARE(rightDistances(), before);
    QCOMPARE(townGrid()->width(), gridWidth + 200);
    QCOMPARE(townEdit(1)->x(), townLabel(1)->x());
}

void MainFormTest::contentFitsTheWindow()
{
    // Nothing is cut at the desktop's font size: every control gets at least its minimum.
    QWidget *client = form()->centralWidget();
    // If the layout's own minimum were larger than the client area, some control would be squeezed
    // or cut. The message prints both widths.
    QVERIFY2(client->minimumSizeHint().width() <= client->width(),
             qPrintable(u"%1 > %2"_s.arg(client->minimumSizeHint().width()).arg(client->width())));
    QVERIFY(client->minimumSizeHint().height() <= client->height());
    for (QWidget *widget : QList<QWidget *>{townLabel(1), townLabel(2), townLabel(3), townLabel(4), townLabel(5),
                                            townLabel(6), townButton(1), townButton(2)}) {
        QVERIFY2(widget->width() >= widget->minimumSizeHint().width(), qPrintable(widget->objectName()));
        QVERIFY2(widget->height() >= widget->minimumSizeHint().height(), qPrintable(widget->objectName()));
    }
    for (int i = 0; i < sideBar()->itemCount(); ++i) {
        SideBarItem *item = sideBar()->item(i);
        // The exact height is demanded, so an item is neither squashed by a full bar nor stretched
        // by an empty one.
        QCOMPARE(item->height(), item->sizeHint().height());
    }
}

void MainFormTest::searchByEnter_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    // Used twice: as arguments for the lookup tool, and its last element as the text the field
    // must show. "ивано" typed has to read "ИВАНО".
    QTest::addColumn<QStringList>("options");

    QTest::newRow("surname") << u"Edit1"_s << u"ивано"_s << QStringList{u"--surname"_s, u"ИВАНО"_s};
    QTest::newRow("phone") << u"Edit2"_s << u"641"_s << QStringList{u"--phone"_s, u"641"_s};
    QTest::newRow("street") << u"Edit3"_s << u"совет"_s << QStringList{u"--street"_s, u"СОВЕТ"_s};
    QTest::newRow("house") << u"Edit4"_s << u"28"_s << QStringList{u"--house"_s, u"28"_s};
    QTest::newRow("flat") << u"Edit5"_s << u"13"_s << QStringList{u"--flat"_s, u"13"_s};
}

void MainFormTest::searchByEnter()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QStringList, options);

    auto *edit = form()->findChild<QLineEdit *>(field);
    QVERIFY(edit);
    edit->setFocus();
    typeText(edit, typed);
    QTest::keyClick(edit, Qt::Key_Return);
    QTRY_VERIFY(!test::searching(form()));

    const int expected = expectedCount(options);
    // Rules out -1, the sign that the tool failed, and 0, which would lead to the notice and the
    // clearing instead of a filled grid.
    QVERIFY(expected > 0);
    QVERIFY(townQuery()->isActive());
    QCOMPARE(gridRows(), expected);
    QCOMPARE(townQuery()->currentRow(), 0);
    QCOMPARE(townGrid()->footerText(), u"Найдено записей:"_s);
    // The footer holds text, so the number is converted before it is compared.
    QCOMPARE(townGrid()->footerCount(), QString::number(expected));
    QVERIFY(m_prompts.asked().isEmpty());
    // A search that finds rows leaves the fields as they were.
    QCOMPARE(edit->text(), options.last());
    QVERIFY(townNavigator()->button(u"Last"_s)->isEnabled());
}

void MainFormTest::searchByButton()
{
    townEdit(1)->setText(u"ИВАНОВ"_s);
    townEdit(3)->setText(u"С"_s);
    QTest::mouseClick(townButton(1), Qt::LeftButton);
    QTRY_VERIFY(!test::searching(form()));
    // Both criteria go to the tool, so the count is that of rows meeting the two conditions
    // together.
    const int expected = expectedCount({u"--surname"_s, u"ИВАНОВ"_s, u"--street"_s, u"С"_s});
    QVERIFY(expected > 0);
    QCOMPARE(gridRows(), expected);
    // Column 1 of the result model holds the surname; the row checks further down read the same
    // column.
    const QModelIndex first = townGrid()->resultModel()->index(0, 1);
    QVERIFY(first.data().toString().startsWith(u"ИВАНОВ"_s));
    // The button takes no focus away from the field.
    QCOMPARE(townButton(1)->focusPolicy(), Qt::NoFocus);
    QCOMPARE(townButton(2)->focusPolicy(), Qt::NoFocus);
}

void MainFormTest::upperCasing_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("shown");

    // "ёжик б" mixes Ё, which lies outside the А to Я range, with a blank and a single letter, so
    // the conversion is tested beyond the plain alphabet.
    QTest::newRow("surname") << u"Edit1"_s << u"ЁЖИК Б"_s;
    QTest::newRow("phone") << u"Edit2"_s << u"ЁЖИК Б"_s;
    QTest::newRow("street") << u"Edit3"_s << u"ЁЖИК Б"_s;
    // The one field that shows the text just as typed.
    QTest::newRow("house keeps the case") << u"Edit4"_s << u"ёжик б"_s;
    QTest::newRow("flat") << u"Edit5"_s << u"ЁЖИК Б"_s;
}

void MainFormTest::upperCasing()
{
    QFETCH(QString, field);
    QFETCH(QString, shown);
    auto *edit = form()->findChild<QLineEdit *>(field);
    edit->setFocus();
    typeText(edit, u"ёжик б"_s);
    QCOMPARE(edit->text(), shown);
}

void MainFormTest::nothingFoundClears()
{
    // More fields than the surname are filled, so that the clearing after the notice can be seen
    // in them too.
    townEdit(2)->setText(u"5"_s);
    townEdit(3)->setText(u"НЕТ ТАКОЙ"_s);
    townEdit(4)->setText(u"1"_s);
    townEdit(1)->setFocus();
    typeText(townEdit(1), u"щщщ"_s);
    // The Enter key of the number pad; the other searches by keyboard use Return. Both have to
    // start the search.
    QTest::keyClick(townEdit(1), Qt::Key_Enter);
    QTRY_VERIFY(!test::searching(form()));

    QCOMPARE(m_prompts.asked().size(), 1);
    const RecordingPrompts::Asked notice = m_prompts.asked().first();
    QCOMPARE(notice.icon, QMessageBox::Warning);
    QCOMPARE(notice.caption, u"Внимание!"_s);
    QCOMPARE(notice.text, u"По Вашему запросу не найдено ни одной записи.\nПовторите поиск!"_s);
    QCOMPARE(fieldTexts(), QStringList(5, QString()));
    QVERIFY(!townQuery()->isActive());
    QCOMPARE(gridRows(), 0);
    // The focus was moved by the notice and the clear, and has to end in the surname field, ready
    // for the next search.
    QCOMPARE(QApplication::focusWidget(), townEdit(1));
}

void MainFormTest::clearAfterSearch()
{
    // The phone digit stays in place when search() sets the surname, so two fields hold text
    // before the clear.
    townEdit(2)->setText(u"6"_s);
    search(u"А"_s);
    QVERIFY(gridRows() > 0);
    // The cursor is put into another field first; otherwise the later check of the surname field's
    // focus would hold without any effect of the clear.
    townEdit(3)->setFocus();
    QTest::mouseClick(townButton(2), Qt::LeftButton);

    QCOMPARE(fieldTexts(), QStringList(5, QString()));
    QVERIFY(!townQuery()->isActive());
    QCOMPARE(gridRows(), 0);
    // The footer is blank after a clear and does not show 0, which would look like a search
    // without result.
    QCOMPARE(townGrid()->footerCount(), QString());
    for (const QString &name : {u"First"_s, u"Prior"_s, u"Next"_s, u"Last"_s})
        QVERIFY(!townNavigator()->button(name)->isEnabled());
    QCOMPARE(QApplication::focusWidget(), townEdit(1));
    // The query stays prepared for the next search.
    QVERIFY(townQuery()->isPrepared());
}

void MainFormTest::secondSearchShowsOnlyItsResult()
{
    search(u"ИВАНОВ"_s);
    QCOMPARE(gridRows(), expectedCount({u"--surname"_s, u"ИВАНОВ"_s}));
    search(u"ЖУК"_s);
    const int expected = expectedCount({u"--surname"_s, u"ЖУК"_s});
    QCOMPARE(gridRows(), expected);
    // Samples rows 0, 97, 194 and so on. The total was compared above, so rows left over from the
    // first search would already have changed the count.
    for (int row = 0; row < expected; row += 97)
        QVERIFY(townGrid()->resultModel()->index(row, 1).data().toString().startsWith(u"ЖУК"_s));
}

void MainFormTest::newSearchCancelsTheRunningOne()
{
    // The second search starts while the first is still being waited for: the first
    // ends quietly and the grid shows the second's rows only.
    bool started = false;
    connect(townQuery(), &Query::searchStarted, this, [&] {
        // Only the first search queues another one. The second emits searchStarted as well and
        // would otherwise go on starting searches without end.
        if (std::exchange(started, true))
            return;
        // The zero timer moves the second search out of the signal handler. It then runs from the
        // event loop in which the outer search() is waiting.
        QTimer::singleShot(0, this, [this] { search(u"ЖУК"_s); });
    });
    // A lone % fits any surname, which gives the first search a large result to work on. This call
    // returns only after the nested search is done as well.
    search(u"%"_s);
    QVERIFY(started);
    QVERIFY(m_prompts.asked().isEmpty());
    QVERIFY(!townQuery()->isSearching());
    const int expected = expectedCount({u"--surname"_s, u"ЖУК"_s});
    QCOMPARE(gridRows(), expected);
    QCOMPARE(townGrid()->footerCount(), QString::number(expected));
    // Goes through all rows, because a few rows of the cancelled search mixed in are exactly what
    // must not happen.
    for (int row = 0; row < expected; ++row)
        QVERIFY(townGrid()->resultModel()->index(row, 1).data().toString().startsWith(u"ЖУК"_s));

    // Clear while a search runs leaves nothing open, and nothing comes later.
    QTimer::singleShot(0, this, [this] { form()->mxFlatSpeedButton2Click(); });
    search(u"%"_s);
    QVERIFY(!townQuery()->isSearching());
    // Handles the events still pending, so a late result of the cancelled search would show up in
    // the checks that follow.
    QTest::qWait(0);
    QCOMPARE(gridRows(), 0);
    QVERIFY(m_prompts.asked().isEmpty());
}

void MainFormTest::resultsEqualTheLookupTool_data()
{
    // Five texts per case, in the order of the fields; {} stands for an empty text.
    QTest::addColumn<QStringList>("fields"); // surname, phone, street, house, flat
    QTest::newRow("surname") << QStringList{u"ИВАНОВ"_s, {}, {}, {}, {}};
    QTest::newRow("phone digits") << QStringList{{}, u"523"_s, {}, {}, {}};
    QTest::newRow("street and house") << QStringList{{}, {}, u"С"_s, u"1"_s, {}};
    // As with %, the underscore works as a wildcard: it matches one arbitrary character, so house
    // numbers of length one are found.
    QTest::newRow("house of one character") << QStringList{{}, {}, {}, u"_"_s, {}};
    QTest::newRow("every row") << QStringList{{}, {}, {}, {}, {}};
}

void MainFormTest::resultsEqualTheLookupTool()
{
    QFETCH(QStringList, fields);
    const QStringList options = {u"--surname"_s, u"--phone"_s, u"--street"_s, u"--house"_s, u"--flat"_s};
    QStringList arguments = {u"-C"_s, m_workDir.path(), u"town"_s};
    const QList<QLineEdit *> edits = {townEdit(1), townEdit(2), townEdit(3), townEdit(4), townEdit(5)};
    for (int i = 0; i < edits.size(); ++i) {
        edits[i]->setText(fields[i]);
        // Each option is passed even when its value is empty, so the tool receives the same five
        // criteria as the window.
        arguments << options[i] << fields[i];
    }
    form()->mxFlatSpeedButton1Click();
    QTRY_VERIFY(!test::searching(form()));

    QProcess find;
    find.start(test::findTool(), arguments);
    QVERIFY(find.waitForFinished(60000));
    QStringList expected = QString::fromUtf8(find.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    QVERIFY(!expected.isEmpty());
    // The tool's last line is the count. It is taken off the list and must equal the number of
    // lines left, which shows that the output arrived complete.
    const QString countLine = expected.takeLast();
    QCOMPARE(countLine, u"# rows: %1"_s.arg(expected.size()));

    const RowSource *rows = townQuery();
    // The rows are read straight from the query, so its result has to be fully loaded before size
    // and content are compared.
    QVERIFY(rows->isComplete());
    QCOMPARE(rows->rowCount(), expected.size());
    // Text and order both have to match the tool's lines, not just the number of rows as in the
    // other searches.
    QCOMPARE(test::townRowsAsPrinted(*rows), expected);
}

void MainFormTest::tabOrder()
{
    townEdit(1)->setFocus();
    for (QLineEdit *next : {townEdit(2), townEdit(3), townEdit(4), townEdit(5)}) {
        // The key goes to whichever widget has the focus, so the loop follows the real chain. One
        // wrong step fails the comparison right after it.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), next);
    }
    // The grid comes before the criteria: Shift+Tab from the surname field reaches it.
    townEdit(1)->setFocus();
    // Qt reports Shift+Tab as the key Backtab with the Shift modifier.
    QTest::keyClick(townEdit(1), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), townGrid());
}

void MainFormTest::altF4IsSwallowed()
{
    search(u"ИВАНОВ"_s);
    const int rows = gridRows();
    // Both counters watch the surname field only. For the grid, the test checks just that the
    // window stays open and asks nothing.
    KeyCounter f4(townEdit(1), Qt::Key_F4);
    KeyCounter letters(townEdit(1), Qt::Key_A);
    townEdit(1)->setFocus();
    QTest::keyClick(townEdit(1), Qt::Key_F4, Qt::AltModifier);
    QTest::keyClick(townGrid(), Qt::Key_F4, Qt::AltModifier);
    // Zero means that Alt+F4 was stopped before it reached the field's own filters; it is not
    // merely ignored by the field.
    QCOMPARE(f4.count, 0);
    QVERIFY(form()->isVisible());
    QVERIFY(m_prompts.asked().isEmpty());
    QCOMPARE(gridRows(), rows);
    // Other keys, F4 alone included, go on to the field.
    QTest::keyClick(townEdit(1), Qt::Key_F4);
    QTest::keyClick(townEdit(1), Qt::Key_A);
    QCOMPARE(f4.count, 1);
    QCOMPARE(letters.count, 1);
}

void MainFormTest::exitAnsweredNo()
{
    // Opening the phone book once leaves its table active after the window closes. The refused
    // exit has to leave that table open too.
    QCOMPARE(openAndClose(2), u"KnigaForm"_s);
    QVERIFY(windows().KnigaForm->table()->isActive());
    townEdit(3)->setText(u"С"_s);
    search(u"ИВАНОВ"_s);
    const int rows = gridRows();
    const QStringList fields = fieldTexts();
    m_prompts.setNextAnswer(QMessageBox::No);

    // close() returns false when the window rejects the close event, which is what the answer No
    // must lead to.
    QVERIFY(!form()->close());

    QCOMPARE(m_prompts.asked().size(), 1);
    const RecordingPrompts::Asked question = m_prompts.asked().first();
    QCOMPARE(question.text, ExitQuestion);
    QCOMPARE(question.caption, u"Подтверждение"_s);
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    QVERIFY(form()->isVisible());
    QCOMPARE(fieldTexts(), fields);
    QCOMPARE(gridRows(), rows);
    QVERIFY(townQuery()->isActive());
    QVERIFY(windows().KnigaForm->table()->isActive());
    // The directory tables are deleted only on a confirmed exit, so after No they must all be
    // there for further searches.
    for (const QString &table : test::directoryTables())
        QVERIFY2(QFile::exists(path(table)), qPrintable(table));
}

void MainFormTest::exitAnsweredYes_data()
{
    QTest::addColumn<bool>("bySideBar");
    QTest::newRow("close button") << false;
    QTest::newRow("side bar \"Выход\"") << true;
}

void MainFormTest::exitAnsweredYes()
{
    QFETCH(bool, bySideBar);
    // An extra file of the archive's kind stays: only the five tables go.
    QFile other(path(u"notes.txt"_s));
    QVERIFY(other.open(QIODevice::WriteOnly));
    other.write("mine");
    other.close();
    QCOMPARE(openAndClose(2), u"KnigaForm"_s);
    QVERIFY(windows().KnigaForm->table()->isActive());
    search(u"ИВАНОВ"_s);
    // The bytes are read before the exit and compared after it: the phone book and the archive
    // must come through unchanged while the unpacked tables go.
    const QByteArray phoneBook = test::fileBytes(path(PhoneBookFileName.toString()));
    const QByteArray archive = test::fileBytes(path(u"basa.kvb"_s));
    // Prepared before either way of leaving, as both ask the same question.
    m_prompts.setNextAnswer(QMessageBox::Yes);

    if (bySideBar)
        QTest::mouseClick(sideBar()->item(7), Qt::LeftButton);
    else
        QVERIFY(form()->close());

    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().text, ExitQuestion);
    QVERIFY(!form()->isVisible());
    // The exit also closes the phone book's table. The window objects still exist, since only
    // cleanup() destroys them, so they can be asked.
    QVERIFY(!windows().KnigaForm->table()->isActive());
    for (const QString &table : test::directoryTables())
        QVERIFY2(!QFile::exists(path(table)), qPrintable(table));
    QCOMPARE(test::fileBytes(path(PhoneBookFileName.toString())), phoneBook);
    QCOMPARE(test::fileBytes(path(u"basa.kvb"_s)), archive);
    QVERIFY(QFile::exists(path(u"notes.txt"_s)));
}

void MainFormTest::sideBarCommandsFollowTheTag_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("window");

    // Lists positions 0 to 5. Position 6, the help, and position 7, the exit, open no window of
    // this kind and have tests of their own.
    QTest::newRow("1 district, tag 0") << 0 << u"RaionForm"_s;
    QTest::newRow("2 organizations, tag 1") << 1 << u"PredForm"_s;
    QTest::newRow("3 phone book, tag 2") << 2 << u"KnigaForm"_s;
    QTest::newRow("4 codes, tag 3") << 3 << u"KodForm"_s;
    QTest::newRow("5 global, tag 6") << 4 << u"GlobalForm"_s;
    QTest::newRow("6 about, tag 4") << 5 << u"AboutForm"_s;
}

void MainFormTest::sideBarCommandsFollowTheTag()
{
    QFETCH(int, position);
    QFETCH(QString, window);
    // The position selects the item, but the window has to be that of its tag: position 4 with tag
    // 6 must open GlobalForm, not the window of tag 4.
    QCOMPARE(openAndClose(position), window);
    auto *shown = form()->findChild<QWidget *>(window);
    QVERIFY(!shown->isVisible());
    // The main window must be usable again once the modal window has gone.
    QVERIFY(form()->isEnabled());

    // Moved away and opened again: centred on the screen once more.
    shown->move(0, 0);
    QPoint centre;
    // The centre has to be measured while the window is open, inside its modal loop; the closing
    // then lets the click below return.
    QTimer::singleShot(0, this, [&centre] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            centre = modal->frameGeometry().center();
            modal->close();
        }
    });
    QTest::mouseClick(sideBar()->item(position), Qt::LeftButton);
    QVERIFY2(test::isCentredOn(centre, form()->screen()->availableGeometry()),
             qPrintable(u"%1,%2"_s.arg(centre.x()).arg(centre.y())));
}

void MainFormTest::helpItemStartsHelp()
{
    bool modalSeen = false;
    QTimer::singleShot(0, this, [&modalSeen] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            modalSeen = true;
            modal->close();
        }
    });
    QTest::mouseClick(sideBar()->item(6), Qt::LeftButton);
    // Help may be started as a URL or as a program, so the two records are added up: exactly one
    // start, by whichever way.
    QCOMPARE(m_platform.openedUrls.size() + m_platform.startedPrograms.size(), 1);
    // No modal loop has run so far, so the timer queued above may still be waiting. This lets it
    // fire before its finding is checked.
    QTest::qWait(0);
    QVERIFY(!modalSeen);
    QVERIFY(form()->isVisible());
}

void MainFormTest::returningToTheMainWindow_data()
{
    QTest::addColumn<bool>("fromSecondaryWindow");
    QTest::newRow("from the district window") << true;
    QTest::newRow("from another program") << false;
}

void MainFormTest::returningToTheMainWindow()
{
    QFETCH(bool, fromSecondaryWindow);
    townEdit(1)->setFocus();
    typeText(townEdit(1), u"иванов"_s);
    townEdit(3)->setText(u"С"_s);
    QTest::keyClick(townEdit(1), Qt::Key_Return);
    QTRY_VERIFY(!test::searching(form()));
    const int rows = gridRows();
    QVERIFY(rows > 0);
    // Moves to row 1, because a search repeated on the return would start again at row 0 and give
    // itself away.
    townQuery()->next();
    const QStringList fields = fieldTexts();
    // A table the user removed meanwhile would come back with a second extraction.
    QVERIFY(QFile::remove(path(u"kod.db"_s)));

    if (fromSecondaryWindow) {
        QCOMPARE(openAndClose(0), u"RaionForm"_s);
    } else {
        // A separate top-level window without a parent takes over the activation, as another
        // program would.
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        other.hide();
    }
    form()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form()));

    QCOMPARE(fieldTexts(), fields);
    QCOMPARE(gridRows(), rows);
    QCOMPARE(townQuery()->currentRow(), 1);
    QVERIFY(!QFile::exists(path(u"kod.db"_s)));
    // Still the one from start-up: becoming active again must not repeat the work of the first
    // activation.
    QCOMPARE(m_platform.layoutSelections, 1);
    QVERIFY(m_prompts.asked().isEmpty());
}

void MainFormTest::engineErrorIsShownAndTheProgramRunsOn()
{
    // Removed after start() has unpacked it, so the window is in its normal state and only the
    // search meets the problem.
    QVERIFY(QFile::remove(path(u"gphones.db"_s)));
    townEdit(2)->setText(u"6"_s);
    search(u"ИВАНОВ"_s);

    QCOMPARE(m_prompts.asked().size(), 1);
    const RecordingPrompts::Asked error = m_prompts.asked().first();
    QCOMPARE(error.icon, QMessageBox::Critical);
    QVERIFY2(error.text.contains(u"gphones.db"_s), qPrintable(error.text));
    QVERIFY(!townQuery()->isActive());
    QCOMPARE(gridRows(), 0);
    // After an error the criteria stay in the fields, whereas a search that finds nothing clears
    // them. The second attempt uses them as they are.
    QCOMPARE(fieldTexts(), (QStringList{u"ИВАНОВ"_s, u"6"_s, QString(), QString(), QString()}));
    QVERIFY(form()->isVisible());

    // The table is back: the same window searches again.
    test::copySampleFiles(m_workDir.path(), {u"gphones.db"_s});
    // Forgets the first error, so that the check after the retry sees new prompts only.
    m_prompts.clear();
    form()->mxFlatSpeedButton1Click();
    QTRY_VERIFY(!test::searching(form()));
    QVERIFY(m_prompts.asked().isEmpty());
    QCOMPARE(gridRows(), expectedCount({u"--surname"_s, u"ИВАНОВ"_s, u"--phone"_s, u"6"_s}));
}

void MainFormTest::missingArchiveIsReportedOnce()
{
    // Repeats the start with neither archive nor tables in the folder. The recorders are reset
    // too, because init() has already run one complete start.
    destroyWindows();
    for (const QString &table : test::directoryTables())
        QFile::remove(path(table));
    QVERIFY(QFile::remove(path(u"basa.kvb"_s)));
    const QByteArray phoneBook = test::fileBytes(path(PhoneBookFileName.toString()));
    m_prompts.clear();
    m_platform = RecordingPlatform();
    start();

    // One report for the whole archive and not one for each table that could not be unpacked.
    QCOMPARE(m_prompts.asked().size(), 1);
    const RecordingPrompts::Asked report = m_prompts.asked().first();
    QCOMPARE(report.caption, u"Абонентарий // Версия 4.2"_s);
    QCOMPARE(report.icon, QMessageBox::NoIcon);
    QCOMPARE(report.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY2(report.text.contains(u"basa.kvb"_s), qPrintable(report.text));
    // The program runs on: the start-up steps before the extraction happened, and a
    // search meets the missing table as an error.
    QCOMPARE(fieldTexts(), QStringList(5, QString()));
    QCOMPARE(m_platform.layoutSelections, 1);
    QVERIFY(form()->isVisible());
    search(u"А"_s);
    // The report from the start plus one error from the search.
    QCOMPARE(m_prompts.asked().size(), 2);
    QCOMPARE(m_prompts.asked().last().icon, QMessageBox::Critical);
    QCOMPARE(test::fileBytes(path(PhoneBookFileName.toString())), phoneBook);
}

void MainFormTest::cancelledExtractionLeavesNoPartialTable()
{
    destroyWindows();
    for (const QString &table : test::directoryTables())
        QFile::remove(path(table));
    const QByteArray codes = SmallTable;
    writeSlowArchive();
    const QByteArray phoneBook = test::fileBytes(path(PhoneBookFileName.toString()));
    m_prompts.clear();

    // The user cancels as soon as the progress dialog exists; the window stays responsive meanwhile.
    QTimer canceller;
    // Polls each millisecond from the event loop in which start() waits. This only works if the
    // extraction does not block the window's thread.
    canceller.setInterval(1);
    connect(&canceller, &QTimer::timeout, this, [&canceller] {
        // Searches all widgets of the application, so the dialog is found by its name whether or
        // not it is the active window.
        for (QWidget *widget : QApplication::allWidgets()) {
            if (auto *dialog = qobject_cast<QProgressDialog *>(widget);
                dialog && dialog->objectName() == u"ExtractionProgress"_s) {
                const QList<QPushButton *> buttons = dialog->findChildren<QPushButton *>();
                QCOMPARE(buttons.size(), 1);
                QCOMPARE(buttons.first()->text(), u"Отмена"_s);
                buttons.first()->click();
                canceller.stop();
            }
        }
    });
    canceller.start();
    start();
    // The timer stops only after it has pressed the button, so an inactive timer proves that the
    // dialog appeared in time.
    QVERIFY(!canceller.isActive());

    QCOMPARE(m_prompts.asked().size(), 1);
    QVERIFY2(m_prompts.asked().first().text.contains(u"прервана"_s), qPrintable(m_prompts.asked().first().text));
    // The table in hand is dropped whole, with its temporary file; the phone book is as it was.
    QVERIFY(!QFile::exists(path(u"gphones.db"_s)));
    const QStringList left = QDir(m_workDir.path()).entryList(QDir::Files | QDir::Hidden);
    // Only the archive, the phone book and the small table may remain. A temporary file under
    // another name, hidden ones included, fails here.
    for (const QString &name : left)
        QVERIFY2(name == u"basa.kvb"_s || name == PhoneBookFileName.toString() || name == u"kod.db"_s,
                 qPrintable(name));
    // The small table comes first in the archive and may have been finished before the cancel. It
    // may exist or not, but if it does, it must be whole.
    if (QFile::exists(path(u"kod.db"_s)))
        QCOMPARE(test::fileBytes(path(u"kod.db"_s)), codes);
    QCOMPARE(test::fileBytes(path(PhoneBookFileName.toString())), phoneBook);
    QVERIFY(form()->isVisible());
}

void MainFormTest::writeSlowArchive()
{
    // A small table first, then one large enough to be in hand when "Отмена" is pressed.
    const QByteArray codes = SmallTable;
    // 160 << 20 is 167,772,160 bytes, that is 160 MiB of the same letter.
    const QByteArray large(160 << 20, 'x');
    int error = 0;
    // ZIP_TRUNCATE discards the content of the archive that init() copied, so just the two entries
    // added below remain.
    zip_t *archive = zip_open(QFile::encodeName(path(u"basa.kvb"_s)).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    QVERIFY(archive);
    for (const auto &[name, data] : {std::pair{"kod.db", &codes}, std::pair{"gphones.db", &large}}) {
        // The final 0 tells libzip not to free the buffer. It reads the data only in zip_close(),
        // so both byte arrays have to live until then.
        zip_source_t *source = zip_source_buffer(archive, data->constData(), zip_uint64_t(data->size()), 0);
        const zip_int64_t index = zip_file_add(archive, name, source, ZIP_FL_ENC_UTF_8);
        QVERIFY(index >= 0);
        // Stored without compression: a run of equal letters would otherwise shrink to almost
        // nothing.
        QCOMPARE(zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0), 0);
    }
    QCOMPARE(zip_close(archive), 0);
}

// Leaving the program while the archive is unpacked stops the worker before the tables go:
// no table, whole or partial, is left, no report follows, and the phone book is as it was.
void MainFormTest::exitDuringExtraction()
{
    destroyWindows();
    for (const QString &table : test::directoryTables())
        QFile::remove(path(table));
    writeSlowArchive();
    const QByteArray phoneBook = test::fileBytes(path(PhoneBookFileName.toString()));
    m_prompts.clear();
    // start() cannot be used here, as it waits for the end of the extraction that this test has to
    // interrupt.
    createWindows();
    QVERIFY(test::showAndWait(form()));
    // The test means something only while the worker is still busy, so this is checked before the
    // window is closed.
    QVERIFY(form()->isExtracting());

    m_prompts.setNextAnswer(QMessageBox::Yes);
    QVERIFY(form()->close());
    // Checked directly after close() without waiting: the worker must have ended by the time
    // close() returns.
    QVERIFY(!form()->isExtracting());
    // Gives a report queued by the stopped worker the chance to appear, so that the single prompt
    // counted next is really the exit question alone.
    QTest::qWait(0);
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().text, ExitQuestion);
    const QStringList left = QDir(m_workDir.path()).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are listed too, so a temporary file would be noticed. The two names are in the
    // sorted order in which entryList() returns them.
    QCOMPARE(left, (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString()}));
    QCOMPARE(test::fileBytes(path(PhoneBookFileName.toString())), phoneBook);
}

void MainFormTest::accessibleNames_data()
{
    QTest::addColumn<QString>("widget");
    QTest::addColumn<QString>("name");

    QTest::newRow("Edit1") << u"Edit1"_s << u"Фамилия:"_s;
    QTest::newRow("Edit2") << u"Edit2"_s << u"Телефон:"_s;
    QTest::newRow("Edit3") << u"Edit3"_s << u"Улица:"_s;
    QTest::newRow("Edit4") << u"Edit4"_s << u"Дом:"_s;
    QTest::newRow("Edit5") << u"Edit5"_s << u"Кв.:"_s;
    QTest::newRow("search") << u"mxFlatSpeedButton1"_s << u"Поиск"_s;
    QTest::newRow("clear") << u"mxFlatSpeedButton2"_s << u"Очистить"_s;
    QTest::newRow("grid") << u"DBGridEh1"_s << u"Результаты поиска"_s;
    // The names of the items count from 1 while item() counts from 0: SideBarItem2 is position 1,
    // and SideBarItem8 is position 7.
    QTest::newRow("side bar item") << u"SideBarItem2"_s << u"Справочник организаций и предприятий"_s;
    QTest::newRow("side bar exit") << u"SideBarItem8"_s << u"Выход"_s;
}

void MainFormTest::accessibleNames()
{
    QFETCH(QString, widget);
    QFETCH(QString, name);
    QObject *object = form()->findChild<QWidget *>(widget);
    QVERIFY(object);
    // An & only marks the shortcut letter in a caption, so it is removed before the comparison.
    QCOMPARE(accessibleName(object).remove(u'&'), name);
}

int main(int argc, char *argv[])
{
    // Offscreen's desktop is 800 × 800; give the window the smallest desktop it
    // meets in practice, 1024 × 768.
    QTemporaryDir configDir;
    // Applies only when the variable is exactly "offscreen". Another platform, or a value that
    // already carries options, is left as it is.
    if (configDir.isValid() && qEnvironmentVariable("QT_QPA_PLATFORM") == u"offscreen"_s) {
        QFile config(configDir.filePath(u"offscreen.json"_s));
        if (config.open(QIODevice::WriteOnly)) {
            config.write(R"({"windowFrameMargins": true, "screens": [{"name": "Desktop", "x": 0, "y": 0,
                "width": 1024, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
            config.close();
            // Has to happen before the QApplication is built, which is when Qt loads the platform
            // plugin and reads this variable.
            qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.fileName().toLocal8Bit());
        }
    }
    // Declared after configDir and therefore destroyed before it, so the configuration file exists
    // for as long as the application does.
    QApplication app(argc, argv);
    MainFormTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "main_form_test.moc"
