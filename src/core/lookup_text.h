#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

namespace abonentary {

// Text handed between Qt's types and the engine library's, both UTF-16.
inline std::u16string_view lookupText(QStringView text)
{
    return {text.utf16(), size_t(text.size())};
}

inline QString fromLookupText(std::u16string_view text)
{
    // Not QString::fromUtf16, which would take a leading U+FEFF for a byte-order mark.
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
}

// UTF-8 text as it is. QString::fromUtf8 drops a byte-order mark at the start of what it is given, but
// at the start of a stored value or of a value in a file it is a character of that value.
inline QString utf8KeepingByteOrderMarks(QByteArrayView bytes)
{
    QString marks;
    while (bytes.startsWith("\xEF\xBB\xBF")) {
        marks.append(QChar(0xFEFF));
        bytes = bytes.sliced(3);
    }
    return marks + QString::fromUtf8(bytes);
}

template <typename List> std::vector<std::u16string> lookupTexts(const List &texts)
{
    std::vector<std::u16string> result;
    result.reserve(size_t(texts.size()));
    for (const auto &text : texts)
        result.emplace_back(lookupText(text));
    return result;
}

} // namespace abonentary
