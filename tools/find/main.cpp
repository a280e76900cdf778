#include "find_command.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    const int status = abonentary::find::runFind(arguments, stdout, stderr);
    if (std::fflush(stdout) != 0)
        return abonentary::find::Failure;
    return status;
}
