#include "sample_data.h"

#include "pack_error.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace abonentary::pack::sample {

namespace {

// A word list of sample_words/, compiled in: UTF-8, one item a line, the fields of an item apart by tabs.
// Blanks are kept as they stand.
QStringList lines(const QString &list)
{
    QFile file(u":/sample_words/"_s + list + u".txt"_s);
    if (!file.open(QIODevice::ReadOnly))
        throw PackError(u"Нет списка слов «%1»: %2"_s.arg(list, file.errorString()));
    QStringList items = QString::fromUtf8(file.readAll()).split(u'\n');
    if (!items.isEmpty() && items.back().isEmpty())
        items.removeLast();
    return items;
}

// The tab-separated fields of an item of `list`, exactly `count` of them.
QStringList fields(const QString &list, const QString &item, qsizetype count)
{
    const QStringList parts = item.split(u'\t');
    if (parts.size() != count)
        throw PackError(u"Список слов «%1»: в строке «%2» не %3 поля"_s.arg(list, item).arg(count));
    return parts;
}

int number(const QString &list, const QString &field)
{
    bool ok = false;
    const int value = field.toInt(&ok);
    if (!ok)
        throw PackError(u"Список слов «%1»: «%2» не число"_s.arg(list, field));
    return value;
}

template <typename Item, typename Make>
QList<Item> items(const QString &list, qsizetype count, Make make)
{
    QList<Item> result;
    for (const QString &line : lines(list))
        result.append(make(fields(list, line, count)));
    return result;
}

} // namespace

const QStringList &surnames()
{
    // Names that share a beginning (ИВАНОВ, ИВАНОВА, ИВАНОВСКИЙ) are on purpose: prefix searches list them together.
    static const QStringList list = lines(u"surnames"_s);
    return list;
}

QString femaleSurname(const QString &male)
{
    if (male.endsWith(u"ОВ"_s) || male.endsWith(u"ЕВ"_s) || male.endsWith(u"ИН"_s) || male.endsWith(u"ЫН"_s))
        return male + u"А"_s;
    if (male.endsWith(u"ИЙ"_s) || male.endsWith(u"ЫЙ"_s) || male.endsWith(u"ОЙ"_s))
        return male.chopped(2) + u"АЯ"_s;
    return male; // КОВАЛЬ, ШЕВЧЕНКО, МАКАРЕВИЧ are the same for both
}

const QList<MaleName> &maleNames()
{
    // The name, the patronymic of a son, of a daughter.
    static const QList<MaleName> list = items<MaleName>(u"male_names"_s, 3, [](const QStringList &f) {
        return MaleName{f[0], f[1], f[2]};
    });
    return list;
}

const QStringList &femaleNames()
{
    static const QStringList list = lines(u"female_names"_s);
    return list;
}

const QList<Street> &townStreets()
{
    // Streets by their bare name, lanes as "ПЕР. <NAME>"; then 1 where blocks of flats stand, the highest
    // house number and the weight.
    static const QList<Street> list = items<Street>(u"town_streets"_s, 4, [](const QStringList &f) {
        return Street{f[0], f[1] == u"1"_s, number(u"town_streets"_s, f[2]), number(u"town_streets"_s, f[3])};
    });
    return list;
}

const QStringList &villageStreets()
{
    static const QStringList list = lines(u"village_streets"_s);
    return list;
}

const QStringList &plainVillages()
{
    static const QStringList list = lines(u"plain_villages"_s);
    return list;
}

const QList<Namesake> &villagesWithNamesake()
{
    static const QList<Namesake> list = items<Namesake>(u"villages_with_namesake"_s, 2, [](const QStringList &f) {
        return Namesake{f[0], f[1]};
    });
    return list;
}

const QList<Namesake> &namesakePairs()
{
    // The neighbour " ОЗЕРНОЕ " keeps the blanks an old entry had inside its parentheses.
    static const QList<Namesake> list = items<Namesake>(u"namesake_pairs"_s, 2, [](const QStringList &f) {
        return Namesake{f[0], f[1]};
    });
    return list;
}

const QStringList &twoWordVillages()
{
    static const QStringList list = lines(u"two_word_villages"_s);
    return list;
}

const QStringList &abbreviatedVillages()
{
    static const QStringList list = lines(u"abbreviated_villages"_s);
    return list;
}

const QStringList &settlementsP()
{
    static const QStringList list = lines(u"settlements_p"_s);
    return list;
}

QString sanatorium()
{
    // Spelt as the old directory spelt it: the quotes doubled inside the value itself,
    // and the first "Е" of ЛЕСНЫЕ a Latin letter.
    return u"\"САНАТОРИЙ \"\"Л"_s + QChar(u'E') + u"СНЫЕ ДАЛИ\"\"\""_s;
}

const QStringList &councils()
{
    static const QStringList list = lines(u"councils"_s);
    return list;
}

const QList<OrganizationKind> &organizationKinds()
{
    // A kind's line holds its key, how many departments lead and the numbered department (may be empty);
    // its departments follow, each on a line of its own after a tab. The kind "fap" has one phone and
    // no department: its one department is blank, and so is the department column.
    static const QList<OrganizationKind> list = [] {
        const QString name = u"organization_kinds"_s;
        QList<OrganizationKind> kinds;
        for (const QString &line : lines(name)) {
            if (line.startsWith(u'\t')) {
                if (kinds.isEmpty())
                    throw PackError(u"Список слов «%1»: отдел «%2» до первого вида"_s.arg(name, line.mid(1)));
                // A blank department is null, as a missing value is everywhere else in the sample.
                const QString department = line.mid(1);
                kinds.back().departments.append(department.isEmpty() ? QString() : department);
                continue;
            }
            const QStringList f = fields(name, line, 3);
            kinds.append({f[0], {}, number(name, f[1]), f[2].isEmpty() ? QString() : f[2]});
        }
        return kinds;
    }();
    return list;
}

const QList<Organization> &townOrganizations()
{
    // The name, the kind, the fewest and the most departments.
    static const QList<Organization> list = items<Organization>(u"town_organizations"_s, 4, [](const QStringList &f) {
        return Organization{f[0], f[1], number(u"town_organizations"_s, f[2]), number(u"town_organizations"_s, f[3])};
    });
    return list;
}

const QStringList &farms()
{
    static const QStringList list = lines(u"farms"_s);
    return list;
}

const QStringList &shopNames()
{
    static const QStringList list = lines(u"shop_names"_s);
    return list;
}

const QStringList &firmForms()
{
    static const QStringList list = lines(u"firm_forms"_s);
    return list;
}

const QStringList &firmStems()
{
    static const QStringList list = lines(u"firm_stems"_s);
    return list;
}

const QStringList &firmEndings()
{
    static const QStringList list = lines(u"firm_endings"_s);
    return list;
}

const QList<DiallingCode> &diallingCodes()
{
    // The region, the settlement and its code.
    static const QList<DiallingCode> list = items<DiallingCode>(u"dialling_codes"_s, 3, [](const QStringList &f) {
        return DiallingCode{f[0], f[1], f[2]};
    });
    return list;
}

} // namespace abonentary::pack::sample
