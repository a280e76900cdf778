#include "ui/about/help.h"

#include "ui/shell/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

const QString IndexPage = u"index.html"_s;

// Where an installed help lives relative to the program: beside it, or in the
// share folder of the prefix it was installed to.
QString installedHelpIndex()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    const QStringList candidates{programDir + u"/help/"_s + IndexPage,
                                 programDir + u"/../share/abonentary/help/"_s + IndexPage};
    for (const QString &candidate : candidates) {
        const QFileInfo info(candidate);
        if (info.isFile())
            return info.canonicalFilePath();
    }
    return {};
}

// Writes the compiled-in help under `target`, leaving files that are already
// up to date alone; a browser needs real files, not resources.
bool writeCompiledHelp(const QString &target)
{
    const QString source = u":/help"_s;
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    bool wroteIndex = false;
    while (files.hasNext()) {
        const QString from = files.next();
        const QString relative = from.mid(source.size() + 1);
        const QString to = target + u'/' + relative;
        QFile in(from);
        if (!in.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = in.readAll();
        QFile existing(to);
        const bool upToDate = existing.open(QIODevice::ReadOnly) && existing.readAll() == bytes;
        existing.close();
        if (!upToDate) {
            if (!QDir().mkpath(QFileInfo(to).absolutePath()))
                return false;
            QSaveFile out(to);
            if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
                return false;
        }
        if (relative == IndexPage)
            wroteIndex = true;
    }
    return wroteIndex;
}

} // namespace

QString ownHelpIndex()
{
    const QString installed = installedHelpIndex();
    if (!installed.isEmpty())
        return installed;
    // The cache first: the per-user data folder may well be the working directory with the tables.
    for (const auto location : {QStandardPaths::CacheLocation, QStandardPaths::AppDataLocation}) {
        const QString base = QStandardPaths::writableLocation(location);
        if (base.isEmpty())
            continue;
        const QString target = base + u"/help"_s;
        if (writeCompiledHelp(target))
            return target + u'/' + IndexPage;
    }
    return {};
}

void startHelp()
{
    // The original's help file, where the user has one, wins over our own help.
    const QFileInfo chm(u"help.chm"_s);
    if (chm.isFile()) {
        platform().openUrl(QUrl::fromLocalFile(chm.absoluteFilePath()));
        return;
    }
    const QString index = ownHelpIndex();
    if (!index.isEmpty())
        platform().openUrl(QUrl::fromLocalFile(index));
}

} // namespace abonentary
