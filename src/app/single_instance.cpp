#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

const QByteArray ActivateMessage = "activate\n";
// The holder's answers: its window is in front, or it has none to show just now.
const QByteArray RaisedAnswer = "raised\n";
const QByteArray NotShownAnswer = "not shown\n";

constexpr int ConnectWaitMs = 200;
constexpr int RetryPauseMs = 50;

enum class Answer { Raised, None };

// One request to the copy holding the folder. Anything but its answer that the window is in front (no
// socket, a socket that closes unanswered because the copy died, a copy with nothing shown) is no
// answer: the caller tries the lock again.
Answer askToActivate(const QString &name, const QDeadlineTimer &deadline)
{
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(int(std::min<qint64>(ConnectWaitMs, std::max<qint64>(1, deadline.remainingTime())))))
        return Answer::None;
    socket.write(ActivateMessage);
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    const bool raised = socket.canReadLine() && socket.readLine(RaisedAnswer.size() + 1) == RaisedAnswer;
    socket.abort();
    return raised ? Answer::Raised : Answer::None;
}

} // namespace

QString SingleInstance::serverName(const QString &directory)
{
    QByteArray folder;
    struct stat info {};
    if (::stat(QFile::encodeName(directory).constData(), &info) == 0) {
        folder =
            "inode " + QByteArray::number(qulonglong(info.st_dev)) + ' ' + QByteArray::number(qulonglong(info.st_ino));
    } else {
        const QFileInfo path(directory);
        folder =
            QFile::encodeName(path.canonicalFilePath().isEmpty() ? path.absoluteFilePath() : path.canonicalFilePath());
    }
    const QByteArray key = QByteArray::number(qulonglong(::getuid())) + '\n' + folder;
    return u"abonentary-"_s +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockFileName()
{
    return u".abonentary.lock"_s;
}

SingleInstance::Claim SingleInstance::claim(const QString &directory, int timeoutMs)
{
    const QString name = serverName(directory);
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        auto lock = std::make_unique<QLockFile>(QDir(directory).filePath(lockFileName()));
        // Only a dead holder makes the lock stale, never its age: the first copy may run for days.
        lock->setStaleLockTime(0);
        if (lock->tryLock(0)) {
            m_lock = std::move(lock);
            break;
        }
        if (lock->error() != QLockFile::LockFailedError)
            return Claim::Unguarded;
        // The holder may be starting (no socket yet), showing nothing, or dying: ask until it answers or
        // its lock is free.
        if (askToActivate(name, deadline) == Answer::Raised)
            return Claim::HandedOver;
        if (deadline.hasExpired())
            return Claim::Unreachable;
        QThread::msleep(RetryPauseMs);
    }
    // The lock is ours, so a socket of that name is left from a copy that died.
    QLocalServer::removeServer(name);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnections);
    if (!m_server->listen(name)) {
        delete m_server;
        m_server = nullptr;
    }
    return Claim::First;
}

void SingleInstance::acceptConnections()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        const auto read = [this, socket] {
            // Only the one message is understood; anything else is dropped with the connection.
            if (socket->bytesAvailable() < ActivateMessage.size() && !socket->canReadLine())
                return;
            QObject::disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
            const QByteArray message = socket->read(ActivateMessage.size());
            if (message == ActivateMessage) {
                const bool shown = m_activator && m_activator();
                socket->write(shown ? RaisedAnswer : NotShownAnswer);
            }
            // Written out before the connection closes.
            socket->disconnectFromServer();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

} // namespace abonentary
