#include "core/vcard_reader.h"

#include "core/contact_text.h"
#include "core/engine_error.h"

#include <QMap>

#include <optional>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary {

namespace {

struct LogicalLine {
    QByteArray text;
    qint64 line = 0;
};

struct Parameter {
    QByteArray name; // upper case; empty for a bare 2.1 value ("TEL;CELL;PREF:")
    QList<QByteArray> values;
};

struct Property {
    QByteArray name; // upper case, without its group
    QList<Parameter> parameters;
    QByteArray value;
    qint64 line = 0;
};

bool startsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    return text.size() >= prefix.size() && text.first(prefix.size()).compare(prefix, Qt::CaseInsensitive) == 0;
}

// The first ':' outside double quotes: parameter values may be quoted and hold colons.
qsizetype nameEnd(QByteArrayView line)
{
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return -1;
}

bool isQuotedPrintable(QByteArrayView line)
{
    const qsizetype colon = nameEnd(line);
    const QByteArrayView head = colon < 0 ? line : line.first(colon);
    return head.toByteArray().toUpper().contains("QUOTED-PRINTABLE");
}

// Physical lines joined into logical ones, each with the line it begins on.
std::vector<LogicalLine> logicalLines(const QByteArray &bytes)
{
    std::vector<LogicalLine> lines;
    qint64 number = 0;
    qsizetype pos = 0;
    bool softBreak = false; // the line before ended a QUOTED-PRINTABLE value with '='
    while (pos < bytes.size()) {
        qsizetype end = pos;
        while (end < bytes.size() && bytes[end] != '\n' && bytes[end] != '\r')
            ++end;
        const QByteArrayView physical(bytes.constData() + pos, end - pos);
        ++number;
        if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n')
            ++end;
        pos = end + 1;

        const bool folded = !lines.empty() && !physical.isEmpty() && (physical[0] == ' ' || physical[0] == '\t');
        if (softBreak && !lines.empty()) {
            lines.back().text.append(physical);
        } else if (folded) {
            lines.back().text.append(physical.sliced(1));
        } else {
            lines.push_back({physical.toByteArray(), number});
        }
        QByteArray &current = lines.back().text;
        softBreak = current.endsWith('=') && isQuotedPrintable(current);
        if (softBreak)
            current.chop(1);
    }
    return lines;
}

QList<QByteArray> splitOutsideQuotes(QByteArrayView text, char separator)
{
    QList<QByteArray> parts;
    QByteArray part;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"')
            quoted = !quoted;
        if (c == separator && !quoted) {
            parts.append(part);
            part.clear();
        } else {
            part.append(c);
        }
    }
    parts.append(part);
    return parts;
}

QByteArray unquoted(QByteArray value)
{
    value = value.trimmed();
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        return value.mid(1, value.size() - 2);
    return value;
}

std::optional<Property> parseProperty(const LogicalLine &line)
{
    const qsizetype colon = nameEnd(line.text);
    if (colon < 0)
        return std::nullopt;
    Property property;
    property.line = line.line;
    property.value = line.text.mid(colon + 1);
    const QList<QByteArray> head = splitOutsideQuotes(QByteArrayView(line.text).first(colon), ';');
    QByteArray name = head.first().trimmed().toUpper();
    // "item1.TEL": the group only ties properties together for their program.
    const qsizetype dot = name.lastIndexOf('.');
    property.name = dot >= 0 ? name.mid(dot + 1) : name;
    for (qsizetype i = 1; i < head.size(); ++i) {
        Parameter parameter;
        const qsizetype equals = head[i].indexOf('=');
        const QByteArray values = equals < 0 ? head[i] : head[i].mid(equals + 1);
        if (equals >= 0)
            parameter.name = head[i].left(equals).trimmed().toUpper();
        for (const QByteArray &value : splitOutsideQuotes(values, ','))
            parameter.values.append(unquoted(value));
        property.parameters.append(parameter);
    }
    return property;
}

// The value of parameter `name`, where 2.1's bare values count as ENCODING or TYPE.
QList<QByteArray> parameterValues(const Property &property, QByteArrayView name)
{
    static const QList<QByteArray> encodings = {"QUOTED-PRINTABLE", "BASE64", "B", "8BIT", "7BIT"};
    QList<QByteArray> found;
    for (const Parameter &parameter : property.parameters) {
        for (const QByteArray &value : parameter.values) {
            const QByteArray upper = value.toUpper();
            const QByteArrayView kind = !parameter.name.isEmpty()  ? QByteArrayView(parameter.name)
                                        : encodings.contains(upper) ? QByteArrayView("ENCODING")
                                                                    : QByteArrayView("TYPE");
            if (kind == name)
                found.append(value);
        }
    }
    return found;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

QByteArray decodeQuotedPrintable(QByteArrayView text, qint64 line)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != '=') {
            bytes.append(text[i]);
            continue;
        }
        const int high = i + 1 < text.size() ? hexDigit(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexDigit(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            failAtLine(line, u"неверная кодировка QUOTED-PRINTABLE: после «=» нужны две шестнадцатеричные цифры, "
                             u"а стоит «%1»."_s.arg(QString::fromLatin1(text.sliced(i, std::min<qsizetype>(3, text.size() - i)))));
        bytes.append(char(high << 4 | low));
        i += 2;
    }
    return bytes;
}

// The value as text: its transfer encoding undone, then its character set.
QString decodedValue(const Property &property)
{
    QByteArray bytes = property.value;
    const QList<QByteArray> encodings = parameterValues(property, "ENCODING");
    const QByteArray encoding = encodings.isEmpty() ? QByteArray() : encodings.first().toUpper();
    if (encoding == "QUOTED-PRINTABLE") {
        bytes = decodeQuotedPrintable(bytes, property.line);
    } else if (encoding == "BASE64" || encoding == "B") {
        const auto decoded = QByteArray::fromBase64Encoding(bytes.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            failAtLine(property.line, u"неверная кодировка BASE64 в свойстве %1."_s.arg(QString::fromLatin1(property.name)));
        bytes = *decoded;
    } else if (!encoding.isEmpty() && encoding != "8BIT" && encoding != "7BIT") {
        failAtLine(property.line, u"неизвестная кодировка ENCODING=%1."_s.arg(QString::fromLatin1(encoding)));
    }

    const QList<QByteArray> charsets = parameterValues(property, "CHARSET");
    ContactCharset charset = ContactCharset::Utf8;
    if (!charsets.isEmpty()) {
        const std::optional<ContactCharset> named = contactCharsetByName(charsets.first());
        if (!named)
            failAtLine(property.line, u"неизвестная кодировка CHARSET=%1 (читаются UTF-8, Windows-1251 и KOI8-R)."_s.arg(
                                          QString::fromLatin1(charsets.first())));
        charset = *named;
    }
    const std::optional<QString> text = decodeContactText(bytes, charset);
    if (!text) {
        failAtLine(property.line, charsets.isEmpty()
                                      ? u"текст свойства %1 не в кодировке UTF-8, а другая кодировка (CHARSET=) не указана."_s
                                            .arg(QString::fromLatin1(property.name))
                                      : u"текст свойства %1 не в кодировке %2."_s.arg(QString::fromLatin1(property.name),
                                                                                      contactCharsetName(charset)));
    }
    return normalizedLineBreaks(*text);
}

QString unescaped(QStringView text)
{
    QString result;
    result.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 >= text.size()) {
            result.append(c);
            continue;
        }
        const QChar next = text[++i];
        if (next == u'n' || next == u'N')
            result.append(u'\n');
        else if (next == u'\\' || next == u',' || next == u';' || next == u':')
            result.append(next);
        else
            result.append(c).append(next);
    }
    return result;
}

// The components of a structured value (N, ADR), split at the semicolons no backslash escapes.
QStringList components(const QString &text)
{
    QStringList parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'\\') {
            ++i;
        } else if (text[i] == u';') {
            parts.append(unescaped(QStringView(text).sliced(start, i - start)));
            start = i + 1;
        }
    }
    parts.append(unescaped(QStringView(text).sliced(start)));
    return parts;
}

QString joinedNonEmpty(const QStringList &parts, const QString &separator)
{
    QStringList kept;
    for (const QString &part : parts) {
        if (!part.trimmed().isEmpty())
            kept.append(part.trimmed());
    }
    return kept.join(separator);
}

QString nameFromN(const QString &value)
{
    const QStringList parts = components(value);
    return joinedNonEmpty({parts.value(0), parts.value(1), parts.value(2)}, u" "_s);
}

QString addressFromAdr(const QString &value)
{
    const QStringList parts = components(value);
    // Street and flat first, then the town and what places it, as an address is written.
    const QStringList ordered = {parts.value(2), parts.value(1), parts.value(0), parts.value(3),
                                 parts.value(4), parts.value(5), parts.value(6)};
    QStringList kept;
    for (const QString &part : ordered) {
        if (!part.isEmpty())
            kept.append(part);
    }
    return kept.join(u", "_s);
}

// Lower is preferred: PREF=n as it says, "pref" among the types as 1, no mark after every mark.
int preference(const Property &property)
{
    int best = 101;
    for (const QByteArray &type : parameterValues(property, "TYPE")) {
        if (type.compare("pref", Qt::CaseInsensitive) == 0)
            best = std::min(best, 1);
    }
    for (const QByteArray &pref : parameterValues(property, "PREF")) {
        bool ok = false;
        const int rank = pref.trimmed().toInt(&ok);
        best = std::min(best, ok && rank >= 1 && rank <= 100 ? rank : 100);
    }
    return best;
}

struct Candidate {
    QString value;
    int preference = 101;
};

struct Card {
    qint64 line = 0;
    std::optional<QString> fn;
    std::optional<QString> n;
    std::optional<QString> org;
    QList<Candidate> addresses;
    QList<Candidate> phones;
    QList<Candidate> mails;
};

QString stripScheme(QString value, QStringView scheme)
{
    if (value.startsWith(scheme, Qt::CaseInsensitive))
        value.remove(0, scheme.size());
    return value;
}

void chooseInto(const QList<Candidate> &candidates, int column, ContactRecord &record)
{
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (chosen < 0 || candidates[i].preference < candidates[chosen].preference)
            chosen = i;
    }
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        if (i == chosen)
            contactField(record.fields, column) = candidates[i].value;
        else
            record.leftOut.append({column, candidates[i].value});
    }
}

ContactRecord recordOf(const Card &card)
{
    ContactRecord record;
    record.line = card.line;
    if (card.fn && !card.fn->isEmpty())
        record.fields.fio = *card.fn;
    else if (card.n && !nameFromN(*card.n).isEmpty())
        record.fields.fio = nameFromN(*card.n);
    else if (card.org)
        record.fields.fio = components(*card.org).value(0).trimmed();
    chooseInto(card.addresses, 1, record);
    chooseInto(card.phones, 2, record);
    chooseInto(card.mails, 3, record);
    return record;
}

void addCandidate(QList<Candidate> &list, const QString &value, const Property &property)
{
    if (!value.isEmpty())
        list.append({value, preference(property)});
}

bool isLineOf(QByteArrayView text, QByteArrayView name, QByteArrayView value)
{
    const qsizetype colon = nameEnd(text);
    if (colon < 0)
        return false;
    return text.first(colon).trimmed().compare(name, Qt::CaseInsensitive) == 0 &&
           text.sliced(colon + 1).trimmed().compare(value, Qt::CaseInsensitive) == 0;
}

} // namespace

bool looksLikeVCard(const QByteArray &bytes)
{
    QByteArrayView rest(bytes);
    if (rest.startsWith("\xEF\xBB\xBF"))
        rest = rest.sliced(3);
    rest = rest.trimmed();
    return startsWithNoCase(rest, "BEGIN:VCARD") || startsWithNoCase(rest, "BEGIN: VCARD");
}

ContactFile readVCards(const QByteArray &input)
{
    const QString kind = u"файл vCard"_s;
    checkContactText(input, kind);
    QByteArray bytes = input;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    ContactFile file;
    QMap<QString, int> skipped;
    std::optional<Card> card;
    for (const LogicalLine &line : logicalLines(bytes)) {
        if (line.text.trimmed().isEmpty())
            continue;
        if (isLineOf(line.text, "BEGIN", "VCARD")) {
            if (card)
                failAtLine(card->line, u"карточка не закрыта: нет END:VCARD до следующей BEGIN:VCARD (строка %1)."_s.arg(
                                           line.line));
            if (file.records.size() >= MaxContactRecords)
                failAtLine(line.line, u"в файле больше %1 карточек, а за один раз импортируется не больше %1."_s.arg(
                                          MaxContactRecords));
            card = Card{};
            card->line = line.line;
            continue;
        }
        if (!card)
            failAtLine(line.line, u"ожидалось начало карточки BEGIN:VCARD, а стоит «%1»."_s.arg(
                                      excerpt(QString::fromUtf8(line.text.trimmed()))));
        if (isLineOf(line.text, "END", "VCARD")) {
            file.records.append(recordOf(*card));
            card.reset();
            continue;
        }
        const std::optional<Property> property = parseProperty(line);
        if (!property)
            failAtLine(line.line, u"строка карточки без двоеточия между именем свойства и значением: «%1»."_s.arg(
                                      excerpt(QString::fromUtf8(line.text.trimmed()))));
        const QByteArray &name = property->name;
        if (name == "VERSION") {
            const QByteArray version = property->value.trimmed();
            if (version != "2.1" && version != "3.0" && version != "4.0")
                failAtLine(line.line, u"версия vCard «%1» не поддерживается (читаются 2.1, 3.0 и 4.0)."_s.arg(
                                          excerpt(QString::fromUtf8(version))));
        } else if (name == "FN") {
            if (!card->fn)
                card->fn = unescaped(decodedValue(*property));
        } else if (name == "N") {
            if (!card->n)
                card->n = decodedValue(*property);
        } else if (name == "ORG") {
            if (!card->org)
                card->org = decodedValue(*property);
        } else if (name == "TEL") {
            // vCard 4.0 gives a phone as a tel: link; a text value keeps whatever it says.
            const QString phone = unescaped(decodedValue(*property));
            const bool link = parameterValues(*property, "VALUE").contains("uri");
            addCandidate(card->phones, link ? stripScheme(phone, u"tel:") : phone, *property);
        } else if (name == "EMAIL") {
            addCandidate(card->mails, unescaped(decodedValue(*property)), *property);
        } else if (name == "ADR") {
            addCandidate(card->addresses, addressFromAdr(decodedValue(*property)), *property);
        } else if (name != "PRODID" && name != "REV" && name != "UID" && name != "KIND" && name != "SOURCE") {
            ++skipped[QString::fromLatin1(name)];
        }
    }
    if (card)
        failAtLine(card->line, u"карточка не закрыта: нет END:VCARD до конца файла."_s);
    if (file.records.isEmpty())
        throw EngineError(u"В файле нет ни одной карточки vCard."_s);

    if (!skipped.isEmpty()) {
        QStringList counted;
        for (auto it = skipped.cbegin(); it != skipped.cend(); ++it)
            counted.append(u"%1 (%2)"_s.arg(it.key()).arg(it.value()));
        file.notes.append(u"Не переносятся свойства карточек, для которых в книге нет полей: %1."_s.arg(counted.join(u", "_s)));
    }
    return file;
}

} // namespace abonentary
