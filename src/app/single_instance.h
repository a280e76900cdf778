#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLockFile;

namespace abonentary {

// One copy of the program per working directory. Two copies in one folder would unpack the tables over
// each other's open files and delete them at each other's exit, so the second copy hands over to the
// first: it asks the first to come to the front and ends. Copies in different folders run side by side.
//
// The first copy holds a lock file in the working directory (released by the system if the copy dies)
// and listens on a local socket named after the folder, reachable only by the same user. It answers a
// request only once a window of it is in front, so a second copy never ends on the word of a copy that
// dies before it shows itself: it takes the folder over instead.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    explicit SingleInstance(QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Claim {
        First,       // this copy runs: it holds the folder
        HandedOver,  // another copy holds the folder and answered that its window is in front
        Unreachable, // another copy holds the folder but does not answer
        Unguarded,   // no lock can be taken in the folder (read-only, say): this copy runs unguarded
    };

    // Brings this copy's window to the front for a second copy; false when it has none to show (it is
    // still starting or already closing), and the second copy asks again.
    using Activator = std::function<bool()>;
    void setActivator(Activator activator) { m_activator = std::move(activator); }

    // Claims `directory` for this copy. Waits up to `timeoutMs` for a copy that holds the folder to
    // answer or to end.
    Claim claim(const QString &directory, int timeoutMs = 10000);

    // The name of the lock file that marks a folder as held.
    static QString lockFileName();
    // The local socket of the copy holding `directory`: one per user and folder. The folder is known by
    // its identity (device and inode), so that every path to it finds the same copy: a link, a path
    // written differently, a bind mount.
    static QString serverName(const QString &directory);

private:
    void acceptConnections();

    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    Activator m_activator;
};

} // namespace abonentary
