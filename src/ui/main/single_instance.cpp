#include "ui/main/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QThread>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

const QByteArray ActivateMessage = "activate\n";

} // namespace

QString SingleInstance::serverName(const QString &directory)
{
    QFileInfo info(directory);
    const QString canonical = info.canonicalFilePath().isEmpty() ? info.absoluteFilePath() : info.canonicalFilePath();
    const QByteArray key = QByteArray::number(qulonglong(::getuid())) + '\n' + QFile::encodeName(canonical);
    return u"abonentary-"_s +
           QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24));
}

namespace {

bool askToActivate(const QString &name, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    do {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(200)) {
            socket.write(ActivateMessage);
            const bool sent = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (sent)
                return true;
        }
        // The copy holding the folder may still be starting: its socket is not there yet.
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

} // namespace

SingleInstance::SingleInstance(QObject *parent) : QObject(parent) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::lockFileName()
{
    return u".abonentary.lock"_s;
}

SingleInstance::Claim SingleInstance::claim(const QString &directory, int timeoutMs)
{
    const QString name = serverName(directory);
    m_lock = std::make_unique<QLockFile>(QDir(directory).filePath(lockFileName()));
    // Only a dead holder makes the lock stale, never its age: the first copy may run for days.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        const QLockFile::LockError error = m_lock->error();
        m_lock.reset();
        if (error != QLockFile::LockFailedError)
            return Claim::Unguarded;
        return askToActivate(name, timeoutMs) ? Claim::HandedOver : Claim::Unreachable;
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
            const QByteArray message = socket->read(ActivateMessage.size());
            socket->disconnectFromServer();
            if (message == ActivateMessage)
                emit activationRequested();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        read();
    }
}

} // namespace abonentary
