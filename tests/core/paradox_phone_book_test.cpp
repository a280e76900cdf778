/*
 * Turns a Paradox phone book into the SQLite one with migrateParadoxPhoneBook and checks the
 * records, the kept original and the message to the user. Books are written by pxlib or, where
 * exact block sizes or header versions matter, by the tests' own writer. What PhoneBookStore shows
 * afterwards is compared with what pxlib reads from the Paradox file, so the code under test is
 * not its own judge. Damaged books are migrated as far as they can be read, or left untouched when
 * nothing can be. The last test goes through prepareWorkingDirectory, as a start of the program
 * does.
 */
#include "core/engine_error.h"
#include "core/paradox_phone_book.h"
#include "core/phone_book_store.h"
#include "core/working_directory.h"

#include "support/tables/paradox_writer.h"
#include "support/tables/pxlib_reference.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

extern "C" {
#include <paradox.h>
}

using namespace Qt::StringLiterals;
using namespace abonentary;
namespace writer = abonentary::test::paradox;
using test::pxlib::Value;
using Outcome = PhoneBookMigration::Outcome;

namespace {

// The widths are in bytes, one per letter in both code pages used here. The header offsets in the
// damage cases depend on the number, order and names of these fields.
const QList<test::pxlib::Field> BookFields = {
    {"FIO", pxfAlpha, 30}, {"ADR", pxfAlpha, 40}, {"TEL", pxfAlpha, 15}, {"MAIL", pxfAlpha, 40}};

QByteArray encode(const QString &text, int codePage)
{
    return QStringEncoder(codePage == 866 ? "IBM866" : "windows-1251").encode(text);
}

// The records as the phone book shows them, NULL as NullMark, fields joined by "|".
QStringList storeRecords(const QString &path)
{
    PhoneBookStore store;
    store.open(path);
    QStringList rows;
    for (int row = 0; row < store.rowCount(); ++row) {
        QStringList fields;
        for (int column = 0; column < PhoneBookStore::FieldCount; ++column)
            fields.append(store.valueAt(row, column).value_or(test::NullMark));
        rows.append(fields.join(u'|'));
    }
    return rows;
}

// The same as pxlib reads them from a Paradox file, in its field order FIO, ADR, TEL, MAIL.
QStringList pxlibRecords(const QString &path)
{
    // pxlib serves as an independent reader, and the rows are joined just as storeRecords joins
    // them so that the two lists compare directly.
    const test::pxlib::Table table = test::pxlib::read(path);
    QStringList rows;
    for (const auto &row : table.rows) {
        QStringList fields;
        for (const auto &value : row)
            fields.append(value.value_or(test::NullMark));
        rows.append(fields.join(u'|'));
    }
    return rows;
}

// Returns count + 1 rows, the last one filling every field to its width. Callers have to add that
// one to the number of records they expect.
QList<QList<Value>> bookRows(int count, int codePage)
{
    QList<QList<Value>> rows;
    for (int i = 0; i < count; ++i) {
        // Empty text becomes NULL rather than an empty string. Row 0 therefore has neither address
        // nor mail, row 3 has an address but no mail, and row 4 the reverse.
        auto text = [&](const QString &t) { return t.isEmpty() ? Value::none() : Value::bytes(encode(t, codePage)); };
        rows.append({text(u"ЁЖИКОВ Ёж %1"_s.arg(i)), text(i % 4 ? u"ул. Садовая, %1"_s.arg(i) : QString()),
                     text(u"8-017-%1"_s.arg(i)), text(i % 3 ? u"ezh%1@mail.ru"_s.arg(i) : QString())});
    }
    // As wide as every field.
    rows.append({Value::bytes(encode(QString(30, u'Щ'), codePage)), Value::bytes(encode(QString(40, u'ё'), codePage)),
                 Value::bytes(QByteArray(15, '7')), Value::bytes(QByteArray(40, 'm'))});
    return rows;
}

// Writes `bytes` over the file at `offset`, then cuts it to `truncateTo` bytes unless that is negative.
bool damage(const QString &path, qint64 offset, const QByteArray &bytes, qint64 truncateTo)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    if (!bytes.isEmpty() && (!file.seek(offset) || file.write(bytes) != bytes.size()))
        return false;
    return truncateTo < 0 || file.resize(truncateTo);
}

} // namespace

class ParadoxPhoneBookTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void bringsRecordsOver_data();
    void bringsRecordsOver();
    void findsFieldsByNameInAnyOrder();
    void keepsAnExistingFileOfTheKeptName();
    void reusesTheCopyOfAnInterruptedRun();
    void bringsOverWhatCanBeRead_data();
    void bringsOverWhatCanBeRead();
    void leavesAnUnreadableBookAlone_data();
    void leavesAnUnreadableBookAlone();
    void leavesSqliteBooksAlone();
    void startUpBringsTheBookOver();

private:
    QString book() const { return QDir(m_dir->path()).filePath(PhoneBookFileName.toString()); }
    QString kept(const QString &name = ParadoxPhoneBookName.toString()) const
    {
        return QDir(m_dir->path()).filePath(name);
    }
    // The phone book after migration holds exactly what the kept original holds, and the original is
    // byte for byte what was there.
    void verifyMigrated(const PhoneBookMigration &migration, const QByteArray &original, int records);

    // A fresh folder for each test and data row, because the tests compare the full list of files
    // in it.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void ParadoxPhoneBookTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A failed check leaves only this helper and not the test that called it, so that test goes on to
// its own checks.
void ParadoxPhoneBookTest::verifyMigrated(const PhoneBookMigration &migration, const QByteArray &original, int records)
{
    QCOMPARE(int(migration.outcome), int(Outcome::Migrated));
    QCOMPARE(migration.records, records);
    QCOMPARE(test::fileBytes(kept(migration.keptAs)), original);
    const QStringList migrated = storeRecords(book());
    QCOMPARE(migrated.size(), records);
    // Both files are read after the migration, so this shows that the new book and the kept one
    // agree. That the kept one is unchanged follows from the byte comparison above.
    QCOMPARE(migrated, pxlibRecords(kept(migration.keptAs)));
    const QString message = migrationMessage(migration);
    QVERIFY2(message.contains(u"перенесено в новый формат: %1."_s.arg(records)), qPrintable(message));
    QVERIFY2(message.contains(u"«%1»"_s.arg(migration.keptAs)), qPrintable(message));
    // Nothing is left of the work: only the two files.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             (QStringList{PhoneBookFileName.toString(), migration.keptAs}));
    // The next start finds an SQLite phone book and does nothing.
    QCOMPARE(int(migrateParadoxPhoneBook(book()).outcome), int(Outcome::NotParadox));
}

void ParadoxPhoneBookTest::bringsRecordsOver_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("deleted");
    QTest::newRow("1251") << 1251 << 20 << QList<int>{};
    QTest::newRow("866") << 866 << 20 << QList<int>{};
    // The indexes count from 0, and 2000 is the full-width row. Six of the 2001 rows are deleted,
    // so 1995 must arrive.
    QTest::newRow("many blocks, deleted records") << 1251 << 2000 << QList<int>{0, 5, 6, 7, 500, 1999};
    // With count 0 there is just the full-width row, and it is deleted. A Paradox book without
    // records still migrates, to an empty phone book.
    QTest::newRow("no records") << 1251 << 0 << QList<int>{0};
}

void ParadoxPhoneBookTest::bringsRecordsOver()
{
    QFETCH(int, codePage);
    QFETCH(int, count);
    QFETCH(QList<int>, deleted);
    QVERIFY(test::pxlib::write(book(), BookFields, bookRows(count, codePage), codePage, deleted));
    const QByteArray original = test::fileBytes(book());
    // Read before the migration, since afterwards an SQLite file stands under this name.
    const QStringList expected = pxlibRecords(book());
    const PhoneBookMigration migration = migrateParadoxPhoneBook(book());
    QCOMPARE(migration.keptAs, ParadoxPhoneBookName.toString());
    verifyMigrated(migration, original, count + 1 - int(deleted.size()));
    QCOMPARE(storeRecords(book()), expected);
}

void ParadoxPhoneBookTest::findsFieldsByNameInAnyOrder()
{
    writer::TableShape shape;
    shape.version = 4; // Paradox 3.5: no code page in the header
    // The names differ from FIO, ADR, TEL and MAIL in case and order, and Nr has no place in the
    // phone book. Matching by position would put the mail address into the name.
    shape.fields = {{"mail", 0x01, 20}, {"Nr", 0x03, 2}, {"Fio", 0x01, 10}, {"tel", 0x01, 8}, {"adr", 0x01, 12}};
    // Each record has to follow the order and widths of shape.fields byte for byte. With no code
    // page to go by, the letters must be read as windows-1251 to give ИВАН and ЁЛКА.
    writer::writeTable(book().toStdString(), shape,
                       {writer::alpha("a@b", 20) + writer::shortValue(1) + writer::alpha("\xc8\xc2\xc0\xcd", 10) +
                            writer::alpha("5-23-45", 8) + writer::blank(12),
                        writer::blank(20) + writer::blank(2) + writer::alpha("\xa8\xcb\xca\xc0", 10) +
                            writer::blank(8) + writer::alpha("\xcc\xe8\xf0\xe0, 1", 12)});
    const PhoneBookMigration migration = migrateParadoxPhoneBook(book());
    QCOMPARE(int(migration.outcome), int(Outcome::Migrated));
    QCOMPARE(storeRecords(book()),
             (QStringList{u"ИВАН|<NULL>|5-23-45|a@b"_s, u"ЁЛКА|Мира, 1|<NULL>|<NULL>"_s}));
}

void ParadoxPhoneBookTest::keepsAnExistingFileOfTheKeptName()
{
    QVERIFY(test::pxlib::write(book(), BookFields, bookRows(3, 1251), 1251));
    const QByteArray original = test::fileBytes(book());
    const QByteArray users = "the user's own file";
    // With the plain name and number 2 both taken, the original must go to number 3, and neither
    // of the user's files may be overwritten.
    for (const QString &name : {ParadoxPhoneBookName.toString(), u"basamy.paradox-2.db"_s}) {
        QFile file(kept(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(users);
    }
    const PhoneBookMigration migration = migrateParadoxPhoneBook(book());
    QCOMPARE(migration.keptAs, u"basamy.paradox-3.db"_s);
    QCOMPARE(test::fileBytes(kept()), users);
    QCOMPARE(test::fileBytes(kept(u"basamy.paradox-2.db"_s)), users);
    QCOMPARE(test::fileBytes(kept(migration.keptAs)), original);
    QCOMPARE(storeRecords(book()).size(), 4);
}

void ParadoxPhoneBookTest::reusesTheCopyOfAnInterruptedRun()
{
    QVERIFY(test::pxlib::write(book(), BookFields, bookRows(3, 1251), 1251));
    const QByteArray original = test::fileBytes(book());
    // A run that was killed after keeping the original, once as a link and once as a copy.
    QCOMPARE(::link(QFile::encodeName(book()).constData(), QFile::encodeName(kept()).constData()), 0);
    // The book and the kept file are one file under two names here. The new book has to replace
    // the name and not be written into the file, or the kept original would change with it.
    PhoneBookMigration migration = migrateParadoxPhoneBook(book());
    verifyMigrated(migration, original, 4);
    QCOMPARE(migration.keptAs, ParadoxPhoneBookName.toString());

    QVERIFY(QFile::remove(book()));
    QVERIFY(QFile::copy(kept(), book()));
    // Now the kept file is a separate one with equal bytes. It must be recognised by its content;
    // otherwise the same original would be kept twice, the second time under a numbered name.
    migration = migrateParadoxPhoneBook(book());
    verifyMigrated(migration, original, 4);
    QCOMPARE(migration.keptAs, ParadoxPhoneBookName.toString());
}

void ParadoxPhoneBookTest::bringsOverWhatCanBeRead_data()
{
    // 50 records of 125 bytes, five a 1 KB block: ten blocks after a 2 KB header.
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("truncateTo");
    QTest::addColumn<int>("readable");
    QTest::addColumn<int>("unread");
    // Three whole blocks give 15 records. The 100 bytes left of block 4 are less than one record
    // of 125, so 35 of the 50 are lost.
    QTest::newRow("cut in block 4") << qint64(0) << QByteArray() << qint64(0x800 + 3 * 1024 + 100) << 15 << 35;
    // The link at the start of block 2 is set to 1. Blocks 1 and 2 give 10 records, and the chain
    // must stop there instead of reading them again.
    QTest::newRow("chain loops after block 2") << qint64(0x800 + 1024) << QByteArray("\x01\x00", 2) << qint64(-1) << 10
                                               << 40;
    // The count becomes 0x3c, which is 60. All 50 records are read, and the 10 that exist only in
    // the header are reported as unread.
    QTest::newRow("header counts more") << qint64(0x06) << QByteArray("\x3c\x00\x00\x00", 4) << qint64(-1) << 50 << 10;
}

void ParadoxPhoneBookTest::bringsOverWhatCanBeRead()
{
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, truncateTo);
    QFETCH(int, readable);
    QFETCH(int, unread);
    writer::TableShape shape;
    // The sizes are fixed here because the damage offsets and the expected counts are worked out
    // from them.
    shape.blockKb = 1;
    shape.recordsPerBlock = 5;
    shape.fields = {{"FIO", 0x01, 30}, {"ADR", 0x01, 40}, {"TEL", 0x01, 15}, {"MAIL", 0x01, 40}};
    std::vector<std::string> records;
    // blank(95) covers the three fields after the name: 40 + 15 + 40 bytes.
    for (int i = 0; i < 50; ++i)
        records.push_back(writer::alpha(encode(u"АБОНЕНТ %1"_s.arg(i), 1251).toStdString(), 30) + writer::blank(95));
    writer::writeTable(book().toStdString(), shape, records);
    QVERIFY(damage(book(), offset, bytes, truncateTo));
    const QByteArray original = test::fileBytes(book());
    const PhoneBookMigration migration = migrateParadoxPhoneBook(book());
    QCOMPARE(int(migration.outcome), int(Outcome::Migrated));
    QCOMPARE(migration.records, readable);
    QCOMPARE(migration.unread, unread);
    QCOMPARE(test::fileBytes(kept()), original);
    const QStringList migrated = storeRecords(book());
    QCOMPARE(migrated.size(), readable);
    // The records that could be read come first and in their old order, with no gaps or repeats.
    for (int i = 0; i < readable; ++i)
        QCOMPARE(migrated[i], u"АБОНЕНТ %1|<NULL>|<NULL>|<NULL>"_s.arg(i));
    const QString message = migrationMessage(migration);
    QVERIFY2(message.contains(u"Не удалось прочитать записей: %1"_s.arg(unread)), qPrintable(message));
    QVERIFY2(message.contains(ParadoxPhoneBookName.toString()), qPrintable(message));
}

void ParadoxPhoneBookTest::leavesAnUnreadableBookAlone_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("truncateTo");
    QTest::addColumn<QString>("problem");
    QTest::newRow("no fields") << qint64(0x21) << QByteArray("\x00\x00", 2) << qint64(-1) << u"нет полей"_s;
    // 0x300 is 768 bytes, less than the header, so not even the fields can be learned.
    QTest::newRow("cut in the header") << qint64(0) << QByteArray() << qint64(0x300) << u"обрывается"_s;
    QTest::newRow("records but no blocks") << qint64(0x0E) << QByteArray("\x00\x00", 2) << qint64(-1)
                                           << u"ни одна запись"_s;
    // The names lie one after another, each ended by a zero byte. FIO and ADR take four bytes
    // each, so 8 bytes on is the T of TEL.
    QTest::newRow("no field TEL") << qint64(0x199 + 8) << QByteArray("XEL", 3) << qint64(-1) << u"нет поля «TEL»"_s;
    // The field descriptions start at 0x78 with two bytes each, type first. The fourth, MAIL, is
    // at 0x7E, and 0x0C makes it a memo.
    QTest::newRow("memo field") << qint64(0x7E) << QByteArray(1, 0x0C) << qint64(-1) << u"«MAIL»"_s;
}

void ParadoxPhoneBookTest::leavesAnUnreadableBookAlone()
{
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, truncateTo);
    QFETCH(QString, problem);
    QVERIFY(test::pxlib::write(book(), BookFields, bookRows(3, 1251), 1251));
    QVERIFY(damage(book(), offset, bytes, truncateTo));
    // Taken after the damage, since the damaged file is what has to stay as it is.
    const QByteArray original = test::fileBytes(book());
    const PhoneBookMigration migration = migrateParadoxPhoneBook(book());
    QCOMPARE(int(migration.outcome), int(Outcome::Unreadable));
    QVERIFY2(migration.problem.contains(problem), qPrintable(migration.problem));
    // An unreadable book gives no message for the user; the reason is in problem alone.
    QCOMPARE(migrationMessage(migration), QString());
    QCOMPARE(test::fileBytes(book()), original);
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{PhoneBookFileName.toString()});
    // The phone book window refuses it as it refuses any foreign file.
    PhoneBookStore store;
    QVERIFY_THROWS_EXCEPTION(EngineError, store.open(book()));
}

void ParadoxPhoneBookTest::leavesSqliteBooksAlone()
{
    // No book exists yet, and a missing file has to count as nothing to migrate, not as an error.
    QCOMPARE(int(migrateParadoxPhoneBook(book()).outcome), int(Outcome::NotParadox));
    QVERIFY(createEmptyPhoneBook(book()));
    const QByteArray before = test::fileBytes(book());
    QCOMPARE(int(migrateParadoxPhoneBook(book()).outcome), int(Outcome::NotParadox));
    QCOMPARE(test::fileBytes(book()), before);
}

void ParadoxPhoneBookTest::startUpBringsTheBookOver()
{
    QVERIFY(test::pxlib::write(book(), BookFields, bookRows(5, 866), 866));
    const QByteArray original = test::fileBytes(book());
    const WorkingDirectorySetup setup = prepareWorkingDirectory(m_dir->path(), {}, ArchivePolicy::CopyWhenMissing);
    QVERIFY2(!setup.failed(), qPrintable(setup.error));
    // The old book was converted, not passed over in favour of a new empty one.
    QVERIFY(!setup.madePhoneBook);
    QVERIFY2(setup.phoneBookNotice.contains(u"перенесено в новый формат: 6."_s), qPrintable(setup.phoneBookNotice));
    QCOMPARE(test::fileBytes(kept()), original);
    // Five rows and the full-width one make six, the number the notice gives.
    QCOMPARE(storeRecords(book()).size(), 6);
    // The next start has nothing to say.
    QCOMPARE(prepareWorkingDirectory(m_dir->path(), {}, ArchivePolicy::CopyWhenMissing).phoneBookNotice, QString());
}

QTEST_GUILESS_MAIN(ParadoxPhoneBookTest)
#include "paradox_phone_book_test.moc"
