#include "core/contact_record.h"

#include "core/engine_error.h"

using namespace Qt::StringLiterals;

namespace abonentary {

QString contactFieldLabel(int column)
{
    static const std::array<QString, PhoneBookStore::FieldCount> labels = {u"Ф.И.О."_s, u"Адрес"_s, u"Телефон"_s,
                                                                           u"e-mail"_s};
    return column >= 0 && column < PhoneBookStore::FieldCount ? labels[size_t(column)] : QString();
}

QString &contactField(PhoneBookFields &fields, int column)
{
    switch (column) {
    case 1:
        return fields.adr;
    case 2:
        return fields.tel;
    case 3:
        return fields.mail;
    default:
        return fields.fio;
    }
}

const QString &contactField(const PhoneBookFields &fields, int column)
{
    return contactField(const_cast<PhoneBookFields &>(fields), column);
}

QString normalizedLineBreaks(QString text)
{
    if (!text.contains(u'\r'))
        return text;
    text.replace(u"\r\n"_s, u"\n"_s);
    text.replace(u'\r', u'\n');
    return text;
}

void failAtLine(qint64 line, const QString &what)
{
    throw EngineError(u"Строка %1: %2"_s.arg(line).arg(what));
}

} // namespace abonentary
