#include "core/contact_text.h"

#include "core/contact_record.h"
#include "core/engine_adapter.h"
#include "core/engine_error.h"
#include "engine/code_pages.h"
#include "engine/text.h"

using namespace Qt::StringLiterals;

namespace abonentary {

std::optional<ContactCharset> contactCharsetByName(QByteArrayView name)
{
    QByteArray folded = name.trimmed().toByteArray().toLower();
    folded.replace('_', '-');
    if (folded.startsWith('"') && folded.endsWith('"') && folded.size() >= 2)
        folded = folded.mid(1, folded.size() - 2);
    if (folded == "utf-8" || folded == "utf8" || folded == "us-ascii" || folded == "ascii")
        return ContactCharset::Utf8;
    if (folded == "windows-1251" || folded == "cp1251" || folded == "win-1251" || folded == "x-cp1251" ||
        folded == "cp-1251" || folded == "windows1251")
        return ContactCharset::Windows1251;
    if (folded == "koi8-r" || folded == "koi8r" || folded == "koi8")
        return ContactCharset::Koi8R;
    if (folded == "iso-8859-1" || folded == "latin1" || folded == "latin-1")
        return ContactCharset::Latin1;
    return std::nullopt;
}

QString contactCharsetName(ContactCharset charset)
{
    switch (charset) {
    case ContactCharset::Windows1251:
        return u"Windows-1251"_s;
    case ContactCharset::Koi8R:
        return u"KOI8-R"_s;
    case ContactCharset::Latin1:
        return u"ISO-8859-1"_s;
    case ContactCharset::Utf8:
        break;
    }
    return u"UTF-8"_s;
}

qsizetype invalidUtf8Offset(QByteArrayView bytes)
{
    const auto *begin = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = begin + bytes.size();
    const auto *p = begin;
    while (p < end) {
        if (*p < 0x80) {
            ++p;
            continue;
        }
        char32_t codePoint = 0;
        const int length = engine::decodeUtf8Sequence(p, end, codePoint);
        if (length == 0)
            return p - begin;
        p += length;
    }
    return -1;
}

bool isValidUtf8(QByteArrayView bytes)
{
    return invalidUtf8Offset(bytes) < 0;
}

std::optional<QString> decodeContactText(QByteArrayView bytes, ContactCharset charset)
{
    const std::string_view view(bytes.data(), size_t(bytes.size()));
    switch (charset) {
    case ContactCharset::Utf8:
        if (!isValidUtf8(bytes))
            return std::nullopt;
        return utf8KeepingByteOrderMarks(bytes);
    case ContactCharset::Windows1251:
        if (!engine::isDefinedIn(engine::CodePage::Windows1251, view))
            return std::nullopt;
        return fromLookupText(engine::decodeCodePage(engine::CodePage::Windows1251, view));
    case ContactCharset::Koi8R:
        return fromLookupText(engine::decodeCodePage(engine::CodePage::Koi8R, view));
    case ContactCharset::Latin1:
        return QString::fromLatin1(bytes.data(), bytes.size());
    }
    return std::nullopt;
}

std::optional<QByteArray> utf16AsUtf8(const QByteArray &bytes)
{
    const bool little = bytes.startsWith("\xFF\xFE");
    const bool big = bytes.startsWith("\xFE\xFF");
    if (!little && !big)
        return bytes;
    if (bytes.size() % 2 != 0)
        return std::nullopt;
    QString text;
    text.reserve((bytes.size() - 2) / 2);
    for (qsizetype i = 2; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        text.append(QChar(char16_t(little ? first | second << 8 : second | first << 8)));
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar unit = text.at(i);
        if (unit.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (unit.isSurrogate())
            return std::nullopt;
    }
    return text.toUtf8();
}

qsizetype binaryByteOffset(QByteArrayView bytes)
{
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r')
            return i;
    }
    return -1;
}

qint64 lineAtOffset(QByteArrayView bytes, qsizetype offset)
{
    qint64 line = 1;
    for (qsizetype i = 0; i < offset && i < bytes.size(); ++i) {
        if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')))
            ++line;
    }
    return line;
}

void checkContactText(QByteArrayView bytes, const QString &kind)
{
    if (bytes.size() > MaxContactFileBytes)
        throw EngineError(u"Файл слишком велик для %1: %2 МБ, а читается не больше %3 МБ."_s.arg(kind)
                              .arg(bytes.size() / (1024 * 1024))
                              .arg(MaxContactFileBytes / (1024 * 1024)));
    const qsizetype binary = binaryByteOffset(bytes);
    if (binary >= 0)
        failAtLine(lineAtOffset(bytes, binary),
                   u"в файле двоичные данные (байт 0x%1): это не %2."_s
                       .arg(static_cast<unsigned char>(bytes[binary]), 2, 16, QChar(u'0'))
                       .arg(kind));
    qint64 line = 1;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= bytes.size(); ++i) {
        const bool end = i == bytes.size();
        if (!end && bytes[i] != '\n' && bytes[i] != '\r')
            continue;
        if (i - start > MaxContactLineBytes)
            failAtLine(line, u"строка длиной %1 байт, а строка файла контактов не длиннее %2 байт."_s.arg(i - start)
                                 .arg(MaxContactLineBytes));
        if (!end && bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
        ++line;
    }
}

QString excerpt(const QString &text, int length)
{
    QString shown = text;
    shown.replace(u'\n', u' ');
    return shown.size() > length ? shown.left(length) + u'…' : shown;
}

} // namespace abonentary
