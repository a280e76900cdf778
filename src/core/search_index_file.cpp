#include "core/search_index_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

std::shared_ptr<const SourceIndex> indexOf(std::optional<engine::wordIndexFile::Mapped> mapped)
{
    if (!mapped)
        return nullptr;
    return std::make_shared<SourceIndex>(mapped->parts, mapped->guard, mapped->guard.get(), mapped->consecutiveRows);
}

} // namespace

QString searchIndexFolder()
{
    // The window names itself so; the tool, which has no application object, is named here.
    if (QCoreApplication::applicationName().isEmpty())
        QCoreApplication::setApplicationName(ApplicationName.toString());
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return cache.isEmpty() ? QString() : cache + u"/search"_s;
}

QString searchIndexPath(const QString &folder, QStringView tableFileName, const TableEdition &edition)
{
    return QFile::decodeName(engine::wordIndexFile::path(QFile::encodeName(folder).toStdString(),
                                                         QFile::encodeName(tableFileName.toString()).toStdString(),
                                                         edition)
                                 .c_str());
}

namespace searchIndexFile {

bool write(const QString &path, const SourceIndex &index, const TableEdition &edition)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    return engine::wordIndexFile::write(QFile::encodeName(path).toStdString(), index, edition);
}

std::shared_ptr<const SourceIndex> read(std::span<const char> bytes, const TableEdition &edition,
                                        std::shared_ptr<const void> storage)
{
    return indexOf(engine::wordIndexFile::read(bytes, edition, std::move(storage)));
}

std::shared_ptr<const SourceIndex> open(const QString &path, const TableEdition &edition)
{
    return indexOf(engine::wordIndexFile::open(QFile::encodeName(path).toStdString(), edition));
}

void prune(const QString &folder, QStringView tableFileName, int keep)
{
    const QDir dir(folder);
    const QString prefix = tableFileName.toString() + u'.';
    const QFileInfoList files = dir.entryInfoList({prefix + u"*.index"_s}, QDir::Files, QDir::Time);
    for (qsizetype i = keep; i < files.size(); ++i)
        QFile::remove(files[i].absoluteFilePath());
    const QDateTime stale = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const QFileInfo &left : dir.entryInfoList({prefix + u"*.index.??????"_s}, QDir::Files)) {
        if (left.lastModified() < stale)
            QFile::remove(left.absoluteFilePath());
    }
}

} // namespace searchIndexFile

} // namespace abonentary
