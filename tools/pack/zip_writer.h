#pragma once

#include <QString>

struct zip;

namespace abonentary::pack {

// A new zip archive with deflated files. Nothing appears at the path before
// finish(); an archive destroyed unfinished is discarded.
class ZipWriter {
public:
    explicit ZipWriter(const QString &path);
    ~ZipWriter();
    ZipWriter(const ZipWriter &) = delete;
    ZipWriter &operator=(const ZipWriter &) = delete;

    // The file is read when finish() writes the archive: it must stay until then.
    void addFile(const QString &sourcePath, const QString &nameInArchive);
    void finish();

private:
    [[noreturn]] void fail(const QString &what) const;

    struct zip *m_archive = nullptr;
    QString m_path;
};

} // namespace abonentary::pack
