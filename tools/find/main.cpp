#include "find_command.h"

#include <QString>
#include <QStringList>

#include <cstdio>

// No QCoreApplication: a lookup needs none of it, and creating it is a good part of
// the start-up of a short run. Arguments are decoded as it would decode them.
int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const int status = abonentary::find::runFind(arguments, stdout, stderr);
    if (std::fflush(stdout) != 0)
        return abonentary::find::Failure;
    return status;
}
