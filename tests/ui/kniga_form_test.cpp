/*
 * Drives the phone book window with real clicks and keys and checks each result in three places:
 * the grid, the store's current row and the database file read back. Each test gets a fresh empty
 * book in a scratch directory, fills it if needed and only then shows the window, because showing
 * is what reads the table. Message boxes go to a recorder that gives the prepared answer. The
 * record editor is modal, so visitEditor() queues the work on it before the trigger opens it.
 */
#include "support/tables/phone_book_fixture.h"

#include "core/phone_book_store.h"
#include "support/windows/window_test_support.h"
#include "ui/addred/addred_form.h"
#include "ui/kniga/kniga_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"
#include "ui/widgets/record_navigator.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"
#include "ui/widgets/two_level_header.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::accessibleName;
using test::BookRecord;
using test::focusAndPress;
using test::NullMark;

namespace {

// These texts are compared letter for letter with what the window asks, and the menu captions
// below also serve to look the actions up.
const QString DeleteQuestion = u"Вы действительно хотите удалить эту запись?"_s;
const QString DeleteAllQuestion = u"Вы действительно хотите удалить все записи?"_s;
const QString AddCaption = u"Добавление новой записи"_s;
const QString EditCaption = u"Редактирование записи"_s;

// The grid's menu items by what they do.
const QString AddItem = u"Добавить запись"_s;
const QString DeleteItem = u"Удалить запись"_s;
const QString EditItem = u"Редактировать запись"_s;
const QString DeleteAllItem = u"Удалить все записи"_s;

// Names in both letter cases, one that begins another, Ё, and NULL fields.
const QList<BookRecord> &people()
{
    // Tests refer to these records by row: 0 Иванов, 1 Петров, 2 иванова, 3 Ёлкин, 4 Сидоров. They
    // are not in alphabetical order, so a search that goes by table order can be told from one
    // that sorts. Changing the order or a NULL field changes the numbers expected all over the
    // tests.
    static const QList<BookRecord> records = {
        {u"Иванов Иван Иванович"_s, u"ул. Ленина, 1"_s, u"5-23-45"_s, u"ivanov@mail.by"_s},
        {u"Петров Пётр Петрович"_s, NullMark, u"7-11-22"_s, NullMark},
        {u"иванова Мария"_s, u"ул. Мира, 2"_s, NullMark, NullMark},
        {u"Ёлкин Савва"_s, u"д. Борок"_s, u"6-00-01"_s, u"elkin@tut.by"_s},
        {u"Сидоров Сергей"_s, u"ул. Садовая, 3"_s, u"2-22-22"_s, NullMark},
    };
    return records;
}

// What saving four empty fields must store: NULL in each and not an empty string.
const BookRecord EmptyRecord{NullMark, NullMark, NullMark, NullMark};

// What the record editor showed when it came up, and how it was left.
struct EditorVisit {
    bool shown = false;
    QString caption;
    // 0 when the editor adds a record, 1 when it edits one, -1 when it never came up.
    int mode = -1;
    QStringList texts;
    bool focusInName = false;
    // Centre of the frame with its title bar, for comparison with the centre of the desktop.
    QPoint centre;
    bool stillOpen = false; // after the visit's work, before the test closed it
};

} // namespace

class KnigaFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsAndNames();
    void gridColumns();
    void activationOnEveryShowing();
    void enabledState_data();
    void enabledState();
    void confirmations_data();
    void confirmations();
    void deleteOnEmptyTableReportsError();
    void quickSearch_data();
    void quickSearch();
    void erasedSearchKeepsRecord();
    void clearKeepsCurrentRecord();
    void shortcutsInGrid_data();
    void shortcutsInGrid();
    void shortcutsInSearchBoxEditText_data();
    void shortcutsInSearchBoxEditText();
    void doubleClickEdits();
    void editModeOnEmptyTable_data();
    void editModeOnEmptyTable();
    void addWithFourEmptyFields();
    void editShowsNullFieldsEmpty();
    void unusableBook_data();
    void unusableBook();
    void enterDoesNothing();
    void searchesWhileModal();
    void closeTable();

private:
    // The numbers are those of the object names: 1 adds, 2 deletes, 3 edits, 4 deletes all, 5
    // clears the search and 6 closes. Buttons 2, 3 and 4 are the record buttons, enabled and
    // disabled together.
    FlatButton *button(int n) const { return test::control<FlatButton>(m_book.get(), u"mxFlatSpeedButton%1"_s.arg(n)); }
    QLineEdit *searchBox() const { return test::control<QLineEdit>(m_book.get(), u"Edit1"_s); }
    ResultGrid *grid() const { return test::control<ResultGrid>(m_book.get(), u"DBGridEh1"_s); }
    QAction *menuItem(const QString &caption) const { return test::menuAction(m_book.get(), caption); }
    // Counts from 1 in the order of a record: name, address, phone, mail. It looks in the one
    // shared editor, so it works before the editor is shown too.
    QLineEdit *editorField(int n) const { return test::control<QLineEdit>(m_editor.get(), u"Edit%1"_s.arg(n)); }
    FlatButton *editorOk() const { return test::control<FlatButton>(m_editor.get(), u"mxFlatSpeedButton2"_s); }
    // Asked from the form and not taken from m_table, so the tests see the store that the window
    // really uses.
    PhoneBookStore *table() const { return m_book->table(); }

    bool showBook();
    void reopenBook();
    void selectRow(int row, int column = 1);
    QPoint cellCentre(int row, int column) const;
    EditorVisit visitEditor(const std::function<void()> &trigger, const std::function<void(TAddRedForm *)> &work = {});
    void pressOk(TAddRedForm *);
    QList<BookRecord> gridRecords() const;
    bool buttonsAgree() const;
    void verifyTitlesFit();

    test::ScratchWorkingDir m_workDir;
    RecordingPrompts m_prompts;
    std::unique_ptr<PhoneBookStore> m_table;
    std::unique_ptr<TKnigaForm> m_book;
    std::unique_ptr<TAddRedForm> m_editor;
};

// Leaves the window hidden, unlike a test that could start at once: each test first puts its
// records into the book and then calls showBook().
void KnigaFormTest::init()
{
    QVERIFY(m_workDir.enter());
    test::copyEmptyBook(m_workDir.path());
    // Guards the starting point: a test that adds nothing relies on an empty table.
    QCOMPARE(test::bookRecords(test::BookFile), QList<BookRecord>{});
    test::recordPrompts(m_prompts);
    m_table = std::make_unique<PhoneBookStore>();
    m_book = std::make_unique<TKnigaForm>(m_table.get());
    m_editor = std::make_unique<TAddRedForm>(m_table.get());
    m_book->setEditor(m_editor.get());
}

// Called after each test function, whether it passed or not. A modal window left open is closed
// first, then the forms go before the store they point to.
void KnigaFormTest::cleanup()
{
    test::closeActiveModal();
    m_editor.reset();
    m_book.reset();
    m_table.reset();
    setPrompts(nullptr);
    m_workDir.leave();
}

bool KnigaFormTest::showBook()
{
    return test::showAndWait(m_book.get());
}

// Closing and showing again is an activation: the table is read anew and the state of the buttons
// decided again. A failed check here returns from this helper only, and the test goes on, already
// marked as failed.
void KnigaFormTest::reopenBook()
{
    m_book->close();
    QVERIFY(showBook());
}

// The point is in the coordinates of the grid's viewport, so clicks made with it must go to the
// viewport and not to the grid itself.
QPoint KnigaFormTest::cellCentre(int row, int column) const
{
    return grid()->cellRect(row, column).center();
}

// Checks the store as well, since the tests depend on the click having moved the current record
// and not just the highlight.
void KnigaFormTest::selectRow(int row, int column)
{
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(row, column));
    QCOMPARE(table()->currentRow(), row);
}

// Runs `trigger`; if it shows the record editor modally, reads what the editor
// shows, runs `work` on it and makes sure it is closed afterwards.
EditorVisit KnigaFormTest::visitEditor(const std::function<void()> &trigger,
                                       const std::function<void(TAddRedForm *)> &work)
{
    EditorVisit visit;
    QTimer timer;
    timer.setSingleShot(true);
    // Runs in the event loop of the modal editor, while the trigger is still waiting for it to
    // close. References to this frame are valid there, because the frame is held by that wait.
    connect(&timer, &QTimer::timeout, this, [&] {
        // Null if nothing modal is open or it is another window. The visit then stays at its
        // defaults, with shown false.
        auto *editor = qobject_cast<TAddRedForm *>(QApplication::activeModalWidget());
        if (!editor)
            return;
        visit.shown = true;
        visit.caption = editor->windowTitle();
        // The mode is kept as a property of the panel, so it is read from there and not guessed
        // from the caption.
        visit.mode = test::control<QWidget>(editor, u"Panel1"_s)->property("Tag").toInt();
        for (int i = 1; i <= 4; ++i)
            visit.texts << editorField(i)->text();
        // Asks the editor for its own focus widget, which does not depend on whether the system
        // has made its window active.
        visit.focusInName = editor->focusWidget() == editorField(1);
        visit.centre = editor->frameGeometry().center();
        if (work)
            work(editor);
        // Noted before the forced close below, so a test can tell an editor that OK closed from
        // one that stayed open after an error.
        visit.stillOpen = editor->isVisible();
        // Without this an editor left open would keep the trigger, and with it the test, waiting
        // for ever.
        if (editor->isVisible())
            editor->close();
    });
    // Without an editor the trigger returns at once and the timer goes with this frame.
    timer.start(0);
    trigger();
    return visit;
}

// The argument is ignored, as the button is found through m_editor. It is there so that the
// signature fits the work of visitEditor().
void KnigaFormTest::pressOk(TAddRedForm *)
{
    QTest::mouseClick(editorOk(), Qt::LeftButton);
}

// The grid shows NULL as empty text, so empty text is turned back into NullMark to compare with
// the book file. A stored empty string would look the same here; the comparison with the file is
// the stricter one.
QList<BookRecord> KnigaFormTest::gridRecords() const
{
    QList<BookRecord> records;
    const QAbstractItemModel *model = grid()->resultModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        BookRecord record;
        for (int column = 0; column < model->columnCount(); ++column) {
            const QString text = model->index(row, column).data().toString();
            record << (text.isEmpty() ? NullMark : text);
        }
        records << record;
    }
    return records;
}

// The three record buttons must share one state, and that state must be the one the form reports.
bool KnigaFormTest::buttonsAgree() const
{
    return button(2)->isEnabled() == button(3)->isEnabled() && button(3)->isEnabled() == button(4)->isEnabled() &&
           button(2)->isEnabled() == m_book->recordButtonsEnabled();
}

// The titles are not cut: the window is wide enough for the columns' proportions.
void KnigaFormTest::verifyTitlesFit()
{
    QHeaderView *header = grid()->findChild<TwoLevelHeader *>();
    for (int i = 0; i < header->count(); ++i) {
        const QString title = grid()->resultModel()->headerData(i, Qt::Horizontal).toString();
        // Each title needs its text width plus 4 pixels. On failure the message names the column
        // that is too narrow.
        QVERIFY2(header->fontMetrics().horizontalAdvance(title) + 4 <= header->sectionSize(i), qPrintable(title));
    }
}

void KnigaFormTest::controlsAndNames()
{
    QVERIFY(showBook());
    QCOMPARE(m_book->objectName(), u"KnigaForm"_s);
    QCOMPARE(m_book->windowTitle(), u"Личная телефонная книга"_s);

    // In button order, so button n has hint n - 1. The same texts serve as accessible names for
    // the buttons that carry only a picture.
    const QStringList hints{u"Добавить новую запись"_s,         u"Удалить запись"_s,
                            u"Редактировать запись"_s,          u"Удалить все записи"_s,
                            u"Очистить поле быстрого поиска"_s, u"Закрыть"_s};
    for (int n = 1; n <= 6; ++n) {
        QCOMPARE(button(n)->toolTip(), hints[n - 1]);
        QCOMPARE(button(n)->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(test::control<QWidget>(m_book.get(), u"Panel1"_s)->isAncestorOf(button(n)));
        if (n == 5) {
            QCOMPARE(button(n)->text(), u"Очистить"_s);
            QCOMPARE(accessibleName(button(n)), u"Очистить"_s);
        } else {
            // Picture buttons: no caption, named by their hint.
            QVERIFY(button(n)->text().isEmpty());
            QVERIFY(!button(n)->icon().isNull());
            QCOMPARE(accessibleName(button(n)), hints[n - 1]);
        }
    }
    QCOMPARE(button(1)->size(), button(6)->size());
    // The close button is the right-most control of the toolbar.
    for (int n = 1; n <= 5; ++n)
        QVERIFY(button(n)->geometry().right() < button(6)->geometry().left());

    auto *label = test::control<QLabel>(m_book.get(), u"Label1"_s);
    QCOMPARE(label->text(), u"Быстрый поиск по Ф.И.О."_s);
    // The cast is needed because QCOMPARE wants both sides to be of the same type. The buddy is
    // also what links the label to the box for screen readers.
    QCOMPARE(label->buddy(), static_cast<QWidget *>(searchBox()));
    QCOMPARE(accessibleName(searchBox()), u"Быстрый поиск по Ф.И.О."_s);
    QCOMPARE(searchBox()->toolTip(), u"Введите Ф.И.О. для быстрого поиска"_s);
    QVERIFY(test::control<QWidget>(m_book.get(), u"Panel2"_s)->isAncestorOf(grid()));
    test::control<RecordNavigator>(m_book.get(), u"DBNavigator1"_s);

    // The context menu: four items and a separator, never disabled, shortcuts for the grid alone; then, after
    // a separator of their own, the exchange items, and after another the print items (their shortcuts are the
    // window's).
    auto *menu = test::control<QMenu>(m_book.get(), u"PopupMenu1"_s);
    QCOMPARE(grid()->contextMenuPolicy(), Qt::CustomContextMenu);
    const QList<QAction *> items = menu->actions();
    // Five record entries, one of them a separator, and seven more for exchange and printing, two
    // of them separators.
    QCOMPARE(items.size(), 12);
    const QStringList exchange{u"N4"_s, u"N5"_s, u"N6"_s, u"N7"_s, u"N8"_s, u"PrintAction"_s, u"PdfAction"_s};
    const QStringList exchangeCaptions{QString(), u"Импорт…"_s, u"Экспорт…"_s,        u"Отменить импорт"_s,
                                       QString(), u"Печать…"_s, u"Сохранить в PDF…"_s};
    const QList<QKeySequence> exchangeKeys{QKeySequence(),
                                           QKeySequence(Qt::CTRL | Qt::Key_O),
                                           QKeySequence(Qt::CTRL | Qt::Key_S),
                                           QKeySequence(),
                                           QKeySequence(),
                                           QKeySequence(Qt::CTRL | Qt::Key_P),
                                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_P)};
    for (int i = 0; i < 7; ++i) {
        // The exchange and print entries start right after the first five, so i = 0 is items[5]
        // and the second separator, i = 4, is items[9].
        QAction *item = items[5 + i];
        QCOMPARE(item->objectName(), exchange[i]);
        QCOMPARE(item->isSeparator(), i == 0 || i == 4);
        QCOMPARE(item->text(), exchangeCaptions[i]);
        QCOMPARE(item->shortcut(), exchangeKeys[i]);
        // An action must be added to the window for its shortcut to work wherever the focus is;
        // being in the menu alone would not do.
        if (!item->isSeparator())
            QVERIFY(m_book->actions().contains(item));
    }
    const QStringList names{u"gfhfg1"_s, u"fghfgh1"_s, u"N1"_s, u"N2"_s, u"N3"_s};
    const QStringList captions{u"Добавить запись"_s, u"Удалить запись"_s, u"Редактировать запись"_s, QString(),
                               u"Удалить все записи"_s};
    const QList<QKeySequence> keys{QKeySequence(Qt::Key_Insert), QKeySequence(Qt::Key_Delete),
                                   QKeySequence(Qt::SHIFT | Qt::Key_Insert), QKeySequence(),
                                   QKeySequence(Qt::SHIFT | Qt::Key_Delete)};
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(items[i]->objectName(), names[i]);
        QCOMPARE(items[i]->isSeparator(), i == 3);
        if (i == 3)
            continue;
        QCOMPARE(items[i]->text(), captions[i]);
        QCOMPARE(items[i]->shortcut(), keys[i]);
        // With this context the key acts only while the grid itself has the focus. With a wider
        // one, Ins and Del typed in the search box would add and delete records.
        QCOMPARE(items[i]->shortcutContext(), Qt::WidgetShortcut);
        QVERIFY(grid()->actions().contains(items[i]));
    }
    // The state of the record buttons must not reach the menu: its items stay enabled and are the
    // way to act while the buttons are off.
    m_book->setRecordButtonsEnabled(false);
    for (QAction *item : items)
        QVERIFY(item->isEnabled());
    // Stands in for a right click. The handler has to open the menu without waiting for it, or the
    // lines that close it would never be reached.
    emit grid()->customContextMenuRequested(QPoint(10, 10));
    QTRY_VERIFY(menu->isVisible());
    menu->close();

    // The quick search comes first in the tab order.
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(searchBox()));
    QTest::keyClick(searchBox(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(button(5)));
}

void KnigaFormTest::gridColumns()
{
    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    // As on a desktop larger than the test screen, where the window takes its full size.
    m_book->resize(m_book->sizeHint());
    // The window system may apply a new size with a delay, so the size is waited for before the
    // columns are measured.
    QTRY_COMPARE(m_book->size(), m_book->sizeHint());
    const QAbstractItemModel *model = grid()->resultModel();
    QCOMPARE(model->columnCount(), 4);
    const QStringList titles{u"Фамилия, Имя, Отчество"_s, u"Адрес"_s, u"Телефон"_s, u"e-mail"_s};
    // They add up to 185, the divisor used below.
    const QList<int> shares{50, 70, 25, 40};
    QHeaderView *header = grid()->findChild<TwoLevelHeader *>();
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(model->headerData(i, Qt::Horizontal).toString(), titles[i]);
        QCOMPARE(header->sectionResizeMode(i), QHeaderView::Interactive);
        total += header->sectionSize(i);
    }
    // The columns fill the width in the proportions 50 : 70 : 25 : 40 (the grid adds equal cell margins).
    QCOMPARE(total, grid()->viewport()->width());
    // With a total of 740 pixels the shares are 200, 280, 100 and 160, each allowed to be off by
    // 740 / 100 + 1 = 8.4 pixels.
    for (int i = 0; i < 4; ++i) {
        const double share = total * shares[i] / 185.0;
        QVERIFY2(qAbs(header->sectionSize(i) - share) <= total / 100.0 + 1,
                 qPrintable(u"%1 for %2"_s.arg(header->sectionSize(i)).arg(share)));
    }
    QVERIFY(!grid()->isFooterVisible());
    QCOMPARE(gridRecords(), people());
    verifyTitlesFit();
}

// Shows the window three times. Each round leaves the current record on row 4 and adds a record to
// the file behind the window's back, so the next showing must both go back to row 0 and find one
// record more: 5, then 6, then 7.
void KnigaFormTest::activationOnEveryShowing()
{
    test::appendToBook(test::BookFile, people());
    for (int showing = 0; showing < 3; ++showing) {
        QVERIFY(showBook());
        QVERIFY(table()->isActive());
        // The table is read anew: what another copy added shows.
        QCOMPARE(gridRecords().size(), people().size() + showing);
        QCOMPARE(table()->currentRow(), 0);
        QVERIFY(m_book->recordButtonsEnabled());

        test::typeText(searchBox(), u"сид"_s);
        QCOMPARE(table()->currentRow(), 4);
        m_book->close();
        // Closing the window closes nothing.
        QVERIFY(table()->isActive());
        // Written while the store is still active, as closing the window doesn't close the table.
        // Only a fresh read on the next showing can bring it in.
        test::appendToBook(test::BookFile, {{u"Новый %1"_s.arg(showing), NullMark, NullMark, NullMark}});
    }
    QVERIFY(m_prompts.asked().isEmpty());
}

// Each row is a starting state, one event and the state of the record buttons afterwards. Showing
// an empty table, or deleting the last record, disables them. Only an added record enables them
// again; otherwise they stay as they were, even when the table has records.
void KnigaFormTest::enabledState_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("event");
    QTest::addColumn<bool>("expected");

    QTest::newRow("start of the run") << u"not shown"_s << u"none"_s << true;
    QTest::newRow("activation, table empty") << u"records, enabled"_s << u"activation after emptied"_s << false;
    QTest::newRow("activation, records") << u"records, enabled"_s << u"activation"_s << true;
    // Records that came in from outside don't bring the buttons back: activation can switch them
    // off but not on.
    QTest::newRow("activation, records, was disabled") << u"records, disabled"_s << u"activation"_s << false;
    QTest::newRow("delete leaving empty") << u"one record, enabled"_s << u"delete"_s << false;
    QTest::newRow("delete leaving records") << u"records, enabled"_s << u"delete"_s << true;
    QTest::newRow("delete leaving records, was disabled") << u"records, disabled"_s << u"delete"_s << false;
    QTest::newRow("delete all") << u"records, enabled"_s << u"delete all"_s << false;
    QTest::newRow("delete all on empty table") << u"empty, disabled"_s << u"delete all"_s << false;
    QTest::newRow("add OK, was disabled") << u"empty, disabled"_s << u"add OK"_s << true;
    QTest::newRow("add OK, was enabled") << u"records, enabled"_s << u"add OK"_s << true;
    QTest::newRow("add OK, records, was disabled") << u"records, disabled"_s << u"add OK"_s << true;
    // Here the editor does add a record, but it was opened for editing, and only OK in add mode
    // enables the buttons.
    QTest::newRow("edit OK on empty table") << u"empty, disabled"_s << u"edit OK"_s << false;
    QTest::newRow("edit OK, records, was disabled") << u"records, disabled"_s << u"edit OK"_s << false;
    QTest::newRow("edit OK, was enabled") << u"records, enabled"_s << u"edit OK"_s << true;
    // Nothing else changes it.
    for (const QString &event : {u"delete declined"_s, u"delete all declined"_s, u"add closed"_s, u"edit closed"_s,
                                 u"quick search"_s, u"clear"_s}) {
        QTest::addRow("%s, disabled", qPrintable(event)) << u"empty, disabled"_s << event << false;
        QTest::addRow("%s, enabled", qPrintable(event)) << u"one record, enabled"_s << event << true;
    }
}

void KnigaFormTest::enabledState()
{
    QFETCH(QString, setup);
    QFETCH(QString, event);
    QFETCH(bool, expected);

    if (setup == u"records, enabled"_s) {
        test::appendToBook(test::BookFile, people());
        QVERIFY(showBook());
        QVERIFY(m_book->recordButtonsEnabled());
    } else if (setup == u"one record, enabled"_s) {
        test::appendToBook(test::BookFile, {people().first()});
        QVERIFY(showBook());
        QVERIFY(m_book->recordButtonsEnabled());
    } else if (setup == u"empty, disabled"_s) {
        QVERIFY(showBook());
        QVERIFY(!m_book->recordButtonsEnabled());
    } else if (setup == u"records, disabled"_s) {
        // The first showing on an empty table disables the buttons. The records are added while
        // the window is closed, and the second showing leaves the buttons disabled. That gives
        // records and disabled buttons without setting the state by hand.
        QVERIFY(showBook());
        QVERIFY(!m_book->recordButtonsEnabled());
        m_book->close();
        test::appendToBook(test::BookFile, people());
        QVERIFY(showBook());
        QCOMPARE(table()->recordCount(), people().size());
    } else {
        // Also catches a misspelt setup name in the data, which would otherwise pass as "not
        // shown".
        QCOMPARE(setup, u"not shown"_s);
    }
    // Taken after the setup, so the counts below are relative and hold for an empty table, one
    // record or five.
    const qsizetype before = table()->recordCount();

    // The menu items act whatever the buttons' state.
    const std::function<void(TAddRedForm *)> okInEditor = [this](TAddRedForm *editor) { pressOk(editor); };
    // Left empty: visitEditor() then does nothing in the editor and closes it itself, which is the
    // same as closing it without OK.
    const std::function<void(TAddRedForm *)> justClose;
    if (event == u"activation"_s) {
        reopenBook();
    } else if (event == u"activation after emptied"_s) {
        m_book->close();
        // Puts an empty book in place of the filled one while the window is closed, so that the
        // next activation finds no records although the buttons are still enabled.
        test::copyEmptyBook(m_workDir.path());
        QVERIFY(showBook());
    } else if (event == u"delete"_s || event == u"delete declined"_s) {
        m_prompts.setNextAnswer(event == u"delete"_s ? QMessageBox::Yes : QMessageBox::No);
        menuItem(DeleteItem)->trigger();
        QCOMPARE(table()->recordCount(), event == u"delete"_s ? before - 1 : before);
    } else if (event == u"delete all"_s || event == u"delete all declined"_s) {
        m_prompts.setNextAnswer(event == u"delete all"_s ? QMessageBox::Yes : QMessageBox::No);
        menuItem(DeleteAllItem)->trigger();
        QCOMPARE(table()->recordCount(), event == u"delete all"_s ? 0 : before);
    } else if (event == u"add OK"_s || event == u"add closed"_s) {
        const EditorVisit visit =
            visitEditor([this] { menuItem(AddItem)->trigger(); }, event == u"add OK"_s ? okInEditor : justClose);
        QVERIFY(visit.shown);
        QCOMPARE(table()->recordCount(), event == u"add OK"_s ? before + 1 : before);
    } else if (event == u"edit OK"_s || event == u"edit closed"_s) {
        const EditorVisit visit =
            visitEditor([this] { menuItem(EditItem)->trigger(); }, event == u"edit OK"_s ? okInEditor : justClose);
        QVERIFY(visit.shown);
        // Edit mode on an empty table adds the record.
        QCOMPARE(table()->recordCount(), event == u"edit OK"_s && before == 0 ? 1 : before);
    } else if (event == u"quick search"_s) {
        test::typeText(searchBox(), u"ив"_s);
    } else if (event == u"clear"_s) {
        test::typeText(searchBox(), u"ив"_s);
        QTest::mouseClick(button(5), Qt::LeftButton);
    } else {
        // A misspelt event name fails here and does not pass as an event that changed nothing.
        QCOMPARE(event, u"none"_s);
    }

    QCOMPARE(m_book->recordButtonsEnabled(), expected);
    QVERIFY(buttonsAgree());
    for (const int always : {1, 5, 6})
        QVERIFY(button(always)->isEnabled());
    // Questions are fine, errors are not. On the empty table this holds because the single delete
    // there is declined before it reaches the store.
    for (const auto &asked : m_prompts.asked())
        QVERIFY2(asked.icon != QMessageBox::Critical, qPrintable(asked.text));
}

void KnigaFormTest::confirmations_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("filled");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QList<BookRecord>>("expected");
    QTest::addColumn<int>("currentAfter");

    // What is left when row 2, иванова Мария, is deleted. The current row stays 2 and is now the
    // record that followed, Ёлкин.
    QList<BookRecord> withoutThird = people();
    withoutThird.removeAt(2);
    QTest::newRow("delete, Yes") << DeleteItem << true << true << DeleteQuestion << withoutThird << 2;
    QTest::newRow("delete, No") << DeleteItem << false << true << DeleteQuestion << people() << 2;
    // -1 means that there is no current record once the table is empty.
    QTest::newRow("delete all, Yes") << DeleteAllItem << true << true << DeleteAllQuestion << QList<BookRecord>{} << -1;
    QTest::newRow("delete all, No") << DeleteAllItem << false << true << DeleteAllQuestion << people() << 2;
    QTest::newRow("delete all on empty table, Yes")
        << DeleteAllItem << true << false << DeleteAllQuestion << QList<BookRecord>{} << -1;
}

void KnigaFormTest::confirmations()
{
    QFETCH(QString, item);
    QFETCH(bool, yes);
    QFETCH(bool, filled);
    QFETCH(QString, question);
    QFETCH(QList<BookRecord>, expected);
    QFETCH(int, currentAfter);

    if (filled)
        test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    if (filled)
        selectRow(2);
    // The answer must be ready before the click, since the question is asked and answered within
    // it.
    m_prompts.setNextAnswer(yes ? QMessageBox::Yes : QMessageBox::No);
    // Through the button while it is enabled, the grid's key otherwise.
    const int buttonNumber = item == DeleteAllItem ? 4 : 2;
    // An empty table has its buttons disabled, so the case with no records goes through Shift+Del
    // in the grid, which works whatever their state.
    if (button(buttonNumber)->isEnabled())
        QTest::mouseClick(button(buttonNumber), Qt::LeftButton);
    else
        focusAndPress(grid(), Qt::Key_Delete, item == DeleteAllItem ? Qt::ShiftModifier : Qt::NoModifier);

    QCOMPARE(m_prompts.asked().size(), 1);
    const RecordingPrompts::Asked asked = m_prompts.asked().first();
    QCOMPARE(asked.icon, QMessageBox::Question);
    QCOMPARE(asked.caption, u"Подтверждение"_s);
    QCOMPARE(asked.text, question);
    // Yes and No alone, with no Cancel: declining is the only other way out.
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);

    // The file and the grid are compared separately, so a change that is shown but not written, or
    // written but not shown, is found.
    QCOMPARE(test::bookRecords(test::BookFile), expected);
    QCOMPARE(gridRecords(), expected);
    QCOMPARE(table()->currentRow(), currentAfter);
    QVERIFY(m_book->isVisible());
}

// The question comes first even with nothing to delete, and the error follows the Yes. The failure
// must leave the table open, the window visible and the buttons disabled.
void KnigaFormTest::deleteOnEmptyTableReportsError()
{
    QVERIFY(showBook());
    m_prompts.setNextAnswer(QMessageBox::Yes);
    focusAndPress(grid(), Qt::Key_Delete);

    QCOMPARE(m_prompts.asked().size(), 2);
    QCOMPARE(m_prompts.asked().at(0).text, DeleteQuestion);
    QCOMPARE(m_prompts.asked().at(1).icon, QMessageBox::Critical);
    QVERIFY(m_prompts.asked().at(1).text.contains(test::BookFile));
    QVERIFY(table()->isActive());
    QCOMPARE(test::bookRecords(test::BookFile), QList<BookRecord>{});
    QVERIFY(!m_book->recordButtonsEnabled());
    QVERIFY(m_book->isVisible());
}

void KnigaFormTest::quickSearch_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("expected");

    // Rows 0 and 2 both begin with it. The search takes the first in table order and not the
    // nearest to the starting row 4.
    QTest::newRow("first in table order") << 4 << u"ив"_s << 0;
    // The search runs with each letter: up to ИВАНОВ it stands on row 0, and the last А moves it
    // to row 2.
    QTest::newRow("upper case finds lower case") << 0 << u"ИВАНОВА"_s << 2;
    QTest::newRow("lower case") << 0 << u"иванова"_s << 2;
    QTest::newRow("mixed case") << 0 << u"пЕТРОВ п"_s << 1;
    QTest::newRow("Ё upper case") << 0 << u"ЁЛ"_s << 3;
    QTest::newRow("ё lower case") << 0 << u"ёлкин"_s << 3;
    // The search leaves the current record alone when nothing matches, here the starting row 2.
    QTest::newRow("no name begins with it") << 2 << u"Яковлев"_s << 2;
    // The search is on row 1 after петров, and the х finds nothing. The record stays on 1 and does
    // not go back to the starting row 4.
    QTest::newRow("last letter wrong: stays on the last match") << 4 << u"петровх"_s << 1;
    // Only the beginning of a name counts, so the letters inside Иванов don't move the record from
    // row 1.
    QTest::newRow("inside a name is no match") << 1 << u"ванов"_s << 1;
}

void KnigaFormTest::quickSearch()
{
    QFETCH(int, start);
    QFETCH(QString, typed);
    QFETCH(int, expected);

    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    // Starts in column 2 so that the move to the name column, checked below, can be seen.
    selectRow(start, 2);
    QCOMPARE(grid()->currentColumn(), 2);
    // Searching only moves the current record, so the file must be the same byte for byte
    // afterwards.
    const QByteArray bytes = test::fileBytes(test::BookFile);

    test::typeText(searchBox(), typed);

    QCOMPARE(searchBox()->text(), typed);
    QCOMPARE(table()->currentRow(), expected);
    QCOMPARE(grid()->currentRow(), expected);
    // Asks the accessibility interface as well: a screen reader must learn that the found row is
    // selected.
    QVERIFY(QAccessible::queryAccessibleInterface(grid())->tableInterface()->isRowSelected(expected));
    // The name column becomes the grid's current column.
    QCOMPARE(grid()->currentColumn(), 0);
    QVERIFY(m_prompts.asked().isEmpty());
    QCOMPARE(test::fileBytes(test::BookFile), bytes);
}

void KnigaFormTest::erasedSearchKeepsRecord()
{
    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    test::typeText(searchBox(), u"пет"_s);
    QCOMPARE(table()->currentRow(), 1);
    // Empty text begins every name, so a search for it would jump to row 0. Staying on row 1 shows
    // that erased text starts no search.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(searchBox(), Qt::Key_Backspace);
    QCOMPARE(searchBox()->text(), QString());
    QCOMPARE(table()->currentRow(), 1);

    // Cut out whole, the same.
    test::typeText(searchBox(), u"сид"_s);
    QCOMPARE(table()->currentRow(), 4);
    // One keystroke empties the box here, without the shorter texts in between that Backspace goes
    // through.
    searchBox()->selectAll();
    QTest::keyClick(searchBox(), Qt::Key_Delete);
    QCOMPARE(searchBox()->text(), QString());
    QCOMPARE(table()->currentRow(), 4);
    QVERIFY(m_prompts.asked().isEmpty());
}

void KnigaFormTest::clearKeepsCurrentRecord()
{
    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    test::typeText(searchBox(), u"ёл"_s);
    QCOMPARE(table()->currentRow(), 3);
    // The focus is moved out of the search box first, otherwise its return there after the click
    // would prove nothing.
    grid()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(grid()));

    QTest::mouseClick(button(5), Qt::LeftButton);

    QCOMPARE(searchBox()->text(), QString());
    // The box must count as untouched after clearing, not as edited by the user.
    QVERIFY(!searchBox()->isModified());
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(searchBox()));
    QCOMPARE(table()->currentRow(), 3);
    QVERIFY(m_book->isVisible());
}

void KnigaFormTest::shortcutsInGrid_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("buttonsEnabled");
    QTest::addColumn<int>("mode");      // of the editor shown, -1 for none
    QTest::addColumn<QString>("asked"); // the question asked, if any

    // The same four keys with the same results in both states, which shows that the keys don't
    // depend on the buttons.
    for (const bool enabled : {true, false}) {
        const char *state = enabled ? "buttons enabled" : "buttons disabled";
        QTest::addRow("Ins, %s", state) << int(Qt::Key_Insert) << false << enabled << 0 << QString();
        QTest::addRow("Shift+Ins, %s", state) << int(Qt::Key_Insert) << true << enabled << 1 << QString();
        QTest::addRow("Del, %s", state) << int(Qt::Key_Delete) << false << enabled << -1 << DeleteQuestion;
        QTest::addRow("Shift+Del, %s", state) << int(Qt::Key_Delete) << true << enabled << -1 << DeleteAllQuestion;
    }
}

void KnigaFormTest::shortcutsInGrid()
{
    QFETCH(int, key);
    QFETCH(bool, shift);
    QFETCH(bool, buttonsEnabled);
    QFETCH(int, mode);
    QFETCH(QString, asked);

    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    selectRow(3);
    // Set after the window is shown, because showing may change the state itself.
    m_book->setRecordButtonsEnabled(buttonsEnabled);
    // With No, the delete keys get as far as the question and the book stays whole for the
    // comparison at the end.
    m_prompts.setNextAnswer(QMessageBox::No);

    const EditorVisit visit =
        visitEditor([&] { focusAndPress(grid(), Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier); });

    QCOMPARE(visit.shown, mode >= 0);
    if (visit.shown) {
        QCOMPARE(visit.mode, mode);
        QCOMPARE(visit.caption, mode == 0 ? AddCaption : EditCaption);
        // Record 3 has no NULL field, so its texts can be compared with the editor's fields as
        // they are.
        QCOMPARE(visit.texts, (mode == 0 ? QStringList{u""_s, u""_s, u""_s, u""_s} : people().at(3)));
    }
    QCOMPARE(m_prompts.asked().size(), asked.isEmpty() ? 0 : 1);
    if (!asked.isEmpty())
        QCOMPARE(m_prompts.asked().first().text, asked);
    QCOMPARE(test::bookRecords(test::BookFile), people());
    QCOMPARE(m_book->recordButtonsEnabled(), buttonsEnabled);
}

void KnigaFormTest::shortcutsInSearchBoxEditText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("shift");
    QTest::newRow("Ins") << int(Qt::Key_Insert) << false;
    QTest::newRow("Del") << int(Qt::Key_Delete) << false;
    QTest::newRow("Shift+Ins") << int(Qt::Key_Insert) << true;
    QTest::newRow("Shift+Del") << int(Qt::Key_Delete) << true;
}

void KnigaFormTest::shortcutsInSearchBoxEditText()
{
    QFETCH(int, key);
    QFETCH(bool, shift);

    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    // For Shift+Ins, which pastes in a line edit on the platforms that bind it so.
    QApplication::clipboard()->setText(u"ё"_s);
    test::typeText(searchBox(), u"сидоров"_s);
    // Selects three letters from position 1, идо in сидоров. Deleting them leaves с and ров, the
    // сров expected below.
    searchBox()->setSelection(1, 3);
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;

    // A plain line edit given the same key shows what editing the text means here.
    QLineEdit reference;
    reference.setText(searchBox()->text());
    reference.setSelection(1, 3);
    QTest::keyClick(&reference, Qt::Key(key), modifiers);

    // Nothing should open here. If a key did reach the grid's action, this would record the editor
    // and close it, and the test would fail instead of hanging.
    const EditorVisit visit = visitEditor([&] { focusAndPress(searchBox(), Qt::Key(key), modifiers); });

    QVERIFY(!visit.shown);
    QVERIFY(m_prompts.asked().isEmpty());
    QCOMPARE(searchBox()->text(), reference.text());
    // A fixed value for plain Del, so that at least one case doesn't rest on the reference edit
    // alone.
    if (key == Qt::Key_Delete && !shift)
        QCOMPARE(searchBox()->text(), u"сров"_s);
    QCOMPARE(test::bookRecords(test::BookFile), people());
    QVERIFY(m_book->isVisible());
}

void KnigaFormTest::doubleClickEdits()
{
    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    selectRow(3);

    const EditorVisit visit =
        visitEditor([this] { QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, cellCentre(3, 2)); },
                    [this](TAddRedForm *editor) {
                        // The old phone is selected so that typing replaces it and doesn't add to
                        // it.
                        editorField(3)->selectAll();
                        test::typeText(editorField(3), u"8-029-111"_s);
                        pressOk(editor);
                    });

    QVERIFY(visit.shown);
    QCOMPARE(visit.mode, 1);
    QCOMPARE(visit.caption, EditCaption);
    QCOMPARE(visit.texts, people().at(3));
    QVERIFY(visit.focusInName);
    // Centred on the desktop.
    const QRect desktop = QGuiApplication::primaryScreen()->availableVirtualGeometry();
    // The message gives both centres, the editor's and the desktop's, since a bare failure would
    // not show how far apart they are.
    QVERIFY2(test::isCentredOn(visit.centre, desktop), qPrintable(u"%1,%2 vs %3,%4"_s.arg(visit.centre.x())
                                                                      .arg(visit.centre.y())
                                                                      .arg(desktop.center().x())
                                                                      .arg(desktop.center().y())));
    QVERIFY(!visit.stillOpen);

    // The record keeps its place and stays current; the grid shows the new value.
    QList<BookRecord> expected = people();
    // Row 3, field 2 is Ёлкин's phone; all other fields and the order of the records must stay as
    // they were.
    expected[3][2] = u"8-029-111"_s;
    QCOMPARE(test::bookRecords(test::BookFile), expected);
    QCOMPARE(gridRecords(), expected);
    QCOMPARE(table()->currentRow(), 3);
    QVERIFY(m_book->recordButtonsEnabled());
}

void KnigaFormTest::editModeOnEmptyTable_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("Shift+Ins in the grid") << u"shortcut"_s;
    QTest::newRow("double-click on the empty grid") << u"double-click"_s;
    QTest::newRow("menu item") << u"menu"_s;
}

// With no record to edit, the editor still comes up in edit mode with empty fields, and saving
// adds a record. The record buttons stay disabled even so, as only OK in add mode enables them.
void KnigaFormTest::editModeOnEmptyTable()
{
    QFETCH(QString, trigger);
    QVERIFY(showBook());
    QVERIFY(!m_book->recordButtonsEnabled());
    // The editor held other texts from an earlier showing.
    for (int i = 1; i <= 4; ++i)
        editorField(i)->setText(u"старое"_s);

    const EditorVisit visit = visitEditor(
        [&] {
            // The double-click goes to a plain point in the viewport, because an empty grid has no
            // cell whose centre could be taken.
            if (trigger == u"shortcut"_s)
                focusAndPress(grid(), Qt::Key_Insert, Qt::ShiftModifier);
            else if (trigger == u"double-click"_s)
                QTest::mouseDClick(grid()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
            else
                menuItem(EditItem)->trigger();
        },
        [this](TAddRedForm *) {
            test::typeText(editorField(1), u"Новиков Никита"_s);
            // Return in a field does the same as the OK button: it saves and closes the editor.
            QTest::keyClick(editorField(1), Qt::Key_Return);
        });

    QVERIFY(visit.shown);
    QCOMPARE(visit.mode, 1);
    QCOMPARE(visit.caption, EditCaption);
    QCOMPARE(visit.texts, (QStringList{u""_s, u""_s, u""_s, u""_s}));
    QVERIFY(!visit.stillOpen);
    const QList<BookRecord> expected{{u"Новиков Никита"_s, NullMark, NullMark, NullMark}};
    QCOMPARE(test::bookRecords(test::BookFile), expected);
    QCOMPARE(gridRecords(), expected);
    QCOMPARE(table()->currentRow(), 0);
    QVERIFY(!m_book->recordButtonsEnabled());
    QVERIFY(m_prompts.asked().isEmpty());
}

void KnigaFormTest::addWithFourEmptyFields()
{
    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    test::typeText(searchBox(), u"сид"_s);
    // Switched off by hand although there are records, so that the final check shows that adding
    // enabled them.
    m_book->setRecordButtonsEnabled(false);
    for (int i = 1; i <= 4; ++i)
        editorField(i)->setText(u"старое"_s);

    // Calls the button's handler directly. The old texts put into the fields above must be gone
    // when the editor comes up.
    const EditorVisit visit =
        visitEditor([this] { m_book->mxFlatSpeedButton1Click(); }, [this](TAddRedForm *editor) { pressOk(editor); });

    QVERIFY(visit.shown);
    QCOMPARE(visit.mode, 0);
    QCOMPARE(visit.caption, AddCaption);
    QCOMPARE(visit.texts, (QStringList{u""_s, u""_s, u""_s, u""_s}));
    QVERIFY(visit.focusInName);
    QVERIFY(!visit.stillOpen);
    // The new record goes to the end even though the current one was row 4 and the search text
    // still stands in the box.
    const QList<BookRecord> expected = people() + QList<BookRecord>{EmptyRecord};
    QCOMPARE(test::bookRecords(test::BookFile), expected);
    QCOMPARE(gridRecords(), expected);
    QVERIFY(m_book->recordButtonsEnabled());
    QVERIFY(buttonsAgree());
    // No new activation: the search text stays and the new record is current.
    QCOMPARE(searchBox()->text(), u"сид"_s);
    // Rows count from 0, so the old size, 5, is the row of the added record.
    QCOMPARE(table()->currentRow(), people().size());
    QVERIFY(m_prompts.asked().isEmpty());
}

void KnigaFormTest::editShowsNullFieldsEmpty()
{
    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    // Finds row 1, whose address and mail are NULL. Both must appear as empty fields, not as some
    // mark for NULL.
    test::typeText(searchBox(), u"петров"_s);
    QCOMPARE(table()->currentRow(), 1);

    const EditorVisit visit = visitEditor([this] { QTest::mouseClick(button(3), Qt::LeftButton); },
                                          [this](TAddRedForm *editor) {
                                              test::typeText(editorField(2), u"пр. Мира, 7"_s);
                                              pressOk(editor);
                                          });

    QVERIFY(visit.shown);
    QCOMPARE(visit.texts, (QStringList{u"Петров Пётр Петрович"_s, u""_s, u"7-11-22"_s, u""_s}));
    QList<BookRecord> expected = people();
    // Only the address changes. The mail field was shown empty and saved empty, and must not turn
    // into an empty string in the file.
    expected[1][1] = u"пр. Мира, 7"_s;
    // The field left empty stays NULL.
    QCOMPARE(test::bookRecords(test::BookFile), expected);
    QCOMPARE(gridRecords(), expected);
    QCOMPARE(table()->currentRow(), 1);
}

void KnigaFormTest::unusableBook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("named"); // what the error names
    QTest::newRow("missing") << u"missing"_s << test::BookFile;
    QTest::newRow("not a database") << u"foreign"_s << test::BookFile;
    // A proper database whose table has PHONE where TEL is needed, so the error must name the
    // missing field and not the file.
    QTest::newRow("field missing") << u"fields"_s << u"TEL"_s;
}

void KnigaFormTest::unusableBook()
{
    QFETCH(QString, kind);
    QFETCH(QString, named);

    // A first showing on an empty table disables the buttons.
    QVERIFY(showBook());
    QVERIFY(!m_book->recordButtonsEnabled());
    m_book->close();
    QVERIFY(QFile::remove(test::BookFile));
    // For "missing" neither branch runs and the file stays removed. The file and the database are
    // local to their blocks, so they are closed before the window tries to open the book.
    if (kind == u"foreign"_s) {
        QFile file(test::BookFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("FIO;ADR;TEL;MAIL\nИванов;;;\n");
    } else if (kind == u"fields"_s) {
        SqliteDatabase db(test::BookFile, SqliteDatabase::Mode::Create);
        db.exec(u"CREATE TABLE basamy (FIO TEXT, ADR TEXT, PHONE TEXT, MAIL TEXT)"_s);
    }
    // Compared at the end to show that no attempt wrote to the unusable file; not used for the
    // missing book.
    const QByteArray bytes = test::fileBytes(test::BookFile);

    // A mark that a complete activation would not leave in the box. If it is still there,
    // activation stopped at the error.
    searchBox()->setText(u"было"_s);
    QVERIFY(showBook());

    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    QVERIFY2(m_prompts.asked().first().text.contains(named), qPrintable(m_prompts.asked().first().text));
    QVERIFY(m_book->isVisible());
    QVERIFY(!table()->isActive());
    QCOMPARE(grid()->resultModel()->rowCount(), 0);
    QVERIFY(!test::control<RecordNavigator>(m_book.get(), u"DBNavigator1"_s)->button(u"Next"_s)->isEnabled());
    // The rest of the activation was skipped.
    QCOMPARE(searchBox()->text(), u"было"_s);
    QVERIFY(!m_book->recordButtonsEnabled());

    // Every action that needs the table reports it; nothing is written, nothing created.
    m_prompts.clear();
    // One letter, because the search runs with each letter and the count expected is one error for
    // one search.
    test::typeText(searchBox(), u"и"_s);
    QCOMPARE(m_prompts.asked().size(), 1);
    m_prompts.clear();
    m_prompts.setNextAnswer(QMessageBox::Yes);
    menuItem(DeleteItem)->trigger();
    // The question is asked before the table is touched, so the error comes second.
    QCOMPARE(m_prompts.asked().size(), 2);
    QCOMPARE(m_prompts.asked().at(1).icon, QMessageBox::Critical);

    m_prompts.clear();
    const EditorVisit visit = visitEditor([this] { menuItem(AddItem)->trigger(); },
                                          [this](TAddRedForm *editor) {
                                              test::typeText(editorField(1), u"Новиков"_s);
                                              test::typeText(editorField(3), u"1-11-11"_s);
                                              // The save fails, so the editor must neither close
                                              // nor lose what was typed. The user can then try
                                              // again.
                                              pressOk(editor);
                                              // It stays open with the typed texts.
                                              QVERIFY(editor->isVisible());
                                              QCOMPARE(editorField(1)->text(), u"Новиков"_s);
                                              QCOMPARE(editorField(3)->text(), u"1-11-11"_s);
                                          });
    QVERIFY(visit.shown);
    QVERIFY(visit.stillOpen);
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    QVERIFY(!m_book->recordButtonsEnabled());

    // Opening a missing database must not create an empty one in its place.
    if (kind == u"missing"_s)
        QVERIFY(!QFile::exists(test::BookFile));
    else
        QCOMPARE(test::fileBytes(test::BookFile), bytes);

    // Once a proper phone book is back, delete all opens it and empties it.
    QFile::remove(test::BookFile);
    test::copyEmptyBook(m_workDir.path());
    test::appendToBook(test::BookFile, people());
    m_prompts.clear();
    m_prompts.setNextAnswer(QMessageBox::Yes);
    // The table is still closed from the failed showing. The single prompt is the question, so the
    // store opened the restored book by itself and without an error.
    menuItem(DeleteAllItem)->trigger();
    QCOMPARE(m_prompts.asked().size(), 1);
    QVERIFY(table()->isActive());
    QCOMPARE(test::bookRecords(test::BookFile), QList<BookRecord>{});
}

void KnigaFormTest::enterDoesNothing()
{
    test::appendToBook(test::BookFile, people());
    QVERIFY(showBook());
    test::typeText(searchBox(), u"сид"_s);
    // The casts give the list one element type. Both widgets are tried because each could pass
    // Return on to the window, where it might press a button or open the editor.
    for (QWidget *widget : {static_cast<QWidget *>(searchBox()), static_cast<QWidget *>(grid())}) {
        const EditorVisit visit = visitEditor([&] { focusAndPress(widget, Qt::Key_Return); });
        QVERIFY(!visit.shown);
        QVERIFY(m_book->isVisible());
        QCOMPARE(table()->currentRow(), 4);
        QCOMPARE(searchBox()->text(), u"сид"_s);
    }
    QVERIFY(m_prompts.asked().isEmpty());
    QCOMPARE(test::bookRecords(test::BookFile), people());
}

void KnigaFormTest::searchesWhileModal()
{
    test::appendToBook(test::BookFile, people());
    bool worked = false;
    // Queued before the window is shown modally, since that call returns only when the window is
    // closed. The lambda runs in the window's event loop.
    QTimer::singleShot(0, this, [&] {
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(searchBox()));
        test::typeText(searchBox(), u"ёл"_s);
        QCOMPARE(table()->currentRow(), 3);
        // The editor over the modal phone book.
        const EditorVisit visit = visitEditor([this] { QTest::mouseClick(button(1), Qt::LeftButton); },
                                              [this](TAddRedForm *) {
                                                  test::typeText(editorField(1), u"Яшин"_s);
                                                  QTest::keyClick(editorField(4), Qt::Key_Return);
                                              });
        QVERIFY(visit.shown);
        // With the editor closed, the phone book must be the active modal window again, or its
        // close button could not be used.
        QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget *>(m_book.get()));
        // A check that fails inside the lambda only leaves the lambda, so this flag tells the test
        // that the whole sequence ran.
        worked = true;
        QTest::mouseClick(button(6), Qt::LeftButton);
    });
    m_book->showModalCentered();

    QVERIFY(worked);
    QVERIFY(!m_book->isVisible());
    QCOMPARE(test::bookRecords(test::BookFile).size(), people().size() + 1);
    const BookRecord added{u"Яшин"_s, NullMark, NullMark, NullMark};
    QCOMPARE(test::bookRecords(test::BookFile).last(), added);
}

// Closing the window keeps the table open; only closeTable() closes it. It may be called before
// the first opening and again after the table is closed.
void KnigaFormTest::closeTable()
{
    test::appendToBook(test::BookFile, people());
    m_book->closeTable(); // never opened
    QVERIFY(showBook());
    QVERIFY(table()->isActive());
    m_book->close();
    QVERIFY(table()->isActive());

    m_book->closeTable();
    QVERIFY(!table()->isActive());
    QCOMPARE(grid()->resultModel()->rowCount(), 0);
    m_book->closeTable();
    QVERIFY(!table()->isActive());
    QCOMPARE(test::bookRecords(test::BookFile), people());
    // SQLite keeps a rollback journal of this name beside the file during a write; none may be
    // left once the table is closed.
    QVERIFY(!QFile::exists(test::BookFile + u"-journal"_s));
}

QTEST_MAIN(KnigaFormTest)
#include "kniga_form_test.moc"
