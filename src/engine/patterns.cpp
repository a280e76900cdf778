#include "engine/patterns.h"

namespace abonentary::engine {

std::u16string makePattern(PatternForm form, std::u16string_view text)
{
    switch (form) {
    case PatternForm::Prefix:
        return std::u16string(text) + u'%';
    case PatternForm::Contains:
        return u'%' + std::u16string(text) + u'%';
    case PatternForm::Phone:
        return buildPhonePattern(text) + u'%';
    case PatternForm::Exact:
        return std::u16string(text);
    }
    return std::u16string(text);
}

std::u16string buildPhonePattern(std::u16string_view text)
{
    // Fixed capacities: five digits in, at most seven characters out.
    constexpr int MaxDigits = 5;
    char16_t digits[MaxDigits];
    int count = 0;

    if (text.empty() || text.front() < u'1' || text.front() > u'9')
        return {};
    digits[count++] = text.front();
    for (size_t i = 1; i < text.size() && count < MaxDigits; ++i) {
        if (text[i] >= u'0' && text[i] <= u'9')
            digits[count++] = text[i];
    }

    std::u16string result;
    result.reserve(7);
    for (int i = 0; i < count; ++i) {
        if (i == 1 || i == 3)
            result += u'-';
        result += digits[i];
    }
    return result;
}

std::u16string likeToGlob(std::u16string_view like)
{
    std::u16string glob;
    glob.reserve(like.size() + 8);
    for (const char16_t c : like) {
        switch (c) {
        case u'%':
            glob += u'*';
            break;
        case u'_':
            glob += u'?';
            break;
        case u'*':
            glob += u"[*]";
            break;
        case u'?':
            glob += u"[?]";
            break;
        case u'[':
            glob += u"[[]";
            break;
        default:
            glob += c;
        }
    }
    return glob;
}

bool matchesEverything(std::u16string_view like)
{
    return !like.empty() && like.find_first_not_of(u'%') == std::u16string_view::npos;
}

} // namespace abonentary::engine
