#include "ui/main/application.h"
#include "ui/main/main_form.h"
#include "ui/main/single_instance.h"
#include "ui/main/startup.h"
#include "ui/shell/prompts.h"
#include "ui/windows.h"

#include "support/test_support.h"
#include "support/ui_test_support.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace abonentary;

using Claim = SingleInstance::Claim;

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void init();

    void secondCopyHandsOverToTheFirst();
    void sameFolderByAnotherPath_data();
    void sameFolderByAnotherPath();
    void otherFoldersRunSideBySide();
    void folderIsFreeOnceTheFirstEnds();
    void strangerOnTheSocketIsIgnored();
    void holderThatDoesNotAnswer();
    void bringToFrontRestoresTheMainWindow();

    void commandLine_data();
    void commandLine();

private:
    std::unique_ptr<QTemporaryDir> m_root;
    QString folder(const QString &name) const;
};

void SingleInstanceTest::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

QString SingleInstanceTest::folder(const QString &name) const
{
    const QString path = m_root->filePath(name);
    QDir().mkpath(path);
    return path;
}

void SingleInstanceTest::secondCopyHandsOverToTheFirst()
{
    SingleInstance first;
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QCOMPARE(first.claim(folder(u"work"_s)), Claim::First);
    QVERIFY(QFile::exists(QDir(folder(u"work"_s)).filePath(SingleInstance::lockFileName())));

    // The message waits in the socket until the first copy's event loop reads it.
    SingleInstance second;
    QCOMPARE(second.claim(folder(u"work"_s)), Claim::HandedOver);
    QTRY_COMPARE(activations.size(), 1);
}

void SingleInstanceTest::sameFolderByAnotherPath_data()
{
    QTest::addColumn<bool>("viaLink");
    QTest::newRow("through a link") << true;
    QTest::newRow("with dots in the path") << false;
}

void SingleInstanceTest::sameFolderByAnotherPath()
{
    QFETCH(bool, viaLink);
    SingleInstance first;
    QCOMPARE(first.claim(folder(u"work"_s)), Claim::First);
    QString other = m_root->filePath(u"link"_s);
    if (viaLink)
        QVERIFY(QFile::link(folder(u"work"_s), other));
    else
        other = folder(u"sub"_s) + u"/../work"_s;
    SingleInstance second;
    QCOMPARE(second.claim(other), Claim::HandedOver);
}

void SingleInstanceTest::otherFoldersRunSideBySide()
{
    SingleInstance first;
    SingleInstance second;
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QCOMPARE(first.claim(folder(u"one"_s)), Claim::First);
    QCOMPARE(second.claim(folder(u"two"_s)), Claim::First);
    QCoreApplication::processEvents();
    QCOMPARE(activations.size(), 0);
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
    QSignalSpy activations(&first, &SingleInstance::activationRequested);
    QCOMPARE(first.claim(folder(u"work"_s)), Claim::First);
    // Anything but the one message brings nothing to the front, and the first copy goes on answering.
    QLocalSocket stranger;
    stranger.connectToServer(SingleInstance::serverName(folder(u"work"_s)));
    QVERIFY(stranger.waitForConnected(5000));
    stranger.write("exit\n");
    QVERIFY(stranger.waitForBytesWritten(5000));
    QTRY_COMPARE(stranger.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(activations.size(), 0);
    SingleInstance second;
    QCOMPARE(second.claim(folder(u"work"_s)), Claim::HandedOver);
    QTRY_COMPARE(activations.size(), 1);
}

void SingleInstanceTest::holderThatDoesNotAnswer()
{
    // A live copy holds the folder but no longer answers (it hangs, say): the new copy neither runs
    // beside it nor waits for ever.
    QLockFile held(QDir(folder(u"work"_s)).filePath(SingleInstance::lockFileName()));
    QVERIFY(held.tryLock(0));
    SingleInstance second;
    QCOMPARE(second.claim(folder(u"work"_s), 300), Claim::Unreachable);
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
    bringToFront();
    QTRY_VERIFY(!form->isMinimized());
    QTRY_VERIFY(form->isActiveWindow());
    destroyWindows();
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
