#pragma once

#include "core/patterns.h"

#include <QStringView>

#include <span>

namespace abonentary {

// Which criterion feeds which parameter of a template, in which form, and whether
// the field it is typed into turns letters to upper case.
struct ParameterBinding {
    QStringView parameter; // without the colon
    QStringView source;    // the control (or stored column) that supplies the text
    PatternForm form;
    bool upperCase;
};

// A result column as the windows and the lookup tool show it.
struct ResultColumn {
    QStringView name;
    QStringView label; // "upper|lower" makes a two-level title
    int width;         // declared width in characters
};

struct SearchDefinition {
    QStringView id; // the lookup tool's name for it
    QStringView templateText;
    std::span<const ParameterBinding> bindings; // in binding order
    // Key column of the nothing-found rule; empty where the search shows no notice.
    QStringView keyColumn;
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

// What a field shows for typed text: upper-cased where the binding says so.
QString fieldText(const ParameterBinding &binding, const QString &typed);

} // namespace abonentary
