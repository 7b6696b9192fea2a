// Feature switching and the runtime constraints. A requires_feature
// constraint lets a feature be on only while another feature of the package
// is on (optionally with one of its options at a given value); an
// ordered_integer constraint keeps integer options of one feature in order.
// Constraints bind only features that are on.
//
// The two setters work on a copy of the package's selection: switching
// required features on, switching off features whose requirements fail,
// then checking every constraint; the copy is stored whole only when all
// hold. Once the package and feature are known the selection entry exists,
// so a refused first call leaves an empty selection behind.
#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_constraints.h"
#include "mods/packages/mod_error.h"
#include "mods/packages/mod_package_manager.h"
#include "mods/packages/mod_selection.h"

namespace CorvaneV4 {

namespace {

// Checks the constraints of the package under `working` and words the first
// failure as "<package>/<feature>: <message>".
bool constraints_hold(const ModPackage& package, const ModSelection& working, const std::string& feature,
                      std::string* error) {
  std::string failing, message;
  if (mod_check_runtime_constraints(package, working, failing, message)) return true;
  return mod_fail(error, package.id + "/" + (failing.empty() ? feature : failing) + ": " + message);
}

}  // namespace

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error) {
  const ModFeature* owner = package.find_feature(constraint.feature);
  if (!owner || !mod_feature_active(*owner, selection)) return true;

  if (constraint.kind == ModConstraintKind::OrderedInteger) {
    const auto value_of = [&](const std::string& option) {
      return mod_option_value(package, selection, constraint.feature, option);
    };
    return mod_constraint_satisfied(package, constraint, value_of, error);
  }
  if (constraint.kind != ModConstraintKind::RequiresFeature) return mod_fail(error, "unsupported constraint kind");

  const std::string& required = constraint.requires_feature;
  const ModFeature* target = package.find_feature(required);
  const std::string name = target && !target->name.empty() ? target->name : required;
  if (!target || !mod_feature_active(*target, selection))
    return mod_fail(error, "requires " + name + " to be enabled");
  if (constraint.requires_option.empty()) return true;
  if (mod_option_value(package, selection, required, constraint.requires_option) == constraint.requires_value)
    return true;
  const ModOption* option = package.find_option(required, constraint.requires_option);
  const std::string label = option && !option->label.empty() ? option->label : constraint.requires_option;
  return mod_fail(error, "requires " + name + " " + label + " = " + constraint.requires_value);
}

bool mod_check_runtime_constraints(const ModPackage& package, const ModSelection& selection, std::string& feature,
                                   std::string& message) {
  for (const ModConstraint& c : package.constraints) {
    if (runtime_constraint_satisfied(package, selection, c, &message)) continue;
    feature = c.feature;
    return false;
  }
  return true;
}

bool mod_enable_requirements(const ModPackage& package, ModSelection& working, const std::string& feature,
                             std::set<std::string>& visiting, std::string* error) {
  if (!visiting.insert(feature).second) return true;  // a cycle of requirements ends here
  for (const ModConstraint& c : package.constraints) {
    if (c.kind != ModConstraintKind::RequiresFeature || c.feature != feature) continue;
    const ModFeature* required = package.find_feature(c.requires_feature);
    if (!required || required->legacy) {
      visiting.erase(feature);
      return mod_fail(error, feature + ": has an invalid feature requirement");
    }
    ModFeatureSelection& entry = working.features[c.requires_feature];
    entry.enabled = true;
    if (!c.requires_option.empty()) entry.values[c.requires_option] = c.requires_value;
    if (!mod_enable_requirements(package, working, c.requires_feature, visiting, error)) {
      visiting.erase(feature);
      return false;
    }
  }
  visiting.erase(feature);
  return true;
}

void mod_disable_unsatisfied(const ModPackage& package, ModSelection& working) {
  for (bool changed = true; changed;) {
    changed = false;
    for (const ModConstraint& c : package.constraints) {
      if (c.kind != ModConstraintKind::RequiresFeature) continue;
      const ModFeature* owner = package.find_feature(c.feature);
      if (!owner || owner->legacy || !mod_feature_active(*owner, working)) continue;
      if (runtime_constraint_satisfied(package, working, c)) continue;
      working.features[c.feature].enabled = false;
      changed = true;
    }
  }
}

bool ModPackageManager::set_feature_enabled(const std::string& id, const std::string& feature, bool enabled,
                                            std::string* error) {
  const ModPackage* package = selected_package(id);
  const ModFeature* f = package ? package->find_feature(feature) : nullptr;
  if (!f || f->legacy) return mod_fail(error, "unknown package feature");

  ModSelection working = selections[id];
  if (enabled) {
    std::set<std::string> visiting;
    if (!mod_enable_requirements(*package, working, feature, visiting, error)) return false;
  }
  working.features[feature].enabled = enabled;
  if (!enabled) mod_disable_unsatisfied(*package, working);
  if (!constraints_hold(*package, working, feature, error)) return false;

  selections[id] = std::move(working);
  if (enabled) disable_conflicts_with(*package);
  return true;
}

bool ModPackageManager::set_feature_option(const std::string& id, const std::string& feature,
                                           const std::string& option, const std::string& value, std::string* error) {
  const ModPackage* package = selected_package(id);
  const ModFeature* f = package ? package->find_feature(feature) : nullptr;
  const ModOption* declared = f && !f->legacy ? package->find_option(feature, option) : nullptr;
  if (!declared) return mod_fail(error, "unknown feature option");
  if (!mod_option_accepts(*declared, value)) return mod_fail(error, "invalid feature option value");

  ModSelection working = selections[id];
  working.features[feature].values[option] = value;
  mod_disable_unsatisfied(*package, working);
  if (!constraints_hold(*package, working, feature, error)) return false;
  selections[id] = std::move(working);
  return true;
}

}  // namespace CorvaneV4
