#include "any_index_lookup.h"
#include "lookup_command.h"
#include "request.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

using namespace abonentary::find;

// The whole-directory search lives in a helper program beside this one, found
// relative to this program's own file so that the build tree, a staged install and
// the package all find their own copy.
std::string anyHelperPath()
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return {};
    const std::string program(self, size_t(length));
    return program.substr(0, program.rfind('/') + 1) + ABONENTARY_ANY_HELPER;
}

int handOverToAny(char *argv[])
{
    std::fflush(stdout);
    const std::string helper = anyHelperPath();
    if (!helper.empty())
        ::execv(helper.c_str(), argv);
    const int error = errno;
    printError(stderr, "не удается запустить поиск по всему справочнику «" + helper + "»: " + std::strerror(error));
    return Failure;
}

} // namespace

// A lookup loads nothing but SQLite: no Qt, whose loading alone costs more than the
// lookup itself. Only a whole-directory search ("any") the cached indexes cannot
// answer alone runs the Qt helper.
int main(int argc, char *argv[])
{
    Request request;
    if (const std::optional<int> status = readRequest(decodeArguments(argc, argv), request, stdout, stderr))
        return std::fflush(stdout) == 0 ? *status : Failure;
    if (request.anyText) {
        // Answered here from the cached indexes when it can be, as the helper would answer it.
        if (const std::optional<int> status = lookUpAnyInIndexes(request, stdout, stderr))
            return std::fflush(stdout) == 0 ? *status : Failure;
        return handOverToAny(argv);
    }
    const int status = runLookup(request, stdout, stderr);
    if (std::fflush(stdout) != 0)
        return Failure;
    return status;
}
