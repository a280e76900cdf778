/*
 * Drives the add/edit record dialog with simulated keys and mouse clicks and checks what ends up
 * in the phone book file. For each data row a scratch directory gets an empty book, and one
 * PhoneBookStore is shared by a phone book window and the dialog. A case usually fills the file,
 * opens the store, picks a current row, shows the dialog in Add or Edit mode and types into its
 * four fields. It then compares the file's records, the current row, the window's button state and
 * the recorded prompts. The setup doesn't open the table, so a case that needs it open has to do
 * so itself.
 */
#include "support/tables/phone_book_fixture.h"

#include "core/phone_book_store.h"
#include "support/windows/window_test_support.h"
#include "ui/addred/addred_form.h"
#include "ui/kniga/kniga_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::accessibleName;
using test::BookRecord;
using test::NullMark;

namespace {

// Row 0 has no NULLs, row 1 lacks address and e-mail, row 2 lacks name and phone, so each column
// is NULL in exactly one row. Cases address these rows by index; reordering them means changing
// activation_data() and the setCurrentRow(1) calls too.
const QList<BookRecord> &people()
{
    static const QList<BookRecord> records = {
        {u"Иванов Иван Иванович"_s, u"ул. Ленина, 1"_s, u"5-23-45"_s, u"ivanov@mail.by"_s},
        {u"Петров Пётр Петрович"_s, NullMark, u"7-11-22"_s, NullMark},
        {NullMark, u"ул. Мира, 2"_s, NullMark, u"anon@tut.by"_s},
    };
    return records;
}

// A text of `length` letters, Cyrillic, distinct enough to see where it was cut.
QString longText(int length)
{
    QString text;
    // The letters а to я are 32 consecutive code points, so i = 31 gives я and i = 32 starts again
    // at а. The longest text asked for here, 45 letters, runs through the alphabet once and ends
    // at м.
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'а' + i % 32));
    return text;
}

} // namespace

// Qt Test calls init() and cleanup() around each data row, not just each function, so every row of
// a _data() table gets a new store, window and dialog.
class AddRedFormTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void controlsAndNames();
    void activation_data();
    void activation();
    void storingKeys_data();
    void storingKeys();
    void closingStoresNothing_data();
    void closingStoresNothing();
    void lengthLimits_data();
    void lengthLimits();
    void editOverwritesCurrentRecordInPlace();
    void editModeOnEmptyTableAdds();
    void failedStoreKeepsDialogOpen_data();
    void failedStoreKeepsDialogOpen();
    void nothingClipsWithLargeFont();

private:
    // The edits are numbered from 1, while record values and expectation lists are indexed from 0;
    // hence the n - 1 wherever the two meet.
    QLineEdit *field(int n) const { return test::control<QLineEdit>(m_editor.get(), u"Edit%1"_s.arg(n)); }
    FlatButton *okButton() const { return test::control<FlatButton>(m_editor.get(), u"mxFlatSpeedButton2"_s); }
    FlatButton *closeButton() const { return test::control<FlatButton>(m_editor.get(), u"mxFlatSpeedButton1"_s); }
    // Asks the phone book window for its table instead of using m_table, so the cases work on the
    // table that the window itself reports.
    PhoneBookStore *table() const { return m_book->table(); }
    QStringList texts() const;
    void fill(const QStringList &values);
    bool showEditor(TAddRedForm::Mode mode);

    test::ScratchWorkingDir m_workDir;
    // failedStoreKeepsDialogOpen() counts entries from one, so this list has to be empty whenever
    // a data row starts.
    RecordingPrompts m_prompts;
    // Members are destroyed in reverse order of declaration. Keep the store first: the window and
    // the dialog are both constructed with a plain pointer to it.
    std::unique_ptr<PhoneBookStore> m_table;
    std::unique_ptr<TKnigaForm> m_book;
    std::unique_ptr<TAddRedForm> m_editor;
};

void AddRedFormTest::init()
{
    // A failure here returns from init() before the store, window and dialog exist, and Qt Test
    // then skips the test function.
    QVERIFY(m_workDir.enter());
    test::copyEmptyBook(m_workDir.path());
    test::recordPrompts(m_prompts);
    m_table = std::make_unique<PhoneBookStore>();
    m_book = std::make_unique<TKnigaForm>(m_table.get());
    m_editor = std::make_unique<TAddRedForm>(m_table.get());
    // This is the one link made here between the dialog and the window; the dialog was given
    // nothing but the store. The checks on the window's record buttons after storing depend on it.
    m_book->setEditor(m_editor.get());
}

void AddRedFormTest::cleanup()
{
    // Reverse of the order in init(): the store goes last because the dialog and the window were
    // both handed a pointer to it.
    m_editor.reset();
    m_book.reset();
    m_table.reset();
    setPrompts(nullptr);
    m_workDir.leave();
}

// Reads the fields in record order, so the result can be compared directly with a BookRecord that
// has no NULLs.
QStringList AddRedFormTest::texts() const
{
    QStringList list;
    for (int n = 1; n <= 4; ++n)
        list << field(n)->text();
    return list;
}

void AddRedFormTest::fill(const QStringList &values)
{
    for (int n = 1; n <= 4; ++n) {
        // Emptied first, because typing adds to the text already there.
        field(n)->clear();
        // value() returns a null string past the end of the list, so a list shorter than four
        // leaves the remaining fields empty.
        test::typeText(field(n), values.value(n - 1));
    }
}

// As the phone book window does it, without the modal loop: mode, then showing.
bool AddRedFormTest::showEditor(TAddRedForm::Mode mode)
{
    // activation() expects the showing itself to load the fields, so the mode has to be in place
    // by then.
    m_editor->setMode(mode);
    return test::showAndWait(m_editor.get());
}

void AddRedFormTest::controlsAndNames()
{
    QCOMPARE(m_editor->objectName(), u"AddRedForm"_s);
    QCOMPARE(m_editor->windowTitle(), QString());

    const QStringList labels{u"Ф.И.О.:"_s, u"Адрес:"_s, u"Телефон:"_s, u"e-mail:"_s};
    const QStringList hints{u"Поле для ввода Ф.И.О. абонента"_s, u"Поле для ввода адреса абонента"_s,
                            u"Поле для ввода телефона абонента"_s,
                            u"Поле для ввода адреса электронной почты абонента"_s};
    auto *panel = test::control<QWidget>(m_editor.get(), u"Panel1"_s);
    for (int n = 1; n <= 4; ++n) {
        auto *label = test::control<QLabel>(m_editor.get(), u"Label%1"_s.arg(n));
        QCOMPARE(label->text(), labels[n - 1]);
        QVERIFY(label->font().bold());
        // QCOMPARE needs the same type on both sides; buddy() returns a QWidget pointer, hence the
        // cast of the line edit.
        QCOMPARE(label->buddy(), static_cast<QWidget *>(field(n)));
        QCOMPARE(accessibleName(field(n)), labels[n - 1]);
        QCOMPARE(field(n)->toolTip(), hints[n - 1]);
        QVERIFY(panel->isAncestorOf(field(n)));
    }
    // Written as escapes because Latin letters would look identical on screen yet compare unequal.
    QCOMPARE(okButton()->text(), u"\u041E\u041A"_s); // Cyrillic О and К
    QCOMPARE(closeButton()->text(), u"Закрыть"_s);
    QCOMPARE(okButton()->cursor().shape(), Qt::PointingHandCursor);
    // The buttons never take the focus: it stays in the fields.
    QCOMPARE(okButton()->focusPolicy(), Qt::NoFocus);
    QCOMPARE(closeButton()->focusPolicy(), Qt::NoFocus);

    QVERIFY(showEditor(TAddRedForm::Mode::Add));
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(field(1)));
    QStringList order{QApplication::focusWidget()->objectName()};
    // Four Tabs after the starting field give five names. The fifth being Edit1 again shows that
    // the focus cycle holds the four fields and skips the buttons.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(order, (QStringList{u"Edit1"_s, u"Edit2"_s, u"Edit3"_s, u"Edit4"_s, u"Edit1"_s}));
    // The buttons sit under the fields, OK left of Закрыть, at the right.
    QVERIFY(okButton()->geometry().top() > panel->geometry().bottom());
    QVERIFY(okButton()->geometry().right() < closeButton()->geometry().left());
    QVERIFY(closeButton()->geometry().right() > panel->geometry().center().x());
}

void AddRedFormTest::activation_data()
{
    QTest::addColumn<TAddRedForm::Mode>("mode");
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("expected");

    // Row 0 is a full record, so an Add showing that loaded the current record would be noticed in
    // all four fields.
    QTest::newRow("add mode") << TAddRedForm::Mode::Add << 0 << QStringList{u""_s, u""_s, u""_s, u""_s};
    QTest::newRow("edit mode, full record") << TAddRedForm::Mode::Edit << 0 << people().at(0);
    // NULLs are expected as empty texts. Passing the record itself would make the test look for
    // the NullMark text in the field.
    QTest::newRow("edit mode, null address and e-mail")
        << TAddRedForm::Mode::Edit << 1 << QStringList{people().at(1)[0], u""_s, people().at(1)[2], u""_s};
    QTest::newRow("edit mode, null name and phone")
        << TAddRedForm::Mode::Edit << 2 << QStringList{u""_s, people().at(2)[1], u""_s, people().at(2)[3]};
}

void AddRedFormTest::activation()
{
    QFETCH(TAddRedForm::Mode, mode);
    QFETCH(int, current);
    QFETCH(QStringList, expected);

    test::appendToBook(test::BookFile, people());
    table()->open(test::BookFile);
    table()->setCurrentRow(current);
    // Whatever the fields held from the last showing goes.
    fill({u"старое имя"_s, u"старый адрес"_s, u"000"_s, u"old@mail"_s});
    // The second showing starts with the leftovers of the first: text typed into Edit4 and the
    // focus there. It must again present the expected texts with the focus in Edit1.
    for (int showing = 0; showing < 2; ++showing) {
        QVERIFY(showEditor(mode));
        QCOMPARE(texts(), expected);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(field(1)));
        QCOMPARE(m_editor->mode(), mode);
        field(4)->setFocus();
        test::typeText(field(4), u"xyz"_s);
        m_editor->close();
    }
    // The dialog was closed twice with changed text, and neither closing may have reached the
    // file.
    QCOMPARE(test::bookRecords(test::BookFile), people());
    QVERIFY(m_prompts.asked().isEmpty());
}

void AddRedFormTest::storingKeys_data()
{
    QTest::addColumn<QString>("how");
    for (const QString &how :
         {u"Enter in Edit1"_s, u"Enter in Edit2"_s, u"Enter in Edit3"_s, u"Enter in Edit4"_s, u"click on ОК"_s})
        QTest::newRow(qPrintable(how)) << how;
}

void AddRedFormTest::storingKeys()
{
    QFETCH(QString, how);
    test::appendToBook(test::BookFile, people());
    table()->open(test::BookFile);
    // Switched off beforehand, so that finding the buttons on at the end can be put down to the
    // storing.
    m_book->setRecordButtonsEnabled(false);
    QVERIFY(showEditor(TAddRedForm::Mode::Add));
    // The phone has 13 characters, below the limit of 15 that lengthLimits_data() sets for Edit3,
    // so the stored text can equal the typed one.
    const BookRecord typed{u"Сидоров Сергей"_s, u"ул. Садовая, 3"_s, u"+375291112233"_s, u"sid@tut.by"_s};
    fill(typed);

    if (how.startsWith(u"Enter"_s)) {
        // The field number is the last character of the row name: "Enter in Edit3" gives 3.
        // Renaming the rows would break this.
        QLineEdit *edit = field(how.back().digitValue());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
    } else {
        QTest::mouseClick(okButton(), Qt::LeftButton);
    }

    QTRY_VERIFY(!m_editor->isVisible());
    QCOMPARE(test::bookRecords(test::BookFile), people() + QList<BookRecord>{typed});
    // Three records occupy rows 0 to 2, so the appended one is row 3, which equals the old size.
    QCOMPARE(table()->currentRow(), people().size());
    // Add mode switches the phone book's buttons on.
    QVERIFY(m_book->recordButtonsEnabled());
    QVERIFY(m_prompts.asked().isEmpty());
}

void AddRedFormTest::closingStoresNothing_data()
{
    QTest::addColumn<TAddRedForm::Mode>("mode");
    QTest::addColumn<QString>("how");
    // Two modes times six ways of closing make twelve rows.
    for (const TAddRedForm::Mode mode : {TAddRedForm::Mode::Add, TAddRedForm::Mode::Edit}) {
        for (const QString &how : {u"Esc in Edit1"_s, u"Esc in Edit2"_s, u"Esc in Edit3"_s, u"Esc in Edit4"_s,
                                   u"Esc to the dialog"_s, u"click on Закрыть"_s})
            QTest::addRow("%s, %s", mode == TAddRedForm::Mode::Add ? "add" : "edit", qPrintable(how)) << mode << how;
    }
}

void AddRedFormTest::closingStoresNothing()
{
    QFETCH(TAddRedForm::Mode, mode);
    QFETCH(QString, how);
    test::appendToBook(test::BookFile, people());
    table()->open(test::BookFile);
    // Row 1 instead of 0, so that a jump back to the first row would show up in the check at the
    // end.
    table()->setCurrentRow(1);
    m_book->setRecordButtonsEnabled(false);
    // Comparing raw bytes is stricter than comparing records: even a rewrite with the same
    // contents that altered some other byte would be caught.
    const QByteArray bytes = test::fileBytes(test::BookFile);
    QVERIFY(showEditor(mode));
    fill({u"Яшин"_s, u"Адрес"_s, u"1"_s, u"y@y"_s});

    // Has to be tested before the general "Esc" prefix, which it also matches. Its last character
    // is a letter, whose digitValue() is -1, so the next branch would look for a field numbered
    // -1.
    if (how == u"Esc to the dialog"_s) {
        QTest::keyClick(m_editor.get(), Qt::Key_Escape);
    } else if (how.startsWith(u"Esc"_s)) {
        QLineEdit *edit = field(how.back().digitValue());
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Escape);
    } else {
        QTest::mouseClick(closeButton(), Qt::LeftButton);
    }

    QTRY_VERIFY(!m_editor->isVisible());
    QCOMPARE(test::fileBytes(test::BookFile), bytes);
    QCOMPARE(table()->recordCount(), people().size());
    QCOMPARE(table()->currentRow(), 1);
    QVERIFY(!m_book->recordButtonsEnabled());
    QVERIFY(m_prompts.asked().isEmpty());
}

void AddRedFormTest::lengthLimits_data()
{
    QTest::addColumn<int>("field");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("paste");
    // Greatest number of characters per field, Edit1 to Edit4.
    const QList<int> sizes{30, 40, 15, 40};
    for (int n = 1; n <= 4; ++n) {
        QTest::addRow("Edit%d typed", n) << n << sizes[n - 1] << false;
        QTest::addRow("Edit%d pasted", n) << n << sizes[n - 1] << true;
    }
}

void AddRedFormTest::lengthLimits()
{
    QFETCH(int, field);
    QFETCH(int, size);
    QFETCH(bool, paste);

    table()->open(test::BookFile);
    QVERIFY(showEditor(TAddRedForm::Mode::Add));
    // The fetched variable named field hides the method, so this-> is required to call it.
    QLineEdit *edit = this->field(field);
    // Five letters over the limit: for Edit3 20 are entered and the first 15 must remain.
    const QString text = longText(size + 5);
    if (paste) {
        QApplication::clipboard()->setText(text);
        edit->setFocus();
        // Pasting puts the whole text in at once, while typing delivers it piece by piece; the
        // limit has to hold for both.
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    } else {
        test::typeText(edit, text);
    }
    // What the field shows is what is stored: nothing is cut behind the user's back.
    QCOMPARE(edit->text(), text.left(size));
    QTest::mouseClick(okButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_editor->isVisible());

    // The three untouched fields are expected as NULL, not as empty texts. For Edit3 the record is
    // NULL, NULL, 15 letters, NULL.
    BookRecord expected{NullMark, NullMark, NullMark, NullMark};
    expected[field - 1] = text.left(size);
    QCOMPARE(test::bookRecords(test::BookFile), QList<BookRecord>{expected});
}

void AddRedFormTest::editOverwritesCurrentRecordInPlace()
{
    test::appendToBook(test::BookFile, people());
    table()->open(test::BookFile);
    table()->setCurrentRow(1);
    m_book->setRecordButtonsEnabled(false);
    QVERIFY(showEditor(TAddRedForm::Mode::Edit));
    // Emptied fields become NULL; the rest take the new texts.
    fill({u"Петров П. П."_s, u"пр. Мира, 7"_s, QString(), u"petrov@tut.by"_s});
    // Key_Enter is the keypad key; storingKeys() presses Key_Return, so both are covered.
    QTest::keyClick(field(2), Qt::Key_Enter);

    QTRY_VERIFY(!m_editor->isVisible());
    QList<BookRecord> expected = people();
    expected[1] = {u"Петров П. П."_s, u"пр. Мира, 7"_s, NullMark, u"petrov@tut.by"_s};
    QCOMPARE(test::bookRecords(test::BookFile), expected);
    QCOMPARE(table()->currentRow(), 1);
    // value() returns an optional, so the expected text is wrapped to give QCOMPARE equal types.
    QCOMPARE(table()->value(u"ADR"_s), std::optional<QString>(u"пр. Мира, 7"_s));
    // Edit mode leaves the phone book's buttons alone.
    QVERIFY(!m_book->recordButtonsEnabled());
}

void AddRedFormTest::editModeOnEmptyTableAdds()
{
    table()->open(test::BookFile);
    m_book->setRecordButtonsEnabled(false);
    // Stale texts that the showing must wipe, since there is no record to load in their place.
    fill({u"старое"_s, u"старое"_s, u"старое"_s, u"старое"_s});
    QVERIFY(showEditor(TAddRedForm::Mode::Edit));
    QCOMPARE(texts(), (QStringList{u""_s, u""_s, u""_s, u""_s}));
    test::typeText(field(1), u"Новиков"_s);
    test::typeText(field(3), u"3-33-33"_s);
    QTest::mouseClick(okButton(), Qt::LeftButton);

    QTRY_VERIFY(!m_editor->isVisible());
    const BookRecord added{u"Новиков"_s, NullMark, u"3-33-33"_s, NullMark};
    QCOMPARE(test::bookRecords(test::BookFile), QList<BookRecord>{added});
    QCOMPARE(table()->currentRow(), 0);
    // A record was added, yet the buttons stay off: the switch follows the dialog's mode, not
    // whether the table grew.
    QVERIFY(!m_book->recordButtonsEnabled());
    QVERIFY(m_prompts.asked().isEmpty());
}

void AddRedFormTest::failedStoreKeepsDialogOpen_data()
{
    QTest::addColumn<TAddRedForm::Mode>("mode");
    QTest::addColumn<bool>("useEnter");
    QTest::newRow("add, OK") << TAddRedForm::Mode::Add << false;
    QTest::newRow("add, Enter") << TAddRedForm::Mode::Add << true;
    QTest::newRow("edit, OK") << TAddRedForm::Mode::Edit << false;
}

void AddRedFormTest::failedStoreKeepsDialogOpen()
{
    QFETCH(TAddRedForm::Mode, mode);
    QFETCH(bool, useEnter);
    // The phone book's table is closed, as after a failed opening.
    test::appendToBook(test::BookFile, people());
    const QByteArray bytes = test::fileBytes(test::BookFile);
    m_book->setRecordButtonsEnabled(false);
    QVERIFY(showEditor(mode));
    const BookRecord typed{u"Яшин"_s, u"Адрес"_s, u"1-11-11"_s, u"y@y.by"_s};
    fill(typed);

    // Tried twice to show that a failure leaves the dialog usable. Each attempt must raise exactly
    // one more message, hence attempt + 1.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (useEnter)
            QTest::keyClick(field(3), Qt::Key_Return);
        else
            QTest::mouseClick(okButton(), Qt::LeftButton);
        QCOMPARE(m_prompts.asked().size(), attempt + 1);
        QCOMPARE(m_prompts.asked().last().icon, QMessageBox::Critical);
        QVERIFY(m_prompts.asked().last().text.contains(test::BookFile));
        QVERIFY(m_editor->isVisible());
        QCOMPARE(texts(), typed);
        QVERIFY(!m_book->recordButtonsEnabled());
    }

    // Opened meanwhile, the same typed texts go in on the next OK.
    table()->open(test::BookFile);
    QTest::mouseClick(okButton(), Qt::LeftButton);
    QTRY_VERIFY(!m_editor->isVisible());
    // Adding gives 3 + 1 = 4 records; editing keeps 3, one of them replaced.
    QCOMPARE(test::bookRecords(test::BookFile).size(), people().size() + (mode == TAddRedForm::Mode::Add ? 1 : 0));
    // Looked up by content because this case doesn't choose a current row after opening, so the
    // position isn't fixed here.
    QVERIFY(test::bookRecords(test::BookFile).contains(typed));
    QCOMPARE(m_book->recordButtonsEnabled(), mode == TAddRedForm::Mode::Add);
    QVERIFY(bytes != test::fileBytes(test::BookFile));
}

void AddRedFormTest::nothingClipsWithLargeFont()
{
    QFont large = QApplication::font();
    large.setPointSizeF(large.pointSizeF() * 2);
    m_editor->setFont(large);
    // The dialog has no title of its own, so the test supplies one.
    m_editor->setWindowTitle(u"Редактирование записи"_s);
    QVERIFY(showEditor(TAddRedForm::Mode::Add));
    m_editor->resize(m_editor->sizeHint());
    // The window system may apply a resize later, so the size is polled before anything is
    // measured.
    QTRY_COMPARE(m_editor->size(), m_editor->sizeHint());
    const QStringList clipped =
        test::clippedControls(m_editor.get(), test::ClipCheck{.everyButton = true, .insideWindow = true});
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u", "_s)));
}

// A Q_OBJECT class defined in a .cpp file needs its moc output included in that same file; without
// it the test doesn't link.
QTEST_MAIN(AddRedFormTest)
#include "addred_form_test.moc"
