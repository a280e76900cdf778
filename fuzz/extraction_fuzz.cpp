#include "core/deployment.h"
#include "core/phone_book_store.h"

#include "fuzz_support.h"

#include <QDir>
#include <QSet>

using namespace abonentary;

namespace {

const QByteArray PhoneBook = QByteArray("SQLite format 3\0", 16) + QByteArray(4080, 'b');

QSet<QString> entries(const QString &directory)
{
    const QStringList names =
        QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    return QSet<QString>(names.begin(), names.end());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // Small enough that no input makes the run write much.
    qputenv(ExtractionCeilingVariable, "8M");
    return 0;
}

// The input is the archive. Whatever it holds, the phone book stays as it was, nothing appears outside the
// working folder, and inside it only the files the report names as written.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QDir root(fuzz::scratch().path());
    const QString work = root.filePath(u"work"_qs);
    QDir(work).removeRecursively();
    root.mkpath(u"work"_qs);
    const QString phoneBook = QDir(work).filePath(PhoneBookFileName.toString());
    QFile book(phoneBook);
    fuzz::require(book.open(QIODevice::WriteOnly) && book.write(PhoneBook) == PhoneBook.size(), "phone book made");
    book.close();
    const QString archive = QDir(work).filePath(u"basa.kvb"_qs);
    fuzz::writeFile(archive, data, size);

    const DeploymentReport report = extractArchive(archive, work);
    formatDeploymentReport(report);

    fuzz::require(fuzz::readFile(phoneBook) == PhoneBook, "the phone book is untouched");
    fuzz::require(!QFileInfo(phoneBook).isSymLink(), "the phone book is no link");
    fuzz::require(entries(root.path()) == QSet<QString>{u"work"_qs}, "nothing is written outside the folder");
    QSet<QString> expected{PhoneBookFileName.toString(), u"basa.kvb"_qs};
    for (const QString &name : report.written) {
        fuzz::require(!name.contains(u'/') && !name.startsWith(u'.'), "written names are plain");
        expected.insert(name);
    }
    fuzz::require(entries(work) == expected, "only the files reported as written appear");
    fuzz::require(report.succeeded() || !formatDeploymentReport(report).isEmpty(), "a failure is reported");
    return 0;
}
