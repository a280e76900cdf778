#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// Zip archives that the tests make themselves, as the directory's basa.kvb is made.
namespace abonentary::test {

struct ArchiveEntry {
    QString name;
    QByteArray bytes;
    QDateTime time; // the entry's modification time; now when invalid
};

// Writes the entries (names in UTF-8) as a new archive at `path`, replacing any file there.
void writeArchive(const QString &path, const QList<ArchiveEntry> &entries);
// Zips files of `dir` under their own names.
void zipFiles(const QString &archivePath, const QString &dir, const QStringList &names);

} // namespace abonentary::test
