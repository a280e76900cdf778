#include "core/phone_book_store.h"
#include "core/working_directory.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <zip.h>

#include <csignal>
#include <sys/types.h>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

constexpr int StartTimeoutMs = 60000;

// Gives every entry of an archive another modification time: a new edition of the same data.
void restamp(const QString &path, const QDateTime &time)
{
    int error = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), 0, &error);
    QVERIFY(archive);
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i)
        QCOMPARE(zip_file_set_mtime(archive, zip_uint64_t(i), time_t(time.toSecsSinceEpoch()), 0), 0);
    QVERIFY2(zip_close(archive) == 0, zip_strerror(archive));
}

QStringList phoneBookNames(const QString &path)
{
    PhoneBookStore store;
    store.open(path);
    return test::columnValues(&store, u"FIO"_s);
}

} // namespace

// The program as installed: its binary in PREFIX/bin, the directory archive in PREFIX/share/abonentary,
// a home of its own. Started as a real process, headless.
class ProgramStartTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstRunThenLaterRuns();
    void secondCopyInTheSameFolderEnds();
    void secondCopyOutlivesADyingFirst_data();
    void secondCopyOutlivesADyingFirst();
    void chosenFolderIsUsedAsItIs();
    void helpNeedsNoDisplay();

private:
    QProcess *start(const QStringList &arguments = {});
    void stop(QProcess *program);
    QString userFolder() const { return m_home->filePath(u"data/abonentary"_s); }
    QString installedArchive() const { return m_prefix.filePath(u"share/abonentary/basa.kvb"_s); }

    QTemporaryDir m_prefix;
    std::unique_ptr<QTemporaryDir> m_home;
    QList<QProcess *> m_running;
};

void ProgramStartTest::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QVERIFY(QDir(m_prefix.path()).mkpath(u"bin"_s));
    QVERIFY(QDir(m_prefix.path()).mkpath(u"share/abonentary"_s));
    // A copy, not a link: the program finds its share folder from where its binary really is.
    QVERIFY(QFile::copy(QStringLiteral(ABONENTARY_PROGRAM), m_prefix.filePath(u"bin/abonentary"_s)));
    QVERIFY(QFile::setPermissions(m_prefix.filePath(u"bin/abonentary"_s),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

void ProgramStartTest::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QFile::remove(installedArchive());
    QVERIFY(QFile::copy(QDir(test::sampleDir()).filePath(u"basa.kvb"_s), installedArchive()));
    restamp(installedArchive(), QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
}

void ProgramStartTest::cleanup()
{
    for (QProcess *program : std::as_const(m_running))
        stop(program);
    m_running.clear();
}

QProcess *ProgramStartTest::start(const QStringList &arguments)
{
    auto *program = new QProcess(this);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"HOME"_s, m_home->path());
    environment.insert(u"XDG_DATA_HOME"_s, m_home->filePath(u"data"_s));
    environment.insert(u"XDG_CACHE_HOME"_s, m_home->filePath(u"cache"_s));
    environment.insert(u"XDG_CONFIG_HOME"_s, m_home->filePath(u"config"_s));
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // The copies are killed, which leaves their sockets behind: keep them inside the home that is removed.
    QDir(m_home->path()).mkpath(u"tmp"_s);
    environment.insert(u"TMPDIR"_s, m_home->filePath(u"tmp"_s));
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program->start(m_prefix.filePath(u"bin/abonentary"_s), arguments);
    m_running.append(program);
    return program;
}

void ProgramStartTest::stop(QProcess *program)
{
    // Ended from outside, as a crash or a logout would: the tables stay, the lock is left behind.
    if (program->state() != QProcess::NotRunning) {
        program->kill();
        program->waitForFinished(StartTimeoutMs);
    }
    m_running.removeAll(program);
    program->deleteLater();
}

void ProgramStartTest::firstRunThenLaterRuns()
{
    QProcess *first = start();
    // The first activation unpacks the tables: the run is under way.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(userFolder()).filePath(u"gphones.db"_s)), StartTimeoutMs);
    QCOMPARE(test::fileBytes(QDir(userFolder()).filePath(u"basa.kvb"_s)), test::fileBytes(installedArchive()));
    QCOMPARE(phoneBookNames(QDir(userFolder()).filePath(PhoneBookFileName.toString())), QStringList());
    stop(first);

    {
        PhoneBookStore store;
        store.open(QDir(userFolder()).filePath(PhoneBookFileName.toString()));
        store.append({u"ПЕТРОВА АННА"_s, u"ЛЕНИНА 5"_s, u"5-11-22"_s, u"anna@example.org"_s});
    }
    const QByteArray book = test::fileBytes(QDir(userFolder()).filePath(PhoneBookFileName.toString()));

    // A later run with the same edition installed, then one after an upgrade brought a newer edition.
    const QDateTime newer(QDate(2026, 12, 1), QTime(8, 0));
    for (const bool upgrade : {false, true}) {
        if (upgrade)
            restamp(installedArchive(), newer);
        QFile::remove(QDir(userFolder()).filePath(u"gphones.db"_s));
        QProcess *later = start();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(userFolder()).filePath(u"gphones.db"_s)), StartTimeoutMs);
        QCOMPARE(test::fileBytes(QDir(userFolder()).filePath(PhoneBookFileName.toString())), book);
        QCOMPARE(archiveEdition(QDir(userFolder()).filePath(u"basa.kvb"_s)),
                 upgrade ? newer : QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
        stop(later);
    }
    QCOMPARE(phoneBookNames(QDir(userFolder()).filePath(PhoneBookFileName.toString())), QStringList{u"ПЕТРОВА АННА"_s});
}

void ProgramStartTest::secondCopyInTheSameFolderEnds()
{
    QProcess *first = start();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(userFolder()).filePath(u"gphones.db"_s)), StartTimeoutMs);
    QProcess *second = start();
    QVERIFY(second->waitForFinished(StartTimeoutMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);

    // Another folder is another run, side by side.
    QProcess *beside = start({u"--dir"_s, m_home->filePath(u"other"_s)});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(m_home->filePath(u"other/gphones.db"_s)), StartTimeoutMs);
    QCOMPARE(beside->state(), QProcess::Running);
    QCOMPARE(first->state(), QProcess::Running);
}

void ProgramStartTest::secondCopyOutlivesADyingFirst_data()
{
    QTest::addColumn<int>("delayMs"); // from the second copy's start to the first copy's death
    // Early, the first copy is gone before the second looks; later, the second has asked and waits.
    for (const int delay : {0, 200, 400, 800, 1500})
        QTest::addRow("killed after %d ms", delay) << delay;
}

void ProgramStartTest::secondCopyOutlivesADyingFirst()
{
    // The first copy is frozen, so it holds its lock and its socket takes the second copy's request, but
    // it never answers; then it is killed. The second copy must not end on the strength of a request
    // that only reached a socket: it takes the folder over and shows its own window.
    QFETCH(int, delayMs);
    QProcess *first = start();
    const QString lock = QDir(userFolder()).filePath(u".abonentary.lock"_s);
    const QString table = QDir(userFolder()).filePath(u"gphones.db"_s);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(table), StartTimeoutMs);
    QCOMPARE(::kill(pid_t(first->processId()), SIGSTOP), 0);
    QVERIFY(QFile::remove(table));

    QProcess *second = start();
    QVERIFY(second->waitForStarted(StartTimeoutMs));
    QTimer::singleShot(delayMs, first, [first] { first->kill(); });
    QTRY_COMPARE_WITH_TIMEOUT(first->state(), QProcess::NotRunning, StartTimeoutMs);

    // Its window became active and unpacked the tables again; the folder is its own.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(table) || second->state() == QProcess::NotRunning, StartTimeoutMs);
    QCOMPARE(second->state(), QProcess::Running);
    QCOMPARE(test::fileBytes(lock).split('\n').value(0).toLongLong(), second->processId());
}

void ProgramStartTest::chosenFolderIsUsedAsItIs()
{
    // A folder in the original habit: its own (older) archive and a phone book with a record.
    const QString chosen = m_home->filePath(u"книга"_s);
    QVERIFY(QDir().mkpath(chosen));
    QVERIFY(QFile::copy(QDir(test::sampleDir()).filePath(u"basa.kvb"_s), QDir(chosen).filePath(u"basa.kvb"_s)));
    restamp(QDir(chosen).filePath(u"basa.kvb"_s), QDateTime(QDate(2020, 5, 5), QTime(5, 0)));
    const QByteArray own = test::fileBytes(QDir(chosen).filePath(u"basa.kvb"_s));
    QVERIFY(createEmptyPhoneBook(QDir(chosen).filePath(PhoneBookFileName.toString())));
    {
        PhoneBookStore store;
        store.open(QDir(chosen).filePath(PhoneBookFileName.toString()));
        store.append({u"СИДОРОВ"_s, QString(), u"5-00-01"_s, QString()});
    }
    QProcess *program = start({u"--dir"_s, chosen});
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(QDir(chosen).filePath(u"gphones.db"_s)), StartTimeoutMs);
    QCOMPARE(test::fileBytes(QDir(chosen).filePath(u"basa.kvb"_s)), own);
    QCOMPARE(phoneBookNames(QDir(chosen).filePath(PhoneBookFileName.toString())), QStringList{u"СИДОРОВ"_s});
    // The per-user folder is not made.
    QVERIFY(!QFileInfo::exists(userFolder()));
    stop(program);
}

void ProgramStartTest::helpNeedsNoDisplay()
{
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(u"DISPLAY"_s);
    environment.remove(u"WAYLAND_DISPLAY"_s);
    environment.remove(u"QT_QPA_PLATFORM"_s);
    program.setProcessEnvironment(environment);
    program.start(m_prefix.filePath(u"bin/abonentary"_s), {u"--help"_s});
    QVERIFY(program.waitForFinished(StartTimeoutMs));
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(QString::fromUtf8(program.readAllStandardOutput()).contains(u"--dir ПАПКА"_s));
    program.start(m_prefix.filePath(u"bin/abonentary"_s), {u"--no-such-option"_s});
    QVERIFY(program.waitForFinished(StartTimeoutMs));
    QCOMPARE(program.exitCode(), 2);
    QVERIFY(QString::fromUtf8(program.readAllStandardError()).contains(u"--no-such-option"_s));
}

QTEST_GUILESS_MAIN(ProgramStartTest)
#include "program_start_test.moc"
