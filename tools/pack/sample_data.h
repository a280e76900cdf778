#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The word lists the sample directory is made from. Every person and
// organization of the sample is fictional; the dialling codes are the real ones.
namespace abonentary::pack::sample {

struct MaleName {
    QString name;
    QString patronymicMale;
    QString patronymicFemale;
};

struct Street {
    QString name;
    bool apartments; // blocks of flats besides private houses
    int houses;      // highest house number
    int weight;      // how many subscribers live there, relatively
};

// A settlement of the district that shares its name with another: the
// neighbour in parentheses tells them apart.
struct Namesake {
    QString name;
    QString neighbour;
};

struct OrganizationKind {
    QString key;
    QStringList departments; // in the order a directory lists them
    int leading;             // how many of the first departments every organization has
    QString numbered;        // further departments beyond the list, "%1" the number; empty for none
};

struct Organization {
    QString name;
    QString kind;
    int minDepartments;
    int maxDepartments;
};

struct DiallingCode {
    QString region;
    QString settlement;
    QString code;
};

const QStringList &surnames(); // male forms; the female form is derived
QString femaleSurname(const QString &male);
const QList<MaleName> &maleNames();
const QStringList &femaleNames();

const QList<Street> &townStreets();
const QStringList &villageStreets();

// The district's settlements, by the form of their entry.
const QStringList &plainVillages();            // "<NAME> Д."
const QList<Namesake> &villagesWithNamesake(); // "<NAME> Д." and "<NAME> Д.(<NEIGHBOUR>)"
const QList<Namesake> &namesakePairs();        // two entries "<NAME> Д.(<NEIGHBOUR>)", the pair in a row
const QStringList &twoWordVillages();
const QStringList &abbreviatedVillages(); // first word abbreviated, "Б. ЛУКИ"
const QStringList &settlementsP();        // "<NAME> П."
QString sanatorium();
// Village councils of the district, as adjectives ("БЕРЕЗОВСКИЙ").
const QStringList &councils();

const QList<OrganizationKind> &organizationKinds();
const QList<Organization> &townOrganizations();
const QStringList &farms();
const QStringList &shopNames();
const QStringList &firmForms();
const QStringList &firmStems();
const QStringList &firmEndings();

// Regional and district centres of Belarus, in the order of the region list.
const QList<DiallingCode> &diallingCodes();

} // namespace abonentary::pack::sample
