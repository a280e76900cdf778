// Unpacking basa.kvb as the program does at start-up, against the unzip program
// unpacking the same archive into the same file system, in the same run (medians
// of RUNS runs, three by default; wall and CPU time).
//
//   extract_bench ARCHIVE

#include "core/deployment.h"

#include "process_times.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>
#include <vector>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: extract_bench ARCHIVE\n");
        return 2;
    }
    const QString archive = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    const QString near = QFileInfo(archive).absolutePath();
    std::vector<double> oursWall, oursCpu, unzipWall, unzipCpu;
    const int runs = std::max(1, qEnvironmentVariableIntValue("RUNS") > 0 ? qEnvironmentVariableIntValue("RUNS") : 3);
    for (int run = 0; run < runs; ++run) {
        {
            QTemporaryDir target(near + u"/extract-XXXXXX"_s);
            QElapsedTimer timer;
            timer.start();
            const double cpu = cpuSeconds(RUSAGE_SELF);
            const abonentary::DeploymentReport report = abonentary::extractArchive(archive, target.path());
            oursWall.push_back(double(timer.nsecsElapsed()) / 1e9);
            oursCpu.push_back(cpuSeconds(RUSAGE_SELF) - cpu);
            if (!report.succeeded()) {
                std::fprintf(stderr, "%s\n", qPrintable(abonentary::formatDeploymentReport(report)));
                return 2;
            }
        }
        {
            QTemporaryDir target(near + u"/unzip-XXXXXX"_s);
            QElapsedTimer timer;
            timer.start();
            const double cpu = cpuSeconds(RUSAGE_CHILDREN);
            QProcess unzip;
            unzip.start(u"unzip"_s, {u"-q"_s, u"-o"_s, archive, u"-d"_s, target.path()});
            if (!unzip.waitForFinished(-1) || unzip.exitCode() != 0) {
                std::fprintf(stderr, "unzip failed\n");
                return 2;
            }
            unzipWall.push_back(double(timer.nsecsElapsed()) / 1e9);
            unzipCpu.push_back(cpuSeconds(RUSAGE_CHILDREN) - cpu);
        }
    }
    std::printf("%-10s %10s %10s\n", "", "wall s", "cpu s");
    std::printf("%-10s %10.2f %10.2f\n", "program", median(oursWall), median(oursCpu));
    std::printf("%-10s %10.2f %10.2f\n", "unzip", median(unzipWall), median(unzipCpu));
    std::printf("ratio      %10.2f %10.2f\n", median(oursWall) / median(unzipWall), median(oursCpu) / median(unzipCpu));
    return 0;
}
