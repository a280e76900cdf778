#include "any_command.h"
#include "request.h"

#include <cstdio>

// The whole-directory search of abonentary-find, which hands "any" over to this
// program with its arguments unchanged: it reads them the same way.
int main(int argc, char *argv[])
{
    using namespace abonentary::find;
    Request request;
    if (const std::optional<int> status = readRequest(decodeArguments(argc, argv), request, stdout, stderr))
        return std::fflush(stdout) == 0 ? *status : Failure;
    if (!request.anyText) {
        printError(stderr, "эта программа ищет только по всему справочнику (команда any)");
        return Failure;
    }
    const int status = runAny(request, stdout, stderr);
    if (std::fflush(stdout) != 0)
        return Failure;
    return status;
}
