// The ordered_integer rule between integer options, shared by the manifest
// reader (over the defaults) and the selection checks (over the player's
// values).
#pragma once

#include <functional>
#include <string>

#include "mods/packages/mod_package.h"

namespace CorvaneV4 {

// Option id of the constraint's feature -> that option's value text.
using ModValueLookup = std::function<std::string(const std::string& option_id)>;

// True when every adjacent pair of the constraint's options is in order (a
// list of fewer than two is). A value that is not a canonical integer gives
// "constraint references a non-integer value"; the first pair out of order
// gives "<label a> must be less than or equal to <label b>" (or "greater").
bool mod_constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                              const ModValueLookup& value_of, std::string* error);

}  // namespace CorvaneV4
