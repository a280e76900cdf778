/*
 * Drives the phone book's two windows on a real file in a scratch folder and checks that what they
 * store is still there for new windows and for another process. The one test adds, edits and
 * deletes through the windows while keeping a list of expected records, then compares that list
 * with fresh windows, with a child process and at last with the file itself. The child is this
 * same executable: main() sees ChildFlag and calls childRun(), which prints its rows on standard
 * output and gives its verdict as the exit code. Each set of windows lives in its own block, so it
 * is destroyed before the next reader opens the file.
 */
#include "support/tables/phone_book_fixture.h"

#include "core/phone_book_store.h"
#include "support/windows/window_test_support.h"
#include "ui/addred/addred_form.h"
#include "ui/kniga/kniga_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/flat_button.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::BookRecord;
using test::NullMark;

namespace {

// Run as a child: a second run of the program on the same folder.
constexpr const char *ChildFlag = "--child-run";

// The two windows of the phone book, as a run creates and destroys them.
class PhoneBookWindows {
public:
    // Both windows get the same store pointer, so a record stored by the editor is seen by the
    // book without reopening the file.
    PhoneBookWindows()
        : m_table(std::make_unique<PhoneBookStore>()), m_book(std::make_unique<TKnigaForm>(m_table.get())),
          m_editor(std::make_unique<TAddRedForm>(m_table.get()))
    {
        m_book->setEditor(m_editor.get());
    }
    PhoneBookWindows(const PhoneBookWindows &) = delete;
    PhoneBookWindows &operator=(const PhoneBookWindows &) = delete;

    TKnigaForm *book() const { return m_book.get(); }
    TAddRedForm *editor() const { return m_editor.get(); }

    bool show() { return test::showAndWait(m_book.get()); }

    // Shows the editor through `open`, types the four texts and presses OK.
    bool store(const std::function<void()> &open, const BookRecord &texts)
    {
        // open() is expected to block in the editor's modal loop, so the typing is queued first:
        // the zero timer fires inside that loop, and open() returns once the editor has closed. If
        // open() returns without running a loop, the local timer dies unfired and the result stays
        // false.
        bool stored = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, m_editor.get(), [&] {
            if (QApplication::activeModalWidget() != m_editor.get())
                return;
            // Edit1 to Edit4 take texts 0 to 3. A field is emptied even when its text is NullMark,
            // because on an edit it may still hold the old value.
            for (int n = 1; n <= 4; ++n) {
                auto *edit = m_editor->findChild<QLineEdit *>(u"Edit%1"_s.arg(n));
                edit->clear();
                if (texts.value(n - 1) != NullMark)
                    test::typeText(edit, texts.value(n - 1));
            }
            QTest::mouseClick(m_editor->findChild<FlatButton *>(u"mxFlatSpeedButton2"_s), Qt::LeftButton);
            // A window hidden by the OK click counts as accepted. One that is still visible is
            // closed below, otherwise the modal loop and with it open() would not end.
            stored = !m_editor->isVisible();
            if (m_editor->isVisible())
                m_editor->close();
        });
        timer.start(0);
        open();
        return stored;
    }

    bool add(const BookRecord &texts)
    {
        return store([this] { m_book->mxFlatSpeedButton1Click(); }, texts);
    }

    QList<BookRecord> shown() const
    {
        QList<BookRecord> records;
        const PhoneBookStore *table = m_book->table();
        for (int row = 0; row < table->rowCount(); ++row) {
            BookRecord record;
            // A null field becomes NullMark, the same mark the expected records use, so nulls can
            // be compared as plain text.
            for (int column = 0; column < PhoneBookStore::FieldCount; ++column)
                record << table->valueAt(row, column).value_or(NullMark);
            records << record;
        }
        return records;
    }

private:
    // The order of these members matters: they are destroyed from the bottom up, so both windows
    // go before the store whose raw pointer they were given.
    std::unique_ptr<PhoneBookStore> m_table;
    std::unique_ptr<TKnigaForm> m_book;
    std::unique_ptr<TAddRedForm> m_editor;
};

// The child's run: prints what the window shows, then adds one record through the editor.
int childRun(const QString &dir, const QString &name)
{
    // The store is built without a path, so the folder must be current before the windows exist.
    // Exit codes: 2 for the folder, 3 for a window that did not show, 4 for a refused record, 5
    // for an unexpected prompt, which overrides 4.
    if (!QDir::setCurrent(dir))
        return 2;
    RecordingPrompts prompts;
    setPrompts(&prompts);
    int result = 0;
    {
        PhoneBookWindows run;
        if (!run.show())
            return 3;
        // The rows are printed before the add, so the parent receives what the child found and not
        // what it contributes.
        QTextStream out(stdout);
        for (const BookRecord &record : run.shown())
            out << record.join(u'\t') << '\n';
        out.flush();
        if (!run.add({name, NullMark, u"9-99-99"_s, NullMark}))
            result = 4;
        run.book()->close();
        run.book()->closeTable();
    }
    setPrompts(nullptr);
    return prompts.asked().isEmpty() ? result : 5;
}

} // namespace

// Records stored through the windows stay in the file for the next run.
class KnigaPersistenceTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordsSurviveWindowsAndRuns();

private:
    QList<BookRecord> runChild(const QString &name, int *exitCode);

    test::ScratchWorkingDir m_workDir;
    RecordingPrompts m_prompts;
};

void KnigaPersistenceTest::init()
{
    QVERIFY(m_workDir.enter());
    test::copyEmptyBook(m_workDir.path());
    test::recordPrompts(m_prompts);
}

void KnigaPersistenceTest::cleanup()
{
    setPrompts(nullptr);
    m_workDir.leave();
}

QList<BookRecord> KnigaPersistenceTest::runChild(const QString &name, int *exitCode)
{
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(ChildFlag), m_workDir.path(), name});
    // A timeout after two minutes or a crash gives -1, a value childRun() does not return.
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit) {
        *exitCode = -1;
        return {};
    }
    *exitCode = child.exitCode();
    QList<BookRecord> records;
    const QString output = QString::fromUtf8(child.readAllStandardOutput());
    // Empty lines are skipped, which drops the piece after the last newline. The split at tabs
    // keeps empty fields, so a record keeps its width.
    for (const QString &line : output.split(u'\n', Qt::SkipEmptyParts))
        records << line.split(u'\t');
    return records;
}

void KnigaPersistenceTest::recordsSurviveWindowsAndRuns()
{
    QList<BookRecord> expected{
        {u"Иванов Иван"_s, u"ул. Ленина, 1"_s, u"5-23-45"_s, u"ivanov@mail.by"_s},
        {u"Петров Пётр"_s, NullMark, u"7-11-22"_s, NullMark},
        {u"Сидоров Сергей"_s, u"ул. Садовая, 3"_s, NullMark, NullMark},
    };
    {
        PhoneBookWindows run;
        QVERIFY(run.show());
        for (const BookRecord &record : expected)
            QVERIFY(run.add(record));
        // An edit and a delete go to the file as well.
        run.book()->table()->setCurrentRow(1);
        expected[1] = {u"Петров Пётр Петрович"_s, u"пр. Мира, 7"_s, u"7-11-22"_s, NullMark};
        QVERIFY(run.store([&] { run.book()->mxFlatSpeedButton3Click(); }, expected[1]));
        run.book()->table()->setCurrentRow(2);
        // The delete button asks for confirmation, so the answer has to be waiting before the
        // click.
        m_prompts.setNextAnswer(QMessageBox::Yes);
        run.book()->mxFlatSpeedButton2Click();
        expected.removeAt(2);
        QCOMPARE(run.shown(), expected);
    }
    // Only the delete asked something; the three adds and the edit went through without a prompt.
    QVERIFY(m_prompts.asked().size() == 1);

    // New windows on the same file show the same records.
    {
        PhoneBookWindows run;
        QVERIFY(run.show());
        QCOMPARE(run.shown(), expected);
        QVERIFY(run.book()->recordButtonsEnabled());
    }

    // Another run of the program sees them, and what it adds stays after it ended.
    int exitCode = 0;
    // Compared with the list as it was before the child's own record, which is appended to
    // expected only afterwards.
    QCOMPARE(runChild(u"Яшин Лев"_s, &exitCode), expected);
    QCOMPARE(exitCode, 0);
    expected.append({u"Яшин Лев"_s, NullMark, u"9-99-99"_s, NullMark});
    {
        PhoneBookWindows run;
        QVERIFY(run.show());
        QCOMPARE(run.shown(), expected);
    }

    // The file at rest is whole and single: no journal left beside it.
    QCOMPARE(test::integrityOf(test::BookFile), u"ok"_s);
    QVERIFY(!QFile::exists(test::BookFile + u"-journal"_s));
    QVERIFY(!QFile::exists(test::BookFile + u"-wal"_s));
    // Read from the file directly, so this holds without any help from the store or the windows.
    QCOMPARE(test::bookRecords(test::BookFile), expected);
    QCOMPARE(m_prompts.asked().size(), 1);
}

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Four arguments are the program name, the flag, the folder and the record's name. The check
    // comes before qExec(), which would otherwise take them as test options.
    if (argc == 4 && qstrcmp(argv[1], ChildFlag) == 0)
        return childRun(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    KnigaPersistenceTest test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "kniga_persistence_test.moc"
