#pragma once

#include <QString>
#include <QStringView>

#include <string>
#include <string_view>
#include <vector>

namespace abonentary {

// Text handed between Qt's types and the lookup library's, both UTF-16.
inline std::u16string_view lookupText(QStringView text)
{
    return {text.utf16(), size_t(text.size())};
}

inline QString fromLookupText(std::u16string_view text)
{
    // Not QString::fromUtf16, which would take a leading U+FEFF for a byte-order mark.
    return QString(reinterpret_cast<const QChar *>(text.data()), qsizetype(text.size()));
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
