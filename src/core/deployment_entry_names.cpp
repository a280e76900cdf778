#include "core/deployment_entry_names.h"

#include "core/deployment.h"
#include "core/deployment_report.h"
#include "core/phone_book_store.h"
#include "core/table_layout.h"

#include <QList>
#include <QStringList>

#include <algorithm>
#include <array>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace abonentary::deployment {

namespace {

// The files SQLite keeps beside the phone book while it is open, after its name.
constexpr std::array<QStringView, 3> PhoneBookCompanions = {u"-journal", u"-wal", u"-shm"};

// The companion files SQLite keeps beside a table, after the table's name.
constexpr std::array<QStringView, 3> TableCompanions = {u"-wal", u"-shm", u"-journal"};

} // namespace

QString bareName(const QString &name)
{
    return name.mid(name.lastIndexOf(u'/') + 1);
}

bool isControlCharacter(uint c)
{
    return c < 0x20 || (c >= 0x7f && c < 0xa0);
}

QString pathProblem(const QString &name, const QByteArray &raw, bool folder)
{
    if (name.contains(u'\\'))
        return u"обратная косая черта в пути"_s;
    const QStringList parts = name.split(u'/');
    if (name.startsWith(u'/') || parts.front().endsWith(u':'))
        return u"абсолютный путь"_s;
    if (parts.contains(u".."_s))
        return u"путь выходит за пределы папки (..)"_s;
    // The raw bytes too: a name guessed to be CP437 shows its control bytes as pictures.
    const bool rawControl = std::any_of(raw.begin(), raw.end(), [](char c) { return uchar(c) < 0x20 || c == 0x7f; });
    const QList<uint> characters = name.toUcs4();
    if (rawControl || std::any_of(characters.begin(), characters.end(), isControlCharacter))
        return u"управляющие символы в имени"_s;
    if (folder)
        return {};
    const QString bare = parts.back();
    if (bare.startsWith(u'.'))
        return bare.size() > 1 && bare != u".."_s ? u"скрытый файл (имя начинается с точки)"_s
                                                  : u"недопустимое имя файла"_s;
    if (bare.isEmpty() || bare.endsWith(u' ') || bare.toUtf8().size() > 255)
        return u"недопустимое имя файла"_s;
    for (char32_t c : bare.toUcs4()) {
        // Reserved by common file systems, a name that did not decode, or an invisible format mark
        // (such as a right-to-left override that makes a name read as another).
        if (QStringView(u":*?\"<>|").contains(QChar(c)) || c == 0xfffd || QChar::category(c) == QChar::Other_Format)
            return u"недопустимое имя файла"_s;
    }
    return {};
}

bool isPhoneBook(QStringView bare)
{
    // Case-blind, so that a case-insensitive file system cannot be used to reach the phone book.
    return bare.compare(PhoneBookFileName, Qt::CaseInsensitive) == 0;
}

bool isPhoneBookFile(const QString &bare)
{
    if (isPhoneBook(bare))
        return true;
    if (!bare.startsWith(PhoneBookFileName, Qt::CaseInsensitive))
        return false;
    const QStringView suffix = QStringView(bare).mid(PhoneBookFileName.size());
    return std::any_of(PhoneBookCompanions.begin(), PhoneBookCompanions.end(),
                       [&](QStringView name) { return suffix.compare(name, Qt::CaseInsensitive) == 0; });
}

EntryKind entryKind(zip_t *archive, zip_uint64_t index, const QString &name, zip_uint64_t size)
{
    const bool folderName = name.endsWith(u'/') || name.endsWith(u'\\');
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0)
        return folderName && size == 0 ? EntryKind::Folder : EntryKind::File;

    bool folder = false;
    if (system == ZIP_OPSYS_UNIX) {
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type == S_IFLNK)
            return EntryKind::Link;
        folder = type == S_IFDIR;
        if (type != 0 && type != S_IFREG && !folder)
            return EntryKind::Special;
    } else {
        constexpr zip_uint32_t DosDirectory = 0x10, DosReparsePoint = 0x400;
        if (attributes & DosReparsePoint)
            return EntryKind::Link;
        folder = attributes & DosDirectory;
    }
    if ((folder || folderName) && size == 0)
        return EntryKind::Folder;
    return folder ? EntryKind::Special : EntryKind::File;
}

QString refusalReason(const EntryFacts &facts)
{
    if (!facts.pathProblem.isEmpty())
        return facts.pathProblem;
    if (isPhoneBook(facts.bare))
        return u"личный телефонный справочник не перезаписывается"_s;
    if (isPhoneBookFile(facts.bare))
        return u"служебный файл личного телефонного справочника не перезаписывается"_s;
    if (facts.namesArchive)
        return u"совпадает с именем самого архива"_s;
    if (facts.kind == EntryKind::Link)
        return u"ссылка, а не файл"_s;
    if (facts.kind == EntryKind::Special)
        return u"не обычный файл"_s;
    if (facts.encrypted)
        return u"зашифрован, а пароль не задан"_s;
    if (facts.declared > zip_uint64_t(CompressionCheckFloor) &&
        facts.declared / std::max<zip_uint64_t>(1, facts.compressed) > zip_uint64_t(MaxCompressionRatio))
        return u"сжат подозрительно сильно (больше чем в %1 раз): похоже на «zip-бомбу»"_s.arg(MaxCompressionRatio);
    return {};
}

QString paradoxTarget(const QString &bare)
{
    if (!bare.endsWith(u".db"_s, Qt::CaseInsensitive))
        return bare;
    const TableLayout *known = findDirectoryTable(QStringView(bare).chopped(3));
    return known ? known->tableFileName() : bare;
}

QStringView companionSuffix(const QString &bare)
{
    for (QStringView suffix : TableCompanions) {
        if (bare.size() > suffix.size() && bare.endsWith(suffix, Qt::CaseInsensitive))
            return suffix;
    }
    return {};
}

void attachCompanions(std::vector<EntryToWrite> &entries, const std::vector<size_t> &companions,
                      const ExtractionLimit &limit, qint64 &total)
{
    // The entry the table is written from: the first of its name, which is the one not refused as a repeat.
    const auto tableOf = [&](const QString &table) -> EntryToWrite * {
        for (EntryToWrite &entry : entries) {
            if (entry.bare == table)
                return &entry;
        }
        return nullptr;
    };
    // The logs first, so that an index is known to go with its log whatever the order of the archive.
    for (const bool logs : {true, false}) {
        for (const size_t at : companions) {
            EntryToWrite &companion = entries[at];
            const QStringView suffix = companionSuffix(companion.bare);
            if ((suffix == u"-wal") != logs)
                continue;
            const QString tableName = companion.bare.chopped(suffix.size());
            EntryToWrite *table = tableOf(tableName);
            if (table && !table->skipReason.isEmpty()) {
                companion.skipReason = u"служебный файл SQLite таблицы «%1», которая не распакована"_s.arg(tableName);
                continue;
            }
            if (suffix == u"-journal") {
                companion.skipReason = table ? u"журнал отката SQLite не распаковывается: таблица «%1» берётся без "
                                               u"незавершённых в нём изменений"_s.arg(tableName)
                                             : u"журнал отката SQLite без своей таблицы в архиве"_s;
            } else if (suffix == u"-shm") {
                if (table && table->log)
                    companion.applied = true;
                else
                    companion.skipReason =
                        u"служебный файл SQLite (индекс журнала WAL) не нужен и не распаковывается"_s;
            } else if (!table) {
                companion.skipReason = u"журнал WAL SQLite без своей таблицы в архиве"_s;
            } else if (table->log) {
                companion.skipReason = u"журнал WAL таблицы «%1» уже взят из архива раньше"_s.arg(tableName);
            } else if (companion.declared < 0 || companion.declared > limit.bytes - total) {
                companion.skipReason = u"журнал WAL таблицы «%1»: "_s.arg(tableName) + tooLargeReason(limit);
            } else {
                table->log = CompanionLog{companion.index, companion.declared};
                companion.applied = true;
                total += companion.declared;
            }
        }
    }
}

} // namespace abonentary::deployment
