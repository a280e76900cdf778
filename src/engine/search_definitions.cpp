#include "engine/search_definitions.h"

#include "engine/query_templates.h"

namespace abonentary {

namespace {

using enum PatternForm;

namespace tables = engine::tables;

// The region query selects Obl but does not show it.
constexpr std::span<const ResultColumn> RegionColumns = tables::Codes.columns.subspan(1);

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
const SearchDefinition Town{u"town", templates::TownSearch, TownBindings, u"Fio", tables::Town.columns};
const SearchDefinition District{u"district", templates::DistrictSearch, DistrictBindings, u"Fio",
                                tables::District.columns};
const SearchDefinition Organization{u"org", templates::OrganizationSearch, OrganizationBindings, u"Naim",
                                    tables::Organizations.columns};
const SearchDefinition Address{u"address", templates::AddressLookup, AddressBindings, {}, tables::Addresses.columns};
const SearchDefinition GlobalDistrict{u"global-district", templates::GlobalDistrictSearch, GlobalDistrictBindings,
                                      u"Fio", tables::District.columns};
const SearchDefinition GlobalTown{u"global-town", templates::GlobalTownSearch, GlobalTownBindings, u"Fio",
                                  tables::Town.columns};
const SearchDefinition CodesByRegion{u"codes-region", templates::CodesByRegion, RegionBindings, {}, RegionColumns};
const SearchDefinition CodesBySettlement{u"codes-settlement", templates::CodesBySettlement, SettlementBindings, u"Np",
                                         tables::Codes.columns};
} // namespace searches

} // namespace abonentary
