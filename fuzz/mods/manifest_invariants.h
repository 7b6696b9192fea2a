// The invariants of a package record that read_manifest accepted, as far as
// the record itself can show them. Used by the manifest fuzz target.
#pragma once

#include <string>

#include "mods/packages/mod_package.h"

namespace fuzz_mods {

// The first broken invariant, or an empty text.
std::string broken_invariant(const CorvaneV4::ModPackage& package);

}  // namespace fuzz_mods
