#include "core/phone_book_store.h"
#include "core/working_directory.h"

#include "support/archives/archive_writer.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>


using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

const QDateTime OldEdition(QDate(2024, 3, 1), QTime(12, 0));
const QDateTime NewEdition(QDate(2026, 11, 20), QTime(9, 30));

// A small archive whose entries carry the given times; `tag` makes editions differ in content too.
void writeEdition(const QString &path, const QList<QDateTime> &times, const QByteArray &tag)
{
    QList<test::ArchiveEntry> entries;
    for (const QDateTime &time : times)
        entries.append({u"table%1.db"_s.arg(entries.size()), tag, time});
    test::writeArchive(path, entries);
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

int recordCount(const QString &path)
{
    PhoneBookStore store;
    store.open(path);
    return store.recordCount();
}

} // namespace

class WorkingDirectoryTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void edition_data();
    void edition();
    void firstRunLaysOutTheFolder_data();
    void firstRunLaysOutTheFolder();
    void laterRunsNeverTouchThePhoneBook_data();
    void laterRunsNeverTouchThePhoneBook();
    void unreadableCopy_data();
    void unreadableCopy();
    void withoutInstalledArchive();
    void emptyPhoneBookNeverReplacesAFile_data();
    void emptyPhoneBookNeverReplacesAFile();
    void folderThatCannotBeMade();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_installed;
    QString m_work;
    QString archive() const { return QDir(m_work).filePath(u"basa.kvb"_s); }
    QString phoneBook() const { return QDir(m_work).filePath(PhoneBookFileName.toString()); }
};

void WorkingDirectoryTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    QVERIFY(QDir(m_root->path()).mkpath(u"share"_s));
    m_installed = m_root->filePath(u"share/basa.kvb"_s);
    m_work = m_root->filePath(u"home/abonentary"_s);
}

void WorkingDirectoryTest::edition_data()
{
    QTest::addColumn<QByteArray>("content"); // written as is unless empty
    QTest::addColumn<QList<QDateTime>>("times");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("the newest entry") << QByteArray() << QList<QDateTime>{OldEdition, NewEdition, OldEdition}
                                      << NewEdition;
    QTest::newRow("one entry") << QByteArray() << QList<QDateTime>{OldEdition} << OldEdition;
    QTest::newRow("no entries") << QByteArray() << QList<QDateTime>{} << QDateTime();
    QTest::newRow("not a zip") << QByteArray("SQLite format 3") << QList<QDateTime>{} << QDateTime();
}

void WorkingDirectoryTest::edition()
{
    QFETCH(QByteArray, content);
    QFETCH(QList<QDateTime>, times);
    QFETCH(QDateTime, expected);
    if (content.isEmpty())
        writeEdition(m_installed, times, "x");
    else
        writeFile(m_installed, content);
    // Zip stores times to two seconds; the test times are whole minutes.
    QCOMPARE(archiveEdition(m_installed), expected);
    QVERIFY(!archiveEdition(m_root->filePath(u"missing.kvb"_s)).isValid());
}

void WorkingDirectoryTest::firstRunLaysOutTheFolder_data()
{
    QTest::addColumn<ArchivePolicy>("policy");
    QTest::newRow("per-user folder") << ArchivePolicy::KeepNewest;
    QTest::newRow("chosen folder") << ArchivePolicy::CopyWhenMissing;
}

void WorkingDirectoryTest::firstRunLaysOutTheFolder()
{
    QFETCH(ArchivePolicy, policy);
    writeEdition(m_installed, {NewEdition}, "new");
    const WorkingDirectorySetup setup = prepareWorkingDirectory(m_work, m_installed, policy);
    QVERIFY2(!setup.failed(), qPrintable(setup.error));
    QVERIFY(setup.madeDirectory);
    QVERIFY(setup.copiedArchive);
    QVERIFY(!setup.replacedArchive);
    QVERIFY(setup.madePhoneBook);
    QCOMPARE(test::fileBytes(archive()), test::fileBytes(m_installed));
    QCOMPARE(recordCount(phoneBook()), 0);
    // Only the two files: no scratch files are left behind.
    QCOMPARE(QDir(m_work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{u"basa.kvb"_s, PhoneBookFileName.toString()}));
}

void WorkingDirectoryTest::laterRunsNeverTouchThePhoneBook_data()
{
    QTest::addColumn<ArchivePolicy>("policy");
    QTest::addColumn<QDateTime>("installedEdition");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("per-user, newer edition installed") << ArchivePolicy::KeepNewest << NewEdition << true;
    QTest::newRow("per-user, same edition installed") << ArchivePolicy::KeepNewest << OldEdition << false;
    QTest::newRow("per-user, older edition installed") << ArchivePolicy::KeepNewest << OldEdition.addYears(-1) << false;
    QTest::newRow("chosen folder, newer edition installed") << ArchivePolicy::CopyWhenMissing << NewEdition << false;
}

void WorkingDirectoryTest::laterRunsNeverTouchThePhoneBook()
{
    QFETCH(ArchivePolicy, policy);
    QFETCH(QDateTime, installedEdition);
    QFETCH(bool, replaced);

    // A folder from an earlier run: an old edition and a phone book with a record.
    writeEdition(m_installed, {OldEdition}, "old");
    QVERIFY(!prepareWorkingDirectory(m_work, m_installed, policy).failed());
    {
        PhoneBookStore store;
        store.open(phoneBook());
        store.append({u"ИВАНОВ ИВАН"_s, u"ЛЕНИНА 1"_s, u"5-23-45"_s, QString()});
    }
    const QByteArray book = test::fileBytes(phoneBook());
    const QByteArray oldCopy = test::fileBytes(archive());

    writeEdition(m_installed, {installedEdition}, "installed");
    for (int run = 0; run < 2; ++run) {
        const WorkingDirectorySetup setup = prepareWorkingDirectory(m_work, m_installed, policy);
        QVERIFY2(!setup.failed(), qPrintable(setup.error));
        QVERIFY(!setup.madeDirectory);
        QVERIFY(!setup.copiedArchive);
        QVERIFY(!setup.madePhoneBook);
        // A replaced edition is replaced once; the run after finds it current.
        QCOMPARE(setup.replacedArchive, replaced && run == 0);
        QCOMPARE(test::fileBytes(phoneBook()), book);
        QCOMPARE(test::fileBytes(archive()), replaced ? test::fileBytes(m_installed) : oldCopy);
    }
    QCOMPARE(recordCount(phoneBook()), 1);
}

void WorkingDirectoryTest::unreadableCopy_data()
{
    QTest::addColumn<ArchivePolicy>("policy");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("per-user folder repairs it") << ArchivePolicy::KeepNewest << true;
    QTest::newRow("chosen folder keeps it") << ArchivePolicy::CopyWhenMissing << false;
}

void WorkingDirectoryTest::unreadableCopy()
{
    QFETCH(ArchivePolicy, policy);
    QFETCH(bool, replaced);
    writeEdition(m_installed, {OldEdition}, "installed");
    QVERIFY(QDir().mkpath(m_work));
    writeFile(archive(), "truncated download");
    const WorkingDirectorySetup setup = prepareWorkingDirectory(m_work, m_installed, policy);
    QVERIFY(!setup.failed());
    QCOMPARE(setup.replacedArchive, replaced);
    QCOMPARE(test::fileBytes(archive()), replaced ? test::fileBytes(m_installed) : QByteArray("truncated download"));
}

void WorkingDirectoryTest::withoutInstalledArchive()
{
    // Running from the build tree: nothing to copy, and a folder's own archive is kept.
    QVERIFY(QDir().mkpath(m_work));
    writeEdition(archive(), {OldEdition}, "own");
    const QByteArray own = test::fileBytes(archive());
    for (const QString &installed : {QString(), m_root->filePath(u"share/missing.kvb"_s)}) {
        const WorkingDirectorySetup setup = prepareWorkingDirectory(m_work, installed, ArchivePolicy::KeepNewest);
        QVERIFY(!setup.failed());
        QVERIFY(!setup.copiedArchive && !setup.replacedArchive);
        QCOMPARE(test::fileBytes(archive()), own);
    }
    QCOMPARE(recordCount(phoneBook()), 0);
}

void WorkingDirectoryTest::emptyPhoneBookNeverReplacesAFile_data()
{
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("a foreign file") << QByteArray("not a phone book");
    QTest::newRow("an empty file") << QByteArray();
}

void WorkingDirectoryTest::emptyPhoneBookNeverReplacesAFile()
{
    QFETCH(QByteArray, existing);
    QVERIFY(QDir().mkpath(m_work));
    writeFile(phoneBook(), existing);
    QVERIFY(!createEmptyPhoneBook(phoneBook()));
    const WorkingDirectorySetup setup = prepareWorkingDirectory(m_work, QString(), ArchivePolicy::KeepNewest);
    QVERIFY(!setup.madePhoneBook);
    QCOMPARE(test::fileBytes(phoneBook()), existing);

    // A dangling link is a name taken too: the file it points to is not made.
    const QString link = QDir(m_work).filePath(u"link.db"_s);
    QVERIFY(QFile::link(m_root->filePath(u"elsewhere.db"_s), link));
    QVERIFY(!createEmptyPhoneBook(link));
    QVERIFY(!QFile::exists(m_root->filePath(u"elsewhere.db"_s)));
}

void WorkingDirectoryTest::folderThatCannotBeMade()
{
    // A file stands where the folder should be.
    writeFile(m_root->filePath(u"home"_s), "a file");
    writeEdition(m_installed, {NewEdition}, "new");
    const WorkingDirectorySetup setup = prepareWorkingDirectory(m_work, m_installed, ArchivePolicy::KeepNewest);
    QVERIFY(setup.failed());
    QVERIFY(setup.error.contains(m_work));
    QVERIFY(!setup.copiedArchive && !setup.madePhoneBook);
}

QTEST_GUILESS_MAIN(WorkingDirectoryTest)
#include "working_directory_test.moc"
