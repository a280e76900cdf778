// abonentary-book run as a process: exit statuses, what it prints, and that a failed or
// trial run leaves the phone book as it was.

#include "support/test_support.h"
#include "support/tables/phone_book_fixture.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace abonentary;
using test::BookRecord;
using test::NullMark;

namespace {

test::ToolRun runBook(const QStringList &arguments)
{
    return test::runTool(QStringLiteral(ABONENTARY_BOOK_TOOL), arguments);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

const QList<BookRecord> StartRecords = {{u"Иванов Иван"_s, u"ул. Мира, 1"_s, u"5-23-45"_s, NullMark}};

QStringList backups(const QString &dir)
{
    return QDir(dir).entryList({u"*.bak.db"_s}, QDir::Files);
}

} // namespace

class BookToolTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exitStatus_data();
    void exitStatus();
    void importPrintsWhatItAddsAndFlags();
    void exportToFileAndBack_data();
    void exportToFileAndBack();
    void failedExportKeepsTheOldFile();

private:
    test::ScratchWorkingDir m_workDir;
};

void BookToolTest::init()
{
    QVERIFY(m_workDir.enter());
    QDir().mkdir(u"book"_s);
    test::copyEmptyBook(m_workDir.filePath(u"book"_s));
    test::appendToBook(u"book/"_s + test::BookFile, StartRecords);
    QDir().mkdir(u"nobook"_s);
    writeFile(u"good.vcf"_s, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Петров Пётр\r\nTEL:7-77-77\r\nEND:VCARD\r\n");
    writeFile(u"empty.csv"_s, "FIO,ADR,TEL,MAIL\r\n");
    writeFile(u"bad.vcf"_s, "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Петров Пётр\r\n");
    writeFile(u"bad.csv"_s, "FIO,TEL\r\n\"A,1\r\n");
    writeFile(u"binary.vcf"_s, QByteArray("\x7F" "ELF\x02\x01\x01\0\0\0", 10));
}

void BookToolTest::cleanup()
{
    m_workDir.leave();
}

void BookToolTest::exitStatus_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("recordsAfter");
    QTest::addColumn<QString>("err"); // a part of the message on standard error

    const int start = int(StartRecords.size());
    const QStringList book{u"-C"_s, u"book"_s};
    QTest::newRow("help") << QStringList{u"--help"_s} << 0 << start << QString();
    QTest::newRow("no command") << QStringList{} << 2 << start << u"укажите команду"_s;
    QTest::newRow("unknown command") << QStringList{u"merge"_s} << 2 << start << u"неизвестная команда «merge»"_s;
    QTest::newRow("unknown option") << book + QStringList{u"export"_s, u"--format"_s, u"csv"_s, u"--fast"_s} << 2
                                    << start << u"неизвестный параметр «--fast»"_s;
    QTest::newRow("export without format") << book + QStringList{u"export"_s} << 2 << start << u"--format"_s;
    QTest::newRow("export in another format") << book + QStringList{u"export"_s, u"--format"_s, u"xml"_s} << 2
                                              << start << u"неизвестный формат «xml»"_s;
    QTest::newRow("vCard in cp1251") << book + QStringList{u"export"_s, u"--format"_s, u"vcard"_s, u"--encoding"_s,
                                                           u"cp1251"_s}
                                     << 2 << start << u"только с --format csv"_s;
    QTest::newRow("unknown encoding") << book + QStringList{u"export"_s, u"--format"_s, u"csv"_s, u"--encoding"_s,
                                                            u"koi8"_s}
                                      << 2 << start << u"неизвестная кодировка «koi8»"_s;
    QTest::newRow("export vCard") << book + QStringList{u"export"_s, u"--format"_s, u"vcard"_s} << 0 << start
                                  << QString();
    QTest::newRow("export CSV cp1251") << book + QStringList{u"export"_s, u"--format"_s, u"csv"_s, u"--encoding"_s,
                                                             u"cp1251"_s}
                                       << 0 << start << QString();
    QTest::newRow("no such folder") << QStringList{u"-C"_s, u"nowhere"_s, u"export"_s, u"--format"_s, u"csv"_s} << 2
                                    << start << u"папки «nowhere» нет"_s;
    QTest::newRow("folder without a book") << QStringList{u"-C"_s, u"nobook"_s, u"export"_s, u"--format"_s, u"csv"_s}
                                           << 2 << start << u"basamy.db"_s;
    QTest::newRow("import") << book + QStringList{u"import"_s, u"good.vcf"_s} << 0 << start + 1 << QString();
    QTest::newRow("import, dry run") << book + QStringList{u"import"_s, u"good.vcf"_s, u"--dry-run"_s} << 0 << start
                                     << QString();
    QTest::newRow("import of nothing") << book + QStringList{u"import"_s, u"empty.csv"_s} << 1 << start << QString();
    QTest::newRow("import of an unclosed card") << book + QStringList{u"import"_s, u"bad.vcf"_s} << 2 << start
                                                << u"«bad.vcf»: Строка 1: карточка не закрыта"_s;
    QTest::newRow("import of an unclosed quote") << book + QStringList{u"import"_s, u"bad.csv"_s, u"--dry-run"_s} << 2
                                                 << start << u"«bad.csv»: Строка 2: кавычка"_s;
    QTest::newRow("import of a binary file") << book + QStringList{u"import"_s, u"binary.vcf"_s} << 2 << start
                                             << u"двоичные данные"_s;
    QTest::newRow("import of a missing file") << book + QStringList{u"import"_s, u"none.vcf"_s} << 2 << start
                                              << u"«none.vcf»"_s;
    QTest::newRow("import into no book") << QStringList{u"-C"_s, u"nobook"_s, u"import"_s, u"good.vcf"_s} << 2
                                         << start << u"basamy.db"_s;
    QTest::newRow("import without a file") << book + QStringList{u"import"_s} << 2 << start << u"укажите файл"_s;
    QTest::newRow("import of two files") << book + QStringList{u"import"_s, u"good.vcf"_s, u"empty.csv"_s} << 2
                                         << start << u"лишний аргумент «empty.csv»"_s;
    QTest::newRow("import with a format") << book + QStringList{u"import"_s, u"good.vcf"_s, u"--format"_s, u"csv"_s}
                                          << 2 << start << u"сам"_s;
    QTest::newRow("export, dry run") << book + QStringList{u"export"_s, u"--format"_s, u"csv"_s, u"--dry-run"_s} << 2
                                     << start << u"--dry-run"_s;
}

void BookToolTest::exitStatus()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(int, recordsAfter);
    QFETCH(QString, err);
    const test::ToolRun run = runBook(arguments);
    QCOMPARE(run.status, status);
    if (err.isEmpty())
        QCOMPARE(run.err.contains(u"abonentary-book:"_s), false);
    else
        QVERIFY2(run.err.contains(err), qPrintable(run.err));
    QCOMPARE(test::bookRecords(u"book/"_s + test::BookFile).size(), recordsAfter);
    // Only an import that adds makes a backup.
    QCOMPARE(backups(u"book"_s).size(), recordsAfter > int(StartRecords.size()) ? 1 : 0);
    QCOMPARE(test::integrityOf(u"book/"_s + test::BookFile), u"ok"_s);
}

void BookToolTest::importPrintsWhatItAddsAndFlags()
{
    writeFile(u"cards.vcf"_s, u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:ИВАНОВ  иван\r\nTEL:1\r\nTEL;TYPE=pref:2\r\nEND:VCARD\r\n"
                              u"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Константинопольский Александр Ёж\r\nADR:;;Мира\\n1;;;;\r\n"
                              u"TEL:(5) 23-45\r\nPHOTO:x\r\nEND:VCARD\r\n"_s.toUtf8());
    const test::ToolRun dry = runBook({u"-C"_s, u"book"_s, u"import"_s, u"cards.vcf"_s, u"--dry-run"_s});
    QCOMPARE(dry.status, 0);
    const QStringList expected = {
        u"Файл «cards.vcf» (vCard): записей 2."_s,
        u"Примечание: Не переносятся свойства карточек, для которых в книге нет полей: PHOTO (1)."_s,
        u"+ строка 1: ИВАНОВ  иван |  | 2 | "_s,
        u"    то же Ф.И.О., что у записи книги «Иванов Иван»"_s,
        u"    не вошёл телефон: 1"_s,
        u"+ строка 7: Константинопольский Александр Ёж | Мира\\n1 | (5) 23-45 | "_s,
        u"    тот же телефон, что у записи книги «Иванов Иван»"_s,
        u"    Ф.И.О. длиннее поля: 32 знаков, в книге поместятся первые 30: «Константинопольский Александр »"_s,
        u"Было бы добавлено записей: 2, из них помечено: 2, не вошедших значений: 1. Пробный прогон: книга не изменена."_s,
    };
    QCOMPARE(dry.lines, expected);
    QCOMPARE(test::bookRecords(u"book/"_s + test::BookFile), StartRecords);

    const test::ToolRun real = runBook({u"-C"_s, u"book"_s, u"import"_s, u"cards.vcf"_s});
    QCOMPARE(real.status, 0);
    QCOMPARE(real.lines.mid(0, expected.size() - 1), expected.mid(0, expected.size() - 1));
    QVERIFY2(real.lines.last().startsWith(u"Добавлено записей: 2, из них помечено: 2, не вошедших значений: 1. "
                                          u"Резервная копия книги: basamy-"_s),
             qPrintable(real.lines.last()));
    QVERIFY(real.lines.last().endsWith(u".bak.db"_s));
    const QList<BookRecord> added = {{u"ИВАНОВ  иван"_s, NullMark, u"2"_s, NullMark},
                                     {u"Константинопольский Александр "_s, u"Мира\n1"_s, u"(5) 23-45"_s, NullMark}};
    QCOMPARE(test::bookRecords(u"book/"_s + test::BookFile), StartRecords + added);
    QCOMPARE(test::bookRecords(u"book/"_s + backups(u"book"_s).value(0)), StartRecords);
}

void BookToolTest::exportToFileAndBack_data()
{
    QTest::addColumn<QStringList>("format");
    QTest::newRow("vCard") << QStringList{u"--format"_s, u"vcard"_s};
    QTest::newRow("CSV") << QStringList{u"--format"_s, u"csv"_s};
    QTest::newRow("CSV cp1251") << QStringList{u"--format"_s, u"csv"_s, u"--encoding"_s, u"cp1251"_s};
}

void BookToolTest::exportToFileAndBack()
{
    QFETCH(QStringList, format);
    const QList<BookRecord> records = StartRecords + QList<BookRecord>{{u"Ёлкин, \"Ёж\""_s, u"a;b\nc"_s, NullMark,
                                                                        u"e@x.by"_s}};
    test::appendToBook(u"book/"_s + test::BookFile, records.mid(1));
    const test::ToolRun out = runBook(QStringList{u"-C"_s, u"book"_s, u"export"_s} + format + QStringList{u"-o"_s, u"out"_s});
    QCOMPARE(out.status, 0);
    QCOMPARE(out.err, u"Записей выгружено: 2 в «out».\n"_s);
    QCOMPARE(test::fileBytes(u"out"_s).startsWith("\xEF\xBB\xBF"), format.size() == 2 && format[1] == u"csv"_s);

    test::copyEmptyBook(m_workDir.filePath(u"nobook"_s));
    QCOMPARE(runBook({u"-C"_s, u"nobook"_s, u"import"_s, u"out"_s}).status, 0);
    QCOMPARE(test::bookRecords(u"nobook/"_s + test::BookFile), records);
}

void BookToolTest::failedExportKeepsTheOldFile()
{
    test::appendToBook(u"book/"_s + test::BookFile, {{u"Müller ☎"_s, NullMark, NullMark, NullMark}});
    writeFile(u"out.csv"_s, "old");
    const test::ToolRun run = runBook({u"-C"_s, u"book"_s, u"export"_s, u"--format"_s, u"csv"_s, u"--encoding"_s,
                                       u"cp1251"_s, u"-o"_s, u"out.csv"_s});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(u"Запись 2 («Müller ☎»), поле Ф.И.О.: знак «ü» (U+00FC)"_s), qPrintable(run.err));
    QCOMPARE(test::fileBytes(u"out.csv"_s), "old"_ba);
    QCOMPARE(QDir().entryList(QDir::Files | QDir::Hidden).filter(u"out"_s), QStringList{u"out.csv"_s});
}

QTEST_GUILESS_MAIN(BookToolTest)
#include "book_tool_test.moc"
