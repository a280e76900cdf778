// Printing from the windows: Ctrl+P opens the preview and Ctrl+Shift+P writes a PDF
// of what each window found, with its heading, rows and page numbers; a result of
// many pages asks first; a cancelled PDF leaves no file.

#include "core/query.h"
#include "core/sqlite_database.h"
#include "support/tables/phone_book_fixture.h"
#include "support/windows/window_test_support.h"
#include "ui/global/global_form.h"
#include "ui/kniga/kniga_form.h"
#include "ui/kod/kod_form.h"
#include "ui/main/main_form.h"
#include "ui/pred/pred_form.h"
#include "ui/print/print_commands.h"
#include "ui/print/print_job.h"
#include "ui/raion/raion_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/pick_list.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QDir>
#include <QGraphicsView>
#include <QLineEdit>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

using Search = std::function<void(QWidget *window)>;

// The page objects of a PDF file.
int pdfPages(const QString &path)
{
    // The lookahead keeps out /Pages, the node that groups the pages, so a three page file with
    // one such node counts 3 and not 4.
    static const QRegularExpression page(u"/Type\\s*/Page(?![s\\w])"_s);
    // Latin-1 turns each byte into one character, so the binary parts of the file pass through
    // without loss.
    return int(QString::fromLatin1(test::fileBytes(path)).count(page));
}

// The text of a PDF as pdftotext reads it, pages apart; empty without the program.
QString pdfText(const QString &path)
{
    const QString program = QStandardPaths::findExecutable(u"pdftotext"_s);
    if (program.isEmpty())
        return {};
    QProcess process;
    // The final dash sends the text to standard output, where a form feed ends each page.
    process.start(program, {u"-layout"_s, u"-enc"_s, u"UTF-8"_s, path, u"-"_s});
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

bool haveReader()
{
    return !QStandardPaths::findExecutable(u"pdftotext"_s).isEmpty();
}

// Whether every search of the window has ended.
bool searchesDone(const QWidget *window)
{
    // A window can hold several queries, and one still running would leave the printed result
    // short.
    for (const Query *query : window->findChildren<Query *>()) {
        if (query->isSearching())
            return false;
    }
    return true;
}

// Returns nullptr until a visible preview exists, so callers can poll it while the window prepares
// the dialog.
QPrintPreviewDialog *openPreview(const QWidget *window)
{
    for (QPrintPreviewDialog *dialog : window->findChildren<QPrintPreviewDialog *>()) {
        if (dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// A phone book of `count` numbered records, written in one transaction.
void writeBook(int count)
{
    // This only inserts, so the book file must already contain the basamy table.
    SqliteDatabase db(test::BookFile, SqliteDatabase::Mode::ReadWrite);
    // Outside a transaction SQLite would commit each insert on its own, which is very slow for the
    // 60000 records of the largest book.
    db.exec(u"BEGIN"_s);
    SqliteStatement insert(db, u"INSERT INTO basamy (FIO, ADR, TEL, MAIL) VALUES (?1, ?2, ?3, ?4)"_s);
    for (int i = 1; i <= count; ++i) {
        insert.reset();
        // Six digits with leading zeros: 7 becomes 000007. No number is then the beginning of
        // another, as 1 would be of 10, and the text search for a record finds that record only.
        insert.bindText(1, u"Абонент %1"_s.arg(i, 6, 10, QChar(u'0')));
        insert.bindText(2, u"ул. Ёлочная, %1"_s.arg(i));
        insert.bindText(3, u"5-%1"_s.arg(i));
        insert.bindText(4, u"a%1@example.org"_s.arg(i));
        insert.step();
    }
    db.exec(u"COMMIT"_s);
}

} // namespace

// Each test works on one window held in m_window, in a directory of its own. Tests that need a
// result of a known size use the phone book, because showBook() makes it as long as they ask;
// printing starts from a shortcut or from PdfAction.
class PrintTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyWindowPrintsItsResult_data();
    void everyWindowPrintsItsResult();
    void pdfOfAKnownResult();
    void printingFromThePreviewToAFile();
    void manyPagesAnsweredNoWritesNothing();
    void previewOfManyPagesShowsTheFirst();
    void cancelledPdfLeavesNoFile();
    void unwritableFileIsReported();
    void nothingFoundYetHasNothingToPrint();
    void phoneBookMenuEndsWithPrinting();
    void gridMenusOfferPrinting_data();
    void gridMenusOfferPrinting();

private:
    // The phone book window over a book of `records` records, shown.
    TKnigaForm *showBook(int records);
    // Waits until the window has no printing under way.
    bool jobOver(QWidget *window);

    test::ScratchWorkingDir m_workDir;
    RecordingPrompts m_prompts;
    // The phone book window is given a pointer to this store, so the store is declared first and
    // destroyed last.
    std::unique_ptr<PhoneBookStore> m_table;
    std::unique_ptr<QWidget> m_window;
};

void PrintTest::init()
{
    QVERIFY(m_workDir.enter());
    test::copySampleFiles(m_workDir.path());
    test::recordPrompts(m_prompts);
}

void PrintTest::cleanup()
{
    // Modal windows may be stacked, so the active one is closed until none is left; only then is
    // the window under them destroyed.
    while (QWidget *modal = QApplication::activeModalWidget())
        modal->close();
    m_window.reset();
    m_table.reset();
    setPrompts(nullptr);
    m_workDir.leave();
}

// The records are written before the store and the window are created. The window stays owned by
// m_window; the returned pointer is for use within the test.
TKnigaForm *PrintTest::showBook(int records)
{
    writeBook(records);
    m_table = std::make_unique<PhoneBookStore>();
    auto *book = new TKnigaForm(m_table.get());
    m_window.reset(book);
    // QVERIFY returns without a value and cannot be used in a function that returns one, so a
    // failure ends the program here.
    if (!test::showAndWait(book))
        qFatal("the phone book window did not show");
    return book;
}

// False also when the window has no PrintCommands, so a wait on the wrong window times out instead
// of passing. An open preview counts as a job until it is closed.
bool PrintTest::jobOver(QWidget *window)
{
    auto *commands = window->findChild<PrintCommands *>();
    return commands && !commands->job();
}

void PrintTest::everyWindowPrintsItsResult_data()
{
    QTest::addColumn<test::WindowFactory>("factory");
    QTest::addColumn<Search>("search");
    // The first piece has to be the window's heading: the preview's accessible description is also
    // checked to begin with it.
    QTest::addColumn<QStringList>("expected"); // in the PDF's text

    QTest::newRow("town") << test::windowFactory<TForm1>() << Search([](QWidget *window) {
        auto *form = static_cast<TForm1 *>(window);
        test::control<QLineEdit>(form, u"Edit1"_s)->setText(u"АБРАМОВ"_s);
        form->mxFlatSpeedButton1Click();
    })
                          << QStringList{u"Абонентарий г.Тавринска"_s,
                                         u"Условия поиска: Фамилия: АБРАМОВ"_s,
                                         u"АБРАМОВ АЛЕКСАНДР АЛЕКСАНДРОВИЧ"_s,
                                         u"СОВЕТСКАЯ"_s,
                                         u"Адрес:"_s,
                                         u"Улица"_s};
    QTest::newRow("district") << test::windowFactory<TRaionForm>() << Search([](QWidget *window) {
        window->findChild<QLineEdit *>(u"Edit1"_s)->setText(u"ЕРШОВА"_s);
        static_cast<TRaionForm *>(window)->mxFlatSpeedButton1Click();
    })
                              << QStringList{u"Справочник Тавринского района"_s,
                                             u"Ф.И.О.: ЕРШОВА"_s,
                                             u"ЕРШОВА РАИСА ГЕННАДЬЕВНА"_s,
                                             u"ШКОЛЬНАЯ"_s,
                                             u"Телефон"_s,
                                             u"Квартира"_s};
    // No name is clicked here, so the address line has to come from a lookup made for the
    // printing.
    QTest::newRow("organizations with their addresses")
        << test::windowFactory<TPredForm>() << Search([](QWidget *window) {
               window->findChild<QLineEdit *>(u"Edit1"_s)->setText(u"РАЙОННЫЙ ИСПОЛНИТЕЛЬНЫЙ"_s);
               static_cast<TPredForm *>(window)->mxFlatSpeedButton1Click();
           })
        << QStringList{u"Справочник организаций и предприятий"_s, u"ТАВРИНСКИЙ РАЙОННЫЙ ИСПОЛНИТЕЛЬНЫЙ КОМИТЕТ"_s,
                       u"ПРЕДСЕДАТЕЛЬ"_s, u"2-43-50"_s,
                       u"Адрес: Населенный пункт: Г. ТАВРИНСК, Улица: МАШЕРОВА, Дом: 23, Кв.: 33"_s};
    // Two results, town and district, go into one document, each under its own heading.
    QTest::newRow("global") << test::windowFactory<TGlobalForm>() << Search([](QWidget *window) {
        window->findChild<QLineEdit *>(u"Edit1"_s)->setText(u"ЕРШОВА"_s);
        static_cast<TGlobalForm *>(window)->mxFlatSpeedButton1Click();
    })
                            << QStringList{u"Глобальный поиск"_s, u"Результат поиска (город)"_s,
                                           u"Результат поиска (район)"_s, u"ЕРШОВА РАИСА ГЕННАДЬЕВНА"_s};
    QTest::newRow("dialling codes") << test::windowFactory<TKodForm>() << Search([](QWidget *window) {
        window->findChild<PickList *>(u"DBComboBoxEh1"_s)->setCurrentText(u"БРЕСТСКАЯ"_s);
        static_cast<TKodForm *>(window)->mxFlatSpeedButton1Click();
    })
                                    << QStringList{u"Коды городов Беларуси"_s, u"Поиск по области"_s,
                                                   u"Выберите область: БРЕСТСКАЯ"_s, u"БАРАНОВИЧИ"_s, u"0163"_s};
}

// One search is printed both ways, and the page count of the PDF then serves as the expected count
// of the preview.
void PrintTest::everyWindowPrintsItsResult()
{
    QFETCH(test::WindowFactory, factory);
    QFETCH(Search, search);
    QFETCH(QStringList, expected);

    m_window = factory();
    QWidget *window = m_window.get();
    QVERIFY(test::showAndWait(window));
    search(window);
    QTRY_VERIFY(searchesDone(window));

    // Ctrl+Shift+P: a PDF through the prompts' file dialog.
    const QString path = m_workDir.filePath(u"result.pdf"_s);
    // Set before the key press, since the recorder stands in for the file dialog and answers with
    // this path.
    m_prompts.setNextFile(path);
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(jobOver(window), 20000);
    QVERIFY2(QFile::exists(path), qPrintable(m_prompts.asked().isEmpty() ? QString() : m_prompts.asked().last().text));
    const int pages = pdfPages(path);
    QVERIFY(pages >= 1);
    if (haveReader()) {
        const QString text = pdfText(path);
        for (const QString &piece : expected)
            QVERIFY2(text.contains(piece), qPrintable(piece + u"\n---\n"_s + text.left(3000)));
        QVERIFY(text.contains(u"Страница 1 из %1"_s.arg(pages)));
        QVERIFY(text.contains(u"Дата: "_s + QDate::currentDate().toString(u"dd.MM.yyyy"_s)));
    }

    // Ctrl+P: the preview, with every page of this small result.
    QTest::keyClick(window, Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(openPreview(window));
    QPrintPreviewDialog *preview = openPreview(window);
    auto *pagesShown = preview->findChild<QPrintPreviewWidget *>();
    QVERIFY(pagesShown);
    // Holds only for results no longer than PrintJob::PreviewPages, where the preview is not cut
    // short.
    QCOMPARE(pagesShown->pageCount(), pages);
    QCOMPARE(preview->windowTitle(), u"Предварительный просмотр (страниц: %1)"_s.arg(pages));
    // A screen reader hears what the pictures of the pages hold.
    auto *pageView = preview->findChild<QGraphicsView *>();
    QVERIFY(pageView);
    QCOMPARE(test::accessibleName(pageView), u"Страницы для печати, всего %1"_s.arg(pages));
    QVERIFY2(pageView->accessibleDescription().startsWith(expected.first()),
             qPrintable(pageView->accessibleDescription()));
    // The job lives as long as the preview, so the preview has to be closed before the wait.
    preview->reject();
    QTRY_VERIFY(jobOver(window));
}

void PrintTest::pdfOfAKnownResult()
{
    QWidget *book = showBook(150);
    const QString path = m_workDir.filePath(u"книга"_s);
    m_prompts.setNextFile(path);
    book->findChild<QAction *>(u"PdfAction"_s)->trigger();
    QTRY_VERIFY(jobOver(book));
    // The suffix is added; the file dialog offered the book's name.
    QVERIFY(QFile::exists(path + u".pdf"_s));
    QVERIFY2(m_prompts.askedFiles().value(0).startsWith(u"Сохранить в PDF"_s),
             qPrintable(m_prompts.askedFiles().join(u'|')));
    const int pages = pdfPages(path + u".pdf"_s);
    // Row heights depend on the fonts at hand, so a range is accepted: 3 or 4 pages mean some 38
    // to 50 records a page.
    QVERIFY2(pages >= 3 && pages <= 4, qPrintable(QString::number(pages)));
    if (!haveReader())
        QSKIP("pdftotext is not installed: the text of the PDF goes unchecked");
    const QString text = pdfText(path + u".pdf"_s);
    // pdftotext ends the last page with a form feed too, and skipping empty parts drops the piece
    // after it.
    const QStringList pageTexts = text.split(u'\f', Qt::SkipEmptyParts);
    QCOMPARE(pageTexts.size(), pages);
    QVERIFY(pageTexts.first().contains(u"Личная телефонная книга"_s));
    QVERIFY(pageTexts.first().contains(u"Записей: 150"_s));
    // The heading belongs to the first page, while the column titles checked below repeat on each.
    QVERIFY(!pageTexts.last().contains(u"Личная телефонная книга"_s));
    for (int page = 1; page <= pages; ++page) {
        QVERIFY(pageTexts.at(page - 1).contains(u"Страница %1 из %2"_s.arg(page).arg(pages)));
        QVERIFY(pageTexts.at(page - 1).contains(u"Фамилия, Имя, Отчество"_s)); // the titles on every page
    }
    // Every record once, in order, Ё and all.
    qsizetype at = 0;
    // Each search starts where the previous record was found and must land further on, which
    // proves the order. Record 1 may sit at position 0, and a missing record gives -1 and fails.
    for (int i = 1; i <= 150; ++i) {
        const qsizetype found = text.indexOf(u"Абонент %1"_s.arg(i, 6, 10, QChar(u'0')), at);
        QVERIFY2(found > at || (i == 1 && found >= 0), qPrintable(QString::number(i)));
        at = found;
    }
    QVERIFY(text.contains(u"ул. Ёлочная, 150"_s));
    // Numbers up to 150 all begin with 000 in six digits, so exactly 150 matches rule out a record
    // printed twice.
    QCOMPARE(text.count(u"Абонент 000"_s), 150);
}

void PrintTest::printingFromThePreviewToAFile()
{
    QWidget *book = showBook(200);
    QTest::keyClick(book, Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(openPreview(book));
    QPrintPreviewDialog *preview = openPreview(book);
    // Read before the printer is turned, because it is the upright count that the file is compared
    // with.
    const int shown = preview->findChild<QPrintPreviewWidget *>()->pageCount();
    // The print button hands the printer the user set up, here one that prints to a file, turned sideways.
    QPrinter *printer = preview->printer();
    const QString path = m_workDir.filePath(u"печать.pdf"_s);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    printer->setPageOrientation(QPageLayout::Landscape);
    // Emitting the signal by hand stands in for the print button, which would bring up the
    // system's print dialog.
    emit preview->paintRequested(printer);
    preview->accept();
    QTRY_VERIFY(jobOver(book));
    QVERIFY(QFile::exists(path));
    // Sideways pages hold fewer rows than the upright ones the preview showed.
    QVERIFY2(pdfPages(path) > shown, qPrintable(u"%1 %2"_s.arg(pdfPages(path)).arg(shown)));
    QVERIFY(m_prompts.asked().isEmpty());
}

void PrintTest::manyPagesAnsweredNoWritesNothing()
{
    QWidget *book = showBook(30000);
    const QString path = m_workDir.filePath(u"большая.pdf"_s);
    m_prompts.setNextAnswer(QMessageBox::No);
    // A path is prepared although no file dialog may follow: if one did open, the file could be
    // written and the last check would catch it.
    m_prompts.setNextFile(path);
    book->findChild<QAction *>(u"PdfAction"_s)->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(jobOver(book), 20000);
    QCOMPARE(m_prompts.asked().size(), 1);
    const QString question = m_prompts.asked().first().text;
    QVERIFY2(question.contains(u"Результат займёт "_s) && question.contains(u" страниц"_s), qPrintable(question));
    QVERIFY(m_prompts.askedFiles().isEmpty());
    QVERIFY(!QFile::exists(path));
}

void PrintTest::previewOfManyPagesShowsTheFirst()
{
    QWidget *book = showBook(30000);
    QTest::keyClick(book, Qt::Key_P, Qt::ControlModifier);
    QTRY_VERIFY(openPreview(book));
    QPrintPreviewDialog *preview = openPreview(book);
    QCOMPARE(preview->findChild<QPrintPreviewWidget *>()->pageCount(), PrintJob::PreviewPages);
    // The 100 in the pattern is PrintJob::PreviewPages written out, so a new value of the constant
    // needs a new pattern.
    static const QRegularExpression total(
        u"^Предварительный просмотр: первые 100 страниц \\(всего страниц: (\\d+)\\)$"_s);
    // Non-breaking spaces can group the digits of the total, as in 1 200, and the digit pattern
    // would not match across them.
    const auto match = total.match(QString(preview->windowTitle()).remove(QChar::Nbsp));
    QVERIFY2(match.hasMatch(), qPrintable(preview->windowTitle()));
    // Long enough that a PDF of the same result would ask first; the preview must not.
    QVERIFY(match.captured(1).toInt() > PrintJob::ManyPages);
    QVERIFY(m_prompts.asked().isEmpty()); // a preview of the first pages asks nothing
    preview->reject();
    QTRY_VERIFY(jobOver(book));
}

void PrintTest::cancelledPdfLeavesNoFile()
{
    QWidget *book = showBook(60000);
    // Listed before the job starts, so that a leftover under any name shows up as a difference at
    // the end.
    const QStringList before = QDir().entryList(QDir::Files);
    const QString path = m_workDir.filePath(u"отменённая.pdf"_s);
    // A book of this length raises the question about many pages, and only Yes leads on to the
    // file dialog.
    m_prompts.setNextAnswer(QMessageBox::Yes);
    m_prompts.setNextFile(path);
    book->findChild<QAction *>(u"PdfAction"_s)->trigger();
    auto *commands = book->findChild<PrintCommands *>();
    QVERIFY(commands->job());
    // Null until the dialog appears, and again if the dialog is deleted. The wait needs more than
    // 300 steps in total and at least 2 done, so the cancel falls in the middle of the writing.
    QPointer<QProgressDialog> progress;
    // Cancelled once some pages are written.
    QTRY_VERIFY_WITH_TIMEOUT(commands->job() && (progress = commands->job()->progressDialog()) &&
                                 progress->maximum() > 300 && progress->value() >= 2,
                             20000);
    // Attached while the job is still running; afterwards the signal would be missed.
    QSignalSpy finished(commands->job(), &PrintJob::finished);
    progress->findChild<QPushButton *>()->click();
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished.first().first().toBool(), false);
    QVERIFY(!QFile::exists(path));
    QTRY_COMPARE(QDir().entryList(QDir::Files), before); // no part left under a temporary name
    QVERIFY(m_prompts.asked().size() == 1);              // the question only: a cancel is no error
}

// The folder in the path does not exist, so the file cannot be created. Three records stay below
// the page question, which leaves the error as the one message.
void PrintTest::unwritableFileIsReported()
{
    QWidget *book = showBook(3);
    const QString path = m_workDir.filePath(u"нет такой папки/книга.pdf"_s);
    m_prompts.setNextFile(path);
    book->findChild<QAction *>(u"PdfAction"_s)->trigger();
    QTRY_VERIFY(jobOver(book));
    QCOMPARE(m_prompts.asked().size(), 1);
    QCOMPARE(m_prompts.asked().first().icon, QMessageBox::Critical);
    QVERIFY2(m_prompts.asked().first().text.contains(u"книга.pdf"_s), qPrintable(m_prompts.asked().first().text));
    QVERIFY(!QFile::exists(path));
}

void PrintTest::nothingFoundYetHasNothingToPrint()
{
    m_window = std::make_unique<TRaionForm>();
    QVERIFY(test::showAndWait(m_window.get()));
    QTest::keyClick(m_window.get(), Qt::Key_P, Qt::ControlModifier);
    // Checked without waiting, so the refusal has to come during the key press itself.
    QCOMPARE(m_prompts.asked().size(), 1);
    QVERIFY(m_prompts.asked().first().text.contains(u"Печатать нечего"_s));
    QVERIFY(!openPreview(m_window.get()));
}

void PrintTest::phoneBookMenuEndsWithPrinting()
{
    QWidget *book = showBook(1);
    const auto *menu = book->findChild<QMenu *>(u"PopupMenu1"_s);
    QStringList captions;
    for (const QAction *action : menu->actions())
        captions.append(action->isSeparator() ? u"-"_s : action->text());
    QCOMPARE(captions.mid(captions.size() - 4),
             (QStringList{u"Отменить импорт"_s, u"-"_s, u"Печать…"_s, u"Сохранить в PDF…"_s}));
}

void PrintTest::gridMenusOfferPrinting_data()
{
    QTest::addColumn<test::WindowFactory>("factory");
    QTest::addColumn<QString>("grid");
    QTest::newRow("town") << test::windowFactory<TForm1>() << u"DBGridEh1"_s;
    QTest::newRow("district") << test::windowFactory<TRaionForm>() << u"DBGridEh1"_s;
    QTest::newRow("organization names") << test::windowFactory<TPredForm>() << u"DBGridEh2"_s;
    QTest::newRow("departments") << test::windowFactory<TPredForm>() << u"DBGridEh1"_s;
    QTest::newRow("global, town") << test::windowFactory<TGlobalForm>() << u"DBGridEh2"_s;
    QTest::newRow("global, district") << test::windowFactory<TGlobalForm>() << u"DBGridEh1"_s;
    QTest::newRow("codes by region") << test::windowFactory<TKodForm>() << u"DBGridEh1"_s;
    QTest::newRow("codes by settlement") << test::windowFactory<TKodForm>() << u"DBGridEh2"_s;
}

void PrintTest::gridMenusOfferPrinting()
{
    QFETCH(test::WindowFactory, factory);
    QFETCH(QString, grid);
    m_window = factory();
    QVERIFY(test::showAndWait(m_window.get()));
    auto *view = test::control<QWidget>(m_window.get(), grid);
    QStringList captions;
    // The menu runs its own event loop inside sendEvent(), so the reading is queued first; it
    // fills captions and closes the menu, which lets sendEvent() return. If no menu is found the
    // list stays empty and the comparison fails.
    QTimer::singleShot(0, this, [view, &captions] {
        if (auto *menu = view->findChild<QMenu *>(u"GridCopyMenu"_s)) {
            for (const QAction *action : menu->actions())
                captions.append(action->isSeparator() ? u"-"_s : action->text());
            menu->close();
        }
    });
    QContextMenuEvent event(QContextMenuEvent::Keyboard, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(view, &event);
    // The copy items, then the window's printing.
    QCOMPARE(captions.mid(captions.size() - 3), (QStringList{u"-"_s, u"Печать…"_s, u"Сохранить в PDF…"_s}));
    // Rules out a menu that has only the separator and the printing items.
    QVERIFY(captions.size() > 3);
}

QTEST_MAIN(PrintTest)
#include "print_test.moc"
