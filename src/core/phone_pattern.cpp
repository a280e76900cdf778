#include "core/phone_pattern.h"

namespace abonentary {

namespace {
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}
} // namespace

QString BuildPhonePattern(QStringView text)
{
    // Fixed capacities: five digits in, at most seven characters out.
    constexpr int MaxDigits = 5;
    char16_t digits[MaxDigits];
    int count = 0;

    if (text.isEmpty() || text.front() < u'1' || text.front() > u'9')
        return {};
    digits[count++] = text.front().unicode();
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (isAsciiDigit(text[i]) && count < MaxDigits)
            digits[count++] = text[i].unicode();
    }

    char16_t result[7];
    int length = 0;
    for (int i = 0; i < count; ++i) {
        if (i == 1 || i == 3)
            result[length++] = u'-';
        result[length++] = digits[i];
    }
    return QString(reinterpret_cast<const QChar *>(result), length);
}

} // namespace abonentary
