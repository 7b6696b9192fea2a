// The resolution driver: which packages take part, the checks made on them
// before anything is built, their dependency order, and the phases that fill
// the plan. No phase stops at a problem: each appends its message and goes
// on, so one resolution reports everything it finds in a phase; the plan is
// ok only when no message was appended.
//
// Nothing here throws for bad content: version comparisons never throw and
// the phases use the error-code forms of the file system calls.
#include <algorithm>
#include <span>

#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_registries.h"
#include "mods/packages/mod_selection.h"
#include "mods/packages/mod_version.h"
#include "mods/packages/resolve/resolve.h"

namespace CorvaneV4 {

namespace {

constexpr const char* kBuiltinPrefix = "builtin:";

// The fallback is static so that the returned reference outlives the call. A stored selection is
// returned by reference into `selections`, which must outlive its use.
const ModSelection& selection_of(const std::map<std::string, ModSelection>& selections, const std::string& id) {
  static const ModSelection kNone;
  const auto stored = selections.find(id);
  return stored == selections.end() ? kNone : stored->second;
}

bool targets_image(const ModPackage& package, const std::string& game_id, const std::string& exe_sha256,
                   const std::string& disc_sha256) {
  // One target has to match on all three points; matches spread over two targets do not count. An
  // empty digest accepts any image, while a package without targets matches none.
  for (const ModTarget& t : package.targets) {
    if ((t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
        (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256))
      return true;
  }
  return false;
}

// The name after "builtin:", or empty for a declarative package.
std::string builtin_name(const ModPackage& package) {
  const std::string& r = package.resolver;
  // Searching backwards from position 0 can match only at the start, so this is a prefix test:
  // "builtin:abc" gives "abc" and "declarative" gives an empty name.
  return r.rfind(kBuiltinPrefix, 0) == 0 ? r.substr(std::char_traits<char>::length(kBuiltinPrefix)) : std::string();
}

// Step 1: the packages that are on and target this image.
ModActivePackages active_packages(const ModPackageManager& m, const std::string& game_id,
                                  const std::string& exe_sha256, const std::string& disc_sha256,
                                  std::vector<std::string>& errors) {
  ModActivePackages active;
  for (const auto& [id, versions] : m.catalogue) {
    const bool stored = m.selections.contains(id);
    const ModSelection& selection = selection_of(m.selections, id);
    const ModPackage* package = mod_find_package(m.catalogue, id, selection.version);
    if (!package) {
      // A package nobody has stored a selection for is passed over silently when no version is
      // found.
      if (stored) errors.push_back("selected package/version is not installed: " + id);
      continue;
    }
    // This comes before the target test, so a package that is off causes no error for being made
    // for another image.
    if (!mod_package_active(*package, selection)) continue;
    if (!targets_image(*package, game_id, exe_sha256, disc_sha256)) {
      errors.push_back("package does not target this game/image: " + id);
      continue;
    }
    active[id] = package;
  }
  return active;
}

// Step 2.4: stored values that their option no longer accepts.
void check_stored_values(const ModPackage& p, const ModSelection& s, std::vector<std::string>& errors) {
  for (const ModOption& option : p.options) {
    const ModFeature* feature = p.find_feature(option.feature);
    if (!feature) continue;
    // Null means there is nothing to check. A legacy feature keeps its values on the selection
    // itself, others in their own entry, and values of features that are off are not judged.
    const std::map<std::string, std::string>* values = nullptr;
    if (feature->legacy) {
      if (s.enabled) values = &s.values;
    } else if (const auto entry = s.features.find(option.feature);
               entry != s.features.end() && mod_feature_active(*feature, s)) {
      values = &entry->second.values;
    }
    if (!values) continue;
    const auto stored = values->find(option.id);
    if (stored != values->end() && !mod_option_accepts(option, stored->second))
      errors.push_back(p.id + "/" + option.feature + ": invalid value for " + option.id);
  }
}

// Step 2: dependencies, conflicts, constraints, stored values, resolvers.
void validate(const ModPackageManager& m, const ModActivePackages& active, std::vector<std::string>& errors) {
  const auto& resolvers = mod_builtin_resolver_registry();
  for (const auto& [id, p] : active) {
    // A dependency has to be active, not just installed. Its version is tested only once it is
    // found, so each requirement gives at most one message.
    for (const ModRequirement& dependency : p->dependencies) {
      const auto found = active.find(dependency.id);
      if (found == active.end()) errors.push_back(id + " requires enabled package " + dependency.id);
      else if (!mod_version_satisfies(found->second->version, dependency.version))
        errors.push_back(id + " requires " + dependency.id + " " + dependency.version);
    }
    // It is enough for one side to list the conflict, since every active package is visited; if
    // both do, two messages appear.
    for (const std::string& other : p->conflicts)
      if (active.contains(other)) errors.push_back(id + " conflicts with " + other);
    const ModSelection& selection = selection_of(m.selections, id);
    std::string feature, message;
    if (!mod_check_runtime_constraints(*p, selection, feature, message))
      errors.push_back(id + "/" + feature + ": " + message);
    if (m.selections.contains(id)) check_stored_values(*p, selection, errors);
    const std::string name = builtin_name(*p);
    if (!name.empty() && !resolvers.contains(name))
      errors.push_back(id + ": built-in resolver is unavailable: " + name);
  }
}

// Step 3: a post-order over the active dependencies, ids ascending.
struct DependencyOrder {
  const ModActivePackages& active;
  ModResolution& plan;
  std::map<std::string, int> state;  // 1 in progress, 2 done

  // A package is appended after its dependencies: if A needs C and B, the order is B, C, A.
  // Meeting one still in progress means a cycle: with A and B needing each other, the walk A, B, A
  // reports A.
  void visit(const std::string& id) {
    int& s = state[id];
    if (s == 2) return;
    if (s == 1) {
      plan.errors.push_back("dependency cycle includes " + id);
      return;
    }
    // `s` stays valid until the recursion because inserting into a std::map does not move its
    // elements.
    s = 1;
    const ModPackage* package = active.at(id);
    // Dependencies that are not active are left out, as validate has reported them and active.at
    // would throw for them. Sorting makes the order independent of how the manifest lists them.
    std::vector<std::string> needed;
    for (const ModRequirement& d : package->dependencies)
      if (active.contains(d.id)) needed.push_back(d.id);
    std::sort(needed.begin(), needed.end());
    for (const std::string& d : needed) visit(d);
    state[id] = 2;
    plan.packages.push_back(package);
  }
};

// Errors and diagnostics are kept, so a failed plan still explains itself.
void clear_entries(ModResolution& plan) {
  plan.packages.clear();
  plan.writes.clear();
  plan.overlays.clear();
  plan.derived_discs.clear();
  plan.plugins.clear();
  plan.native_modules.clear();
  plan.indexed_files.clear();
  plan.resources.clear();
}

}  // namespace

// Conditions are joined by and, and values are compared as text; an empty map is satisfied.
bool mod_when_satisfied(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                        const ModWhenMap& when) {
  for (const auto& [option, value] : when)
    if (mod_option_value(package, selection, feature, option) != value) return false;
  return true;
}

bool mod_feature_predicate_satisfied(const ModFeaturePredicate& predicate, const ModActivePackages& active,
                                     const std::map<std::string, ModSelection>& selections) {
  const auto found = active.find(predicate.package);
  const ModFeature* feature = found == active.end() ? nullptr : found->second->find_feature(predicate.feature);
  // A feature that cannot be found counts as off, so the predicate holds exactly when it asks for
  // off.
  if (!feature) return !predicate.enabled;
  const ModSelection& selection = selection_of(selections, predicate.package);
  const bool on = mod_feature_active(*feature, selection);
  if (on != predicate.enabled) return false;
  if (predicate.option.empty()) return true;
  return on && mod_option_value(*found->second, selection, predicate.feature, predicate.option) == predicate.value;
}

bool mod_when_features_satisfied(const std::vector<ModFeaturePredicate>& predicates, const ModActivePackages& active,
                                 const std::map<std::string, ModSelection>& selections) {
  for (const ModFeaturePredicate& p : predicates)
    if (!mod_feature_predicate_satisfied(p, active, selections)) return false;
  return true;
}

ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256) const {
  ModResolution plan;
  const ModActivePackages active = active_packages(*this, game_id, exe_sha256, disc_sha256, plan.errors);
  validate(*this, active, plan.errors);
  DependencyOrder order{active, plan, {}};
  for (const auto& [id, package] : active) order.visit(id);
  // Building needs a consistent set of packages in a valid order, so a problem found so far ends
  // the resolution. The other lists are still empty and need no clearing.
  if (!plan.errors.empty()) {
    plan.packages.clear();
    return plan;
  }

  const ModBuiltinResolverContext context{&active, &selections};
  // Dependencies come first here, so their entries precede those of their dependents. Since the
  // cross checks drop the later of two conflicting entries, the dependency's entry stays.
  for (const ModPackage* package : plan.packages) {
    const ModResolveInput in{*this, *package, selection_of(selections, package->id), active, disc_sha256};
    if (package->resolver != "declarative") {
      const auto& resolvers = mod_builtin_resolver_registry();
      const auto resolver = resolvers.find(builtin_name(*package));
      // The general message is added only if there is no error at all yet; otherwise the plan
      // already fails without it.
      if (resolver != resolvers.end() &&
          !resolver->second(*package, in.selection, context, plan.writes, plan.errors) && plan.errors.empty())
        plan.errors.push_back(package->id + ": built-in resolver failed");
    } else {
      mod_resolve_derived_discs(in, plan);
      mod_resolve_patches(in, plan);
    }
    mod_resolve_content(in, plan);
  }
  // This waits until every package has contributed, because the checks compare entries of
  // different packages and the first one in plan order wins.
  mod_resolve_cross_checks(plan);

  if (plan.errors.empty()) {
    // The identity is taken after the cross checks, so folded duplicates are already gone from the
    // lists it is given. A failed plan gets no digest.
    const std::string identity = mod_plan_identity_text(plan, disc_sha256, selections);
    plan.digest =
        mod_sha256_hex(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(identity.data()), identity.size()));
    plan.ok = true;
  } else {
    // Entries that passed are removed as well, so a failed plan offers nothing that could be
    // applied in part.
    clear_entries(plan);
  }
  return plan;
}

}  // namespace CorvaneV4
