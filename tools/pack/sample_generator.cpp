#include "sample_generator.h"

#include "csv_writer.h"
#include "pack_error.h"
#include "prng.h"
#include "sample_data.h"
#include "table_writer.h"

#include <QDir>
#include <QHash>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

using namespace Qt::StringLiterals;

namespace abonentary::pack {

namespace {

using namespace sample;

// Phone numbers are the five digits of the dashed form, 0..99999; none starts with 0
// because no block below 10000 is ever handed out.
QString formatPhone(int number)
{
    const QString digits = u"%1"_s.arg(number, 5, 10, QLatin1Char('0'));
    return digits.left(1) + u'-' + digits.mid(1, 2) + u'-' + digits.mid(3, 2);
}

// Hands out numbers no other subscriber has.
class PhonePlan {
public:
    PhonePlan() : m_used(100000, false) {}

    bool isUsed(int number) const { return m_used[size_t(number)]; }
    void take(int number) { m_used[size_t(number)] = true; }

    // The first free number at or after `from` within the thousand block of `from`,
    // moving on to the following blocks of `blocks` when one is full.
    int takeInBlocks(const std::vector<int> &blocks, size_t blockIndex, int offset)
    {
        for (size_t tried = 0; tried < blocks.size(); ++tried) {
            const int base = blocks[(blockIndex + tried) % blocks.size()] * 1000;
            for (int step = 0; step < 1000; ++step) {
                const int number = base + (offset + step) % 1000;
                if (!isUsed(number)) {
                    take(number);
                    return number;
                }
            }
        }
        throw PackError(u"Образец: номера телефонов района исчерпаны."_s);
    }

private:
    std::vector<bool> m_used;
};

// Picks indexes with given relative weights: a value below the sum of the weights, and the index
// whose share of that range holds it. The sums are a few thousand, so every value's index is in
// a table: one look-up a pick, millions of times for a large town.
class WeightedPick {
public:
    explicit WeightedPick(const std::vector<std::uint32_t> &weights)
    {
        for (size_t i = 0; i < weights.size(); ++i)
            m_indexOf.insert(m_indexOf.end(), weights[i], int(i));
    }
    int pick(Prng &rng) const { return m_indexOf[rng.below(std::uint32_t(m_indexOf.size()))]; }

private:
    std::vector<int> m_indexOf;
};

template <typename Container> void shuffle(Container &items, Prng &rng)
{
    for (qsizetype i = qsizetype(items.size()) - 1; i > 0; --i)
        std::swap(items[i], items[qsizetype(rng.below(std::uint32_t(i + 1)))]);
}

// Sort positions of strings, so that rows can be ordered by name without building the names;
// `byRank` gets the UTF-8 text of each position.
std::vector<int> ranksOf(const QStringList &values, std::vector<QByteArray> &byRank)
{
    QStringList sorted = values;
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> ranks;
    for (const QString &value : values)
        ranks.push_back(int(std::lower_bound(sorted.begin(), sorted.end(), value) - sorted.begin()));
    byRank.clear();
    for (const QString &value : sorted)
        byRank.push_back(value.toUtf8());
    return ranks;
}

// Everything needed to write and order a person's full name.
class People {
public:
    explicit People(Prng &rng)
    {
        QStringList forms;
        for (const QString &male : surnames()) {
            m_maleSurnames.append(male);
            m_femaleSurnames.append(femaleSurname(male));
        }
        forms = m_maleSurnames + m_femaleSurnames;
        const std::vector<int> surnameRanks = ranksOf(forms, m_surnameByRank);
        m_surnameRank[0].assign(surnameRanks.begin(), surnameRanks.begin() + m_maleSurnames.size());
        m_surnameRank[1].assign(surnameRanks.begin() + m_maleSurnames.size(), surnameRanks.end());

        QStringList firstNames;
        for (const MaleName &name : maleNames()) {
            m_maleFirst.append(name.name);
            m_patronymic[0].append(name.patronymicMale);
            m_patronymic[1].append(name.patronymicFemale);
        }
        m_femaleFirst = femaleNames();
        const std::vector<int> firstRanks = ranksOf(m_maleFirst + m_femaleFirst, m_firstByRank);
        m_firstRank[0].assign(firstRanks.begin(), firstRanks.begin() + m_maleFirst.size());
        m_firstRank[1].assign(firstRanks.begin() + m_maleFirst.size(), firstRanks.end());
        const std::vector<int> patronymicRanks = ranksOf(m_patronymic[0] + m_patronymic[1], m_patronymicByRank);
        m_patronymicRank[0].assign(patronymicRanks.begin(), patronymicRanks.begin() + m_patronymic[0].size());
        m_patronymicRank[1].assign(patronymicRanks.begin() + m_patronymic[0].size(), patronymicRanks.end());

        // A few surnames are common, most are rare, as in any town.
        std::vector<std::uint32_t> weights;
        for (qsizetype i = 0; i < m_maleSurnames.size(); ++i)
            weights.push_back(i < 12 ? 40 + rng.below(30) : 2 + rng.below(14));
        m_surnamePick = std::make_unique<WeightedPick>(weights);
    }

    struct Person {
        std::uint16_t surname;
        std::uint8_t female;
        std::uint8_t first;
        std::uint8_t patronymic;
    };

    Person make(Prng &rng) const
    {
        Person person{};
        person.female = rng.percent(42) ? 1 : 0;
        person.surname = std::uint16_t(m_surnamePick->pick(rng));
        person.first =
            std::uint8_t(rng.below(std::uint32_t(person.female ? m_femaleFirst.size() : m_maleFirst.size())));
        person.patronymic = std::uint8_t(rng.below(std::uint32_t(m_patronymic[0].size())));
        return person;
    }

    // Orders people as their written names order.
    std::tuple<int, int, int> key(const Person &p) const
    {
        return {m_surnameRank[p.female][p.surname], m_firstRank[p.female][p.first],
                m_patronymicRank[p.female][p.patronymic]};
    }

    // The parts of names by their ranks in key(), as UTF-8.
    const std::vector<QByteArray> &surnamesByRank() const { return m_surnameByRank; }
    const std::vector<QByteArray> &firstNamesByRank() const { return m_firstByRank; }
    const std::vector<QByteArray> &patronymicsByRank() const { return m_patronymicByRank; }

    QString fullName(const Person &p) const
    {
        const QString &surname = p.female ? m_femaleSurnames[p.surname] : m_maleSurnames[p.surname];
        const QString &first = p.female ? m_femaleFirst[p.first] : m_maleFirst[p.first];
        return surname + u' ' + first + u' ' + m_patronymic[p.female][p.patronymic];
    }

private:
    QStringList m_maleSurnames, m_femaleSurnames, m_maleFirst, m_femaleFirst;
    QStringList m_patronymic[2];
    std::vector<int> m_surnameRank[2], m_firstRank[2], m_patronymicRank[2];
    std::vector<QByteArray> m_surnameByRank, m_firstByRank, m_patronymicByRank;
    std::unique_ptr<WeightedPick> m_surnamePick;
};

QString house(Prng &rng, int highest, int letterChance)
{
    QString number = QString::number(rng.between(1, std::max(1, highest)));
    if (rng.percent(letterChance))
        number += QStringView(u"АБВ").at(rng.below(3));
    return number;
}

// Council adjectives in the feminine, for the schools named after them.
QString feminine(const QString &adjective)
{
    return adjective.chopped(2) + u"АЯ"_s;
}

QStringList pickDepartments(const OrganizationKind &kind, int count, Prng &rng)
{
    const QStringList &all = kind.departments;
    if (count > all.size() && kind.numbered.isEmpty())
        count = int(all.size());
    QStringList chosen;
    if (count >= all.size()) {
        chosen = all;
        for (int n = 1; chosen.size() < count; ++n)
            chosen.append(kind.numbered.arg(n));
        return chosen;
    }
    const int leading = std::min(kind.leading, count);
    for (int i = 0; i < leading; ++i)
        chosen.append(all[i]);
    // Selection sampling keeps the directory's order of the rest.
    int needed = count - leading;
    int remaining = int(all.size()) - leading;
    for (int i = leading; i < all.size() && needed > 0; ++i, --remaining) {
        if (int(rng.below(std::uint32_t(remaining))) < needed) {
            chosen.append(all[i]);
            --needed;
        }
    }
    return chosen;
}

const OrganizationKind &kindOf(const QString &key)
{
    for (const OrganizationKind &kind : organizationKinds()) {
        if (kind.key == key)
            return kind;
    }
    qFatal("unknown organization kind %s", qPrintable(key));
}

struct PlannedOrganization {
    QString name;
    QString kind;
    int departments;
    QString village; // empty for the town
};

class SampleWriter {
public:
    SampleWriter(const QString &dir) : m_dir(dir) {}

    void writeOrganizations();
    void writeDistrict();
    void writeTown(qint64 rows, const QString &tablePath);
    void writeCodes();

private:
    QString path(const QString &table) const { return m_dir.filePath(directoryTable(table).csvFileName()); }
    CsvWriter open(const QString &table) const { return CsvWriter(path(table), directoryTable(table).columns); }
    std::vector<PlannedOrganization> planOrganizations(Prng &rng) const;
    QStringList settlementEntries(Prng &rng, std::vector<int> &councilOfEntry) const;

    QDir m_dir;
    PhonePlan m_phones;
};

std::vector<PlannedOrganization> SampleWriter::planOrganizations(Prng &rng) const
{
    std::vector<PlannedOrganization> plan;
    auto add = [&](const QString &name, const QString &kind, int low, int high, const QString &village = {}) {
        plan.push_back({name, kind, rng.between(low, high), village});
    };
    for (const Organization &org : townOrganizations())
        add(org.name, org.kind, org.minDepartments, org.maxDepartments);
    for (int n = 1; n <= 10; ++n)
        add(u"ГУО \"СРЕДНЯЯ ШКОЛА № %1 Г. ТАВРИНСКА\""_s.arg(n), u"school"_s, 7, 11);
    for (int n = 1; n <= 14; ++n)
        add(u"ГУО \"ЯСЛИ-САД № %1 Г. ТАВРИНСКА\""_s.arg(n), u"kindergarten"_s, 2, 5);
    // "АПТЕКА № 1" begins "АПТЕКА № 10": the address lookup by prefix meets both.
    for (int n = 1; n <= 14; ++n)
        add(u"АПТЕКА № %1"_s.arg(n), u"pharmacy"_s, 1, 3);
    for (int n = 1; n <= 8; ++n)
        add(u"ОТДЕЛЕНИЕ ПОЧТОВОЙ СВЯЗИ ТАВРИНСК-%1"_s.arg(n), u"post"_s, 1, 3);
    for (const QString &shop : shopNames())
        add(u"МАГАЗИН \"%1\""_s.arg(shop), u"shop"_s, 1, 3);
    const QStringList &villages = plainVillages();
    for (qsizetype i = 0; i < councils().size(); ++i) {
        const QString &village = villages[(i * 11) % villages.size()];
        add(u"%1 СЕЛЬСКИЙ ИСПОЛНИТЕЛЬНЫЙ КОМИТЕТ"_s.arg(councils()[i]), u"council"_s, 3, 5, village);
        add(u"ГУО \"%1 СРЕДНЯЯ ШКОЛА\""_s.arg(feminine(councils()[i])), u"school"_s, 3, 6, village);
    }
    for (qsizetype i = 0; i < farms().size(); ++i)
        add(farms()[i], u"farm"_s, 20, 32, villages[(i * 13 + 5) % villages.size()]);
    for (int i = 0; i < 12; ++i) {
        const QString &village = villages[(i * 7 + 3) % villages.size()];
        add(u"ФЕЛЬДШЕРСКО-АКУШЕРСКИЙ ПУНКТ Д. %1"_s.arg(village), u"fap"_s, 1, 1, village);
    }
    for (int i = 0; i < 20; ++i) {
        const QString &village = villages[(i * 17 + 9) % villages.size()];
        add(u"МАГАЗИН ТАВРИНСКОГО РАЙПО Д. %1"_s.arg(village), u"shop"_s, 1, 2, village);
    }

    // Private firms fill the table up to its count; the last one takes what is left.
    qint64 total = 0;
    for (const PlannedOrganization &org : plan)
        total += org.departments;
    if (total >= kSampleOrganizationRows)
        throw PackError(u"Образец: организаций больше, чем строк таблицы."_s);
    QStringList firmNames;
    for (const QString &stem : firmStems()) {
        for (const QString &ending : firmEndings()) {
            if (stem != ending)
                firmNames.append(stem + ending);
        }
    }
    shuffle(firmNames, rng);
    for (const QString &firm : firmNames) {
        if (total >= kSampleOrganizationRows)
            break;
        const QString form = firmForms()[rng.below(std::uint32_t(firmForms().size()))];
        const int departments = int(std::min<qint64>(rng.between(1, 10), kSampleOrganizationRows - total));
        plan.push_back({u"%1 \"%2\""_s.arg(form, firm), u"office"_s, departments, {}});
        total += departments;
    }
    if (total != kSampleOrganizationRows)
        throw PackError(u"Образец: не хватает названий фирм."_s);
    return plan;
}

void SampleWriter::writeOrganizations()
{
    Prng rng(0x7461767269736b31ULL);
    const std::vector<PlannedOrganization> plan = planOrganizations(rng);
    CsvWriter phones = open(u"prphones"_s);
    CsvWriter addresses = open(u"pradres"_s);
    const QList<Street> &streets = townStreets();
    for (const PlannedOrganization &org : plan) {
        const OrganizationKind &kind = kindOf(org.kind);
        const QStringList departments = pickDepartments(kind, org.departments, rng);
        // An organization's numbers run together, as an exchange hands them out.
        int number = (rng.percent(60) ? 50000 : 20000) + int(rng.below(1000)) * 10;
        for (const QString &department : departments) {
            while (m_phones.isUsed(number))
                ++number;
            m_phones.take(number);
            const bool loneShopPhone = org.kind == u"shop"_s && departments.size() == 1;
            phones.writeRecord({org.name, loneShopPhone ? QString() : department, formatPhone(number)});
        }

        // Most organizations have one address row under their full name; some have none,
        // and some rows miss a value.
        if (rng.percent(6))
            continue;
        QString point, street, home, flat;
        if (org.village.isEmpty()) {
            point = u"Г. ТАВРИНСК"_s;
            const Street &where = streets[rng.below(std::uint32_t(streets.size()))];
            street = where.name;
            home = rng.percent(5) ? QString() : house(rng, where.houses, 10);
            flat = rng.percent(20) ? QString::number(rng.between(1, 40)) : QString();
        } else {
            point = u"Д. "_s + org.village;
            street = rng.percent(30) ? QString() : villageStreets()[rng.below(6)];
            home = rng.percent(15) ? QString() : house(rng, 60, 5);
        }
        addresses.writeRecord({org.name, point, street, home, flat});
    }
    phones.commit();
    addresses.commit();
}

QStringList SampleWriter::settlementEntries(Prng &rng, std::vector<int> &councilOfEntry) const
{
    QStringList entries;
    for (const QString &name : plainVillages())
        entries.append(name + u" Д."_s);
    for (const Namesake &village : villagesWithNamesake()) {
        entries.append(village.name + u" Д."_s);
        entries.append(u"%1 Д.(%2)"_s.arg(village.name, village.neighbour));
    }
    for (const Namesake &village : namesakePairs())
        entries.append(u"%1 Д.(%2)"_s.arg(village.name, village.neighbour));
    for (const QString &name : twoWordVillages())
        entries.append(name + u" Д."_s);
    for (const QString &name : abbreviatedVillages())
        entries.append(name + u" Д."_s);
    for (const QString &name : settlementsP())
        entries.append(name + u" П."_s);
    entries.append(sanatorium());

    // The list goes council by council, each council's settlements in alphabetical order.
    shuffle(entries, rng);
    const qsizetype councilCount = councils().size();
    QStringList ordered;
    councilOfEntry.clear();
    for (qsizetype council = 0; council < councilCount; ++council) {
        const qsizetype from = entries.size() * council / councilCount;
        const qsizetype to = entries.size() * (council + 1) / councilCount;
        QStringList group = entries.mid(from, to - from);
        std::sort(group.begin(), group.end());
        ordered += group;
        councilOfEntry.insert(councilOfEntry.end(), size_t(group.size()), int(council));
    }
    return ordered;
}

void SampleWriter::writeDistrict()
{
    Prng rng(0x7261696f6e2d3031ULL);
    const People people(rng);
    std::vector<int> councilOf;
    const QStringList entries = settlementEntries(rng, councilOf);

    // A few large villages, many small ones; every settlement has at least one subscriber.
    std::vector<qint64> weights;
    qint64 totalWeight = 0;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const qint64 r = rng.below(100);
        qint64 weight = 5 + r * r * r / 10000;
        if (rng.percent(7))
            weight *= 5;
        weights.push_back(weight);
        totalWeight += weight;
    }
    std::vector<qint64> counts;
    qint64 assigned = 0;
    for (qint64 weight : weights) {
        counts.push_back(std::max<qint64>(1, kSampleDistrictRows * weight / totalWeight));
        assigned += counts.back();
    }
    for (size_t i = 0; assigned != kSampleDistrictRows; i = (i + 1) % counts.size()) {
        if (assigned < kSampleDistrictRows) {
            ++counts[i];
            ++assigned;
        } else if (counts[i] > 1) {
            --counts[i];
            --assigned;
        }
    }

    // Each council has its own exchange: the numbers of a council share their first two digits.
    std::vector<int> blocks;
    for (int first : {4, 7, 9}) {
        for (int second = 0; second < 10; ++second)
            blocks.push_back(first * 10 + second);
    }
    shuffle(blocks, rng);

    // One subscriber in the middle of the table has lost his name: the first row of a
    // settlement's block, so that a search for that settlement begins with a blank name.
    qsizetype blankAt = -1;
    for (qsizetype i = entries.size() / 2; i < entries.size() && blankAt < 0; ++i) {
        if (counts[size_t(i)] >= 5)
            blankAt = i;
    }

    CsvWriter writer = open(u"pphones"_s);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const qint64 count = counts[size_t(i)];
        struct Row {
            People::Person person;
            int street;
            QString home;
            QString flat;
            int phone;
        };
        std::vector<Row> rows;
        const int streetCount = count < 12 ? 0 : int(std::min<qint64>(villageStreets().size(), 1 + count / 25));
        const int highestHouse = int(std::max<qint64>(12, count * 6 / 5 / std::max(1, streetCount)));
        for (qint64 n = 0; n < count; ++n) {
            Row row;
            row.person = people.make(rng);
            row.street = streetCount ? int(rng.below(std::uint32_t(streetCount))) : -1;
            row.home = house(rng, highestHouse, 4);
            row.flat = count > 150 && rng.percent(15) ? QString::number(rng.between(1, 24)) : QString();
            row.phone = m_phones.takeInBlocks(blocks, size_t(councilOf[size_t(i)]), int(rng.below(1000)));
            rows.push_back(row);
        }
        std::sort(rows.begin(), rows.end(), [&](const Row &a, const Row &b) {
            return std::tuple(people.key(a.person), a.street, a.phone) <
                   std::tuple(people.key(b.person), b.street, b.phone);
        });
        for (size_t n = 0; n < rows.size(); ++n) {
            const Row &row = rows[n];
            const bool blank = i == blankAt && n == 0;
            writer.writeRecord({blank ? QString() : people.fullName(row.person), entries[i],
                                row.street < 0 ? QString() : villageStreets()[row.street], row.home, row.flat,
                                formatPhone(row.phone)});
        }
    }
    writer.commit();
}

// A town row packed into one number whose order is the directory's order: name ranks,
// street, house, letter, flat and phone from the most significant bits down. A table of
// millions of rows then sorts as plain integers in a few bytes a row.
class TownRowKey {
public:
    enum Field { SurnameRank, FirstRank, PatronymicRank, Street, House, Letter, Flat, Phone, FieldCount };

    // `highest` holds the largest value of each field.
    explicit TownRowKey(const std::array<std::uint32_t, FieldCount> &highest)
    {
        int shift = 64;
        for (int field = 0; field < FieldCount; ++field) {
            const int width = std::max(1, int(std::bit_width(highest[size_t(field)])));
            shift -= width;
            if (shift < 0)
                throw PackError(u"Образец: строка города не помещается в ключ."_s);
            m_shift[size_t(field)] = shift;
            m_mask[size_t(field)] = (std::uint64_t(1) << width) - 1;
        }
    }

    std::uint64_t pack(const std::array<std::uint32_t, FieldCount> &values) const
    {
        std::uint64_t key = 0;
        for (size_t field = 0; field < FieldCount; ++field)
            key |= std::uint64_t(values[field]) << m_shift[field];
        return key;
    }

    std::uint32_t get(std::uint64_t key, Field field) const
    {
        return std::uint32_t((key >> m_shift[size_t(field)]) & m_mask[size_t(field)]);
    }

private:
    std::array<int, FieldCount> m_shift{};
    std::array<std::uint64_t, FieldCount> m_mask{};
};

// Writes a number in decimal at out; returns the end of it.
char *writeNumber(char *out, std::uint32_t number)
{
    char digits[10];
    int size = 0;
    do {
        digits[size++] = char('0' + number % 10);
        number /= 10;
    } while (number);
    while (size)
        *out++ = digits[--size];
    return out;
}

char *writeBytes(char *out, const QByteArray &bytes)
{
    std::memcpy(out, bytes.constData(), size_t(bytes.size()));
    return out + bytes.size();
}

qsizetype longest(const std::vector<QByteArray> &texts)
{
    qsizetype size = 0;
    for (const QByteArray &text : texts)
        size = std::max(size, text.size());
    return size;
}

void SampleWriter::writeTown(qint64 rows, const QString &tablePath)
{
    Prng rng(0x676f726f642d3031ULL);
    const People people(rng);
    const QList<Street> &streets = townStreets();
    std::vector<std::uint32_t> streetWeights;
    for (const Street &street : streets)
        streetWeights.push_back(std::uint32_t(street.weight));
    const WeightedPick streetPick(streetWeights);

    // Town numbers begin with 2, 3, 5 or 6 and are unique while there are enough of them;
    // a bigger table for measurements reuses them.
    std::vector<int> pool;
    for (int first : {2, 3, 5, 6}) {
        for (int number = first * 10000; number < (first + 1) * 10000; ++number) {
            if (!m_phones.isUsed(number))
                pool.push_back(number);
        }
    }
    shuffle(pool, rng);
    const int lowestPhone = *std::min_element(pool.begin(), pool.end());

    using Key = TownRowKey;
    std::array<std::uint32_t, Key::FieldCount> highest{};
    highest[Key::SurnameRank] = std::uint32_t(people.surnamesByRank().size() - 1);
    highest[Key::FirstRank] = std::uint32_t(people.firstNamesByRank().size() - 1);
    highest[Key::PatronymicRank] = std::uint32_t(people.patronymicsByRank().size() - 1);
    highest[Key::Street] = std::uint32_t(streets.size() - 1);
    for (const Street &street : streets)
        highest[Key::House] = std::max(highest[Key::House], std::uint32_t(street.houses));
    highest[Key::Letter] = 3;
    highest[Key::Flat] = 20 + 6 * 20;
    highest[Key::Phone] = std::uint32_t(*std::max_element(pool.begin(), pool.end()) - lowestPhone);
    const Key layout(highest);

    std::vector<std::uint64_t> table;
    table.reserve(size_t(rows));
    for (qint64 i = 0; i < rows; ++i) {
        const People::Person person = people.make(rng);
        const auto [surnameRank, firstRank, patronymicRank] = people.key(person);
        const int streetIndex = streetPick.pick(rng);
        const Street &street = streets[streetIndex];
        int house = 0;
        int letter = 0; // 0 none, 1..3 А, Б, В
        int flat = 0;   // 0 for a private house
        if (street.apartments && rng.percent(90)) {
            house = rng.between(1, std::max(1, street.houses / 2));
            letter = rng.percent(6) ? int(1 + rng.below(2)) : 0;
            flat = rng.between(1, 20 + (house % 7) * 20);
        } else {
            house = rng.between(1, street.houses);
            letter = rng.percent(8) ? int(1 + rng.below(3)) : 0;
        }
        const int phone = pool[size_t(i) % pool.size()];
        table.push_back(layout.pack({std::uint32_t(surnameRank), std::uint32_t(firstRank),
                                     std::uint32_t(patronymicRank), std::uint32_t(streetIndex), std::uint32_t(house),
                                     std::uint32_t(letter), std::uint32_t(flat), std::uint32_t(phone - lowestPhone)}));
    }
    // A printed directory lists subscribers by name; the rest of the key only makes the order total.
    std::sort(table.begin(), table.end());

    std::vector<QByteArray> streetNames;
    for (const Street &street : streets)
        streetNames.push_back(street.name.toUtf8());
    const QByteArray letters[] = {QByteArray(), u"А"_s.toUtf8(), u"Б"_s.toUtf8(), u"В"_s.toUtf8()};
    // Each row's name, house and flat are put together in one buffer, with no allocation a row;
    // the longest parts and two ten-digit numbers bound its size.
    std::vector<char> text(size_t(longest(people.surnamesByRank()) + longest(people.firstNamesByRank()) +
                                  longest(people.patronymicsByRank()) + 64));
    char phone[7] = {0, '-', 0, 0, '-', 0, 0};
    CsvWriter writer = open(u"gphones"_s);
    // The rows go into the table as they are written: reading back the file just made would cost
    // as much again. They come in name order, so the name index grows as they arrive.
    std::optional<TableBuilder> builder;
    if (!tablePath.isEmpty())
        builder.emplace(directoryTable(u"gphones"_s), tablePath, QStringList{u"Fio"_s});
    for (const std::uint64_t row : table) {
        char *const name = text.data();
        char *end = writeBytes(name, people.surnamesByRank()[layout.get(row, Key::SurnameRank)]);
        *end++ = ' ';
        end = writeBytes(end, people.firstNamesByRank()[layout.get(row, Key::FirstRank)]);
        *end++ = ' ';
        char *const home = writeBytes(end, people.patronymicsByRank()[layout.get(row, Key::PatronymicRank)]);
        char *const flat =
            writeBytes(writeNumber(home, layout.get(row, Key::House)), letters[layout.get(row, Key::Letter)]);
        const std::uint32_t flatNumber = layout.get(row, Key::Flat);
        end = flatNumber ? writeNumber(flat, flatNumber) : flat;
        std::uint32_t digits = layout.get(row, Key::Phone) + std::uint32_t(lowestPhone);
        for (const int at : {6, 5, 3, 2, 0}) {
            phone[at] = char('0' + digits % 10);
            digits /= 10;
        }
        const QByteArrayView fields[] = {QByteArrayView(name, home), streetNames[layout.get(row, Key::Street)],
                                         QByteArrayView(home, flat), QByteArrayView(flat, end),
                                         QByteArrayView(phone, 7)};
        writer.writeRecord(fields);
        if (builder)
            builder->addRow(fields);
    }
    writer.commit();
    if (builder) {
        // The keys are not needed for the indexes: their memory goes back first.
        std::vector<std::uint64_t>().swap(table);
        builder->finish();
    }
}

void SampleWriter::writeCodes()
{
    CsvWriter writer = open(u"kod"_s);
    for (const DiallingCode &code : diallingCodes())
        writer.writeRecord({code.region, code.settlement, code.code});
    writer.commit();
}

} // namespace

void writeSampleCsv(const QString &dir, qint64 townRows, const QString &townTablePath)
{
    if (!QDir().mkpath(dir))
        throw PackError(u"Не удается создать папку «%1»."_s.arg(dir));
    SampleWriter writer(dir);
    // Organizations take their numbers first, so the town's rows never change theirs.
    writer.writeOrganizations();
    writer.writeDistrict();
    writer.writeTown(townRows, townTablePath);
    writer.writeCodes();
}

} // namespace abonentary::pack
