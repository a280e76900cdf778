#pragma once

#include <array>
#include <span>
#include <string_view>

namespace abonentary::engine {

// A column of a directory table as the windows and the lookup tool show it.
struct Column {
    std::u16string_view name;
    std::u16string_view label; // "upper|lower" makes a two-level title
    int width;                 // declared width in characters
};

// A table of the directory: what the data tool writes, the deployment converts, the searches read
// and the whole-directory search matches. Every layer takes it from here.
struct DirectoryTable {
    std::u16string_view name;                     // inside its file, and the stem of its CSV and table files
    std::u16string_view fileName;                 // in the working directory
    std::span<const Column> columns;              // in stored order
    std::span<const std::u16string_view> indexed; // the columns that get an index, in the order they are made
    // What the whole-directory search matches as text and as a phone; none where it does not look.
    std::span<const std::u16string_view> textFields;
    std::u16string_view phoneField;
};

namespace tables {

namespace columns {
inline constexpr Column Town[] = {{u"Fio", u"Фамилия, Имя, Отчество", 50},
                                  {u"Ul", u"Адрес:|Улица", 50},
                                  {u"Dom", u"Адрес:|Дом", 5},
                                  {u"Kv", u"Адрес:|Квартира", 5},
                                  {u"Tel", u"Телефон", 10}};
inline constexpr Column District[] = {{u"Fio", u"Фамилия, Имя, Отчество", 50},
                                      {u"Np", u"Населенный пункт", 50},
                                      {u"Ul", u"Адрес:|Улица", 50},
                                      {u"Dom", u"Адрес:|Дом", 5},
                                      {u"Kv", u"Адрес:|Квартира", 5},
                                      {u"Tel", u"Телефон", 10}};
inline constexpr Column Organizations[] = {
    {u"Naim", u"Название предприятия", 150}, {u"Otdel", u"Отдел", 100}, {u"Tel", u"Телефон", 10}};
// The address table declares no widths or labels of its own.
inline constexpr Column Addresses[] = {
    {u"Naim", u"Naim", 0}, {u"Point", u"Point", 0}, {u"Ul", u"Ul", 0}, {u"Dom", u"Dom", 0}, {u"Kv", u"Kv", 0}};
inline constexpr Column Codes[] = {
    {u"Obl", u"Область", 15}, {u"Np", u"Населенный пункт", 20}, {u"Kod", u"Код", 20}};
inline constexpr Column PhoneBook[] = {{u"FIO", u"Фамилия, Имя, Отчество", 50},
                                       {u"ADR", u"Адрес", 70},
                                       {u"TEL", u"Телефон", 25},
                                       {u"MAIL", u"e-mail", 40}};
} // namespace columns

namespace fields {
// The indexes serve the prefix and phone searches; the program works without them.
inline constexpr std::u16string_view TownIndexed[] = {u"Fio", u"Tel", u"Ul"};
inline constexpr std::u16string_view DistrictIndexed[] = {u"Np", u"Fio", u"Tel"};
inline constexpr std::u16string_view OrganizationsIndexed[] = {u"Tel"};
inline constexpr std::u16string_view AddressesIndexed[] = {u"Naim"};
inline constexpr std::u16string_view CodesIndexed[] = {u"Obl", u"Np"};

inline constexpr std::u16string_view TownText[] = {u"Fio", u"Ul", u"Dom"};
inline constexpr std::u16string_view DistrictText[] = {u"Fio", u"Np", u"Ul", u"Dom"};
inline constexpr std::u16string_view OrganizationsText[] = {u"Naim", u"Otdel"};
inline constexpr std::u16string_view PhoneBookText[] = {u"FIO", u"ADR", u"MAIL"};
} // namespace fields

inline constexpr DirectoryTable Town{u"gphones", u"gphones.db", columns::Town, fields::TownIndexed, fields::TownText,
                                     u"Tel"};
inline constexpr DirectoryTable District{u"pphones", u"pphones.db", columns::District, fields::DistrictIndexed,
                                         fields::DistrictText, u"Tel"};
inline constexpr DirectoryTable Organizations{u"prphones", u"prphones.db", columns::Organizations,
                                              fields::OrganizationsIndexed, fields::OrganizationsText, u"Tel"};
inline constexpr DirectoryTable Addresses{u"pradres", u"pradres.db", columns::Addresses, fields::AddressesIndexed, {},
                                          {}};
inline constexpr DirectoryTable Codes{u"kod", u"kod.db", columns::Codes, fields::CodesIndexed, {}, {}};

// The five directory tables in archive order.
inline constexpr std::array<const DirectoryTable *, 5> Directory = {&Town, &District, &Organizations, &Addresses,
                                                                    &Codes};

// The user's personal phone book: not one of the directory's, but searched beside them.
inline constexpr DirectoryTable PhoneBook{u"basamy", u"basamy.db", columns::PhoneBook, {}, fields::PhoneBookText,
                                          u"TEL"};

} // namespace tables

} // namespace abonentary::engine
