#pragma once

#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

namespace abonentary {

// A size the user writes: bytes, or a number with a K, M, G or T suffix (binary units, any letter
// case, blanks around allowed). Nothing for anything else, a negative value or one beyond qint64.
std::optional<qint64> parseByteSize(QByteArrayView text);

// A size as the messages show it, in the largest unit that fits: "512 байт", "31,5 КБ", "256 МБ",
// "64 ГБ". Rounded down, so that a limit shown is never more than the limit.
QString formatByteSize(qint64 bytes);

} // namespace abonentary
