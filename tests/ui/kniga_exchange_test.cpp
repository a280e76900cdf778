// The phone book window's import and export: the file dialogs, the preview of an
// import with its flags, adding, cancelling, a CSV file's columns, and undo.

#include "support/tables/phone_book_fixture.h"

#include "core/phone_book_store.h"
#include "support/windows/window_test_support.h"
#include "ui/addred/addred_form.h"
#include "ui/kniga/import_preview_dialog.h"
#include "ui/kniga/kniga_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::BookRecord;
using test::NullMark;

namespace {

// The name is in mixed case so that an import of the same name in capitals can be flagged as
// already known. The fourth field, the mail, is NULL.
const QList<BookRecord> StartRecords = {{u"Иванов Иван"_s, u"ул. Мира, 1"_s, u"5-23-45"_s, NullMark}};

// Stops the whole program on failure, a short write included: a QVERIFY here would only return
// from this helper and let the test go on with wrong input.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// What the preview showed: its summary and, a row each, its cells joined by " | ".
struct Preview {
    // Stays false when no preview came up, which tells that case from a preview that came up with
    // no rows.
    bool shown = false;
    QString summary;
    QStringList rows;
    bool importEnabled = false;
};

// Looks in the process's current directory, so a test counts only its own copies as long as init()
// has entered the scratch directory.
QStringList backups()
{
    return QDir().entryList({u"*.bak.db"_s}, QDir::Files);
}

} // namespace

class KnigaExchangeTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importPreviewConfirmAndUndo();
    void cancelledPreviewAddsNothing();
    void cancelledFileDialogDoesNothing();
    void badFileIsReportedAndAddsNothing();
    void csvColumnsChosenInPreview();
    void exportFormats_data();
    void exportFormats();
    void undoWithNothingToUndo();
    void shortcutsFromTheSearchBox();

private:
    // The menu items are found by object name: N5 imports, N6 exports and N7 undoes the last
    // import.
    QAction *item(const QString &name) const { return test::control<QAction>(m_book.get(), name); }
    // Runs `trigger`; works the preview it shows with `work` and reads it first.
    Preview visitPreview(const std::function<void()> &trigger, const std::function<void(ImportPreviewDialog *)> &work);
    static Preview read(ImportPreviewDialog *dialog);
    static void press(ImportPreviewDialog *dialog, const QString &button);

    test::ScratchWorkingDir m_workDir;
    RecordingPrompts m_prompts;
    std::unique_ptr<PhoneBookStore> m_table;
    std::unique_ptr<TKnigaForm> m_book;
    std::unique_ptr<TAddRedForm> m_editor;
};

// The book gets its record before the window is shown, because showing is what reads the table.
// The recording prompts are in place before that too, so no real message box or file dialog can
// block the run.
void KnigaExchangeTest::init()
{
    QVERIFY(m_workDir.enter());
    test::copyEmptyBook(m_workDir.path());
    test::appendToBook(test::BookFile, StartRecords);
    test::recordPrompts(m_prompts);
    m_table = std::make_unique<PhoneBookStore>();
    m_book = std::make_unique<TKnigaForm>(m_table.get());
    m_editor = std::make_unique<TAddRedForm>(m_table.get());
    m_book->setEditor(m_editor.get());
    QVERIFY(test::showAndWait(m_book.get()));
}

// Runs after every test function, also after one that failed halfway, so it can't assume that the
// windows are closed.
void KnigaExchangeTest::cleanup()
{
    test::closeActiveModal();
    // Both forms were given a bare pointer to the store, so they go before it. The prompts are
    // detached and the directory left only when nothing that uses them remains.
    m_editor.reset();
    m_book.reset();
    m_table.reset();
    setPrompts(nullptr);
    m_workDir.leave();
}

// Finds the controls by object name and takes the cells from the model, so rows scrolled out of
// sight count too. An empty cell still gets its separators: a record without address and mail
// reads "2 | Львов Лев |  | 7-00-00 |  | ".
Preview KnigaExchangeTest::read(ImportPreviewDialog *dialog)
{
    Preview preview;
    preview.shown = true;
    preview.summary = test::control<QLabel>(dialog, u"SummaryLabel"_s)->text();
    const QAbstractItemModel *model = test::control<QTableView>(dialog, u"PreviewGrid"_s)->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column)
            cells << model->index(row, column).data().toString();
        preview.rows << cells.join(u" | "_s);
    }
    preview.importEnabled = test::control<QPushButton>(dialog, u"ImportButton"_s)->isEnabled();
    return preview;
}

// A real click, so a disabled button ignores it and the preview stays open until visitPreview()
// rejects it.
void KnigaExchangeTest::press(ImportPreviewDialog *dialog, const QString &button)
{
    QTest::mouseClick(test::control<QPushButton>(dialog, button), Qt::LeftButton);
}

// The trigger doesn't return while the modal preview is open, so the work on the preview is queued
// first and runs inside the dialog's own event loop.
Preview KnigaExchangeTest::visitPreview(const std::function<void()> &trigger,
                                        const std::function<void(ImportPreviewDialog *)> &work)
{
    Preview preview;
    // Local on purpose: if the trigger returns without having run an event loop, the timer is
    // destroyed unfired, and the lambda never touches variables of a frame that is gone.
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [&] {
        // Null when no modal window is active or it is of another type; the result then keeps
        // shown at false.
        auto *dialog = qobject_cast<ImportPreviewDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        // Read before the work, so the result is the preview as it first appeared. A test that
        // needs the later state reads it again in its own work.
        preview = read(dialog);
        work(dialog);
        // The work may already have closed the dialog with a button. If not, it is rejected here,
        // or the trigger would never return.
        if (dialog->isVisible())
            dialog->reject();
    });
    timer.start(0);
    trigger();
    return preview;
}

void KnigaExchangeTest::importPreviewConfirmAndUndo()
{
    // One card for each case: a name the book already has in other letters, two phones of which
    // the preferred one is taken, and a name too long for its field.
    writeFile(u"phone.vcf"_s,
              u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:ИВАНОВ ИВАН\r\nTEL:1-11-11\r\nEND:VCARD\r\n"
              u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Петров Пётр\r\nTEL;TYPE=cell:+375 29 000-00-01\r\n"
              u"TEL;TYPE=home,pref:2-22-22\r\nEND:VCARD\r\n"
              u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Константинопольский Александр Ёж\r\nEND:VCARD\r\n"_s.toUtf8());
    m_prompts.setNextFile(m_workDir.filePath(u"phone.vcf"_s));
    const Preview preview = visitPreview([this] { item(u"N5"_s)->trigger(); },
                                         [](ImportPreviewDialog *dialog) { press(dialog, u"ImportButton"_s); });
    QVERIFY(preview.shown);
    QCOMPARE(m_prompts.askedFiles().value(0).section(u'\t', 0, 0), u"Импорт в телефонную книгу"_s);
    // All three rows carry a note, yet 2 are counted as flagged and 1 as a value left out: the
    // phone that didn't fit is counted apart.
    QCOMPARE(preview.summary, u"Файл «phone.vcf»: будет добавлено записей: 3, из них помечено: 2, не вошедших значений: "
                              u"1. Перед добавлением книга будет скопирована рядом с собой."_s);
    QCOMPARE(preview.rows,
             (QStringList{u"1 | ИВАНОВ ИВАН |  | 1-11-11 |  | то же Ф.И.О., что у записи книги «Иванов Иван»"_s,
                          u"6 | Петров Пётр |  | 2-22-22 |  | не вошёл телефон: +375 29 000-00-01"_s,
                          u"12 | Константинопольский Александр Ёж |  |  |  | Ф.И.О. длиннее поля: 32 знаков, в "
                          u"книге поместятся первые 30: «Константинопольский Александр »"_s}));
    QVERIFY(preview.importEnabled);

    // The cut name keeps its trailing space, and fields missing from a card are stored as NULL.
    const QList<BookRecord> imported = {{u"ИВАНОВ ИВАН"_s, NullMark, u"1-11-11"_s, NullMark},
                                        {u"Петров Пётр"_s, NullMark, u"2-22-22"_s, NullMark},
                                        {u"Константинопольский Александр "_s, NullMark, NullMark, NullMark}};
    QCOMPARE(test::bookRecords(test::BookFile), StartRecords + imported);
    QCOMPARE(m_table->recordCount(), 4);
    // Rows count from 0, so 1 is the first imported record, right after the one the book started
    // with.
    QCOMPARE(m_table->currentRow(), 1);
    QCOMPARE(backups().size(), 1);
    // The copy holds the starting record alone, which shows that it was made before anything was
    // added.
    QCOMPARE(test::bookRecords(backups().value(0)), StartRecords);
    // The preview is a dialog of its own and isn't among the recorded prompts; the only one is the
    // report at the end.
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked()[0].caption, u"Импорт"_s);
    QVERIFY2(m_prompts.asked()[0].text.startsWith(u"Добавлено записей: 3.\nКопия книги до импорта: basamy-"_s),
             qPrintable(m_prompts.asked()[0].text));

    // Undo, confirmed, until the program ends: the window closed and shown again in between.
    m_book->close();
    QVERIFY(test::showAndWait(m_book.get()));
    m_prompts.clear();
    m_prompts.setNextAnswer(QMessageBox::Yes);
    item(u"N7"_s)->trigger();
    // Two prompts this time: the question, then the number of records removed.
    QCOMPARE(m_prompts.asked().size(), 2);
    QCOMPARE(m_prompts.asked()[0].caption, u"Подтверждение"_s);
    QCOMPARE(m_prompts.asked()[0].text, u"Отменить последний импорт? Добавленные им записи (3) будут удалены, кроме "
                                        u"изменённых после импорта."_s);
    QCOMPARE(m_prompts.asked()[1].text, u"Удалено записей: 3."_s);
    // Undo goes by record and not by name: the old record stays although an imported one had the
    // same name in capitals.
    QCOMPARE(test::bookRecords(test::BookFile), StartRecords);
    QCOMPARE(m_table->recordCount(), 1);
    QVERIFY(m_book->recordButtonsEnabled());
}

// The preview is reached, so the file was read, but cancelling must leave the book as it was, make
// no copy and leave no import to undo.
void KnigaExchangeTest::cancelledPreviewAddsNothing()
{
    writeFile(u"one.vcf"_s, "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\n");
    m_prompts.setNextFile(m_workDir.filePath(u"one.vcf"_s));
    const Preview preview = visitPreview([this] { item(u"N5"_s)->trigger(); },
                                         [](ImportPreviewDialog *dialog) { press(dialog, u"CancelButton"_s); });
    QVERIFY(preview.shown);
    QCOMPARE(preview.rows.size(), 1);
    QCOMPARE(test::bookRecords(test::BookFile), StartRecords);
    QVERIFY(backups().isEmpty());
    QVERIFY(m_prompts.asked().isEmpty());
    QCOMPARE(m_table->undoableImportCount(), 0);
}

// No file was set for the prompts, which therefore answer as a cancelled dialog. The listing at
// the end shows that neither an export nor a copy was written.
void KnigaExchangeTest::cancelledFileDialogDoesNothing()
{
    item(u"N5"_s)->trigger();
    item(u"N6"_s)->trigger();
    QCOMPARE(m_prompts.askedFiles().size(), 2);
    QVERIFY(m_prompts.asked().isEmpty());
    QCOMPARE(QDir().entryList(QDir::Files), QStringList{test::BookFile});
}

void KnigaExchangeTest::badFileIsReportedAndAddsNothing()
{
    writeFile(u"bad.vcf"_s, "BEGIN:VCARD\r\nFN:A\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN;ENCODING=QUOTED-PRINTABLE:=Z\r\n");
    m_prompts.setNextFile(m_workDir.filePath(u"bad.vcf"_s));
    const Preview preview = visitPreview([this] { item(u"N5"_s)->trigger(); }, [](ImportPreviewDialog *) {});
    QVERIFY(!preview.shown);
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked()[0].icon, QMessageBox::Critical);
    QVERIFY2(m_prompts.asked()[0].text.startsWith(u"Файл «bad.vcf»: Строка 5: неверная кодировка QUOTED-PRINTABLE"_s),
             qPrintable(m_prompts.asked()[0].text));
    QCOMPARE(test::bookRecords(test::BookFile), StartRecords);
    QVERIFY(backups().isEmpty());
}

void KnigaExchangeTest::csvColumnsChosenInPreview()
{
    writeFile(u"list.csv"_s, u"Кто;Номер;Заметка\nЛьвов Лев;7-00-00;друг\n"_s.toUtf8());
    m_prompts.setNextFile(m_workDir.filePath(u"list.csv"_s));
    // Filled within the work, after the columns are chosen, while the returned preview holds the
    // state before.
    Preview chosen;
    const Preview first = visitPreview([this] { item(u"N5"_s)->trigger(); }, [&](ImportPreviewDialog *dialog) {
        // The column boxes count from 1 in file order: the first column becomes the name and the
        // second the phone. The third is left alone and must then be listed as not carried over.
        test::control<QComboBox>(dialog, u"Column1"_s)->setCurrentText(u"Ф.И.О."_s);
        test::control<QComboBox>(dialog, u"Column2"_s)->setCurrentText(u"Телефон"_s);
        chosen = read(dialog);
        press(dialog, u"ImportButton"_s);
    });
    // Nothing known in the header: nothing to add until the columns are chosen.
    QVERIFY(first.summary.startsWith(u"Файл «list.csv»: укажите, какие столбцы файла идут в поля книги."_s));
    QVERIFY(first.rows.isEmpty());
    QVERIFY(!first.importEnabled);
    QCOMPARE(chosen.rows, QStringList{u"2 | Львов Лев |  | 7-00-00 |  | "_s});
    QVERIFY(chosen.summary.contains(u"Не переносятся столбцы: «Заметка»."_s));
    QVERIFY(chosen.importEnabled);
    QCOMPARE(test::bookRecords(test::BookFile),
             StartRecords + QList<BookRecord>({{u"Львов Лев"_s, NullMark, u"7-00-00"_s, NullMark}}));
}

void KnigaExchangeTest::exportFormats_data()
{
    QTest::addColumn<QString>("name");
    // Index into the file dialog's list of filters: 0 is vCard, 1 is CSV in UTF-8 and 2 is CSV in
    // Windows-1251. It decides the format and the suffix added to a name without one.
    QTest::addColumn<int>("filter");
    QTest::addColumn<QString>("written");
    QTest::addColumn<QByteArray>("begins");
    QTest::newRow("vCard") << u"out.vcf"_s << 0 << u"out.vcf"_s << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Иванов Иван"_ba;
    QTest::newRow("vCard, no suffix") << u"out"_s << 0 << u"out.vcf"_s << "BEGIN:VCARD"_ba;
    // The literal is split because a hexadecimal escape takes in every hex digit that follows, and
    // the F of FIO is one.
    QTest::newRow("CSV UTF-8") << u"out.csv"_s << 1 << u"out.csv"_s << "\xEF\xBB\xBF" "FIO,ADR,TEL,MAIL\r\n"_ba;
    QTest::newRow("CSV Windows-1251") << u"out"_s << 2 << u"out.csv"_s
                                      << "FIO,ADR,TEL,MAIL\r\n\xC8\xE2\xE0\xED\xEE\xE2 \xC8\xE2\xE0\xED,"_ba;
}

void KnigaExchangeTest::exportFormats()
{
    QFETCH(QString, name);
    QFETCH(int, filter);
    QFETCH(QString, written);
    QFETCH(QByteArray, begins);
    m_prompts.setNextFile(m_workDir.filePath(name), filter);
    item(u"N6"_s)->trigger();
    QCOMPARE(m_prompts.askedFiles(),
             QStringList{u"Экспорт телефонной книги\tvCard (*.vcf);;CSV, UTF-8 (*.csv);;CSV, Windows-1251 (*.csv)"_s});
    // Only the start is compared. The file is looked up under the name expected on disk, so a
    // missing suffix fails here as well.
    QVERIFY2(test::fileBytes(written).startsWith(begins), test::fileBytes(written).constData());
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked()[0].text, u"Записей выгружено: 1 в «%1»."_s.arg(written));
}

// One prompt and not two: with no import to undo, the confirmation is skipped.
void KnigaExchangeTest::undoWithNothingToUndo()
{
    item(u"N7"_s)->trigger();
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked()[0].text, u"Отменять нечего: после запуска программы импорта не было."_s);
    QCOMPARE(test::bookRecords(test::BookFile), StartRecords);
}

// Ctrl+O and Ctrl+S belong to the window and must work while the search box has the focus. Both
// file dialogs count as cancelled, as no file was set.
void KnigaExchangeTest::shortcutsFromTheSearchBox()
{
    auto *search = test::control<QLineEdit>(m_book.get(), u"Edit1"_s);
    test::focusAndPress(search, Qt::Key_O, Qt::ControlModifier);
    test::focusAndPress(search, Qt::Key_S, Qt::ControlModifier);
    QCOMPARE(m_prompts.askedFiles().size(), 2);
    QVERIFY(m_prompts.askedFiles()[0].startsWith(u"Импорт"_s));
    QVERIFY(m_prompts.askedFiles()[1].startsWith(u"Экспорт"_s));
}

QTEST_MAIN(KnigaExchangeTest)
#include "kniga_exchange_test.moc"
