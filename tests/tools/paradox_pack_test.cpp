#include "core/deployment.h"
#include "core/sqlite_database.h"

#include "support/tables/paradox_fixture.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace abonentary;

class ParadoxPackTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void packsParadoxTables_data();
    void packsParadoxTables();
    void refusesBadFolders_data();
    void refusesBadFolders();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_source;
};

void ParadoxPackTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_source = m_dir->filePath(u"old"_s);
    QVERIFY(QDir().mkpath(m_source));
}

void ParadoxPackTest::packsParadoxTables_data()
{
    QTest::addColumn<bool>("upperCase");
    QTest::addColumn<QStringList>("fromCsv");
    QTest::newRow("all Paradox") << false << QStringList();
    QTest::newRow("all Paradox, names in upper case") << true << QStringList();
    QTest::newRow("Paradox and CSV") << true << QStringList{u"kod"_s, u"pphones"_s};
}

void ParadoxPackTest::packsParadoxTables()
{
    QFETCH(bool, upperCase);
    QFETCH(QStringList, fromCsv);
    const QStringList names = test::writeSampleAsParadox(m_source, upperCase);
    for (const QString &table : fromCsv) {
        QVERIFY(QFile::remove(QDir(m_source).filePath(upperCase ? table.toUpper() + u".DB"_s : table + u".db"_s)));
        QVERIFY(QFile::copy(QDir(test::sampleDir()).filePath(table + u".csv"_s),
                            QDir(m_source).filePath(table + u".csv"_s)));
    }
    const QString archive = m_dir->filePath(u"out.kvb"_s);
    const test::ToolRun run = test::runTool(test::packTool(), {u"-o"_s, archive, m_source});
    QVERIFY2(run.status == 0, qPrintable(run.err));
    const QString unpacked = m_dir->filePath(u"unpacked"_s);
    QVERIFY(QDir().mkpath(unpacked));
    const DeploymentReport report = extractArchive(archive, unpacked);
    QVERIFY2(report.succeeded(), qPrintable(formatDeploymentReport(report)));
    QCOMPARE(report.written, test::directoryTables());
    for (const QString &table : test::directoryTables()) {
        const QString path = QDir(unpacked).filePath(table);
        QVERIFY(SqliteDatabase::hasSqliteHeader(path));
        QCOMPARE(test::tableDump(path), test::tableDump(QDir(test::sampleDir()).filePath(u"tables/"_s + table)));
    }
}

void ParadoxPackTest::refusesBadFolders_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("expected");
    QTest::newRow("cut short") << u"gphones.db"_s << u"cut"_s
                               << u"gphones.db: таблица Paradox повреждена: файл обрывается в блоке 3. Записей до "
                                  u"повреждения: "_s;
    QTest::newRow("empty file") << u"kod.db"_s << u"empty"_s << u"kod.db: файл пуст (0 байт), это не таблица Paradox."_s;
    QTest::newRow("SQLite file") << u"gphones.db"_s << u"sqlite"_s << u"gphones.db: это не таблица данных Paradox"_s;
    QTest::newRow("CSV beside it") << u"prphones.db"_s << u"csv"_s << u"prphones.csv и prphones.db"_s;
    QTest::newRow("column missing") << u"pradres.db"_s << u"column"_s << u"pradres.db: в таблице Paradox нет поля «Point»"_s;
}

void ParadoxPackTest::refusesBadFolders()
{
    QFETCH(QString, table);
    QFETCH(QString, change);
    QFETCH(QString, expected);
    test::writeSampleAsParadox(m_source);
    const QString path = QDir(m_source).filePath(table);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (change == u"cut"_s) {
        QVERIFY(file.resize(0x800 + 2 * 4096 + 10));
    } else if (change == u"empty"_s) {
        QVERIFY(file.resize(0));
    } else if (change == u"sqlite"_s) {
        file.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(QDir(test::sampleDir()).filePath(u"tables/gphones.db"_s), path));
    } else if (change == u"csv"_s) {
        QVERIFY(QFile::copy(QDir(test::sampleDir()).filePath(u"prphones.csv"_s), QDir(m_source).filePath(u"prphones.csv"_s)));
    } else {
        // The second field's name, "Point", made "Xoint".
        QVERIFY(file.seek(0x78 + 5 * 6 + 4 + 261 + 5));
        file.write("X");
    }
    file.close();
    const QString archive = m_dir->filePath(u"out.kvb"_s);
    const test::ToolRun run = test::runTool(test::packTool(), {u"-o"_s, archive, m_source});
    QCOMPARE(run.status, 2);
    QVERIFY2(run.err.contains(expected), qPrintable(run.err));
    QVERIFY(!QFile::exists(archive));
}

QTEST_GUILESS_MAIN(ParadoxPackTest)
#include "paradox_pack_test.moc"
