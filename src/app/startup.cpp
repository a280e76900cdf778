#include "app/startup.h"

#include "app/single_instance.h"
#include "core/deployment.h"
#include "core/working_directory.h"
#include "ui/shell/application_title.h"
#include "ui/shell/prompts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

const QString HelpText = uR"(Использование: abonentary [--dir ПАПКА]

Электронный абонентарий г.Тавринска: абоненты города и района, телефоны
организаций и предприятий, телефонные коды Беларуси и личная телефонная книга.

Программа работает в рабочей папке: там лежат архив справочника basa.kvb и личная
телефонная книга basamy.db. Без параметра это папка пользователя
(обычно ~/.local/share/abonentary): при первом запуске программа создает ее,
копирует туда установленный архив справочника и пустую телефонную книгу; новое
издание справочника, установленное с обновлением, заменяет старую копию.
Телефонная книга не перезаписывается никогда.

  --dir ПАПКА   работать в ПАПКЕ (ее архив справочника остается как есть; архив
                и пустая книга добавляются, только если их там нет)
  -h, --help    эта справка
  --version     версия программы

Вторая копия программы, запущенная с той же рабочей папкой, выводит первую на
передний план и завершается.
)"_s;

// Qt's own options that take a value; QApplication reads them itself.
const QStringList QtOptionsWithValue = {u"-platform"_s,      u"-platformpluginpath"_s,
                                        u"-platformtheme"_s, u"-plugin"_s,
                                        u"-style"_s,         u"-stylesheet"_s,
                                        u"-display"_s,       u"-geometry"_s,
                                        u"-title"_s,         u"-name"_s,
                                        u"-session"_s,       u"-qwindowgeometry"_s,
                                        u"-qwindowicon"_s,   u"-qwindowtitle"_s};

StartupRequest usageError(const QString &message)
{
    StartupRequest request;
    request.exitCode = 2;
    request.output = u"abonentary: %1\nСправка: abonentary --help\n"_s.arg(message);
    return request;
}

} // namespace

StartupRequest parseCommandLine(const QStringList &arguments)
{
    StartupRequest request;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == u"--help"_s || argument == u"-h"_s) {
            request.exitCode = 0;
            request.output = HelpText;
            return request;
        }
        if (argument == u"--version"_s) {
            request.exitCode = 0;
            request.output = u"abonentary " ABONENTARY_VERSION "\n"_s;
            return request;
        }
        if (argument == u"--dir"_s || argument.startsWith(u"--dir="_s)) {
            QString value;
            if (argument == u"--dir"_s) {
                if (i + 1 >= arguments.size())
                    return usageError(u"после --dir нужно имя папки."_s);
                value = arguments.at(++i);
            } else {
                value = argument.mid(6);
            }
            if (value.isEmpty())
                return usageError(u"после --dir нужно имя папки."_s);
            request.directory = value;
            continue;
        }
        if (QtOptionsWithValue.contains(argument)) {
            ++i;
            continue;
        }
        if (argument.startsWith(u'-') && !argument.startsWith(u"--"_s))
            continue;
        return usageError(u"неизвестный параметр «%1»."_s.arg(argument));
    }
    return request;
}

QString perUserWorkingDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString installedArchive()
{
    const QFileInfo archive(QCoreApplication::applicationDirPath() + u"/../share/abonentary/"_s +
                            ArchiveFileName.toString());
    return archive.isFile() ? archive.canonicalFilePath() : QString();
}

StartOutcome enterWorkingDirectory(const StartupRequest &request, SingleInstance &instance)
{
    const bool chosen = !request.directory.isEmpty();
    const QString directory = chosen ? QDir(request.directory).absolutePath() : perUserWorkingDirectory();
    if (directory.isEmpty()) {
        prompts().error(nullptr, u"Не удается определить рабочую папку пользователя."_s);
        return StartOutcome::Failed;
    }
    if (!QDir().mkpath(directory)) {
        prompts().error(nullptr, u"Не удается создать рабочую папку «%1»."_s.arg(directory));
        return StartOutcome::Failed;
    }
    // Claimed before anything is copied: a second copy leaves the folder to the first untouched.
    switch (instance.claim(directory)) {
    case SingleInstance::Claim::HandedOver:
        return StartOutcome::HandedOver;
    case SingleInstance::Claim::Unreachable:
        prompts().error(nullptr, u"Программа уже работает с папкой «%1», но не отвечает. "
                                 u"Закройте ее и запустите программу снова."_s.arg(directory));
        return StartOutcome::Failed;
    case SingleInstance::Claim::First:
    case SingleInstance::Claim::Unguarded:
        break;
    }
    const WorkingDirectorySetup setup = prepareWorkingDirectory(
        directory, installedArchive(), chosen ? ArchivePolicy::CopyWhenMissing : ArchivePolicy::KeepNewest);
    if (setup.failed())
        prompts().error(nullptr, setup.error);
    if (!setup.phoneBookNotice.isEmpty())
        prompts().inform(nullptr, ApplicationTitle.toString(), setup.phoneBookNotice);
    if (!QDir::setCurrent(directory)) {
        prompts().error(nullptr, u"Не удается перейти в рабочую папку «%1»."_s.arg(directory));
        return StartOutcome::Failed;
    }
    return StartOutcome::Run;
}

} // namespace abonentary
