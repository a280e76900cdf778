#pragma once

#include "engine/patterns.h"
#include "engine/schema.h"

#include <span>
#include <string_view>

namespace abonentary {

// Which criterion feeds which parameter of a template, in which form, and whether
// the field it is typed into turns letters to upper case.
struct ParameterBinding {
    std::u16string_view parameter; // without the colon
    std::u16string_view source;    // the control (or stored column) that supplies the text
    PatternForm form;
    bool upperCase;
};

// A result column as the windows and the lookup tool show it: the table's own.
using ResultColumn = engine::Column;

struct SearchDefinition {
    std::u16string_view id; // the lookup tool's name for it
    std::u16string_view templateText;
    std::span<const ParameterBinding> bindings; // in binding order
    // Key column of the nothing-found rule; empty where the search shows no notice.
    std::u16string_view keyColumn;
    std::span<const ResultColumn> resultColumns;
};

namespace searches {
extern const SearchDefinition Town;              // main window, Query1
extern const SearchDefinition District;          // district window, Query1
extern const SearchDefinition Organization;      // organizations window, Query1
extern const SearchDefinition Address;           // organizations window, Query2
extern const SearchDefinition GlobalDistrict;    // global search, Query1
extern const SearchDefinition GlobalTown;        // global search, Query2
extern const SearchDefinition CodesByRegion;     // dialling codes, Query1
extern const SearchDefinition CodesBySettlement; // dialling codes, Query2
} // namespace searches

} // namespace abonentary
