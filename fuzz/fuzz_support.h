#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstdio>

namespace abonentary::fuzz {

// One scratch folder for the whole run, in memory when the system has one, so that each input costs
// no disk write.
inline const QTemporaryDir &scratch()
{
    static const QTemporaryDir dir(QDir(QFile::exists(u"/dev/shm"_qs) ? u"/dev/shm"_qs : QDir::tempPath())
                                       .filePath(u"abonentary-fuzz-XXXXXX"_qs));
    return dir;
}

inline void writeFile(const QString &path, const uint8_t *data, size_t size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A broken promise of the code under test: libFuzzer keeps the input that led here.
inline void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "violated: %s\n", what);
        std::abort();
    }
}

} // namespace abonentary::fuzz
