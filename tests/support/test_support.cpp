#include "support/test_support.h"

#include "core/phone_book_store.h"
#include "core/row_source.h"
#include "engine/schema.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace abonentary::test {

QString sampleDir()
{
    return QStringLiteral(ABONENTARY_SAMPLE_DIR);
}
QString packTool()
{
    return QStringLiteral(ABONENTARY_PACK_TOOL);
}
QString findTool()
{
    return QStringLiteral(ABONENTARY_FIND_TOOL);
}

ToolRun runFindTool(const QStringList &arguments, const QString &workingDirectory)
{
    return runTool(findTool(), arguments, workingDirectory);
}

QString toolCacheHome()
{
    static QTemporaryDir home;
    return home.path();
}

ToolRun runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    QProcess process;
    // The tools' caches go to a folder of this test run, never the user's.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"XDG_CACHE_HOME"_s, toolCacheHome());
    process.setProcessEnvironment(environment);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    ToolRun run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        // What the tool said before it stopped: a sanitizer's report, for one.
        run.err = u"did not finish: "_s + QString::fromUtf8(process.readAllStandardError());
        return run;
    }
    run.status = process.exitCode();
    QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (out.endsWith(u'\n'))
        out.chop(1);
    run.lines = out.isEmpty() ? QStringList() : out.split(u'\n');
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

std::optional<QStringList> boundByPermissions(const QString &program, const QStringList &arguments)
{
    if (::geteuid() != 0)
        return QStringList{program} + arguments;
    const QString setpriv = QStandardPaths::findExecutable(u"setpriv"_s);
    if (setpriv.isEmpty())
        return std::nullopt;
    return QStringList{setpriv, u"--reuid=65534"_s, u"--regid=65534"_s, u"--clear-groups"_s, u"--"_s, program} +
           arguments;
}

QProcessEnvironment tracedEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    const QString asan = environment.value(u"ASAN_OPTIONS"_s);
    environment.insert(u"ASAN_OPTIONS"_s, (asan.isEmpty() ? QString() : asan + u':') + u"detect_leaks=0"_s);
    return environment;
}

const QStringList &directoryTables()
{
    static const QStringList names = [] {
        QStringList files;
        for (const engine::DirectoryTable *table : engine::tables::Directory)
            files.append(QStringView(table->fileName).toString());
        return files;
    }();
    return names;
}

void copySampleFiles(const QString &dir, const QStringList &names)
{
    // The sample's tables are kept unpacked beside the archive in tables/.
    const QDir sample(sampleDir());
    const QStringList wanted = names.isEmpty() ? directoryTables() + QStringList{PhoneBookFileName.toString()} : names;
    for (const QString &name : wanted) {
        QString source = sample.filePath(u"tables/"_s + name);
        if (!QFile::exists(source))
            source = sample.filePath(name);
        const QString target = QDir(dir).filePath(name);
        QFile::remove(target);
        if (!QFile::copy(source, target))
            qFatal("cannot copy %s to %s", qPrintable(source), qPrintable(target));
        QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }
}

QStringList columnValues(const RowSource *source, const QString &column)
{
    QStringList values;
    const int index = source->columnIndex(column);
    for (int row = 0; row < source->rowCount(); ++row)
        values.append(source->valueAt(row, index).value_or(NullMark));
    return values;
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool ScratchWorkingDir::enter()
{
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return false;
    m_previous = QDir::currentPath();
    return QDir::setCurrent(m_dir->path());
}

QString ScratchWorkingDir::filePath(const QString &name) const
{
    return QDir(path()).filePath(name);
}

void ScratchWorkingDir::leave()
{
    if (!m_previous.isEmpty())
        QDir::setCurrent(m_previous);
    m_previous.clear();
    m_dir.reset();
}

QStringList townRowsAsPrinted(const RowSource &rows)
{
    QStringList shown;
    for (int row = 0; row < rows.rowCount(); ++row) {
        QStringList values;
        for (const engine::Column &column : engine::tables::Town.columns)
            values.append(rows.valueAt(row, rows.columnIndex(QStringView(column.name).toString())).value_or(QString()));
        shown.append(values.join(u'\t'));
    }
    return shown;
}

} // namespace abonentary::test
