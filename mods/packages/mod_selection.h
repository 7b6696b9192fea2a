// The rules that derive what a selection means for a package: whether a
// feature or the package is on, an option's current value, whether two
// packages conflict, and the runtime constraints between a package's
// features and options. Free functions over the records; no state.
#pragma once

#include <set>
#include <string>

#include "mods/packages/mod_package.h"

namespace CorvaneV4 {

// The legacy feature follows the selection's `enabled`; any other feature
// its explicit choice when one is set, else its `default_enabled`.
bool mod_feature_active(const ModFeature& feature, const ModSelection& selection);
// At least one feature of the package is on.
bool mod_package_active(const ModPackage& package, const ModSelection& selection);
// The stored value of the option of `feature` when there is one, else the
// option's default; empty when the package declares no such option.
std::string mod_option_value(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                             const std::string& option);

// Either package lists the other's id among its conflicts.
bool mod_packages_conflict(const ModPackage& a, const ModPackage& b);

// One constraint under the selection. Constraints bind only features that
// are on; a constraint of an unknown feature holds.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error = nullptr);
// The package's constraints in declaration order; the first that fails gives
// its owning feature and its message.
bool mod_check_runtime_constraints(const ModPackage& package, const ModSelection& selection, std::string& feature,
                                   std::string& message);
// Switches on, in `working`, every feature that `feature` requires (with the
// option values the requirements name), following requirements of required
// features. `visiting` ends cycles. Fails when a requirement names an
// unknown or the legacy feature.
bool mod_enable_requirements(const ModPackage& package, ModSelection& working, const std::string& feature,
                             std::set<std::string>& visiting, std::string* error = nullptr);
// Switches off, pass after pass, every feature whose requires_feature
// constraint no longer holds in `working`.
void mod_disable_unsatisfied(const ModPackage& package, ModSelection& working);

}  // namespace CorvaneV4
