/*
 * Packs Paradox tables into an archive, unpacks it with extractArchive and checks that SQLite
 * tables with the sample's content come out. The sample is written as Paradox once for the whole
 * run; each test then zips those tables, or damaged copies of them, and extracts into a work
 * folder emptied beforehand. The failing runs cover damaged tables, a ceiling too low for the
 * conversion and a cancel in the middle of it. After them the work folder must hold no half-built
 * table and no temporary file.
 */
#include "core/deployment.h"
#include "core/sqlite_database.h"

#include "support/archives/archive_writer.h"
#include "support/tables/paradox_fixture.h"
#include "support/tables/paradox_writer.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

// The limits of the environment with another ceiling.
ExtractionLimits withCeiling(qint64 bytes)
{
    // The other limits keep their defaults, so the ceiling alone decides the outcome.
    ExtractionLimits limits;
    limits.ceiling = bytes;
    return limits;
}

QStringList leftovers(const QString &dir)
{
    // The temporary names begin with a dot, which makes them hidden on Unix. Without QDir::Hidden
    // the list would be empty there whatever was left behind.
    return QDir(dir).entryList({u".abonentary-*"_s}, QDir::AllEntries | QDir::Hidden);
}

} // namespace

class ParadoxDeploymentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void convertsParadoxTables_data();
    void convertsParadoxTables();
    void refusesUnusableTables_data();
    void refusesUnusableTables();
    void countsConversionAgainstLimit();
    void cancelsDuringConversion();

private:
    QString archive() const { return m_root.filePath(u"basa.kvb"_s); }

    // Shared by all tests of the run. The conversion test adds upper-case copies and GPHONES.PX to
    // the tables in it, so other tests must pick files by name and not take the whole folder.
    QTemporaryDir m_root;
    QString m_tables; // the sample as Paradox tables
    QString m_work;
};

void ParadoxDeploymentTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_tables = m_root.filePath(u"paradox"_s);
    QVERIFY(QDir().mkpath(m_tables));
    test::writeSampleAsParadox(m_tables);
}

void ParadoxDeploymentTest::init()
{
    m_work = m_root.filePath(u"work"_s);
    // Output of an earlier data row would otherwise pass for the result of this one.
    QDir(m_work).removeRecursively();
    QVERIFY(QDir().mkpath(m_work));
}

void ParadoxDeploymentTest::convertsParadoxTables_data()
{
    QTest::addColumn<bool>("upperCase");
    QTest::newRow("names as they are") << false;
    QTest::newRow("names in upper case") << true;
}

void ParadoxDeploymentTest::convertsParadoxTables()
{
    QFETCH(bool, upperCase);
    QStringList names;
    for (const QString &table : test::directoryTables()) {
        const QString name = upperCase ? table.toUpper() : table;
        if (upperCase)
            QFile::copy(QDir(m_tables).filePath(table), QDir(m_tables).filePath(name));
        names.append(name);
    }
    // Companion files are unpacked as they are; an SQLite table beside them too.
    QFile companion(QDir(m_tables).filePath(u"GPHONES.PX"_s));
    QVERIFY(companion.open(QIODevice::WriteOnly));
    companion.write(QByteArray(4096, '\x07'));
    companion.close();
    names.append(u"GPHONES.PX"_s);
    test::zipFiles(archive(), m_tables, names);

    const DeploymentReport report = extractArchive(archive(), m_work);
    QVERIFY2(report.succeeded(), qPrintable(formatDeploymentReport(report)));
    for (const QString &table : test::directoryTables()) {
        // The lower-case name is looked up in both rows, so an entry packed as GPHONES.DB has to
        // come out as gphones.db.
        const QString path = QDir(m_work).filePath(table);
        QVERIFY2(SqliteDatabase::hasSqliteHeader(path), qPrintable(table));
        // The same rows, columns and indexes as the table packed from CSV.
        QCOMPARE(test::tableDump(path), test::tableDump(QDir(test::sampleDir()).filePath(u"tables/"_s + table)));
    }
    QCOMPARE(test::fileBytes(QDir(m_work).filePath(u"GPHONES.PX"_s)), QByteArray(4096, '\x07'));
    QCOMPARE(leftovers(m_work), QStringList());
}

void ParadoxDeploymentTest::refusesUnusableTables_data()
{
    // A row damages one table: bytes are written at offset, and then the file is cut to truncateTo
    // unless that is -1. The reason is a part of the message expected for it.
    QTest::addColumn<QString>("table");
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("truncateTo");
    QTest::addColumn<QString>("reason");
    // The header takes 2048 bytes and three blocks 12288, so the cut at 14436 leaves 100 bytes of
    // block 4.
    QTest::newRow("cut short") << u"gphones.db"_s << qint64(0) << QByteArray() << qint64(0x800 + 4096 * 3 + 100)
                               << u"файл обрывается в блоке 4"_s;
    // The first two bytes of block 2 are its link to the next block, low byte first. Set to 1,
    // they lead back to block 1, and a reader that trusted them would never finish.
    QTest::newRow("chain loops") << u"pphones.db"_s << qint64(0x800 + 4096) << QByteArray("\x01\x00", 2) << qint64(-1)
                                 << u"кольцо на блоке 1"_s;
    // The record count in the header becomes 1 while the blocks hold more. The table is refused
    // rather than converted with records missing.
    QTest::newRow("record count lies") << u"prphones.db"_s << qint64(6) << QByteArray("\x01\x00\x00\x00", 4)
                                       << qint64(-1) << u"в заголовке записей 1"_s;
    // Overwrites one letter in the list of field names, so the layout stays readable but Kod can
    // no longer be found by name.
    QTest::newRow("column missing") << u"kod.db"_s << qint64(0x78 + 6 + 4 + 12 + 261 + 7) << QByteArray("X", 1)
                                    << qint64(-1) << u"нет поля «Kod»"_s;
    QTest::newRow("memo field") << u"pradres.db"_s << qint64(0x78) << QByteArray(1, 0x0C) << qint64(-1)
                                << u"поле 1 «Naim»: поля типа «мемо (M)» не поддерживаются"_s;
}

void ParadoxDeploymentTest::refusesUnusableTables()
{
    QFETCH(QString, table);
    QFETCH(qint64, offset);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, truncateTo);
    QFETCH(QString, reason);
    // The damage is done to a copy, since the tables in m_tables serve the other rows and tests.
    const QString damaged = m_root.filePath(u"damaged"_s);
    QDir(damaged).removeRecursively();
    QVERIFY(QDir().mkpath(damaged));
    for (const QString &name : test::directoryTables())
        QVERIFY(QFile::copy(QDir(m_tables).filePath(name), QDir(damaged).filePath(name)));
    {
        // The inner block closes the file, so the damage is on disk before the archive is packed.
        QFile file(QDir(damaged).filePath(table));
        QVERIFY(file.open(QIODevice::ReadWrite));
        if (!bytes.isEmpty()) {
            QVERIFY(file.seek(offset));
            file.write(bytes);
        }
        if (truncateTo >= 0)
            QVERIFY(file.resize(truncateTo));
    }
    test::zipFiles(archive(), damaged, test::directoryTables());
    // The table left from an earlier run stays as it was.
    QFile old(QDir(m_work).filePath(table));
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("earlier");
    old.close();

    const DeploymentReport report = extractArchive(archive(), m_work);
    // One bad table is skipped alone; the loop at the end checks that the others were converted
    // all the same.
    QCOMPARE(report.skipped.size(), 1);
    QCOMPARE(report.skipped.front().name, table);
    QVERIFY2(report.skipped.front().reason.startsWith(u"таблица Paradox не преобразована: "_s),
             qPrintable(report.skipped.front().reason));
    QVERIFY2(report.skipped.front().reason.contains(reason), qPrintable(report.skipped.front().reason));
    QVERIFY(formatDeploymentReport(report).contains(table));
    QCOMPARE(test::fileBytes(QDir(m_work).filePath(table)), QByteArray("earlier"));
    for (const QString &other : test::directoryTables()) {
        if (other != table)
            QCOMPARE(test::tableDump(QDir(m_work).filePath(other)), test::tableDump(QDir(test::sampleDir()).filePath(u"tables/"_s + other)));
    }
    QCOMPARE(leftovers(m_work), QStringList());
}

void ParadoxDeploymentTest::countsConversionAgainstLimit()
{
    // The town table alone: its Paradox file fits the limit, the table built from it as well does not.
    const QString town = QDir(m_tables).filePath(u"gphones.db"_s);
    test::zipFiles(archive(), m_tables, {u"gphones.db"_s});
    const qint64 raw = QFileInfo(town).size();
    // The ceiling leaves 64 KB beyond the Paradox file, too little for the SQLite table that has
    // to exist beside it during the conversion.
    DeploymentReport report = extractArchiveWithLimits(archive(), m_work, withCeiling(raw + 64 * 1024));
    QCOMPARE(report.skipped.size(), 1);
    QVERIFY2(report.skipped.front().reason.contains(u"предела распаковки"_s), qPrintable(report.skipped.front().reason));
    QVERIFY(!QFile::exists(QDir(m_work).filePath(u"gphones.db"_s)));
    QCOMPARE(leftovers(m_work), QStringList());
    // Room for both at once, as the Paradox file goes only when the table is built.
    const qint64 built = QFileInfo(QDir(test::sampleDir()).filePath(u"tables/gphones.db"_s)).size();
    report = extractArchiveWithLimits(archive(), m_work, withCeiling(raw + built + 256 * 1024));
    QVERIFY2(report.succeeded(), qPrintable(formatDeploymentReport(report)));
}

void ParadoxDeploymentTest::cancelsDuringConversion()
{
    test::zipFiles(archive(), m_tables, test::directoryTables());
    const qint64 townSize = QFileInfo(QDir(m_tables).filePath(u"gphones.db"_s)).size();
    qint64 lastTotal = 0;
    // Past the town table's unpacking, inside its conversion.
    const DeploymentReport report = extractArchive(archive(), m_work, [&](qint64 done, qint64 total) {
        // The callback returns false once progress passes one and a quarter times the town table's
        // size. Unpacking that table accounts for the first whole size, so the stop falls in the
        // quarter after it.
        lastTotal = total;
        return done <= townSize + townSize / 4;
    });
    QVERIFY(report.cancelled);
    QVERIFY(report.written.isEmpty());
    // The total has to count the conversion as well as the unpacking, or progress would reach its
    // end with work still to do.
    QVERIFY(lastTotal >= 2 * townSize);
    QCOMPARE(QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
}

QTEST_GUILESS_MAIN(ParadoxDeploymentTest)
#include "paradox_deployment_test.moc"
