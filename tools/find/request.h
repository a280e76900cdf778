#pragma once

#include "engine/search_definitions.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The command line of abonentary-find, read the same way by the lookup program and
// by the helper it hands the whole-directory search to. Qt-free.
namespace abonentary::find {

// Exit statuses scripts rely on.
enum ExitStatus {
    RowsFound = 0,
    NothingFound = 1,
    Failure = 2,       // an engine error or bad usage
    PartialResult = 3, // the whole-directory search: some tables could not be read, the others' rows are printed
};

struct CommandOption {
    std::u16string_view name;                     // without the leading dashes
    std::u16string_view source;                   // the window field it stands for
    const SearchDefinition *definition = nullptr; // set where the option selects the search
};

struct Command {
    std::u16string_view name;
    std::span<const CommandOption> options;
    std::span<const SearchDefinition *const> searches; // run in this order; empty: chosen by an option
};

struct Request {
    std::u16string directory;
    const Command *command = nullptr;
    bool countOnly = false;
    bool help = false;
    // Typed text by option name.
    std::vector<std::pair<std::u16string, std::u16string>> typed;
    std::optional<std::u16string> anyText;

    // The text typed for an option; none when it was not given.
    const std::u16string *typedFor(std::u16string_view option) const;
};

// The arguments (without the program name) as the program's Qt side decodes them.
std::vector<std::u16string> decodeArguments(int argc, char *argv[]);

// Reads the command line: a usage error or a missing folder is reported to `err`,
// the help is printed to `out`. Answers the exit status when that was all there
// was to do, none when `request` is to be run.
std::optional<int> readRequest(const std::vector<std::u16string> &arguments, Request &request, std::FILE *out,
                               std::FILE *err);

// "abonentary-find: message" and a line break, to `err`.
void printError(std::FILE *err, std::string_view message);

// The exit status once the output is written: a failed write is an error whatever was found.
int outcome(bool found, std::FILE *out, std::FILE *err);

// Output through one fixed buffer, written out whenever it fills.
class Printer {
public:
    explicit Printer(std::FILE *file);
    ~Printer();
    Printer(const Printer &) = delete;
    Printer &operator=(const Printer &) = delete;

    void append(char c);
    void append(std::string_view bytes);
    // One row: the values of `columns` (indexes into `values`; -1 or out of range:
    // blank), each as engine::appendPlainField writes it, tab-separated.
    void appendRow(const std::vector<int> &columns, const std::string_view *values, int count);
    // "# rows: N".
    void appendCount(long long rows);
    void flush();

private:
    static constexpr size_t BufferSize = 1 << 16;
    std::FILE *m_file;
    std::unique_ptr<char[]> m_buffer;
    size_t m_used = 0;
};

} // namespace abonentary::find
