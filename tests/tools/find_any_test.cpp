// abonentary-find any run as a process: four blocks, their columns and counts,
// exit statuses and usage.

#include "core/phone_book_store.h"
#include "support/tables/table_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::writeTable;

namespace {

using Run = test::ToolRun;
using test::runFindTool;

// `moreTownRows` follow the town rows every case has (a null value for NULL).
void writeDirectory(const QString &folder, const QList<QStringList> &moreTownRows = {})
{
    const QDir dir(folder);
    QList<test::FixtureRow> town{
        {u"ПЕТРОВ ИВАН"_s, u"ЛЕСНАЯ"_s, u"3"_s, std::nullopt, u"2-52-34"_s},
        {u"ИВАНОВ ПЕТР"_s, u"ЛЕНИНА"_s, u"12А"_s, u"5"_s, u"5-23-45"_s},
        {u"СИДОРОВ ОЛЕГ"_s, u"ЛЕНИНА"_s, u"1"_s, u"2"_s, u"5-11-11"_s},
    };
    town += test::nullableRows(moreTownRows);
    writeTable(dir.filePath(u"gphones.db"_s), u"gphones"_s, test::declaredColumns(engine::tables::Town), town);
    writeTable(dir.filePath(u"pphones.db"_s), u"pphones"_s, test::declaredColumns(engine::tables::District),
               {{u"ИВАНЕНКО ПЕТР"_s, u"Д. БОРКИ"_s, std::nullopt, u"4"_s, std::nullopt, u"4-12-34"_s}});
    writeTable(dir.filePath(u"prphones.db"_s), u"prphones"_s, test::declaredColumns(engine::tables::Organizations),
               {{u"ОАО \"ПЕТРОВСКИЙ\""_s, u"ИВАНОВСКИЙ\tЦЕХ"_s, u"2-44-00"_s}});
    writeTable(dir.filePath(u"pradres.db"_s), u"pradres"_s, test::declaredColumns(engine::tables::Addresses), {});
    writeTable(dir.filePath(u"kod.db"_s), u"kod"_s, test::declaredColumns(engine::tables::Codes), {});
    writeTable(dir.filePath(PhoneBookFileName.toString()), u"basamy"_s, u"FIO TEXT, ADR TEXT, TEL TEXT, MAIL TEXT"_s,
               {{u"Петрова Ива"_s, u"Минск"_s, u"+375 29 111-22-33"_s, u"iva@example.org"_s}});
}

} // namespace

class FindAnyTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void fourBlocksInOrder();
    void phoneWithDiallingCode();
    void countOnly();
    void approximateRows_data();
    void approximateRows();
    void exactRowsLeaveNoRoomForSimilar();
    void nothingFound_data();
    void nothingFound();
    void absentPhoneBookGivesEmptyBlock();
    void missingTableIsAnError();
    void unreadablePhoneBookBesideTheTables_data();
    void unreadablePhoneBookBesideTheTables();
    void textBeginningWithDash();
    void badUsage_data();
    void badUsage();
    void sampleInWrongLayout();
    void help();
    void handOverNeedsItsHelper();
    void answeredFromTheIndexesAlone_data();
    void answeredFromTheIndexesAlone();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void FindAnyTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    writeDirectory(m_dir->path());
}

void FindAnyTest::fourBlocksInOrder()
{
    const Run run = runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"пет ив"_s});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    // Table order within a block, blank as an empty field, a tab inside a value as a space.
    QCOMPARE(run.lines, (QStringList{
                            u"ПЕТРОВ ИВАН\tЛЕСНАЯ\t3\t\t2-52-34"_s,
                            u"ИВАНОВ ПЕТР\tЛЕНИНА\t12А\t5\t5-23-45"_s,
                            u"# rows: 2"_s,
                            u"ИВАНЕНКО ПЕТР\tД. БОРКИ\t\t4\t\t4-12-34"_s,
                            u"# rows: 1"_s,
                            u"ОАО \"ПЕТРОВСКИЙ\"\tИВАНОВСКИЙ ЦЕХ\t2-44-00"_s,
                            u"# rows: 1"_s,
                            u"Петрова Ива\tМинск\t+375 29 111-22-33\tiva@example.org"_s,
                            u"# rows: 1"_s,
                        }));
}

void FindAnyTest::phoneWithDiallingCode()
{
    const Run run = runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"8 (01652) 5-23-45"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, (QStringList{u"ИВАНОВ ПЕТР\tЛЕНИНА\t12А\t5\t5-23-45"_s, u"# rows: 1"_s, u"# rows: 0"_s,
                                     u"# rows: 0"_s, u"# rows: 0"_s}));
}

void FindAnyTest::countOnly()
{
    const Run run = runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"--count"_s, u"ленина"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, (QStringList{u"# rows: 2"_s, u"# rows: 0"_s, u"# rows: 0"_s, u"# rows: 0"_s}));
    // The option may also follow the text.
    QCOMPARE(runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"ленина"_s, u"--count"_s}).lines, run.lines);
}

void FindAnyTest::approximateRows_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QList<QStringList>>("moreTownRows");

    // ИВАНОВ ПЕТР at no mistake (a transliteration), ahead of ПЕТРОВ ИВАН at one (ИВАНО is ИВАН with a letter added).
    const QStringList ranked{u"# approximate"_s,
                             u"ИВАНОВ ПЕТР\tЛЕНИНА\t12А\t5\t5-23-45"_s,
                             u"ПЕТРОВ ИВАН\tЛЕСНАЯ\t3\t\t2-52-34"_s,
                             u"# rows: 2"_s,
                             u"ИВАНЕНКО ПЕТР\tД. БОРКИ\t\t4\t\t4-12-34"_s,
                             u"# rows: 1"_s,
                             u"ОАО \"ПЕТРОВСКИЙ\"\tИВАНОВСКИЙ ЦЕХ\t2-44-00"_s,
                             u"# rows: 1"_s,
                             u"# rows: 0"_s};
    QTest::newRow("ranked within their blocks") << QStringList{u"petr ivano"_s} << ranked << QList<QStringList>{};
    QTest::newRow("counted") << QStringList{u"--count"_s, u"petr ivano"_s}
                             << QStringList{u"# approximate"_s, u"# rows: 2"_s, u"# rows: 1"_s, u"# rows: 1"_s,
                                            u"# rows: 0"_s}
                             << QList<QStringList>{};
    // As many mistakes (none, a transliteration): the surname's row ahead of the patronymic's.
    QTest::newRow("surname ahead of patronymic")
        << QStringList{u"makarov"_s}
        << QStringList{u"# approximate"_s,
                       u"МАКАРОВ ЮРИЙ\tЛУГОВАЯ\t8\t\t7-70-02"_s,
                       u"КОЗЛОВ ОЛЕГ МАКАРОВИЧ\tЛУГОВАЯ\t6\t\t7-70-01"_s,
                       u"# rows: 2"_s,
                       u"# rows: 0"_s,
                       u"# rows: 0"_s,
                       u"# rows: 0"_s}
        << QList<QStringList>{{u"КОЗЛОВ ОЛЕГ МАКАРОВИЧ"_s, u"ЛУГОВАЯ"_s, u"6"_s, QString(), u"7-70-01"_s},
                              {u"МАКАРОВ ЮРИЙ"_s, u"ЛУГОВАЯ"_s, u"8"_s, QString(), u"7-70-02"_s}};
    QTest::newRow("one mistake, the phone book too")
        << QStringList{u"петрвоа"_s}
        << QStringList{u"# approximate"_s,
                       u"# rows: 0"_s,
                       u"# rows: 0"_s,
                       u"# rows: 0"_s,
                       u"Петрова Ива\tМинск\t+375 29 111-22-33\tiva@example.org"_s,
                       u"# rows: 1"_s}
        << QList<QStringList>{};
}

void FindAnyTest::approximateRows()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, lines);
    QFETCH(QList<QStringList>, moreTownRows);
    if (!moreTownRows.isEmpty()) {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        writeDirectory(m_dir->path(), moreTownRows);
    }
    const Run run = runFindTool(QStringList{u"-C"_s, m_dir->path(), u"any"_s} + arguments);
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, lines);
}

void FindAnyTest::exactRowsLeaveNoRoomForSimilar()
{
    // ПЕТРОВ ИВАН and ИВАНЕНКО would be similar (one mistake), but exact rows were found.
    const Run run = runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"ивано"_s});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines,
             (QStringList{u"ИВАНОВ ПЕТР\tЛЕНИНА\t12А\t5\t5-23-45"_s, u"# rows: 1"_s, u"# rows: 0"_s,
                          u"ОАО \"ПЕТРОВСКИЙ\"\tИВАНОВСКИЙ ЦЕХ\t2-44-00"_s, u"# rows: 1"_s, u"# rows: 0"_s}));
}

void FindAnyTest::nothingFound_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("no such word") << u"ЯЯЯ"_s;
    QTest::newRow("empty") << u""_s;
    QTest::newRow("separators only") << u" - "_s;
    QTest::newRow("one digit") << u"5"_s;
    QTest::newRow("two mistakes") << u"ивонво"_s;
    QTest::newRow("short word, one mistake") << u"ивна"_s;
}

void FindAnyTest::nothingFound()
{
    QFETCH(QString, text);
    const Run run = runFindTool({u"-C"_s, m_dir->path(), u"any"_s, text});
    QCOMPARE(run.err, QString());
    QCOMPARE(run.status, 1);
    QCOMPARE(run.lines, (QStringList{u"# rows: 0"_s, u"# rows: 0"_s, u"# rows: 0"_s, u"# rows: 0"_s}));
}

void FindAnyTest::absentPhoneBookGivesEmptyBlock()
{
    QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(PhoneBookFileName.toString())));
    Run run = runFindTool({u"any"_s, u"иванов 12"_s}, m_dir->path());
    QCOMPARE(run.status, 0);
    QCOMPARE(run.lines, (QStringList{u"ИВАНОВ ПЕТР\tЛЕНИНА\t12А\t5\t5-23-45"_s, u"# rows: 1"_s, u"# rows: 0"_s,
                                     u"# rows: 0"_s, u"# rows: 0"_s}));
    run = runFindTool({u"any"_s, u"минск"_s}, m_dir->path());
    QCOMPARE(run.status, 1);
    QVERIFY(!QFile::exists(QDir(m_dir->path()).filePath(PhoneBookFileName.toString())));
}

void FindAnyTest::missingTableIsAnError()
{
    QVERIFY(QFile::remove(QDir(m_dir->path()).filePath(u"prphones.db"_s)));
    const Run run = runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"иванов"_s});
    QCOMPARE(run.status, 2);
    QCOMPARE(run.lines, QStringList());
    QVERIFY2(run.err.contains(u"prphones.db"_s), qPrintable(run.err));
}

void FindAnyTest::textBeginningWithDash()
{
    const QStringList found{u"# rows: 0"_s, u"ИВАНЕНКО ПЕТР\tД. БОРКИ\t\t4\t\t4-12-34"_s, u"# rows: 1"_s,
                            u"# rows: 0"_s, u"# rows: 0"_s};
    QCOMPARE(runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"-41234"_s}).lines, found);
    QCOMPARE(runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"--"_s, u"--41234"_s}).lines, found);
}

void FindAnyTest::badUsage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("no text") << QStringList{u"any"_s};
    QTest::newRow("two texts") << QStringList{u"any"_s, u"ив"_s, u"пет"_s};
    QTest::newRow("unknown option") << QStringList{u"any"_s, u"--name"_s, u"ив"_s};
    QTest::newRow("only the count") << QStringList{u"any"_s, u"--count"_s};
}

void FindAnyTest::badUsage()
{
    QFETCH(QStringList, arguments);
    const Run run = runFindTool(arguments, m_dir->path());
    QCOMPARE(run.status, 2);
    QCOMPARE(run.lines, QStringList());
    QVERIFY(run.err.contains(u"--help"_s));
}

void FindAnyTest::sampleInWrongLayout()
{
    // The first surname of the sample town, typed in lower case and in the wrong layout.
    const QString tables = QDir(test::sampleDir()).filePath(u"tables"_s);
    const Run first = runFindTool({u"-C"_s, tables, u"global"_s, u"--name"_s, u"А"_s});
    QVERIFY(first.lines.size() > 1);
    const QString surname = first.lines.first().section(u'\t', 0, 0).section(u' ', 0, 0);
    QVERIFY(!surname.isEmpty());

    const Run typed = runFindTool({u"-C"_s, tables, u"any"_s, surname.toLower()});
    QCOMPARE(typed.status, 0);
    QVERIFY(typed.lines.contains(first.lines.first()));

    static const QString russian = u"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ"_s;
    static const QString keys = u"qwertyuiop[]asdfghjkl;'zxcvbnm,.`"_s;
    QString wrong;
    for (QChar c : surname) {
        QVERIFY2(russian.contains(c), qPrintable(surname));
        wrong.append(keys.at(russian.indexOf(c)));
    }
    QCOMPARE(runFindTool({u"-C"_s, tables, u"any"_s, wrong}).lines, typed.lines);
}

void FindAnyTest::help()
{
    const Run run = runFindTool({u"--help"_s});
    QCOMPARE(run.status, 0);
    const QString text = run.lines.join(u'\n');
    for (const QString &word : {u"any        TEXT"_s, u"basamy.db"_s, u"bdfyjd"_s, u"8 (01652) 5-23-45"_s})
        QVERIFY2(text.contains(word), qPrintable(word));
}

void FindAnyTest::handOverNeedsItsHelper()
{
    // A copy of the lookup without the helper beside it: the template commands still
    // run, the whole-directory search says what is missing.
    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString copy = QDir(bin.path()).filePath(u"abonentary-find"_s);
    QVERIFY(QFile::copy(test::findTool(), copy));
    const Run town = test::runTool(copy, {u"-C"_s, m_dir->path(), u"town"_s, u"--count"_s});
    QCOMPARE(town.status, 0);
    QCOMPARE(town.lines, QStringList{u"# rows: 3"_s});

    const Run any = test::runTool(copy, {u"-C"_s, m_dir->path(), u"any"_s, u"иванов"_s});
    QCOMPARE(any.status, 2);
    QVERIFY(any.lines.isEmpty());
    QVERIFY2(any.err.startsWith(u"abonentary-find: не удается запустить поиск по всему справочнику «"_s),
             qPrintable(any.err));
    QVERIFY2(any.err.contains(u"abonentary-find-any"_s), qPrintable(any.err));
}

void FindAnyTest::answeredFromTheIndexesAlone_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("bookRow"); // a name added to the phone book, when not empty
    QTest::addColumn<bool>("withoutHelper"); // answered by the lookup alone, once the indexes are built
    QTest::newRow("words") << QStringList{u"пет ив"_s} << QString() << true;
    QTest::newRow("counted") << QStringList{u"--count"_s, u"пет ив"_s} << QString() << true;
    QTest::newRow("wrong layout") << QStringList{u"bdfyjd"_s} << QString() << true;
    QTest::newRow("Latin and punctuation") << QStringList{u"Iva@example"_s} << QString() << true;
    QTest::newRow("phone with dialling code") << QStringList{u"8 (01652) 5-23-45"_s} << QString() << true;
    QTest::newRow("phone in the book only") << QStringList{u"111-22"_s} << QString() << true;
    QTest::newRow("phone beside an accented name") << QStringList{u"5-23"_s} << u"Café Иванóв"_s << true;
    QTest::newRow("Ё read as Е") << QStringList{u"ПЁТР"_s} << u"Пётр Ёлкин"_s << true;
    QTest::newRow("text beyond the table's folding") << QStringList{u"café"_s} << u"Café"_s << false;
    QTest::newRow("a book row beyond it") << QStringList{u"иванов"_s} << u"Иванóв"_s << false;
    QTest::newRow("only similar rows") << QStringList{u"иванво"_s} << QString() << false;
    QTest::newRow("nothing") << QStringList{u"щщщ"_s} << QString() << false;
}

void FindAnyTest::answeredFromTheIndexesAlone()
{
    // The lookup answers from the cached indexes itself where it can; whatever it
    // answers must be the helper's answer, byte for byte, and whatever it cannot
    // goes to the helper untouched.
    QFETCH(QStringList, arguments);
    QFETCH(QString, bookRow);
    QFETCH(bool, withoutHelper);
    if (!bookRow.isEmpty()) {
        PhoneBookStore book;
        book.open(QDir(m_dir->path()).filePath(PhoneBookFileName.toString()));
        book.append({bookRow, u"Тавринск"_s, u"5-23-45"_s, QString()});
    }
    const QStringList command = QStringList{u"-C"_s, m_dir->path(), u"any"_s} + arguments;
    runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"иванов"_s}); // the indexes built by the helper

    const QString helper = QDir(QFileInfo(test::findTool()).absolutePath())
                               .filePath(u"../libexec/abonentary/abonentary-find-any"_s);
    QVERIFY(QFileInfo(helper).isExecutable());
    const Run byHelper = test::runTool(helper, command);
    const Run byLookup = runFindTool(command);
    QCOMPARE(byLookup.lines, byHelper.lines);
    QCOMPARE(byLookup.err, byHelper.err);
    QCOMPARE(byLookup.status, byHelper.status);

    QTemporaryDir bin;
    QVERIFY(bin.isValid());
    const QString alone = QDir(bin.path()).filePath(u"abonentary-find"_s);
    QVERIFY(QFile::copy(test::findTool(), alone));
    const Run byLookupAlone = test::runTool(alone, command);
    if (withoutHelper) {
        QCOMPARE(byLookupAlone.lines, byHelper.lines);
        QCOMPARE(byLookupAlone.status, byHelper.status);
    } else {
        QVERIFY2(byLookupAlone.err.contains(u"abonentary-find-any"_s), qPrintable(byLookupAlone.err));
        QVERIFY(byLookupAlone.lines.isEmpty());
    }
}

void FindAnyTest::unreadablePhoneBookBesideTheTables_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text in its place") << u"text"_s;
    QTest::newRow("damaged past its header") << u"damaged"_s;
    QTest::newRow("a folder in its place") << u"folder"_s;
    QTest::newRow("no permission to read") << u"locked"_s;
}

void FindAnyTest::unreadablePhoneBookBesideTheTables()
{
    QFETCH(QString, kind);
    const QString book = QDir(m_dir->path()).filePath(PhoneBookFileName.toString());
    QVERIFY(QFile::remove(book));
    // What the tables find, with the phone book's block empty.
    const Run without = runFindTool({u"-C"_s, m_dir->path(), u"any"_s, u"пет ив"_s});
    QCOMPARE(without.status, 0);
    QCOMPARE(without.lines.last(), u"# rows: 0"_s);
    const Run countedWithout = runFindTool({u"-C"_s, m_dir->path(), u"--count"_s, u"any"_s, u"пет ив"_s});

    if (kind == u"folder") {
        QVERIFY(QDir().mkdir(book));
    } else {
        QFile file(book);
        QVERIFY(file.open(QIODevice::WriteOnly));
        if (kind == u"damaged")
            file.write(QByteArray("SQLite format 3\0", 16) + QByteArray(4080, '\xA5'));
        else
            file.write("FIO,ADR,TEL,MAIL\n");
        file.close();
    }
    QStringList arguments = {u"-C"_s, m_dir->path(), u"any"_s, u"пет ив"_s};
    QString program = test::findTool();
    if (kind == u"locked") {
        QVERIFY(QFile::setPermissions(book, QFile::Permissions()));
        QVERIFY(QFile::setPermissions(m_dir->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                         QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                         QFile::ExeOther));
        const std::optional<QStringList> command = test::boundByPermissions(program, arguments);
        if (!command)
            QSKIP("running as root, and no setpriv to run the tool as a user whom permissions stop");
        program = command->first();
        arguments = command->mid(1);
    }
    const Run run = test::runTool(program, arguments);
    QCOMPARE(run.status, 3);
    QCOMPARE(run.lines, without.lines);
    QVERIFY2(run.err.startsWith(u"abonentary-find: "_s) && run.err.contains(u"«basamy.db»"_s), qPrintable(run.err));

    const int count = int(arguments.indexOf(u"any"_s));
    arguments.insert(count, u"--count"_s);
    const Run counted = test::runTool(program, arguments);
    QCOMPARE(counted.status, 3);
    QCOMPARE(counted.lines, countedWithout.lines);
}

QTEST_GUILESS_MAIN(FindAnyTest)
#include "find_any_test.moc"
