#include "core/contact_csv.h"

#include "core/engine_adapter.h"
#include "core/engine_error.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

QChar detectDelimiter(const QString &text)
{
    int commas = 0;
    int semicolons = 0;
    int tabs = 0;
    bool quoted = false;
    for (const QChar c : text) {
        if (c == u'"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == u'\n' || c == u'\r')
            break;
        else if (c == u',')
            ++commas;
        else if (c == u';')
            ++semicolons;
        else if (c == u'\t')
            ++tabs;
    }
    if (tabs > commas && tabs >= semicolons)
        return u'\t';
    if (semicolons > commas)
        return u';';
    return u',';
}

QString decodeCsv(const QByteArray &bytes, ContactCharset &charset)
{
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        const QByteArrayView body = QByteArrayView(bytes).sliced(3);
        const qsizetype bad = invalidUtf8Offset(body);
        if (bad >= 0)
            failAtLine(lineAtOffset(body, bad), u"файл помечен как UTF-8 (BOM), но текст не в UTF-8."_s);
        charset = ContactCharset::Utf8;
        return utf8KeepingByteOrderMarks(body);
    }
    if (isValidUtf8(bytes)) {
        charset = ContactCharset::Utf8;
        return utf8KeepingByteOrderMarks(bytes);
    }
    charset = ContactCharset::Windows1251;
    const std::optional<QString> text = decodeContactText(bytes, charset);
    if (!text) {
        const qsizetype bad = bytes.indexOf('\x98');
        failAtLine(lineAtOffset(bytes, bad), u"текст не в UTF-8 и не в Windows-1251 (байт 0x98)."_s);
    }
    return *text;
}

// One pass over the text, row by row.
class CsvParser {
public:
    CsvParser(const QString &text, QChar delimiter) : m_text(text), m_delimiter(delimiter) {}

    // The next row's values; false at the end. Wholly empty lines are passed over.
    bool next(QStringList &values, qint64 &line)
    {
        while (m_pos < m_text.size() && atLineBreak())
            skipLineBreak();
        if (m_pos >= m_text.size())
            return false;
        line = m_line;
        values.clear();
        while (true) {
            values.append(m_pos < m_text.size() && m_text[m_pos] == u'"' ? quoted() : plain());
            if (m_pos >= m_text.size())
                return true;
            if (atLineBreak()) {
                skipLineBreak();
                return true;
            }
            ++m_pos; // the delimiter
        }
    }

private:
    bool atLineBreak() const { return m_text[m_pos] == u'\n' || m_text[m_pos] == u'\r'; }
    void skipLineBreak()
    {
        if (m_text[m_pos] == u'\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\n')
            ++m_pos;
        ++m_pos;
        ++m_line;
    }

    QString plain()
    {
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos] != m_delimiter && !atLineBreak()) {
            if (m_text[m_pos] == u'"')
                failAtLine(m_line, u"кавычка внутри значения без кавычек: «%1». Значение с кавычкой берут в "
                                   u"кавычки, а саму кавычку удваивают."_s.arg(excerpt(m_text.mid(start, m_pos - start + 1))));
            ++m_pos;
        }
        return m_text.mid(start, m_pos - start);
    }

    QString quoted()
    {
        const qint64 opened = m_line;
        QString value;
        ++m_pos;
        while (true) {
            if (m_pos >= m_text.size())
                failAtLine(opened, u"кавычка, открытая в этой строке, не закрыта до конца файла."_s);
            const QChar c = m_text[m_pos];
            if (c == u'"') {
                if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'"') {
                    value.append(u'"');
                    m_pos += 2;
                    continue;
                }
                ++m_pos;
                break;
            }
            if (c == u'\r' || c == u'\n') {
                if (c == u'\r' && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == u'\n')
                    ++m_pos;
                value.append(u'\n');
                ++m_line;
            } else {
                value.append(c);
            }
            ++m_pos;
        }
        if (m_pos < m_text.size() && m_text[m_pos] != m_delimiter && !atLineBreak())
            failAtLine(m_line, u"после закрывающей кавычки стоит «%1», а должен быть разделитель или конец строки."_s.arg(
                                   m_text[m_pos]));
        return value;
    }

    const QString &m_text;
    const QChar m_delimiter;
    qsizetype m_pos = 0;
    qint64 m_line = 1;
};

QString folded(const QString &header)
{
    QString text = header.simplified().toCaseFolded();
    text.replace(u'ё', u'е');
    text.remove(u'"');
    return text;
}

// Google's export names its columns "Phone 1 - Value" and so on, and joins several values of one column by " ::: ".
const QRegularExpression &googleValue()
{
    static const QRegularExpression pattern(u"^(phone|e-mail|email|address) \\d+ - (value|formatted)$"_s);
    return pattern;
}

bool holdsSeveralValues(const QString &header)
{
    return googleValue().match(folded(header)).hasMatch();
}

ContactColumn columnByHeader(const QString &header)
{
    const QString name = folded(header);
    struct Known {
        ContactColumn column;
        QStringList names;
    };
    static const QList<Known> known = {
        {ContactColumn::Name,
         {u"fio"_s, u"ф.и.о."_s, u"ф.и.о"_s, u"фио"_s, u"name"_s, u"full name"_s, u"display name"_s, u"полное имя"_s,
          u"имя и фамилия"_s, u"фамилия имя отчество"_s, u"фамилия, имя, отчество"_s, u"контакт"_s}},
        {ContactColumn::Surname, {u"last name"_s, u"family name"_s, u"surname"_s, u"фамилия"_s}},
        {ContactColumn::GivenName, {u"first name"_s, u"given name"_s, u"имя"_s}},
        {ContactColumn::MiddleName, {u"middle name"_s, u"additional name"_s, u"отчество"_s}},
        {ContactColumn::Address,
         {u"adr"_s, u"адрес"_s, u"address"_s, u"home address"_s, u"business address"_s, u"other address"_s,
          u"домашний адрес"_s, u"рабочий адрес"_s, u"почтовый адрес"_s}},
        {ContactColumn::Mail,
         {u"mail"_s, u"e-mail"_s, u"email"_s, u"e-mail address"_s, u"email address"_s, u"e-mail 2 address"_s,
          u"e-mail 3 address"_s, u"электронная почта"_s, u"эл. почта"_s, u"эл.почта"_s, u"адрес эл. почты"_s,
          u"адрес электронной почты"_s, u"почта"_s}},
        {ContactColumn::Phone, {u"tel"_s, u"тел"_s, u"тел."_s, u"телефон"_s, u"phone"_s, u"telephone"_s, u"mobile"_s,
                                u"мобильный"_s}},
    };
    for (const Known &entry : known) {
        if (entry.names.contains(name))
            return entry.column;
    }
    if (const QRegularExpressionMatch match = googleValue().match(name); match.hasMatch()) {
        const QString kind = match.captured(1);
        if (kind == u"phone"_s)
            return match.captured(2) == u"value"_s ? ContactColumn::Phone : ContactColumn::Ignore;
        if (kind == u"address"_s)
            return match.captured(2) == u"formatted"_s ? ContactColumn::Address : ContactColumn::Ignore;
        return match.captured(2) == u"value"_s ? ContactColumn::Mail : ContactColumn::Ignore;
    }
    // Outlook's "Mobile Phone", "Home Phone 2", Russian "Телефон дом.": but not a phone's type or label.
    static const QRegularExpression notAValue(u"type|label|тип|метка|вид"_s);
    if ((name.contains(u"phone"_s) || name.contains(u"телефон"_s)) && !notAValue.match(name).hasMatch())
        return ContactColumn::Phone;
    return ContactColumn::Ignore;
}

} // namespace

CsvTable readCsvTable(const QByteArray &input)
{
    const std::optional<QByteArray> bytes = utf16AsUtf8(input);
    if (!bytes)
        throw EngineError(u"Файл помечен как UTF-16, но текст в нём испорчен."_s);
    const QString kind = u"файл CSV"_s;
    checkContactText(*bytes, kind);

    CsvTable table;
    const QString text = decodeCsv(*bytes, table.charset);
    table.delimiter = detectDelimiter(text);
    CsvParser parser(text, table.delimiter);
    QStringList values;
    qint64 line = 0;
    if (!parser.next(values, line))
        throw EngineError(u"Файл CSV пуст: нет даже строки заголовка."_s);
    table.header = values;
    while (parser.next(values, line)) {
        if (values.size() != table.header.size())
            failAtLine(line, u"значений в строке %1, а столбцов в заголовке %2."_s.arg(values.size()).arg(table.header.size()));
        if (table.rows.size() >= MaxContactRecords)
            failAtLine(line, u"в файле больше %1 записей, а за один раз импортируется не больше %1."_s.arg(MaxContactRecords));
        table.rows.append(values);
        table.lines.append(line);
    }
    return table;
}

QString contactColumnLabel(ContactColumn column)
{
    switch (column) {
    case ContactColumn::Name:
        return u"Ф.И.О."_s;
    case ContactColumn::Surname:
        return u"Фамилия"_s;
    case ContactColumn::GivenName:
        return u"Имя"_s;
    case ContactColumn::MiddleName:
        return u"Отчество"_s;
    case ContactColumn::Address:
        return u"Адрес"_s;
    case ContactColumn::Phone:
        return u"Телефон"_s;
    case ContactColumn::Mail:
        return u"e-mail"_s;
    case ContactColumn::Ignore:
        break;
    }
    return u"не переносить"_s;
}

QList<ContactColumn> guessContactColumns(const QStringList &header)
{
    QList<ContactColumn> columns;
    for (const QString &name : header)
        columns.append(columnByHeader(name));
    return columns;
}

bool mapsAnyField(const QList<ContactColumn> &columns)
{
    return std::any_of(columns.cbegin(), columns.cend(), [](ContactColumn c) { return c != ContactColumn::Ignore; });
}

ContactFile contactsFromCsv(const CsvTable &table, const QList<ContactColumn> &columns)
{
    ContactFile file;
    QStringList ignored;
    for (qsizetype i = 0; i < table.header.size(); ++i) {
        if (columns.value(i, ContactColumn::Ignore) == ContactColumn::Ignore)
            ignored.append(u"«%1»"_s.arg(excerpt(table.header[i])));
    }
    if (!ignored.isEmpty())
        file.notes.append(u"Не переносятся столбцы: %1."_s.arg(ignored.join(u", "_s)));

    for (qsizetype r = 0; r < table.rows.size(); ++r) {
        const QStringList &row = table.rows[r];
        ContactRecord record;
        record.line = table.lines[r];
        QString name;
        QStringList nameParts(3);
        QList<QStringList> values(PhoneBookStore::FieldCount);
        for (qsizetype i = 0; i < row.size() && i < columns.size(); ++i) {
            const QString &value = row[i];
            switch (columns[i]) {
            case ContactColumn::Name:
                if (name.trimmed().isEmpty())
                    name = value;
                break;
            case ContactColumn::Surname:
                nameParts[0] = value.trimmed();
                break;
            case ContactColumn::GivenName:
                nameParts[1] = value.trimmed();
                break;
            case ContactColumn::MiddleName:
                nameParts[2] = value.trimmed();
                break;
            case ContactColumn::Address:
            case ContactColumn::Phone:
            case ContactColumn::Mail: {
                const int field = columns[i] == ContactColumn::Address ? 1 : columns[i] == ContactColumn::Phone ? 2 : 3;
                // Only a Google column's value that is more than one split at " ::: " is split.
                const QStringList parts =
                    holdsSeveralValues(table.header.value(i)) ? value.split(u" ::: "_s) : QStringList{value};
                for (const QString &part : parts) {
                    if (parts.size() == 1 && !part.isEmpty())
                        values[field].append(part);
                    else if (parts.size() > 1 && !part.trimmed().isEmpty())
                        values[field].append(part.trimmed());
                }
                break;
            }
            case ContactColumn::Ignore:
                break;
            }
        }
        if (name.trimmed().isEmpty()) {
            nameParts.removeAll(QString());
            name = name.isEmpty() || !nameParts.isEmpty() ? nameParts.join(u' ') : name;
        }
        record.fields.fio = name;
        for (int field = 1; field < PhoneBookStore::FieldCount; ++field) {
            for (qsizetype k = 0; k < values[field].size(); ++k) {
                if (k == 0)
                    contactField(record.fields, field) = values[field][k];
                else
                    record.leftOut.append({field, values[field][k]});
            }
        }
        file.records.append(record);
    }
    return file;
}

} // namespace abonentary
