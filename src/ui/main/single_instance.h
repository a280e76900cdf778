#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

namespace abonentary {

// One copy of the program per working directory. Two copies in one folder would unpack the tables over
// each other's open files and delete them at each other's exit, so the second copy hands over to the
// first: it asks the first to come to the front and ends. Copies in different folders run side by side.
//
// The first copy holds a lock file in the working directory (released by the system if the copy dies)
// and listens on a local socket named after the folder, reachable only by the same user.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        First,       // this copy runs: it holds the folder
        HandedOver,  // another copy holds the folder and was asked to come to the front
        Unreachable, // another copy holds the folder but does not answer
        Unguarded,   // no lock can be taken in the folder (read-only, say): this copy runs unguarded
    };

    // Claims `directory` for this copy. Waits up to `timeoutMs` for a copy that holds the folder but
    // is still starting to answer.
    Claim claim(const QString &directory, int timeoutMs = 5000);

    // The name of the lock file that marks a folder as held.
    static QString lockFileName();
    // The local socket of the copy holding `directory`: one per user and folder, the folder named by its
    // canonical path, so that a link to it or a path written differently finds the same copy.
    static QString serverName(const QString &directory);

signals:
    // A second copy started in the same folder and ended.
    void activationRequested();

private:
    void acceptConnections();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace abonentary
