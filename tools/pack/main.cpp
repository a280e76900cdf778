#include "pack_error.h"
#include "packer.h"
#include "sample_generator.h"

#include "core/deployment.h"
#include "core/engine_error.h"
#include "core/phone_book_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;
using namespace abonentary;

namespace {

const char16_t *const kHelp = uR"(Использование:
  abonentary-pack [-o ФАЙЛ] ПАПКА_CSV
  abonentary-pack --sample ПАПКА [--town-rows N]
  abonentary-pack --phone-book ФАЙЛ
  abonentary-pack --help

Первая форма собирает архив справочника (по умолчанию basa.kvb в текущей папке)
из пяти файлов CSV папки ПАПКА_CSV: gphones.csv, pphones.csv, prphones.csv,
pradres.csv и kod.csv. Каждый файл становится таблицей SQLite 3 с тем же именем
и расширением .db (gphones.db и т.д.), и пять таблиц упаковываются в zip-архив
под своими именами, без папок.

Формат CSV (RFC 4180): поля через запятую, записи через CRLF или LF; поле с
запятой, кавычкой или переводом строки заключается в двойные кавычки, кавычка
внутри поля удваивается. Кодировка UTF-8, метка BOM в начале допускается.
Первая строка - заголовок с именами столбцов таблицы (порядок любой, регистр букв
не важен, каждый столбец ровно один раз):
  gphones.csv   Fio,Ul,Dom,Kv,Tel
  pphones.csv   Fio,Np,Ul,Dom,Kv,Tel
  prphones.csv  Naim,Otdel,Tel
  pradres.csv   Naim,Point,Ul,Dom,Kv
  kod.csv       Obl,Np,Kod
Пустое поле (в кавычках или без) - пустое значение, оно хранится как NULL;
остальной текст хранится как есть. Полностью пустые строки пропускаются.
Порядок записей файла - порядок строк таблицы, в нём программа выдаёт результаты.
Текст справочника - заглавными буквами, телефоны - в виде 5-23-45.

Вместо файла CSV в папке может лежать таблица Paradox прежней программы с тем же
именем и расширением .db (gphones.db … kod.db, регистр букв в имени любой;
версии Paradox 3-7, текст в кодировке 1251 или 866): её поля с именами столбцов
выше (регистр не важен) становятся столбцами таблицы, остальные поля не берутся.
Повреждённая таблица Paradox - ошибка с именем файла и описанием повреждения.

Отсутствующий файл, неверный заголовок или ошибочная запись (незакрытая кавычка,
другое число полей, текст не в UTF-8) - ошибка с именем файла и номером строки;
архив тогда не создаётся, а прежний архив остаётся нетронутым.

  -o ФАЙЛ          куда записать архив (по умолчанию basa.kvb)
  --sample ПАПКА   создать в ПАПКЕ образец справочника (Тавринск и район): пять
                   файлов CSV, архив basa.kvb и пустую телефонную книгу basamy.db,
                   если её там ещё нет (существующая книга не трогается). Образец
                   всегда одинаков: 20944 городских, 8941 районных абонентов,
                   4233 телефона организаций.
  --town-rows N    в образце сделать N строк городской таблицы того же вида
                   (для замеров на больших таблицах)
  --phone-book ФАЙЛ  создать пустую личную телефонную книгу (SQLite 3, таблица
                   basamy со столбцами FIO, ADR, TEL, MAIL); существующий файл
                   не перезаписывается
  -h, --help       эта справка
  --               конец параметров: следующий аргумент - папка CSV, даже если
                   начинается с «-»

Имя после -o, --sample и --phone-book не может начинаться с «-»: такое имя
пишут как ./-имя.

Код завершения: 0 - успех, 2 - ошибка (сообщение в stderr).
)";

void print(std::FILE *stream, const QString &text)
{
    std::fputs(text.toUtf8().constData(), stream);
}

int usageError(const QString &message)
{
    print(stderr, u"abonentary-pack: %1\nСправка: abonentary-pack --help\n"_s.arg(message));
    return 2;
}

int run(const QStringList &arguments)
{
    QString output;
    QString sampleDir;
    QString phoneBook;
    QString townRowsText;
    QStringList positional;
    bool outputGiven = false;
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        auto value = [&](QString &target) {
            if (i + 1 >= arguments.size())
                return false;
            target = arguments[++i];
            return true;
        };
        if (optionsEnded) {
            positional.append(argument);
            continue;
        }
        if (argument == u"--"_s) {
            // As getopt has it: what follows is a folder, whatever it looks like.
            optionsEnded = true;
            continue;
        }
        if (argument == u"-h"_s || argument == u"--help"_s) {
            print(stdout, QString::fromUtf16(kHelp));
            return 0;
        }
        if (argument == u"-o"_s) {
            if (!value(output))
                return usageError(u"после -o нужно имя файла архива."_s);
            outputGiven = true;
        } else if (argument == u"--sample"_s) {
            if (!value(sampleDir))
                return usageError(u"после --sample нужна папка."_s);
        } else if (argument == u"--town-rows"_s) {
            if (!value(townRowsText))
                return usageError(u"после --town-rows нужно число строк."_s);
        } else if (argument == u"--phone-book"_s) {
            if (!value(phoneBook))
                return usageError(u"после --phone-book нужно имя файла."_s);
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            return usageError(u"неизвестный параметр «%1»."_s.arg(argument));
        } else {
            positional.append(argument);
        }
    }

    // A file or folder named like an option is most likely an option given where a name
    // belongs ("-o -- DIR", "-o --sample"); a name that does begin with "-" is written as "./-name".
    for (const auto &[option, name] : {std::pair{u"-o"_s, output}, std::pair{u"--sample"_s, sampleDir},
                                       std::pair{u"--phone-book"_s, phoneBook}}) {
        if (name.startsWith(u'-'))
            return usageError(u"после %1 нужно имя, а не «%2»; имя, которое начинается с «-», пишут как «./%2»."_s
                                  .arg(option, name));
    }

    const int modes = int(!sampleDir.isEmpty()) + int(!phoneBook.isEmpty()) + int(!positional.isEmpty());
    if (modes != 1 || positional.size() > 1)
        return usageError(u"укажите ровно одно: папку CSV, --sample или --phone-book."_s);
    if (!townRowsText.isEmpty() && sampleDir.isEmpty())
        return usageError(u"--town-rows действует только вместе с --sample."_s);
    if (outputGiven && positional.isEmpty())
        return usageError(u"-o действует только при сборке архива из папки CSV."_s);

    if (!phoneBook.isEmpty()) {
        pack::createPhoneBook(phoneBook);
        return 0;
    }
    if (!sampleDir.isEmpty()) {
        qint64 townRows = pack::kSampleTownRows;
        if (!townRowsText.isEmpty()) {
            bool ok = false;
            townRows = townRowsText.toLongLong(&ok);
            if (!ok || townRows < 1 || townRows > 100'000'000)
                return usageError(u"--town-rows: нужно целое число от 1 до 100000000."_s);
        }
        // A fixed time, so that the sample archive is the same bytes on every run.
        pack::packSample(sampleDir, townRows, QDateTime(QDate(2024, 1, 1), QTime(0, 0)));
        const QDir dir(sampleDir);
        const QString book = dir.filePath(PhoneBookFileName.toString());
        if (!QFileInfo::exists(book) && !QFileInfo(book).isSymLink())
            pack::createPhoneBook(book);
        return 0;
    }
    pack::packDirectory(positional.first(), output.isEmpty() ? ArchiveFileName.toString() : output,
                        QDateTime::currentDateTime());
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    try {
        return run(QCoreApplication::arguments());
    } catch (const pack::PackError &error) {
        print(stderr, u"abonentary-pack: %1\n"_s.arg(error.message()));
    } catch (const EngineError &error) {
        print(stderr, u"abonentary-pack: %1\n"_s.arg(error.message()));
    } catch (const std::exception &error) {
        print(stderr, u"abonentary-pack: %1\n"_s.arg(QString::fromLocal8Bit(error.what())));
    }
    return 2;
}
