#pragma once

#include <QByteArray>
#include <QtGlobal>

class QDir;

namespace abonentary {

// The temporary files of AtomicFileWriter start with this; archive entries never have such names.
inline constexpr char TemporaryPrefix[] = ".abonentary-";

// A file written under a temporary name beside its destination, synced and renamed over it, so that a
// failure leaves the old file, never a truncated one; rename replaces a link standing at the destination
// instead of writing through it. Unless committed, the temporary file goes with the writer. The renames
// are durable once the folder is synced (syncDirectory), which several files can share.
class AtomicFileWriter {
public:
    AtomicFileWriter() = default;
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter &) = delete;
    AtomicFileWriter &operator=(const AtomicFileWriter &) = delete;

    // Makes the temporary file in `directory`; false, with errno set, when none could be made.
    bool create(const QByteArray &directory);
    // Open until sync().
    int fd() const { return m_fd; }
    const QByteArray &temporaryPath() const { return m_path; }
    // Makes what was written durable and closes the file: 0 or the error number.
    int sync();
    // Takes the synced file at `path` in place of the temporary file, which is deleted.
    void replaceWith(const QByteArray &path);
    // Renames the temporary file over `destination`: 0 or the error number.
    int commit(const QByteArray &destination);
    // Closes and deletes the temporary file.
    void discard();

private:
    QByteArray m_path;
    int m_fd = -1;
};

// A new file in `directory` under a temporary name, set in `path`; O_EXCL and O_NOFOLLOW make sure it is
// ours and no link. The descriptor, or -1 with errno set.
int createTemporary(const QByteArray &directory, QByteArray &path);

// Temporary files a writer killed midway left behind, with the companions SQLite may have made beside one.
void removeTemporaryLeftovers(const QDir &directory);

// Makes the file at `path` durable: 0 or the error number.
int syncFile(const QByteArray &path);
// Makes the names in `directory` durable: renames are lost in a power failure until it is synced.
// 0 or the error number.
int syncDirectory(const QByteArray &directory);

} // namespace abonentary
