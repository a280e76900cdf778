#include "engine/search_definitions.h"

#include "engine/query_templates.h"

namespace abonentary {

namespace {

using enum PatternForm;

constexpr ResultColumn Fio{u"Fio", u"Фамилия, Имя, Отчество", 50};
constexpr ResultColumn Np{u"Np", u"Населенный пункт", 50};
constexpr ResultColumn Ul{u"Ul", u"Адрес:|Улица", 50};
constexpr ResultColumn Dom{u"Dom", u"Адрес:|Дом", 5};
constexpr ResultColumn Kv{u"Kv", u"Адрес:|Квартира", 5};
constexpr ResultColumn Tel{u"Tel", u"Телефон", 10};
constexpr ResultColumn Naim{u"Naim", u"Название предприятия", 150};
constexpr ResultColumn Otdel{u"Otdel", u"Отдел", 100};
constexpr ResultColumn Obl{u"Obl", u"Область", 15};
constexpr ResultColumn KodNp{u"Np", u"Населенный пункт", 20};
constexpr ResultColumn Kod{u"Kod", u"Код", 20};
// The address table declares no widths or labels of its own.
constexpr ResultColumn AdrNaim{u"Naim", u"Naim", 0};
constexpr ResultColumn AdrPoint{u"Point", u"Point", 0};
constexpr ResultColumn AdrUl{u"Ul", u"Ul", 0};
constexpr ResultColumn AdrDom{u"Dom", u"Dom", 0};
constexpr ResultColumn AdrKv{u"Kv", u"Kv", 0};

constexpr ResultColumn TownColumns[] = {Fio, Ul, Dom, Kv, Tel};
constexpr ResultColumn DistrictColumns[] = {Fio, Np, Ul, Dom, Kv, Tel};
constexpr ResultColumn OrganizationColumns[] = {Naim, Otdel, Tel};
constexpr ResultColumn AddressColumns[] = {AdrNaim, AdrPoint, AdrUl, AdrDom, AdrKv};
// The region query selects Obl but does not show it.
constexpr ResultColumn RegionColumns[] = {KodNp, Kod};
constexpr ResultColumn SettlementColumns[] = {Obl, KodNp, Kod};

constexpr ParameterBinding TownBindings[] = {
    {u"Name_param", u"Edit1", Prefix, true},  {u"Name_param5", u"Edit2", Phone, true},
    {u"Name_param2", u"Edit3", Prefix, true}, {u"Name_param3", u"Edit4", Prefix, false},
    {u"Name_param4", u"Edit5", Prefix, true},
};
constexpr ParameterBinding DistrictBindings[] = {
    {u"Name_param1", u"DBComboBoxEh1", Prefix, true},
    {u"Name_param", u"Edit1", Prefix, true},
    {u"Name_param2", u"Edit2", Phone, false},
};
constexpr ParameterBinding OrganizationBindings[] = {
    {u"Name_param", u"Edit1", Contains, true},
    {u"Name_param1", u"Edit2", Phone, false},
};
constexpr ParameterBinding AddressBindings[] = {
    {u"Name_param", u"Naim", Prefix, false},
};
constexpr ParameterBinding GlobalDistrictBindings[] = {
    {u"Name_param", u"Edit1", Prefix, true},
    {u"Name_param2", u"Edit2", Phone, false},
};
constexpr ParameterBinding GlobalTownBindings[] = {
    {u"Name_param", u"Edit1", Prefix, true},
    {u"Name_param1", u"Edit2", Phone, false},
};
constexpr ParameterBinding RegionBindings[] = {
    {u"Name_param1", u"DBComboBoxEh1", Exact, true},
};
constexpr ParameterBinding SettlementBindings[] = {
    {u"Name_param1", u"Edit1", Prefix, true},
};

} // namespace

namespace searches {
const SearchDefinition Town{u"town", templates::TownSearch, TownBindings, u"Fio", TownColumns};
const SearchDefinition District{u"district", templates::DistrictSearch, DistrictBindings, u"Fio", DistrictColumns};
const SearchDefinition Organization{u"org", templates::OrganizationSearch, OrganizationBindings, u"Naim",
                                    OrganizationColumns};
const SearchDefinition Address{u"address", templates::AddressLookup, AddressBindings, {}, AddressColumns};
const SearchDefinition GlobalDistrict{u"global-district", templates::GlobalDistrictSearch, GlobalDistrictBindings,
                                      u"Fio", DistrictColumns};
const SearchDefinition GlobalTown{u"global-town", templates::GlobalTownSearch, GlobalTownBindings, u"Fio", TownColumns};
const SearchDefinition CodesByRegion{u"codes-region", templates::CodesByRegion, RegionBindings, {}, RegionColumns};
const SearchDefinition CodesBySettlement{u"codes-settlement", templates::CodesBySettlement, SettlementBindings, u"Np",
                                         SettlementColumns};
} // namespace searches

} // namespace abonentary
