#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace abonentary {

// What tells one state of a table file from another: its size, time, device and
// inode, and SQLite's header (whose change counter moves with every commit, so a
// write within the clock's resolution still shows). Anything built from a file
// is kept only while its signature stays the same.
struct FileSignature {
    qint64 size = -1;
    qint64 modified = 0; // nanoseconds
    quint64 device = 0;
    quint64 inode = 0;
    QByteArray header;
    bool operator==(const FileSignature &) const = default;
};

// Nullopt when the file cannot be looked at.
std::optional<FileSignature> fileSignature(const QString &path);

} // namespace abonentary
