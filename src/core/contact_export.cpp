#include "core/contact_export.h"

#include "core/contact_record.h"
#include "core/contact_text.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "core/row_source.h"
#include "engine/code_pages.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

constexpr qsizetype FoldAt = 75;

QString escapedText(const QString &value)
{
    QString text;
    text.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c == u'\\' || c == u',' || c == u';') {
            text.append(u'\\').append(c);
        } else if (c == u'\r') {
            text.append(u"\\n"_s);
            if (i + 1 < value.size() && value[i + 1] == u'\n')
                ++i;
        } else if (c == u'\n') {
            text.append(u"\\n"_s);
        } else {
            text.append(c);
        }
    }
    return text;
}

// Appends one content line, folded: no line longer than 75 octets, a continuation
// begins with a space, and a character's bytes stay on one line.
void appendFolded(QByteArray &out, const QByteArray &line)
{
    qsizetype pos = 0;
    qsizetype room = FoldAt;
    while (line.size() - pos > room) {
        qsizetype cut = pos + room;
        while (cut > pos && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
            --cut;
        out.append(line.constData() + pos, cut - pos);
        out.append("\r\n ");
        pos = cut;
        room = FoldAt - 1;
    }
    out.append(line.constData() + pos, line.size() - pos);
    out.append("\r\n");
}

void appendProperty(QByteArray &out, QByteArrayView name, const QString &value)
{
    appendFolded(out, name.toByteArray() + ':' + value.toUtf8());
}

QString structuredName(const QString &fio)
{
    static const QRegularExpression spaces(u"\\s+"_s);
    const QStringList words = fio.split(spaces, Qt::SkipEmptyParts);
    const QString rest = words.size() > 2 ? words.mid(2).join(u' ') : QString();
    return escapedText(words.value(0)) + u';' + escapedText(words.value(1)) + u';' + escapedText(rest) + u";;"_s;
}

QString csvValue(const QString &value)
{
    if (!value.contains(u',') && !value.contains(u'"') && !value.contains(u'\n') && !value.contains(u'\r'))
        return value;
    QString quoted = value;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

} // namespace

QList<PhoneBookFields> phoneBookRecords(const RowSource &book)
{
    QList<PhoneBookFields> records;
    records.reserve(book.rowCount());
    for (int row = 0; row < book.rowCount(); ++row) {
        PhoneBookFields fields;
        for (int column = 0; column < PhoneBookStore::FieldCount; ++column)
            contactField(fields, column) = book.valueAt(row, column).value_or(QString());
        records.append(fields);
    }
    return records;
}

QByteArray writeVCards(const QList<PhoneBookFields> &records)
{
    QByteArray out;
    // A card of the usual kind takes about 200 bytes: growing the buffer as it fills would copy it many times.
    out.reserve(records.size() * 256);
    for (const PhoneBookFields &record : records) {
        out.append("BEGIN:VCARD\r\nVERSION:3.0\r\n");
        appendProperty(out, "FN", escapedText(record.fio));
        appendProperty(out, "N", structuredName(record.fio));
        if (!record.adr.isEmpty())
            appendProperty(out, "ADR", u";;"_s + escapedText(record.adr) + u";;;;"_s);
        if (!record.tel.isEmpty())
            appendProperty(out, "TEL", escapedText(record.tel));
        if (!record.mail.isEmpty())
            appendProperty(out, "EMAIL", escapedText(record.mail));
        out.append("END:VCARD\r\n");
    }
    return out;
}

QByteArray writeContactsCsv(const QList<PhoneBookFields> &records, CsvEncoding encoding)
{
    QString text = u"FIO,ADR,TEL,MAIL\r\n"_s;
    for (const PhoneBookFields &record : records) {
        text += csvValue(record.fio) + u',' + csvValue(record.adr) + u',' + csvValue(record.tel) + u',' +
                csvValue(record.mail) + u"\r\n"_s;
    }
    if (encoding == CsvEncoding::Utf8)
        return "\xEF\xBB\xBF" + text.toUtf8();

    for (qsizetype r = 0; r < records.size(); ++r) {
        for (int column = 0; column < PhoneBookStore::FieldCount; ++column) {
            const QString &value = contactField(records[r], column);
            size_t unmapped = 0;
            if (engine::encodeCodePage(engine::CodePage::Windows1251, lookupText(value), &unmapped))
                continue;
            const qsizetype at = qsizetype(unmapped);
            const QChar c = value[at];
            const char32_t codePoint = c.isHighSurrogate() && at + 1 < value.size()
                                           ? QChar::surrogateToUcs4(c, value[at + 1])
                                           : char32_t(c.unicode());
            throw EngineError(u"Запись %1 («%2»), поле %3: знак «%4» (U+%5) нельзя записать в кодировке "
                              u"Windows-1251. Сохраните файл в UTF-8."_s.arg(r + 1)
                                  .arg(excerpt(records[r].fio), contactFieldLabel(column),
                                       QString::fromUcs4(&codePoint, 1),
                                       QString::number(codePoint, 16).toUpper().rightJustified(4, u'0')));
        }
    }
    const std::optional<std::string> bytes = engine::encodeCodePage(engine::CodePage::Windows1251, lookupText(text));
    return QByteArray(bytes->data(), qsizetype(bytes->size()));
}

void writeFileAtomically(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EngineError(u"Не удается записать файл «%1»: %2"_s.arg(QFileInfo(path).fileName(), file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EngineError(u"Не удается записать файл «%1»: %2"_s.arg(QFileInfo(path).fileName(), file.errorString()));
}

} // namespace abonentary
