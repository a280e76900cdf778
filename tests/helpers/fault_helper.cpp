// Runs one save or one extraction for the fault-injection test, which runs it under strace and reads
// what it acknowledged from standard output.
//   fault_helper save BOOK FIRST LAST   appends records FIRST to LAST, printing "ok N" after each commit
//   fault_helper extract ARCHIVE DIR    unpacks, printing the report; exit status 3 when anything failed
//   fault_helper migrate BOOK           brings a Paradox phone book over; exit status 3 when that failed
#include "core/deployment.h"
#include "core/engine_error.h"
#include "core/paradox_phone_book.h"
#include "core/phone_book_store.h"

#include <QString>

#include <cstdio>

using namespace abonentary;

namespace {

void say(const QString &text)
{
    std::fputs((text + u'\n').toUtf8().constData(), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return 2;
    const QString mode = QString::fromLocal8Bit(argv[1]);
    if (mode == u"save"_qs) {
        PhoneBookStore store;
        if (argc != 5)
            return 2;
        const int first = QString::fromLocal8Bit(argv[3]).toInt(), last = QString::fromLocal8Bit(argv[4]).toInt();
        int number = 0;
        try {
            store.open(QString::fromLocal8Bit(argv[2]));
            for (number = first; number <= last; ++number) {
                const QString n = QString::number(number);
                store.append({u"АБОНЕНТ "_qs + n, u"УЛИЦА "_qs + n, u"5-00-"_qs + n, n + u"@mail"_qs});
                say(u"ok "_qs + n);
            }
        } catch (const EngineError &error) {
            say(u"error %1: %2"_qs.arg(number).arg(error.message()));
            return 3;
        }
        return 0;
    }
    if (mode == u"migrate"_qs) {
        const PhoneBookMigration migration = migrateParadoxPhoneBook(QString::fromLocal8Bit(argv[2]));
        say(migrationMessage(migration));
        return migration.outcome == PhoneBookMigration::Outcome::Migrated ? 0 : 3;
    }
    if (argc < 4)
        return 2;
    if (mode == u"extract"_qs) {
        const DeploymentReport report =
            extractArchive(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
        say(formatDeploymentReport(report));
        return report.succeeded() ? 0 : 3;
    }
    return 2;
}
