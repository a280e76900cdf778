#include "request.h"

#include "engine/text.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace abonentary::find {

namespace {

constexpr std::string_view ProgramName = "abonentary-find";

constexpr std::string_view HelpText = R"(Поиск по таблицам справочника «Абонентарий» из командной строки.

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
Если так не найдено ничего ни в одной таблице, ищутся похожие записи: слово
латиницей читается и как русское в любой из обычных транслитераций («shcherba»,
«shherba» — ЩЕРБА, «iurchenko» — ЮРЧЕНКО), а слово из пяти букв и длиннее находит
и с одной ошибкой: буква заменена, лишняя, пропущена или две соседние переставлены
(«иванво» находит ИВАНОВ). Слова с цифрами и номер телефона ищутся только точно.
Тогда перед блоками печатается строка «# approximate» (и с --count), а в каждом блоке
записи идут сначала без ошибок, затем с ошибками по их числу, при равном — в порядке
таблицы.

Вывод (UTF-8): по строке на найденную запись в порядке таблицы, поля через табуляцию
(пустое значение — пустое поле; табуляции и переводы строк внутри значения заменяются
пробелами), затем строка «# rows: N». Команда global печатает сначала результат
по городу со своей строкой счета, затем по району со своей. Команда any печатает
четыре таких блока: город (Fio, Ul, Dom, Kv, Tel), район (Fio, Np, Ul, Dom, Kv, Tel),
предприятия (Naim, Otdel, Tel) и личная книжка (FIO, ADR, TEL, MAIL); без книжки
ее блок пуст.

Шаблон поиска, который получает SQLite, не может быть длиннее 50 000 байт в UTF-8
(около 25 000 русских букв или 50 000 латинских букв и цифр): более длинный текст
не ищется, сообщение в stderr.

Код завершения: 0 — записи найдены (для any — и похожие); 1 — ничего не найдено (для global и any — ни в одной
из таблиц); 2 — ошибка таблицы или неверный вызов, сообщение в stderr; 3 — только
для any: результат неполный — личную книжку (basamy.db) прочитать не удалось, ее
блок пуст, сообщение в stderr, найденное в таблицах справочника напечатано.
)";

constexpr CommandOption TownOptions[] = {
    {u"surname", u"Edit1"}, {u"phone", u"Edit2"}, {u"street", u"Edit3"}, {u"house", u"Edit4"}, {u"flat", u"Edit5"},
};
constexpr CommandOption DistrictOptions[] = {
    {u"settlement", u"DBComboBoxEh1"},
    {u"name", u"Edit1"},
    {u"phone", u"Edit2"},
};
constexpr CommandOption NamePhoneOptions[] = {{u"name", u"Edit1"}, {u"phone", u"Edit2"}};
constexpr CommandOption AddressOptions[] = {{u"name", u"Naim"}};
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

struct UsageError {
    std::string message;
};

std::string quoted(std::u16string_view text)
{
    return "«" + engine::toUtf8(text) + "»";
}

const Command *findCommand(std::u16string_view name)
{
    for (const Command &command : Commands) {
        if (command.name == name)
            return &command;
    }
    return nullptr;
}

const CommandOption *findOption(const Command &command, std::u16string_view name)
{
    for (const CommandOption &option : command.options) {
        if (option.name == name)
            return &option;
    }
    return nullptr;
}

Request parse(const std::vector<std::u16string> &arguments)
{
    Request request;
    bool directoryGiven = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::u16string &argument = arguments[i];
        const bool anyCommand = request.command && request.command->name == u"any";
        if (!optionsEnded && argument == u"--") {
            // As getopt has it: what follows is the command and the text, whatever they look like.
            optionsEnded = true;
            continue;
        }
        if (optionsEnded && !request.command) {
            request.command = findCommand(argument);
            if (!request.command)
                throw UsageError{"неизвестная команда " + quoted(argument)};
            continue;
        }
        if (anyCommand && (optionsEnded || (argument != u"--count" && !argument.starts_with(u"--") &&
                                            !argument.starts_with(u"-C") && argument != u"-h"))) {
            // The text may begin with "-" or "+": a phone number such as "-52345" or "+375 ...".
            if (request.anyText)
                throw UsageError{"лишний аргумент " + quoted(argument)};
            request.anyText = argument;
            continue;
        }
        if (optionsEnded)
            throw UsageError{"лишний аргумент " + quoted(argument)};
        // The value of an option is the next argument whatever it looks like: a phone
        // criterion such as "-52345" is a value, not an option.
        auto takeValue = [&](const std::u16string &option) {
            if (i + 1 >= arguments.size())
                throw UsageError{"у параметра " + quoted(option) + " нет значения"};
            return arguments[++i];
        };

        if (argument == u"--help" || argument == u"-h") {
            request.help = true;
            return request;
        }
        if (argument == u"--count") {
            request.countOnly = true;
            continue;
        }
        if (argument.starts_with(u"-C")) {
            if (directoryGiven)
                throw UsageError{"параметр «-C» задан дважды"};
            directoryGiven = true;
            request.directory = argument.size() > 2 ? argument.substr(2) : takeValue(argument);
            if (request.directory.empty())
                throw UsageError{"у параметра «-C» пустое значение"};
            continue;
        }
        if (!request.command) {
            if (argument.starts_with(u'-'))
                throw UsageError{"неизвестный параметр " + quoted(argument)};
            request.command = findCommand(argument);
            if (!request.command)
                throw UsageError{"неизвестная команда " + quoted(argument)};
            continue;
        }
        if (!argument.starts_with(u"--"))
            throw UsageError{"лишний аргумент " + quoted(argument)};
        const size_t equals = argument.find(u'=');
        const std::u16string name = argument.substr(2, equals == std::u16string::npos ? equals : equals - 2);
        if (!findOption(*request.command, name))
            throw UsageError{"у команды " + quoted(request.command->name) + " нет параметра " + quoted(u"--" + name)};
        if (request.typedFor(name))
            throw UsageError{"параметр " + quoted(u"--" + name) + " задан дважды"};
        request.typed.emplace_back(name,
                                   equals == std::u16string::npos ? takeValue(argument) : argument.substr(equals + 1));
    }

    if (!request.command)
        throw UsageError{"не указана команда"};
    const std::u16string_view command = request.command->name;
    if (command == u"address" && !request.typedFor(u"name"))
        throw UsageError{"команде «address» нужен параметр «--name»"};
    if (command == u"codes" && request.typed.size() != 1)
        throw UsageError{"команде «codes» нужен ровно один из параметров «--region» и «--settlement»"};
    if (command == u"any" && !request.anyText)
        throw UsageError{"команде «any» нужен текст для поиска"};
    return request;
}

// Why the tables of the folder cannot be opened; empty when they can be.
std::string folderProblem(const std::u16string &folder)
{
    const std::string path = engine::toUtf8(folder);
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == EACCES)
            return "нет доступа к папке " + quoted(folder) + ": недостаточно прав на одну из папок на пути к ней";
        return "папка " + quoted(folder) + " не найдена";
    }
    if (!S_ISDIR(info.st_mode))
        return quoted(folder) + " не является папкой";
    // Opening a file by name needs the right to enter the folder.
    if (::access(path.c_str(), X_OK) != 0 && errno == EACCES)
        return "нет доступа к папке " + quoted(folder) + ": недостаточно прав, чтобы открыть файлы в ней";
    return {};
}

} // namespace

const std::u16string *Request::typedFor(std::u16string_view option) const
{
    for (const auto &[name, text] : typed) {
        if (name == option)
            return &text;
    }
    return nullptr;
}

std::vector<std::u16string> decodeArguments(int argc, char *argv[])
{
    std::vector<std::u16string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.push_back(engine::fromUtf8(argv[i]));
    return arguments;
}

std::optional<int> readRequest(const std::vector<std::u16string> &arguments, Request &request, std::FILE *out,
                               std::FILE *err)
{
    try {
        request = parse(arguments);
    } catch (const UsageError &error) {
        printError(err, error.message + "\nСправка: " + std::string(ProgramName) + " --help");
        return Failure;
    }
    if (request.help) {
        std::fwrite(HelpText.data(), 1, HelpText.size(), out);
        return RowsFound;
    }
    if (!request.directory.empty()) {
        if (const std::string problem = folderProblem(request.directory); !problem.empty()) {
            printError(err, problem);
            return Failure;
        }
    }
    return std::nullopt;
}

void printError(std::FILE *err, std::string_view message)
{
    const std::string line = std::string(ProgramName) + ": " + std::string(message) + '\n';
    std::fwrite(line.data(), 1, line.size(), err);
}

int outcome(bool found, std::FILE *out, std::FILE *err)
{
    if (std::ferror(out)) {
        printError(err, "не удается записать результат");
        return Failure;
    }
    return found ? RowsFound : NothingFound;
}

Printer::Printer(std::FILE *file) : m_file(file), m_buffer(new char[BufferSize]) {}

Printer::~Printer()
{
    flush();
}

void Printer::append(char c)
{
    append(std::string_view(&c, 1));
}

void Printer::append(std::string_view bytes)
{
    if (bytes.empty())
        return; // an empty view may have no data pointer at all
    if (m_used + bytes.size() > BufferSize)
        flush();
    if (bytes.size() > BufferSize) {
        std::fwrite(bytes.data(), 1, bytes.size(), m_file);
        return;
    }
    std::memcpy(m_buffer.get() + m_used, bytes.data(), bytes.size());
    m_used += bytes.size();
}

void Printer::appendRow(const std::vector<int> &columns, const std::string_view *values, int count)
{
    size_t needed = columns.size() + 1;
    for (const int column : columns) {
        if (column >= 0 && column < count)
            needed += engine::PlainFieldMaxGrowth * values[column].size();
    }
    if (m_used + needed > BufferSize)
        flush();
    if (needed > BufferSize) {
        // A row longer than the buffer goes out through a string of its own.
        std::string row;
        for (size_t i = 0; i < columns.size(); ++i) {
            if (i > 0)
                row += '\t';
            if (columns[i] >= 0 && columns[i] < count)
                engine::appendPlainField(row, values[columns[i]]);
        }
        row += '\n';
        append(row);
        return;
    }
    char *out = m_buffer.get() + m_used;
    for (size_t i = 0; i < columns.size(); ++i) {
        if (i > 0)
            *out++ = '\t';
        if (columns[i] >= 0 && columns[i] < count)
            out = engine::writePlainField(out, values[columns[i]]);
    }
    *out++ = '\n';
    m_used = size_t(out - m_buffer.get());
}

void Printer::appendCount(long long rows)
{
    append("# rows: " + std::to_string(rows) + '\n');
}

void Printer::flush()
{
    if (m_used > 0)
        std::fwrite(m_buffer.get(), 1, m_used, m_file);
    m_used = 0;
}

} // namespace abonentary::find
