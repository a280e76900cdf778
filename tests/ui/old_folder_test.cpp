/*
 * Runs the program inside the test process over a folder of old Paradox data and compares what it
 * shows with reference results. The case setup builds the folder, starts the program on it and
 * waits until the tables are converted. The tests then share those windows and that folder, so a
 * change one of them made would reach the next. Searches are checked against a separate command
 * line tool reading the CSV tables, the phone book against the names that the setup generated.
 */
#include "app/application.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "core/paradox_phone_book.h"
#include "core/phone_book_store.h"
#include "core/query.h"
#include "core/row_source.h"
#include "core/sqlite_database.h"
#include "support/archives/archive_writer.h"
#include "support/tables/paradox_fixture.h"
#include "support/tables/paradox_writer.h"
#include "support/test_support.h"
#include "support/windows/window_test_support.h"
#include "ui/kniga/kniga_form.h"
#include "ui/main/main_form.h"
#include "ui/shell/prompts.h"
#include "ui/widgets/result_grid.h"
#include "ui/widgets/result_model.h"
#include "ui/windows.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QStringEncoder>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace abonentary;
namespace writer = abonentary::test::paradox;

namespace {

constexpr int PhoneBookRecords = 40;

// Both the fixture and the expected list come from here. Each fifth name carries Ё and №, so 5
// gives ЁЛКИН Ёж №5 and 6 gives АБОНЕНТ 6; reading the table in a wrong code page would change
// them.
QString bookName(int i)
{
    return i % 5 == 0 ? u"ЁЛКИН Ёж №%1"_s.arg(i) : u"АБОНЕНТ %1"_s.arg(i);
}

} // namespace

// The predecessor's folder as it is: a basa.kvb of Paradox tables (named in upper case, as DOS stored
// them) and a Paradox basamy.db, opened with --dir.
class OldFolderTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void searchesFindWhatTheCsvDataFinds_data();
    void searchesFindWhatTheCsvDataFinds();
    void phoneBookListsEveryRecord();

private:
    RecordingPrompts m_prompts;
    test::ScratchWorkingDir m_workDir;
    std::unique_ptr<SingleInstance> m_instance;
};

void OldFolderTest::initTestCase()
{
    setUpApplication(*qApp);
    QApplication::setQuitOnLastWindowClosed(false);
    setPrompts(&m_prompts);
    QVERIFY(m_workDir.enter());
    const QString folder = m_workDir.path();

    // The loose tables are built beside the program's folder, not in it, so that the program finds
    // only the packed basa.kvb there.
    const QString tables = folder + u"/../paradox-tables"_s;
    QVERIFY(QDir().mkpath(tables));
    test::zipFiles(QDir(folder).filePath(u"basa.kvb"_s), tables, test::writeSampleAsParadox(tables, true));
    QDir(tables).removeRecursively();

    writer::TableShape shape;
    shape.fields = {{"FIO", 0x01, 30}, {"ADR", 0x01, 40}, {"TEL", 0x01, 15}, {"MAIL", 0x01, 40}};
    QStringEncoder cp1251("windows-1251");
    std::vector<std::string> records;
    // The widths 30, 40, 15 and 40 repeat those of the shape, in field order, and the two must
    // change together. Records whose number divides by 3 get a blank MAIL, 13 of the 40.
    for (int i = 1; i <= PhoneBookRecords; ++i)
        records.push_back(writer::alpha(QByteArray(cp1251.encode(bookName(i))).toStdString(), 30) +
                          writer::alpha(QByteArray(cp1251.encode(u"ул. Мира, %1"_s.arg(i))).toStdString(), 40) +
                          writer::alpha("8-01" + std::to_string(i), 15) +
                          (i % 3 ? writer::alpha("user" + std::to_string(i) + "@mail.by", 40) : writer::blank(40)));
    writer::writeTable(QDir(folder).filePath(PhoneBookFileName.toString()).toStdString(), shape, records);

    // Started as `abonentary --dir FOLDER`.
    StartupRequest request;
    request.directory = folder;
    m_instance = std::make_unique<SingleInstance>();
    QCOMPARE(int(enterWorkingDirectory(request, *m_instance)), int(StartOutcome::Run));
    createWindows();
    QVERIFY(test::showAndWait(windows().Form1));
    // isExtracting() alone would not tell finished from not yet begun, so the converted kod.db is
    // awaited first.
    QTRY_VERIFY_WITH_TIMEOUT(SqliteDatabase::hasSqliteHeader(QDir(folder).filePath(u"kod.db"_s)), 60000);
    QTRY_VERIFY_WITH_TIMEOUT(!windows().Form1->isExtracting(), 60000);

    // One message: the phone book was brought over, and where the old file is.
    QCOMPARE(m_prompts.asked().size(), 1);
    const QString message = m_prompts.asked().front().text;
    QVERIFY2(message.contains(u"перенесено в новый формат: %1."_s.arg(PhoneBookRecords)), qPrintable(message));
    QVERIFY2(message.contains(ParadoxPhoneBookName.toString()), qPrintable(message));
}

void OldFolderTest::cleanupTestCase()
{
    // The windows go before the instance that was claimed for them, and the working directory is
    // left last because they were opened on files in it.
    test::closeActiveModal();
    destroyWindows();
    m_instance.reset();
    m_workDir.leave();
}

void OldFolderTest::searchesFindWhatTheCsvDataFinds_data()
{
    // The five strings are surname, phone, street, house and flat, the order of Edit1 to Edit5 and
    // of the tool's options.
    QTest::addColumn<QStringList>("fields");
    QTest::newRow("surname") << QStringList{u"ИВАН"_s, {}, {}, {}, {}};
    QTest::newRow("phone") << QStringList{{}, u"52"_s, {}, {}, {}};
    QTest::newRow("street and house") << QStringList{{}, {}, u"ЛЕН"_s, u"1"_s, {}};
}

void OldFolderTest::searchesFindWhatTheCsvDataFinds()
{
    QFETCH(QStringList, fields);
    TForm1 *form = windows().Form1;
    QList<QLineEdit *> edits;
    for (int n = 1; n <= 5; ++n)
        edits.append(test::control<QLineEdit>(form, u"Edit%1"_s.arg(n)));
    const QStringList options = {u"--surname"_s, u"--phone"_s, u"--street"_s, u"--house"_s, u"--flat"_s};
    QStringList arguments = {u"-C"_s, QDir(test::sampleDir()).filePath(u"tables"_s), u"town"_s};
    for (int i = 0; i < edits.size(); ++i) {
        // All five edits are set, the empty ones too, because the form is shared and would keep
        // the text of the previous data row.
        edits[i]->setText(fields[i]);
        arguments << options[i] << fields[i];
    }
    form->mxFlatSpeedButton1Click();
    QTRY_VERIFY_WITH_TIMEOUT(!test::searching(form), 60000);
    // The very search over the tables packed from CSV.
    QProcess find;
    find.start(test::findTool(), arguments);
    QVERIFY(find.waitForFinished(60000));
    QStringList expected = QString::fromUtf8(find.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // The tool's last line is dropped below and not compared as a row, so more than one line means
    // that at least one row was found; two empty results would prove nothing.
    QVERIFY(expected.size() > 1);
    expected.removeLast();

    const RowSource *rows = test::control<Query>(form, u"Query1"_s);
    QTRY_VERIFY(rows->isComplete());
    QCOMPARE(rows->rowCount(), expected.size());
    QCOMPARE(test::townRowsAsPrinted(*rows), expected);
    QCOMPARE(test::control<ResultGrid>(form, u"DBGridEh1"_s)->resultModel()->rowCount(), expected.size());
}

void OldFolderTest::phoneBookListsEveryRecord()
{
    QStringList listed;
    bool shown = false;
    // showModalCentered() blocks until the book is closed, so the reading is queued beforehand and
    // runs inside the modal loop.
    QTimer::singleShot(0, this, [&] {
        QWidget *book = QApplication::activeModalWidget();
        shown = book == windows().KnigaForm;
        if (!shown)
            return;
        auto *grid = test::control<ResultGrid>(book, u"DBGridEh1"_s);
        for (int row = 0; row < grid->resultModel()->rowCount(); ++row)
            listed.append(grid->resultModel()->index(row, 0).data().toString());
        book->close();
    });
    windows().KnigaForm->showModalCentered();
    QVERIFY(shown);
    QStringList expected;
    for (int i = 1; i <= PhoneBookRecords; ++i)
        expected.append(bookName(i));
    QCOMPARE(listed, expected);
    // The length is given because the second byte is zero and would otherwise end the literal.
    QCOMPARE(test::fileBytes(QDir(m_workDir.path()).filePath(ParadoxPhoneBookName.toString())).left(2),
             QByteArray("\x7d\x00", 2));
}

QTEST_MAIN(OldFolderTest)
#include "old_folder_test.moc"
