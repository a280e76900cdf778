#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace abonentary {
class RowSource;
}

namespace abonentary {
class RowSource;
}

namespace abonentary::test {

// NULL as the tests write and read it.
inline const QString NullMark = QStringLiteral("<NULL>");

// The values of one column of a result, in row order, NULL as NullMark.
QStringList columnValues(const RowSource *source, const QString &column);

// Folders the build passes in.
QString sampleDir(); // the generated sample directory: CSV files, basa.kvb, basamy.db
QString packTool();  // path of abonentary-pack
QString findTool();  // path of abonentary-find

// How a run of a command-line tool ended.
struct ToolRun {
    int status = -1;
    QStringList lines; // standard output without the final line break
    QString err;
};

// The cache folder ($XDG_CACHE_HOME) of the tools run below: one of this test run, made on first use.
QString toolCacheHome();
// Runs abonentary-find with `arguments`, in `workingDirectory` when one is given.
ToolRun runFindTool(const QStringList &arguments, const QString &workingDirectory = {});
// The same for another copy of a tool.
ToolRun runTool(const QString &program, const QStringList &arguments, const QString &workingDirectory = {});

// A command line that runs `program` as a user whom file permissions bind: as it
// is, unless this process is root, whom they do not stop; then as the user nobody
// (setpriv). Nullopt when that cannot be done: the caller skips.
std::optional<QStringList> boundByPermissions(const QString &program, const QStringList &arguments);

// The file names of the five directory tables, in the order they are extracted (engine::tables::Directory).
const QStringList &directoryTables();

// Copies the given files of the sample directory into `dir` (all five tables and
// an empty phone book when `names` is empty: the sample tables come out of basa.kvb).
void copySampleFiles(const QString &dir, const QStringList &names = {});

// The environment for a program run under strace. LeakSanitizer, in a sanitizer build, checks for leaks at exit
// by tracing the process itself, which a traced process cannot do: leaks are left to the untraced runs.
QProcessEnvironment tracedEnvironment();

// Bytes of a file, for before-and-after comparisons.
QByteArray fileBytes(const QString &path);

// A fresh temporary directory as the working directory of one test function.
class ScratchWorkingDir {
public:
    // False when the directory cannot be made or entered.
    bool enter();
    // Back to the directory enter() left; the temporary one goes.
    void leave();
    QString path() const { return m_dir ? m_dir->path() : QString(); }
    QString filePath(const QString &name) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_previous;
};

// The town rows of a result as `abonentary-find town` prints them: name, street, house, flat and phone,
// tab-separated.
QStringList townRowsAsPrinted(const RowSource &rows);

} // namespace abonentary::test
