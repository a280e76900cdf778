#include "app/application.h"
#include "app/single_instance.h"
#include "app/startup.h"
#include "ui/main/main_form.h"
#include "ui/shell/prompts.h"
#include "ui/windows.h"

#include "support/test_support.h"
#include "support/windows/window_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <future>
#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;

using Claim = SingleInstance::Claim;

namespace {

// A second copy's claim, made on a thread of its own while this thread's event loop lets the first
// copy answer, as two processes would.
Claim claimAsSecondCopy(const QString &directory, int timeoutMs = 10000)
{
    std::future<Claim> claim = std::async(std::launch::async, [directory, timeoutMs] {
        SingleInstance second;
        return second.claim(directory, timeoutMs);
    });
    const bool finished = QTest::qWaitFor(
        [&] { return claim.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, timeoutMs + 10000);
    if (!finished)
        qWarning("the second copy's claim outlasted its own timeout");
    return claim.get();
}

// Whether `mount --bind` works here: it needs the right to mount.
bool bindMount(const QString &source, const QString &target)
{
    QProcess mount;
    mount.start(u"mount"_s, {u"--bind"_s, source, target});
    return mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
}

void unmount(const QString &target)
{
    QProcess::execute(u"umount"_s, {target});
}

} // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void secondCopyHandsOverToTheFirst();
    void sameFolderByAnotherPath_data();
    void sameFolderByAnotherPath();
    void folderIsKnownByItsIdentity();
    void otherFoldersRunSideBySide();
    void folderIsFreeOnceTheFirstEnds();
    void strangerOnTheSocketIsIgnored();
    void holderThatDoesNotAnswer();
    void holderWithNothingShownIsAskedAgain();
    void holderThatDiesBeforeAnswering_data();
    void holderThatDiesBeforeAnswering();
    void bringToFrontRestoresTheMainWindow();

    void commandLine_data();
    void commandLine();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QStringList m_mounts;
    QString folder(const QString &name) const;
    // Another path to `work`, of the kind named; empty when it cannot be made here.
    QString otherPath(const QString &kind);
};

void SingleInstanceTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

void SingleInstanceTest::cleanup()
{
    for (const QString &mount : std::as_const(m_mounts))
        unmount(mount);
    m_mounts.clear();
}

QString SingleInstanceTest::folder(const QString &name) const
{
    const QString path = m_root->filePath(name);
    QDir().mkpath(path);
    return path;
}

QString SingleInstanceTest::otherPath(const QString &kind)
{
    if (kind == u"link"_s) {
        const QString link = m_root->filePath(u"link"_s);
        return QFile::link(folder(u"work"_s), link) ? link : QString();
    }
    if (kind == u"dots"_s)
        return folder(u"sub"_s) + u"/../work"_s;
    if (kind == u"bind mount"_s) {
        const QString mounted = folder(u"mounted"_s);
        if (!bindMount(folder(u"work"_s), mounted))
            return {};
        m_mounts.append(mounted);
        return mounted;
    }
    return {};
}

void SingleInstanceTest::secondCopyHandsOverToTheFirst()
{
    SingleInstance first;
    int activations = 0;
    first.setActivator([&] { return ++activations > 0; });
    QCOMPARE(first.claim(folder(u"work"_s)), Claim::First);
    QVERIFY(QFile::exists(QDir(folder(u"work"_s)).filePath(SingleInstance::lockFileName())));

    QCOMPARE(claimAsSecondCopy(folder(u"work"_s)), Claim::HandedOver);
    QCOMPARE(activations, 1);
}

void SingleInstanceTest::sameFolderByAnotherPath_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("through a link") << u"link"_s;
    QTest::newRow("with dots in the path") << u"dots"_s;
    QTest::newRow("through a bind mount") << u"bind mount"_s;
}

void SingleInstanceTest::sameFolderByAnotherPath()
{
    QFETCH(QString, kind);
    SingleInstance first;
    int activations = 0;
    first.setActivator([&] { return ++activations > 0; });
    QCOMPARE(first.claim(folder(u"work"_s)), Claim::First);
    const QString other = otherPath(kind);
    if (other.isEmpty())
        QSKIP("no right to make a bind mount here");
    QCOMPARE(claimAsSecondCopy(other), Claim::HandedOver);
    QCOMPARE(activations, 1);
}

void SingleInstanceTest::folderIsKnownByItsIdentity()
{
    const QString name = SingleInstance::serverName(folder(u"work"_s));
    for (const QString &kind : {u"link"_s, u"dots"_s, u"bind mount"_s}) {
        const QString other = otherPath(kind);
        if (!other.isEmpty())
            QVERIFY2(SingleInstance::serverName(other) == name, qPrintable(kind));
    }
    QVERIFY(SingleInstance::serverName(folder(u"else"_s)) != name);
    // A folder of that name made anew is another folder: its former copy is gone with it.
    const QString made = folder(u"again"_s);
    const QString before = SingleInstance::serverName(made);
    const QString keep = folder(u"keep"_s); // holds the old inode number, so it is not reused at once
    QVERIFY(QDir().rename(made, keep + u"/old"_s));
    QVERIFY(QDir().mkpath(made));
    QVERIFY(SingleInstance::serverName(made) != before);
}

void SingleInstanceTest::otherFoldersRunSideBySide()
{
    SingleInstance first;
    SingleInstance second;
    int activations = 0;
    first.setActivator([&] { return ++activations > 0; });
    QCOMPARE(first.claim(folder(u"one"_s)), Claim::First);
    QCOMPARE(second.claim(folder(u"two"_s)), Claim::First);
    QCoreApplication::processEvents();
    QCOMPARE(activations, 0);
}

void SingleInstanceTest::folderIsFreeOnceTheFirstEnds()
{
    auto first = std::make_unique<SingleInstance>();
    QCOMPARE(first->claim(folder(u"work"_s)), Claim::First);
    first.reset();
    QVERIFY(!QFile::exists(QDir(folder(u"work"_s)).filePath(SingleInstance::lockFileName())));
    SingleInstance next;
    QCOMPARE(next.claim(folder(u"work"_s)), Claim::First);
}

void SingleInstanceTest::strangerOnTheSocketIsIgnored()
{
    SingleInstance first;
    int activations = 0;
    first.setActivator([&] { return ++activations > 0; });
    QCOMPARE(first.claim(folder(u"work"_s)), Claim::First);
    // Anything but the one message brings nothing to the front, and the first copy goes on answering.
    QLocalSocket stranger;
    stranger.connectToServer(SingleInstance::serverName(folder(u"work"_s)));
    QVERIFY(stranger.waitForConnected(5000));
    stranger.write("exit\n");
    QVERIFY(stranger.waitForBytesWritten(5000));
    QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(activations, 0);
    QCOMPARE(claimAsSecondCopy(folder(u"work"_s)), Claim::HandedOver);
    QCOMPARE(activations, 1);
}

void SingleInstanceTest::holderThatDoesNotAnswer()
{
    // A live copy holds the folder but no longer answers (it hangs, say): the new copy neither runs
    // beside it nor waits for ever.
    QLockFile held(QDir(folder(u"work"_s)).filePath(SingleInstance::lockFileName()));
    QVERIFY(held.tryLock(0));
    SingleInstance second;
    QCOMPARE(second.claim(folder(u"work"_s), 300), Claim::Unreachable);

    // Its socket takes the request and never answers: the request in the socket is no hand-over.
    QLocalServer silent;
    QVERIFY(silent.listen(SingleInstance::serverName(folder(u"work"_s))));
    QCOMPARE(claimAsSecondCopy(folder(u"work"_s), 500), Claim::Unreachable);
}

void SingleInstanceTest::holderWithNothingShownIsAskedAgain()
{
    // The first copy has no window to show (it is closing): it says so until it ends, and then the
    // folder is the second copy's.
    auto first = std::make_unique<SingleInstance>();
    int asked = 0;
    first->setActivator([&] {
        if (++asked == 3)
            QTimer::singleShot(0, this, [&] { first.reset(); });
        return false;
    });
    QCOMPARE(first->claim(folder(u"work"_s)), Claim::First);
    QCOMPARE(claimAsSecondCopy(folder(u"work"_s)), Claim::First);
    QCOMPARE(asked, 3);
}

void SingleInstanceTest::holderThatDiesBeforeAnswering_data()
{
    QTest::addColumn<bool>("readsTheRequest");
    QTest::newRow("dies on connecting") << false;
    QTest::newRow("dies having read the request") << true;
}

void SingleInstanceTest::holderThatDiesBeforeAnswering()
{
    // The first copy is alive when the second meets its lock and connects, and dies before it answers:
    // its lock goes with it, and the second copy takes the folder over instead of ending.
    QFETCH(bool, readsTheRequest);
    auto lock = std::make_unique<QLockFile>(QDir(folder(u"work"_s)).filePath(SingleInstance::lockFileName()));
    QVERIFY(lock->tryLock(0));
    auto dying = std::make_unique<QLocalServer>();
    QVERIFY(dying->listen(SingleInstance::serverName(folder(u"work"_s))));
    int connections = 0;
    connect(dying.get(), &QLocalServer::newConnection, this, [&] {
        QLocalSocket *socket = dying->nextPendingConnection();
        ++connections;
        const auto die = [&] {
            lock.reset();
            QTimer::singleShot(0, this, [&] { dying.reset(); });
        };
        if (!readsTheRequest) {
            die();
            return;
        }
        connect(socket, &QLocalSocket::readyRead, this, [socket, die] {
            if (socket->canReadLine())
                die();
        });
    });
    QCOMPARE(claimAsSecondCopy(folder(u"work"_s)), Claim::First);
    QCOMPARE(connections, 1);
}

void SingleInstanceTest::bringToFrontRestoresTheMainWindow()
{
    RecordingPrompts answers;
    test::recordPrompts(answers);
    test::ScratchWorkingDir work;
    QVERIFY(work.enter());
    test::copySampleFiles(work.path());
    createWindows();
    TForm1 *form = windows().Form1;
    QVERIFY(test::showAndWait(form));
    form->showMinimized();
    QTRY_VERIFY(form->isMinimized());
    QVERIFY(bringToFront());
    QTRY_VERIFY(!form->isMinimized());
    QTRY_VERIFY(form->isActiveWindow());
    // Hidden as it closes: nothing is shown, and the second copy hears so.
    form->hide();
    QVERIFY(!bringToFront());
    destroyWindows();
    QVERIFY(!bringToFront());
    setPrompts(nullptr);
    work.leave();
}

void SingleInstanceTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<int>("exitCode"); // -1: the program starts
    QTest::addColumn<QString>("output");
    QTest::newRow("nothing") << QStringList{} << QString() << -1 << QString();
    QTest::newRow("--dir DIR") << QStringList{u"--dir"_s, u"/srv/книга"_s} << u"/srv/книга"_s << -1 << QString();
    QTest::newRow("--dir=DIR") << QStringList{u"--dir=old"_s} << u"old"_s << -1 << QString();
    QTest::newRow("the last --dir wins") << QStringList{u"--dir=a"_s, u"--dir"_s, u"b"_s} << u"b"_s << -1 << QString();
    QTest::newRow("Qt's own options pass")
        << QStringList{u"-platform"_s, u"offscreen"_s, u"-reverse"_s} << QString() << -1 << QString();
    QTest::newRow("--dir without a folder") << QStringList{u"--dir"_s} << QString() << 2 << u"--dir"_s;
    QTest::newRow("--dir= empty") << QStringList{u"--dir="_s} << QString() << 2 << u"--dir"_s;
    QTest::newRow("unknown option") << QStringList{u"--directory"_s, u"x"_s} << QString() << 2 << u"--directory"_s;
    QTest::newRow("a stray word") << QStringList{u"папка"_s} << QString() << 2 << u"папка"_s;
    QTest::newRow("help") << QStringList{u"--help"_s} << QString() << 0 << u"--dir ПАПКА"_s;
    QTest::newRow("-h") << QStringList{u"-h"_s} << QString() << 0 << u"--dir ПАПКА"_s;
    QTest::newRow("version") << QStringList{u"--version"_s} << QString() << 0 << u"abonentary 4.2."_s;
}

void SingleInstanceTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, directory);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    const StartupRequest request = parseCommandLine(QStringList{u"abonentary"_s} + arguments);
    QCOMPARE(request.exitCode.value_or(-1), exitCode);
    if (exitCode < 0)
        QCOMPARE(request.directory, directory);
    QVERIFY2(request.output.contains(output), qPrintable(request.output));
}

QTEST_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
