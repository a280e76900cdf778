#include "core/contact_export.h"
#include "core/contact_import.h"
#include "core/engine_error.h"
#include "core/phone_book_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

constexpr int Added = 0;
constexpr int NothingAdded = 1;
constexpr int Failure = 2;

const char16_t *const kHelp = uR"(Использование:
  abonentary-book [-C ПАПКА] export --format vcard|csv [--encoding cp1251] [-o ФАЙЛ]
  abonentary-book [-C ПАПКА] import ФАЙЛ [--dry-run]
  abonentary-book --help

Обмен личной телефонной книги (basamy.db) с телефонами, почтовыми программами и
электронными таблицами.

export   записывает всю книгу в стандартный вывод или в ФАЙЛ:
           --format vcard   vCard 3.0 в UTF-8, карточка на запись (FN, N, ADR, TEL, EMAIL);
           --format csv     CSV (RFC 4180) с заголовком FIO,ADR,TEL,MAIL, в UTF-8 с меткой
                            BOM; с --encoding cp1251 - в Windows-1251 (если знак не
                            записывается в этой кодировке, файл не создаётся).
         Файл записывается под временным именем и переименовывается: прежний файл
         остаётся целым, пока новый не записан полностью.
import   добавляет в книгу записи файла vCard (2.1, 3.0, 4.0) или CSV (запятая, точка
         с запятой или табуляция; UTF-8 или Windows-1251; заголовок FIO,ADR,TEL,MAIL
         или заголовки экспорта Google, Outlook, русских таблиц: "Имя", "Телефон",
         "Адрес", "E-mail" и т.п.). Печатает каждую добавляемую запись и под ней то, на
         что стоит взглянуть: совпадение с записью книги (то же Ф.И.О. без учёта
         регистра и Ё/Е или те же цифры телефона), значение длиннее поля (Ф.И.О. 30,
         адрес 40, телефон 15, e-mail 40 знаков: в книге останется начало) и значения,
         не вошедшие в запись (второй телефон, другой адрес). Ничего не пропускается.
         Перед импортом книга копируется рядом с собой в basamy-ГГГГ-ММ-ДД-ЧЧММСС.bak.db;
         все записи добавляются одной транзакцией. Ошибочный файл (незакрытая карточка,
         испорченная кодировка, незакрытая кавычка, разное число столбцов, двоичные
         данные, больше 50000 записей, строка длиннее 1 МБ) - сообщение с номером
         строки, в книгу ничего не добавляется.
         --dry-run  только показать, что было бы добавлено; книга не меняется.

  -C ПАПКА    папка с книгой basamy.db (по умолчанию текущая)
  -h, --help  эта справка

Код завершения: 0 - записи добавлены (или были бы добавлены) либо книга выгружена,
1 - добавлять нечего, 2 - ошибка (сообщение в stderr).
)";

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int usageError(const QString &message)
{
    print(stderr, u"abonentary-book: %1\nСправка: abonentary-book --help\n"_s.arg(message));
    return Failure;
}

struct Request {
    QString folder;
    QString command;
    QString format;
    QString encoding;
    QString output;
    QString input;
    bool dryRun = false;
};

// Reads the command line; answers an exit status when the run ends here.
std::optional<int> readRequest(const QStringList &arguments, Request &request)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        auto value = [&](QString &target, const QString &what) {
            if (i + 1 >= arguments.size())
                return false;
            target = arguments[++i];
            return !target.isEmpty() || what.isEmpty();
        };
        if (argument == u"-h"_s || argument == u"--help"_s) {
            print(stdout, QString::fromUtf16(kHelp));
            return Added;
        }
        if (argument == u"-C"_s) {
            if (!value(request.folder, argument))
                return usageError(u"после -C нужна папка."_s);
        } else if (argument == u"--format"_s) {
            if (!value(request.format, argument))
                return usageError(u"после --format нужен формат: vcard или csv."_s);
        } else if (argument == u"--encoding"_s) {
            if (!value(request.encoding, argument))
                return usageError(u"после --encoding нужна кодировка: cp1251 или utf-8."_s);
        } else if (argument == u"-o"_s) {
            if (!value(request.output, argument))
                return usageError(u"после -o нужно имя файла."_s);
        } else if (argument == u"--dry-run"_s) {
            request.dryRun = true;
        } else if (argument == u"--"_s) {
            for (++i; i < arguments.size(); ++i) {
                if (!request.input.isEmpty() || request.command != u"import"_s)
                    return usageError(u"лишний аргумент «%1»."_s.arg(arguments[i]));
                request.input = arguments[i];
            }
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            return usageError(u"неизвестный параметр «%1»."_s.arg(argument));
        } else if (request.command.isEmpty()) {
            if (argument != u"export"_s && argument != u"import"_s)
                return usageError(u"неизвестная команда «%1»: нужна export или import."_s.arg(argument));
            request.command = argument;
        } else if (request.command == u"import"_s && request.input.isEmpty()) {
            request.input = argument;
        } else {
            return usageError(u"лишний аргумент «%1»."_s.arg(argument));
        }
    }

    if (request.command.isEmpty())
        return usageError(u"укажите команду: export или import."_s);
    if (request.command == u"export"_s) {
        if (request.format != u"vcard"_s && request.format != u"csv"_s)
            return usageError(request.format.isEmpty() ? u"export: укажите --format vcard или --format csv."_s
                                                       : u"неизвестный формат «%1»: нужен vcard или csv."_s.arg(request.format));
        const QString encoding = request.encoding.toLower();
        if (!encoding.isEmpty() && request.format != u"csv"_s)
            return usageError(u"--encoding действует только с --format csv (vCard всегда в UTF-8)."_s);
        if (!encoding.isEmpty() && encoding != u"cp1251"_s && encoding != u"windows-1251"_s && encoding != u"utf-8"_s &&
            encoding != u"utf8"_s)
            return usageError(u"неизвестная кодировка «%1»: нужна cp1251 или utf-8."_s.arg(request.encoding));
        if (request.dryRun)
            return usageError(u"--dry-run действует только с import."_s);
    } else {
        if (request.input.isEmpty())
            return usageError(u"import: укажите файл vCard или CSV."_s);
        if (!request.format.isEmpty() || !request.encoding.isEmpty() || !request.output.isEmpty())
            return usageError(u"import определяет формат файла сам: --format, --encoding и -o не нужны."_s);
    }
    return std::nullopt;
}

QString bookPath(const Request &request)
{
    if (request.folder.isEmpty())
        return PhoneBookFileName.toString();
    if (!QFileInfo(request.folder).isDir())
        throw EngineError(u"папки «%1» нет."_s.arg(request.folder));
    return QDir(request.folder).filePath(PhoneBookFileName.toString());
}

QString shown(QString value)
{
    value.replace(u'\n', u"\\n"_s);
    return value;
}

int runExport(const Request &request)
{
    PhoneBookStore book;
    book.open(bookPath(request));
    const QList<PhoneBookFields> records = phoneBookRecords(book);
    const QString encoding = request.encoding.toLower();
    const QByteArray bytes =
        request.format == u"vcard"_s
            ? writeVCards(records)
            : writeContactsCsv(records, encoding == u"cp1251"_s || encoding == u"windows-1251"_s ? CsvEncoding::Windows1251
                                                                                                 : CsvEncoding::Utf8);
    if (request.output.isEmpty() || request.output == u"-"_s) {
        if (std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout) != size_t(bytes.size()) ||
            std::fflush(stdout) != 0)
            throw EngineError(u"не удается записать в стандартный вывод."_s);
    } else {
        writeFileAtomically(request.output, bytes);
        print(stderr, u"Записей выгружено: %1 в «%2».\n"_s.arg(records.size()).arg(request.output));
    }
    return Added;
}

int runImport(const Request &request)
{
    const ContactSource source = readContactFile(request.input);
    PhoneBookStore book;
    book.open(bookPath(request));
    const ImportPlan plan = planImport(source.file, book);

    const QString format = source.format == ContactFormat::VCard ? u"vCard"_s
                                                                 : u"CSV, %1"_s.arg(contactCharsetName(source.csv->charset));
    print(stdout, u"Файл «%1» (%2): записей %3.\n"_s.arg(QFileInfo(request.input).fileName(), format)
                      .arg(plan.records.size()));
    for (const QString &note : plan.notes)
        print(stdout, u"Примечание: %1\n"_s.arg(note));
    for (const PlannedRecord &planned : plan.records) {
        const PhoneBookFields &f = planned.record.fields;
        print(stdout, u"+ строка %1: %2 | %3 | %4 | %5\n"_s.arg(planned.record.line)
                          .arg(shown(f.fio), shown(f.adr), shown(f.tel), shown(f.mail)));
        for (const QString &line : describePlannedRecord(planned))
            print(stdout, u"    %1\n"_s.arg(shown(line)));
    }
    if (plan.records.isEmpty()) {
        print(stdout, u"Добавлять нечего: в файле нет записей.\n"_s);
        return NothingAdded;
    }
    if (request.dryRun) {
        print(stdout, u"Было бы добавлено записей: %1, из них помечено: %2, не вошедших значений: %3. "
                      u"Пробный прогон: книга не изменена.\n"_s.arg(plan.records.size())
                          .arg(plan.flaggedCount())
                          .arg(plan.leftOutCount()));
        return Added;
    }
    const PhoneBookStore::ImportResult result = book.importRecords(plan.fields(), QDateTime::currentDateTime());
    print(stdout, u"Добавлено записей: %1, из них помечено: %2, не вошедших значений: %3. Резервная копия книги: %4\n"_s
                      .arg(result.added)
                      .arg(plan.flaggedCount())
                      .arg(plan.leftOutCount())
                      .arg(QFileInfo(result.backupPath).fileName()));
    return result.added > 0 ? Added : NothingAdded;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Request request;
    if (const std::optional<int> status = readRequest(QCoreApplication::arguments(), request))
        return *status;
    try {
        const int status = request.command == u"export"_s ? runExport(request) : runImport(request);
        return std::fflush(stdout) == 0 ? status : Failure;
    } catch (const EngineError &error) {
        print(stderr, u"abonentary-book: %1\n"_s.arg(error.message()));
    } catch (const std::exception &error) {
        print(stderr, u"abonentary-book: %1\n"_s.arg(QString::fromLocal8Bit(error.what())));
    }
    return Failure;
}
