/*
 * Turns the outcome of an unpacking into the Russian text the user reads. The reason functions map
 * a limit, a system error number or a libzip code to a short phrase without the entry's name,
 * while archiveOpenError gives a whole sentence that names the archive. formatDeploymentReport
 * then joins texts already stored in the report and interprets no error code itself. No state is
 * kept between calls.
 */
#include "core/deployment_report.h"

#include "core/byte_size.h"
#include "core/deployment.h"
#include "core/deployment_entry_names.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

// A name as the report shows it: control characters and invisible marks made visible, very long names
// shortened.
QString displayName(const QString &name)
{
    // Counted in UTF-16 units after escaping, so an escaped mark uses up six of them; the ellipsis
    // comes on top.
    constexpr qsizetype Longest = 120;
    QString shown;
    for (char32_t c : name.toUcs4()) {
        if (deployment::isControlCharacter(c))
            shown += u"\\x%1"_s.arg(uint(c), 2, 16, QChar(u'0'));
        else if (QChar::category(c) == QChar::Other_Format)
            shown += u"\\u%1"_s.arg(uint(c), 4, 16, QChar(u'0'));
        else
            shown += QString::fromUcs4(&c, 1);
    }
    return shown.size() > Longest ? shown.left(Longest) + u'…' : shown;
}

} // namespace

namespace deployment {

QString tooLargeReason(const ExtractionLimit &limit)
{
    // The reserve is read only when free space is the bound; otherwise the ceiling alone explains
    // the refusal.
    if (limit.bySpace)
        return u"не хватает места на диске: распаковать можно не больше %1, чтобы на диске осталось %2 "
               u"(этот запас задаёт переменная %3)"_s.arg(formatByteSize(limit.bytes), formatByteSize(limit.reserve),
                                                          QString::fromLatin1(ExtractionReserveVariable));
    return u"вместе с другими файлами архива больше предела распаковки %1 (его задаёт переменная %2)"_s.arg(
        formatByteSize(limit.bytes), QString::fromLatin1(ExtractionCeilingVariable));
}

QString systemReason(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return u"не хватает места на диске"_s;
    case EACCES:
    case EPERM:
        return u"нет прав на запись"_s;
    case EROFS:
        return u"диск открыт только для чтения"_s;
    // Renaming a file onto a folder can fail with different codes, so they share one text.
    case EISDIR:
    case ENOTEMPTY:
    case EEXIST:
        return u"на этом месте папка"_s;
    case ENAMETOOLONG:
        return u"слишком длинное имя"_s;
    case EIO:
        return u"ошибка ввода-вывода"_s;
    default:
        return u"системная ошибка %1"_s.arg(error);
    }
}

QString readReason(int zipError)
{
    switch (zipError) {
    case ZIP_ER_CRC:
        return u"повреждён: не сходится контрольная сумма"_s;
    case ZIP_ER_INCONS:
        return u"повреждён: размер не совпадает с указанным в архиве"_s;
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return u"повреждён: испорчены сжатые данные"_s;
    case ZIP_ER_EOF:
        return u"повреждён: архив обрывается"_s;
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
    case ZIP_ER_ENCRNOTSUPP:
        return u"зашифрован, а пароль не задан"_s;
    case ZIP_ER_COMPNOTSUPP:
        return u"сжат неизвестным способом"_s;
    default:
        return u"не читается из архива"_s;
    }
}

QString archiveOpenError(int zipError, const QString &archiveName)
{
    switch (zipError) {
    case ZIP_ER_NOZIP:
        return u"Файл «%1» не является zip-архивом."_s.arg(archiveName);
    // A split archive is told to the user as a damaged one.
    case ZIP_ER_INCONS:
    case ZIP_ER_MULTIDISK:
        return u"Архив справочников «%1» повреждён."_s.arg(archiveName);
    default:
        return u"Не удалось прочитать архив справочников «%1»."_s.arg(archiveName);
    }
}

} // namespace deployment

QString formatDeploymentReport(const DeploymentReport &report)
{
    // An archive error stands alone: skipped entries, cancellation and folder errors are not
    // looked at.
    if (report.archiveFailed())
        return report.archiveError;
    QStringList lines;
    if (!report.skipped.isEmpty()) {
        lines.append(u"Не все файлы архива «%1» распакованы:"_s.arg(report.archiveName));
        // With 23 skipped entries, 20 are named and the closing line gives 3 more and 23 in total.
        const qsizetype named = std::min<qsizetype>(report.skipped.size(), ReportedEntryCount);
        // Both values go into one arg() call, so a "%2" inside an entry's name stays plain text.
        for (qsizetype i = 0; i < named; ++i)
            lines.append(u"%1 — %2"_s.arg(displayName(report.skipped[i].name), report.skipped[i].reason));
        if (report.skipped.size() > named)
            lines.append(u"…и ещё %1 (всего не распаковано: %2)."_s.arg(report.skipped.size() - named)
                             .arg(report.skipped.size()));
    }
    // Independent of the skipped list: a cancelled run may have both, or this line alone.
    if (report.cancelled)
        lines.append(u"Распаковка прервана: остальные файлы архива не распакованы."_s);
    if (!report.folderError.isEmpty())
        lines.append(report.folderError);
    // Joining no lines gives the empty string that stands for complete success.
    return lines.join(u'\n');
}

} // namespace abonentary
