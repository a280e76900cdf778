/*
 * Checks that distinctValues returns one column of the pphones table as a sorted list without
 * repeats, and throws EngineError for a source it cannot accept. The tests share one path inside a
 * temporary folder: init clears it before each of them, makeTable or the test body fills it, and
 * distinctValues then opens it by name.
 */
#include "core/distinct_values.h"
#include "core/engine_error.h"
#include "core/sqlite_database.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using abonentary::distinctValues;
using abonentary::EngineError;
using abonentary::SqliteDatabase;
using abonentary::SqliteStatement;

namespace {

// A district table with one Np value per row; a null QString is stored as NULL.
void makeTable(
    const QString &path, const QStringList &settlements,
    const QString &create = u"CREATE TABLE pphones (Fio TEXT, Np TEXT, Ul TEXT, Dom TEXT, Kv TEXT, Tel TEXT)"_s)
{
    SqliteDatabase db(path, SqliteDatabase::Mode::Create);
    db.exec(create);
    SqliteStatement insert(db, u"INSERT INTO pphones (Np) VALUES (?1)"_s);
    for (const QString &np : settlements) {
        // SQLite takes new bindings on a statement that has been stepped only after a reset.
        insert.reset();
        if (np.isNull())
            insert.bindNull(1);
        else
            insert.bindText(1, np);
        insert.step();
    }
}

} // namespace

class DistinctValuesTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = QDir(m_dir.path()).filePath(u"pphones.db"_s);
        // Runs before each data row too. A file left by the previous test would make CREATE TABLE
        // fail and would spoil the "missing file" row.
        QFile::remove(m_path);
    }

    void distinctNonBlankInRussianOrder()
    {
        // Ё sorts as Е in Russian, far from where its code point puts it (before А);
        // a name comes ahead of the same name with a parenthesised neighbour.
        makeTable(m_path, {u"ЖУКИ Д."_s, u"ЁЛКИ Д."_s, u"ЕЛЬНИК Д."_s, QString(), u"БОРОК Д.(ЛЕСНОЕ)"_s, u"ЖУКИ Д."_s,
                           u""_s, u"БОРОК Д."_s, u"\"ЛЕСНЫЕ ДАЛИ\" САН."_s, u"АЛЕКСАНДРОВКА П."_s});
        // The second ЖУКИ Д. and the NULL row are gone. ЁЛКИ precedes ЕЛЬНИК because Ё counts as
        // Е, so the third letter decides, and К comes before Ь.
        QCOMPARE(distinctValues(m_path, u"Np"_s),
                 (QStringList{u"\"ЛЕСНЫЕ ДАЛИ\" САН."_s, u"АЛЕКСАНДРОВКА П."_s, u"БОРОК Д."_s, u"БОРОК Д.(ЛЕСНОЕ)"_s,
                              u"ЁЛКИ Д."_s, u"ЕЛЬНИК Д."_s, u"ЖУКИ Д."_s}));
    }

    void columnNameIgnoresCase()
    {
        makeTable(m_path, {u"Б"_s, u"А"_s});
        QCOMPARE(distinctValues(m_path, u"NP"_s), (QStringList{u"А"_s, u"Б"_s}));
    }

    void emptyTableGivesEmptyList()
    {
        makeTable(m_path, {});
        QVERIFY(distinctValues(m_path, u"Np"_s).isEmpty());
    }

    void refusesWhatIsNotOurTable_data()
    {
        QTest::addColumn<QString>("create");
        // A null QString tells the test to create no file.
        QTest::newRow("missing file") << QString();
        QTest::newRow("other table") << u"CREATE TABLE other (Np TEXT)"_s;
        QTest::newRow("no such column") << u"CREATE TABLE pphones (Fio TEXT)"_s;
        // Has the right name and column, so a check of those alone would let it through.
        QTest::newRow("view") << u"CREATE TABLE base (Np TEXT); CREATE VIEW pphones AS SELECT Np FROM base"_s;
    }

    void refusesWhatIsNotOurTable()
    {
        QFETCH(QString, create);
        if (!create.isNull()) {
            // db lives in this block so that it is destroyed before distinctValues opens the same
            // path.
            SqliteDatabase db(m_path, SqliteDatabase::Mode::Create);
            db.exec(create);
        }
        QVERIFY_THROWS_EXCEPTION(EngineError, distinctValues(m_path, u"Np"_s));
    }

    void refusesFileThatIsNotSqlite()
    {
        QFile file(m_path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a table at all, just some bytes");
        file.close();
        QVERIFY_THROWS_EXCEPTION(EngineError, distinctValues(m_path, u"Np"_s));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(DistinctValuesTest)
#include "distinct_values_test.moc"
