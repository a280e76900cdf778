#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>

#include <vector>

namespace abonentary::pack {

// A new zip archive of deflated files, written entry by entry with a fast deflate
// (ISA-L) so that tables of gigabytes pack in seconds. Zip64 records are added
// only where a size or an offset needs them. Every entry carries the given time.
// The path must not exist; the caller removes what is left after a failure.
class ZipWriter {
public:
    ZipWriter(const QString &path, const QDateTime &entryTime);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    void addFile(const QString &sourcePath, const QString &nameInArchive);
    // Writes the central directory and closes the file.
    void finish();

private:
    struct Entry {
        QByteArray name;
        quint32 crc = 0;
        quint64 size = 0;
        quint64 compressedSize = 0;
        quint64 offset = 0;
        bool zip64 = false;
    };

    [[noreturn]] void fail(const QString &what) const;
    void write(const QByteArray &bytes);
    void write(const char *data, qint64 size);
    quint64 position() const { return m_position; }

    QFile m_file;
    QString m_path;
    quint16 m_dosTime = 0;
    quint16 m_dosDate = 0;
    quint64 m_position = 0;
    std::vector<Entry> m_entries;
};

} // namespace abonentary::pack
