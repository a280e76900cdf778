#include "core/byte_size.h"

#include <QByteArray>

#include <array>
#include <limits>

using namespace Qt::StringLiterals;

namespace abonentary {

std::optional<qint64> parseByteSize(QByteArrayView text)
{
    QByteArray digits = text.toByteArray().trimmed().toUpper();
    if (digits.isEmpty())
        return std::nullopt;
    int shift = 0;
    const qsizetype unit = QByteArrayView("KMGT").indexOf(digits.back());
    if (unit >= 0) {
        shift = 10 * int(unit + 1);
        digits.chop(1);
    }
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    if (!ok || value < 0 || value > (std::numeric_limits<qint64>::max() >> shift))
        return std::nullopt;
    return value << shift;
}

namespace {

QString bytesWord(qint64 count)
{
    const qint64 lastTwo = count % 100, last = count % 10;
    if (lastTwo < 11 || lastTwo > 14) {
        if (last == 1)
            return u"байт"_s;
        if (last >= 2 && last <= 4)
            return u"байта"_s;
    }
    return u"байт"_s;
}

} // namespace

QString formatByteSize(qint64 bytes)
{
    if (bytes < 1024)
        return u"%1 %2"_s.arg(bytes).arg(bytesWord(bytes));
    static const std::array<QString, 4> units = {u"КБ"_s, u"МБ"_s, u"ГБ"_s, u"ТБ"_s};
    int power = 0;
    while (power + 1 < int(units.size()) && bytes >= (qint64(1) << (10 * (power + 2))))
        ++power;
    const int shift = 10 * (power + 1);
    const qint64 whole = bytes >> shift;
    // Tenths only where they tell something: below ten units.
    const qint64 tenths = whole < 10 ? qint64((bytes - (whole << shift)) * 10.0 / double(qint64(1) << shift)) : 0;
    if (tenths == 0)
        return u"%1 %2"_s.arg(whole).arg(units[size_t(power)]);
    return u"%1,%2 %3"_s.arg(whole).arg(tenths).arg(units[size_t(power)]);
}

} // namespace abonentary
