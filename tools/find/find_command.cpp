/*
 * Turns command-line arguments into table searches, prints the rows as tab-separated UTF-8 with a
 * count line after each result, and answers the exit status. The arguments are parsed into a
 * Request, which leads to the help text, to the whole-directory search, or to one prepared Query
 * per search definition of the command. On both search paths the preparation that can fail is done
 * before printing starts, so most errors leave the output empty. Rows pass through Printer, whose
 * scope must end before outcome looks for write errors, since its destructor writes the remaining
 * bytes.
 */
#include "find_command.h"

#include "core/directory_query.h"
#include "core/directory_search.h"
#include "core/engine_error.h"
#include "core/query.h"
#include "core/search_cycle.h"
#include "core/search_definitions.h"

#include <QDir>
#include <QFileInfo>

#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary::find {

namespace {

const QString ProgramName = u"abonentary-find"_s;

// Written by hand, apart from the tables below: a command or option added there has to be
// described here as well.
const QString HelpText = uR"(Поиск по таблицам справочника «Абонентарий» из командной строки.

  abonentary-find [-C DIR] town       [--surname T] [--phone T] [--street T] [--house T] [--flat T]
  abonentary-find [-C DIR] district   [--settlement T] [--name T] [--phone T]
  abonentary-find [-C DIR] org        [--name T] [--phone T]
  abonentary-find [-C DIR] address    --name T
  abonentary-find [-C DIR] global     [--name T] [--phone T]
  abonentary-find [-C DIR] codes      (--region T | --settlement T)
  abonentary-find [-C DIR] any        TEXT

Команды:
  town       абоненты города (gphones.db): фамилия, телефон, улица, дом, квартира
  district   абоненты района (pphones.db): населенный пункт, фамилия, телефон
  org        телефоны предприятий (prphones.db): слово из названия, телефон
  address    адреса предприятия (pradres.db) по его полному названию
  global     поиск по городу и району сразу: фамилия, телефон
  codes      телефонные коды (kod.db): по области (точное название) или по населенному пункту
  any        поиск по всему справочнику сразу: город, район, предприятия и личная
             телефонная книжка (basamy.db, если она есть)

Параметры:
  -C DIR     папка с таблицами (по умолчанию текущая)
  --count    печатать только строки с числом найденных записей
  --help     эта справка
  Параметр можно записать и как --name=T. Пропущенный параметр означает пустое поле.

Текст ищется так, как если бы его набрали в поле окна программы: буквы в полях
фамилии, улицы, квартиры, населенного пункта, названия и области становятся
заглавными; фамилия, улица, дом, квартира и населенный пункт ищутся по началу,
название предприятия — по любой его части, телефон — по первым цифрам (цифры
набираются подряд или через дефисы; текст, который не начинается с цифры от 1 до 9,
телефон не ограничивает), область — только целиком. Знаки «%» (любые знаки)
и «_» (один знак) в тексте действуют как шаблон.

Команда any ищет иначе. Регистр букв не важен, Ё и Е не различаются, любой знак,
кроме букв и цифр, разделяет слова. Текст без букв — это номер телефона: его цифры
(не меньше двух) ищутся подряд в любом месте номера, а номер, набранный с кодом
(8 (01652) 5-23-45), находит и записанный без кода, если в том не меньше 5 цифр.
Иначе каждое слово текста должно быть началом какого-нибудь слова записи: у города —
в фамилии, улице, доме; у района — также в населенном пункте; у предприятий —
в названии и отделе; в книжке — в фамилии, адресе, e-mail («ив пет», «лен 12»,
«оао лес»). Текст, набранный латиницей, ищется и так, как если бы клавиатура была
в русской раскладке («bdfyjd» находит ИВАНОВ). Текст, начинающийся с «--», пишут после «--».

Вывод (UTF-8): по строке на найденную запись в порядке таблицы, поля через табуляцию
(пустое значение — пустое поле; табуляции и переводы строк внутри значения заменяются
пробелами), затем строка «# rows: N». Команда global печатает сначала результат
по городу со своей строкой счета, затем по району со своей. Команда any печатает
четыре таких блока: город (Fio, Ul, Dom, Kv, Tel), район (Fio, Np, Ul, Dom, Kv, Tel),
предприятия (Naim, Otdel, Tel) и личная книжка (FIO, ADR, TEL, MAIL); без книжки
ее блок пуст.

Код завершения: 0 — записи найдены; 1 — ничего не найдено (для global и any — ни в одной
из таблиц); 2 — ошибка таблицы или неверный вызов, сообщение в stderr.
)"_s;

// Ties an option to the window field whose text it supplies. The views point at string literals,
// so the tables can be constexpr.
struct CommandOption {
    QStringView name;                             // without the leading dashes
    QStringView source;                           // the window field it stands for
    const SearchDefinition *definition = nullptr; // set where the option selects the search
};

struct Command {
    QStringView name;
    std::span<const CommandOption> options;
    std::span<const SearchDefinition *const> searches; // run in this order; empty: chosen by an option
};

// A source name has a meaning only within its search: Edit1 is the surname here, but the name for
// district and the settlement for codes.
constexpr CommandOption TownOptions[] = {
    {u"surname", u"Edit1"}, {u"phone", u"Edit2"}, {u"street", u"Edit3"}, {u"house", u"Edit4"}, {u"flat", u"Edit5"},
};
constexpr CommandOption DistrictOptions[] = {
    {u"settlement", u"DBComboBoxEh1"},
    {u"name", u"Edit1"},
    {u"phone", u"Edit2"},
};
// Shared by org and global, so the definitions of all three searches behind them must bind both
// Edit1 and Edit2; otherwise bindingFor throws.
constexpr CommandOption NamePhoneOptions[] = {{u"name", u"Edit1"}, {u"phone", u"Edit2"}};
constexpr CommandOption AddressOptions[] = {{u"name", u"Naim"}};
// Each option selects its own search, which is why codes has no fixed list in Commands and why
// parse insists on exactly one of the two.
constexpr CommandOption CodesOptions[] = {
    {u"region", u"DBComboBoxEh1", &searches::CodesByRegion},
    {u"settlement", u"Edit1", &searches::CodesBySettlement},
};

constexpr const SearchDefinition *TownSearches[] = {&searches::Town};
constexpr const SearchDefinition *DistrictSearches[] = {&searches::District};
constexpr const SearchDefinition *OrganizationSearches[] = {&searches::Organization};
constexpr const SearchDefinition *AddressSearches[] = {&searches::Address};
// The window searches the district first; the town result is printed first.
constexpr const SearchDefinition *GlobalSearches[] = {&searches::GlobalDistrict, &searches::GlobalTown};

// A new command needs its row here, and parse adds the demands a row cannot express, such as the
// required name of address. The entries codes and any both have no searches, but any is dispatched
// before that matters.
constexpr Command Commands[] = {
    {u"town", TownOptions, TownSearches},
    {u"district", DistrictOptions, DistrictSearches},
    {u"org", NamePhoneOptions, OrganizationSearches},
    {u"address", AddressOptions, AddressSearches},
    {u"global", NamePhoneOptions, GlobalSearches},
    {u"codes", CodesOptions, {}},
    // The whole-directory search: one text, no options, searched by its own rules.
    {u"any", {}, {}},
};

// Thrown by parse and caught in runFind, which adds the hint about --help. It is kept apart from
// EngineError, which reports trouble with the search itself.
struct UsageError {
    QString message;
};

// The command pointer refers to the static Commands table, so copying a request is harmless to it.
// An empty directory means that -C was not given, and anyText tells a text not given from an empty
// one.
struct Request {
    QString directory;
    const Command *command = nullptr;
    bool countOnly = false;
    bool help = false;
    // Typed text by option name.
    QHash<QString, QString> typed;
    std::optional<QString> anyText;
};

// The comparison is exact, so "Town" is not a command. The pointer stays valid for the whole run
// because the table is static.
const Command *findCommand(QStringView name)
{
    for (const Command &command : Commands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

const CommandOption *findOption(const Command &command, QStringView name)
{
    for (const CommandOption &option : command.options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

// Reads from left to right, and the position of the command matters: -C, --count and --help may
// stand before it, while a search option such as --name=T is unknown until the command has been
// read.
Request parse(const QStringList &arguments)
{
    Request request;
    bool directoryGiven = false;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        const bool anyCommand = request.command && request.command->name == u"any";
        // For any, this branch comes before the general options. Without a preceding "--", an
        // argument beginning with "--" or "-C", or equal to "-h", is left to the code below; after
        // it, even "--count" is the text to search. A second text is an error, so several words
        // must be quoted as one argument.
        if (anyCommand && (optionsEnded || (argument != u"--count"_s && !argument.startsWith(u"--"_s) &&
                                            !argument.startsWith(u"-C"_s) && argument != u"-h"_s))) {
            // The text may begin with "-" or "+": a phone number such as "-52345" or "+375 ...".
            if (request.anyText)
                throw UsageError{u"лишний аргумент «%1»"_s.arg(argument)};
            request.anyText = argument;
            continue;
        }
        if (anyCommand && argument == u"--"_s) {
            optionsEnded = true;
            continue;
        }
        // The value of an option is the next argument whatever it looks like: a phone
        // criterion such as "-52345" is a value, not an option.
        auto takeValue = [&](const QString &option) {
            // Moves the loop's own index, so the value just taken is not read again as an
            // argument. With "-C data town" the loop continues at "town".
            if (i + 1 >= arguments.size())
                throw UsageError{u"у параметра «%1» нет значения"_s.arg(option)};
            return arguments[++i];
        };

        // Returns at once, before the closing checks, so "address --help" works without the
        // required name. Mistakes to the left of it have already been thrown.
        if (argument == u"--help"_s || argument == u"-h"_s) {
            request.help = true;
            return request;
        }
        if (argument == u"--count"_s) {
            request.countOnly = true;
            continue;
        }
        // Takes both "-C data" and "-Cdata"; in the second form mid(2) cuts off the two leading
        // characters.
        if (argument == u"-C"_s || (argument.startsWith(u"-C"_s) && argument.size() > 2)) {
            if (directoryGiven)
                throw UsageError{u"параметр «-C» задан дважды"_s};
            directoryGiven = true;
            request.directory = argument.size() > 2 ? argument.mid(2) : takeValue(argument);
            if (request.directory.isEmpty())
                throw UsageError{u"у параметра «-C» пустое значение"_s};
            continue;
        }
        // The first argument that is not an option names the command. A leading dash here gets a
        // message about an unknown option instead of an unknown command.
        if (!request.command) {
            if (argument.startsWith(u'-'))
                throw UsageError{u"неизвестный параметр «%1»"_s.arg(argument)};
            request.command = findCommand(argument);
            if (!request.command)
                throw UsageError{u"неизвестная команда «%1»"_s.arg(argument)};
            continue;
        }
        if (!argument.startsWith(u"--"_s))
            throw UsageError{u"лишний аргумент «%1»"_s.arg(argument)};
        // For "--name=T" the sign is at 6, so the name is the 4 characters from 2 and the value
        // starts at 7. Without a sign the length -1 takes the rest. The first sign splits, so a
        // value may itself contain "=".
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        if (!findOption(*request.command, name))
            throw UsageError{u"у команды «%1» нет параметра «--%2»"_s.arg(request.command->name.toString(), name)};
        if (request.typed.contains(name))
            throw UsageError{u"параметр «--%1» задан дважды"_s.arg(name)};
        // "--name=" stores an empty text that still counts as given: address accepts it, and a
        // second --name is refused.
        request.typed.insert(name, equals < 0 ? takeValue(argument) : argument.mid(equals + 1));
    }

    if (!request.command)
        throw UsageError{u"не указана команда"_s};
    const QStringView command = request.command->name;
    if (command == u"address" && !request.typed.contains(u"name"_s))
        throw UsageError{u"команде «address» нужен параметр «--name»"_s};
    // Counting is enough, because findOption has let through no names but region and settlement.
    if (command == u"codes" && request.typed.size() != 1)
        throw UsageError{u"команде «codes» нужен ровно один из параметров «--region» и «--settlement»"_s};
    if (command == u"any" && !request.anyText)
        throw UsageError{u"команде «any» нужен текст для поиска"_s};
    return request;
}

// The answer refers into the definition's own bindings, so it must not outlive them.
const ParameterBinding &bindingFor(const SearchDefinition &definition, QStringView source)
{
    for (const ParameterBinding &binding : definition.bindings) {
        if (binding.source == source)
            return binding;
    }
    // The option tables above and the binding table disagree: a fault of this program.
    throw EngineError(u"Поиск «%1» не знает поля «%2»."_s.arg(definition.id.toString(), source.toString()));
}

// Copies a value onto one line of tab-separated output, where line breaks and tabs
// would split it, so they become spaces. Valid UTF-8 is copied byte for byte in one
// pass; answers nullptr when the bytes must be decoded first (invalid UTF-8, or a
// leading byte-order mark, which decoding drops).
char *copyPlainField(char *out, const unsigned char *p, const unsigned char *end)
{
    // Writes one byte for each byte read, so the caller must have end - p bytes free at the
    // output. When nullptr is returned, part of the value may already have been written there, and
    // the caller has to discard it.
    if (end - p >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF)
        return nullptr;
    auto continuation = [](unsigned char c) { return (c & 0xC0) == 0x80; };
    while (p != end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            *out++ = (c >= '\t' && c <= '\r') ? ' ' : char(c);
            ++p;
            continue;
        }
        int length = 0;
        unsigned char low = 0x80, high = 0xBF; // the range of the second byte
        // The lead bytes C0 and C1 could begin only overlong forms, 80 to BF are continuation
        // bytes, and F5 to FF would lie beyond Unicode, so all of them end in nullptr.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            low = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
            high = c == 0xED ? 0x9F : 0xBF; // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            // After F0 a second byte below 90 would be an overlong form; after F4 one above 8F
            // would pass U+10FFFF.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return nullptr;
        }
        // The length is tested first, so a value cut off after its lead byte, such as a lone D0,
        // is refused without reading past the end.
        if (end - p < length || p[1] < low || p[1] > high)
            return nullptr;
        for (int i = 2; i < length; ++i) {
            if (!continuation(p[i]))
                return nullptr;
        }
        for (int i = 0; i < length; ++i)
            *out++ = char(p[i]);
        p += length;
    }
    return out;
}

// A value already read as text, on one line of tab-separated output.
QByteArray fieldBytes(const std::optional<QString> &value)
{
    // A value that is absent becomes an empty field; the caller still writes the tabs around it.
    if (!value)
        return {};
    QString text = *value;
    for (QChar &c : text) {
        if (c == u'\t' || c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f')
            c = u' ';
    }
    return text.toUtf8();
}

// Output through one fixed buffer, written out whenever it fills.
class Printer {
public:
    // The file is borrowed: it is neither closed nor flushed here, and flush below passes bytes to
    // stdio without forcing them further.
    explicit Printer(std::FILE *file) : m_file(file), m_buffer(BufferSize, Qt::Uninitialized) {}
    ~Printer() { flush(); }

    void append(char c) { append(QByteArrayView(&c, 1)); }
    void append(QByteArrayView bytes)
    {
        if (bytes.isEmpty())
            return; // an empty view may have no data pointer at all
        // With 65530 bytes waiting, 10 more would make 65540, over the 65536 available, so the
        // buffer goes out first. A piece larger than the whole buffer also passes through this
        // flush, which keeps the direct write after it in order.
        if (m_used + bytes.size() > BufferSize)
            flush();
        if (bytes.size() > BufferSize) {
            std::fwrite(bytes.data(), 1, size_t(bytes.size()), m_file);
            return;
        }
        std::memcpy(m_buffer.data() + m_used, bytes.data(), size_t(bytes.size()));
        m_used += bytes.size();
    }

    // One row: the values of `columns` (indexes into `values`; -1 or out of range: blank).
    void appendRow(const std::vector<int> &columns, const QByteArrayView *values, int count)
    {
        // An upper bound: three columns of 10, 5 and 8 bytes give 4 + 23 = 27, while the row takes
        // 23 bytes, two tabs and a line break, 26. The extra one also covers the line break of a
        // row without columns.
        qsizetype needed = qsizetype(columns.size()) + 1;
        for (int column : columns) {
            if (column >= 0 && column < count)
                needed += values[column].size();
        }
        if (m_used + needed > BufferSize)
            flush();
        if (needed > BufferSize) {
            appendRowSlowly(columns, values, count);
            return;
        }
        // The row is built straight in the buffer, but m_used moves only when the row is complete.
        // A row given up halfway is therefore simply overwritten by the slow version.
        char *out = m_buffer.data() + m_used;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                *out++ = '\t';
            if (columns[i] < 0 || columns[i] >= count)
                continue;
            const QByteArrayView value = values[columns[i]];
            const auto *bytes = reinterpret_cast<const unsigned char *>(value.data());
            char *next = copyPlainField(out, bytes, bytes + value.size());
            if (!next) {
                // Decoding may make the value longer: finish this row the slow way.
                appendRowSlowly(columns, values, count);
                return;
            }
            out = next;
        }
        *out++ = '\n';
        m_used = out - m_buffer.data();
    }

    // The result of fwrite is not examined here; a failure stays in the stream's error flag, which
    // outcome reads.
    void flush()
    {
        if (m_used > 0)
            std::fwrite(m_buffer.constData(), 1, size_t(m_used), m_file);
        m_used = 0;
    }

private:
    void appendRowSlowly(const std::vector<int> &columns, const QByteArrayView *values, int count)
    {
        QByteArray row;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                row += '\t';
            if (columns[i] < 0 || columns[i] >= count || values[columns[i]].isEmpty())
                continue;
            // Decoding drops a leading byte-order mark and puts U+FFFD in place of invalid bytes.
            // One bad byte can become three, so the size reckoned in appendRow no longer holds,
            // and the row is gathered separately and sent through append.
            QByteArray text = QString::fromUtf8(values[columns[i]]).toUtf8();
            for (char &c : text) {
                if (c >= '\t' && c <= '\r')
                    c = ' ';
            }
            row += text;
        }
        row += '\n';
        append(row);
    }

    static constexpr qsizetype BufferSize = 1 << 16;
    std::FILE *m_file;
    QByteArray m_buffer;
    // Bytes waiting at the front of the buffer, between 0 and BufferSize. What lies behind them is
    // uninitialized or left over and must not be written out.
    qsizetype m_used = 0;
};

// Streams the rows from one statement as SQLite hands them over and closes with the count.
qint64 printResult(Printer &out, Query &query, const SearchDefinition &definition, bool countOnly)
{
    qint64 rows = 0;
    // Counting asks the query for its row count between open and close, without passing rows to
    // the printer.
    if (countOnly) {
        query.open();
        rows = query.rowCount();
        query.close();
    } else {
        // Result columns are looked up by name once, before the rows. The printer copies the
        // values during the callback, so the views need not last beyond it.
        std::vector<int> columns;
        for (const ResultColumn &column : definition.resultColumns)
            columns.push_back(query.columnIndex(column.name.toString()));
        rows =
            query.forEachRow([&](const QByteArrayView *values, int count) { out.appendRow(columns, values, count); });
    }
    out.append("# rows: " + QByteArray::number(rows) + '\n');
    return rows;
}

void printError(std::FILE *err, const QString &message)
{
    const QByteArray line = (ProgramName + u": "_s + message + u'\n').toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), err);
}

// The exit status once the output is written: a failed write is an error whatever was found.
int outcome(bool found, std::FILE *out, std::FILE *err)
{
    // The error flag of a stream stays set, so one test at the end covers the earlier writes.
    // Callers must have let the printer flush first, or its last bytes would escape the test.
    if (std::ferror(out)) {
        printError(err, u"не удается записать результат"_s);
        return Failure;
    }
    return found ? RowsFound : NothingFound;
}

int runAny(const QString &directory, const QString &text, bool countOnly, std::FILE *out, std::FILE *err)
{
    const DirectoryQuery query = DirectoryQuery::parse(text);
    DirectorySearch search(directory);
    std::vector<SourceResult> results;
    try {
        // All sources are searched before the printer exists, so a failure in a later one leaves
        // no partial result in the output.
        for (const DirectorySource *source : directorySources::All)
            results.push_back(*search.find(*source, query));
    } catch (const EngineError &error) {
        printError(err, error.message());
        return Failure;
    }

    bool found = false;
    try {
        Printer printer(out);
        for (const SourceResult &result : results) {
            SourceRowReader reader(*result.source, directory);
            for (size_t hit = 0; !countOnly && hit < result.hits.size(); ++hit) {
                const std::vector<std::optional<QString>> values = reader.values(result, result.hits[hit]);
                for (size_t i = 0; i < result.source->columns.size(); ++i) {
                    if (i > 0)
                        printer.append('\t');
                    // A reader that returns fewer values than the source has columns gives blank
                    // fields, so the number of tabs stays the same in each row.
                    printer.append(fieldBytes(i < values.size() ? values[i] : std::nullopt));
                }
                printer.append('\n');
            }
            // Taken from the hits, which are searched for in full even with --count; that option
            // merely skips the rows above.
            printer.append("# rows: " + QByteArray::number(qint64(result.hits.size())) + '\n');
            found = found || !result.hits.empty();
        }
    } catch (const EngineError &error) {
        // The printer was destroyed on the way into this handler and has handed over its rows, so
        // flushing the stream here puts them ahead of the message.
        std::fflush(out);
        printError(err, error.message());
        return Failure;
    }
    return outcome(found, out, err);
}

} // namespace

int runFind(const QStringList &arguments, std::FILE *out, std::FILE *err)
{
    Request request;
    try {
        request = parse(arguments);
    } catch (const UsageError &error) {
        printError(err, error.message + u"\nСправка: "_s + ProgramName + u" --help"_s);
        return Failure;
    }
    if (request.help) {
        const QByteArray help = HelpText.toUtf8();
        std::fwrite(help.constData(), 1, size_t(help.size()), out);
        return RowsFound;
    }
    // Without -C the directory is empty and the test is skipped, since the current directory is
    // meant.
    if (!request.directory.isEmpty() && !QFileInfo(request.directory).isDir()) {
        printError(err, u"папка «%1» не найдена"_s.arg(request.directory));
        return Failure;
    }

    // Must come before the general path: any has neither options nor searches, so that path would
    // prepare no query and report nothing found.
    if (request.anyText)
        return runAny(request.directory, *request.anyText, request.countOnly, out, err);

    const Command &command = *request.command;
    std::vector<const SearchDefinition *> definitions(command.searches.begin(), command.searches.end());
    // Of the commands that get here, codes alone has no fixed searches. Exactly one of its options
    // was given, so exactly one definition is added.
    if (definitions.empty()) {
        for (const CommandOption &option : command.options) {
            if (option.definition && request.typed.contains(option.name.toString()))
                definitions.push_back(option.definition);
        }
    }

    // Runs parallel to definitions: queries[i] was made from definitions[i], and the printing loop
    // relies on that.
    std::vector<std::unique_ptr<Query>> queries;
    try {
        for (const SearchDefinition *definition : definitions) {
            Criteria criteria;
            for (const CommandOption &option : command.options) {
                // An option that belongs to another search is passed over, so with --region the
                // field behind --settlement is not looked up in the region search.
                if (option.definition && option.definition != definition)
                    continue;
                const ParameterBinding &binding = bindingFor(*definition, option.source);
                // Options left out are entered too, with the empty string that value() gives for a
                // missing key, so the criteria hold a text for each field of the search.
                criteria.insert(option.source.toString(),
                                fieldText(binding, request.typed.value(option.name.toString())));
            }
            auto query = std::make_unique<Query>(definition->templateText);
            query->setDirectory(request.directory);
            // Every table is checked before anything is printed; the rows are read while printing.
            query->prepare();
            // Comes after the directory is set and the query prepared; the parameters are filled
            // from the criteria gathered above.
            for (const auto &[parameter, value] : bindValues(*definition, criteria))
                query->bindText(parameter, value);
            queries.push_back(std::move(query));
        }
    } catch (const EngineError &error) {
        printError(err, error.message());
        return Failure;
    }

    bool found = false;
    try {
        Printer printer(out);
        // Printed in reverse of the search order: for the global search the town comes first.
        for (size_t i = queries.size(); i-- > 0;) {
            // For global, i runs 1 and then 0, while the other commands have a single query. Later
            // queries are printed even when rows were already found, so each result keeps its
            // count line, and one with rows is enough for success.
            const qint64 rows = printResult(printer, *queries[i], *definitions[i], request.countOnly);
            found = found || rows > 0;
        }
    } catch (const EngineError &error) {
        // A table damaged past its header can still fail while its rows are read.
        std::fflush(out);
        printError(err, error.message());
        return Failure;
    }
    // Stands outside the try block on purpose: the printer has gone out of scope by now, and its
    // last write is included in the check.
    return outcome(found, out, err);
}

} // namespace abonentary::find
