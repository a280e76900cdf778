#include "core/engine_adapter.h"

#include "fuzz_support.h"

#include <QString>

using abonentary::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(data), qsizetype(size / 2));
    const QString pattern = abonentary::BuildPhonePattern(text);

    if (text.isEmpty() || text.front() < u'1' || text.front() > u'9') {
        require(pattern.isEmpty(), "a text not starting with 1-9 gives an empty pattern");
        return 0;
    }
    // The first one to five ASCII digits, dashed after the first and the third.
    QString digits;
    for (QChar c : text) {
        if (c >= u'0' && c <= u'9' && digits.size() < 5)
            digits += c;
    }
    QString expected;
    for (qsizetype i = 0; i < digits.size(); ++i) {
        if (i == 1 || i == 3)
            expected += u'-';
        expected += digits[i];
    }
    require(pattern == expected, "the pattern is the dashed form of the first digits");
    return 0;
}
