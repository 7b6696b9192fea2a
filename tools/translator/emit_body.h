// C++ for one translation unit: a function body (or an alias body with its
// alias entries) of the shape every generated guest function has, plus the
// untranslated-entry stubs of units that cannot be translated.
#pragma once

#include <string>

#include "tools/translator/analysis.h"
#include "tools/translator/image.h"

namespace xlate {

// Appends the unit's functions to out.
void emit_unit(const Image& image, const Unit& unit, std::string& out);
// Declarations (extern "C") of the functions emit_unit defines.
void declare_unit(const Image& image, const Unit& unit, std::string& out);
// The entry function that owns an address of the unit (the nearest entry at
// or below it), and the name of a BIOS continuation entry for a label.
std::string owner_function(const Image& image, const Unit& unit, uint32_t address);
std::string continuation_name(const Image& image, const Unit& unit, uint32_t label);

}  // namespace xlate
