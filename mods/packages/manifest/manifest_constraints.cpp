// [[constraint]] entries: rules the player's configuration of a feature must
// keep. ordered_integer lists integer options of one feature whose values
// may not decrease (or increase) along the list; requires_feature lets a
// feature be on only while another one is, optionally with one of its
// options at a given value. The reader checks every reference, and that the
// option defaults already keep each ordered_integer rule. Unknown keys, and
// keys of the other kind, are ignored.
#include <set>

#include "mods/packages/manifest/manifest_gates.h"
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_constraints.h"

namespace CorvaneV4 {

// Compares neighbouring options only, which is enough because the order is transitive. The caller
// supplies the values through value_of: the defaults while the manifest is read, the player's
// selection at run time. Only the first broken pair is reported, and error may be null.
bool mod_constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                              const ModValueLookup& value_of, std::string* error) {
  const auto& ids = constraint.options;
  // Written as i + 1 < size so that an empty list does not wrap around; lists of none or one hold
  // trivially.
  for (size_t i = 0; i + 1 < ids.size(); ++i) {
    int64_t a = 0, b = 0;
    // Values are text, so they are parsed first: as integers 9 comes before 10, as strings it
    // would not.
    if (!mod_parse_integer_strict(value_of(ids[i]), a) || !mod_parse_integer_strict(value_of(ids[i + 1]), b)) {
      if (error) *error = "constraint references a non-integer value";
      return false;
    }
    const bool nondecreasing = constraint.direction == ModOrderDirection::Nondecreasing;
    // Equal neighbours pass in both directions. For nondecreasing, 2, 5, 5 holds, while 2, 5, 4
    // fails at the second pair.
    if (nondecreasing ? a <= b : a >= b) continue;
    if (error) {
      const auto label = [&](const std::string& id) {
        const ModOption* o = package.find_option(constraint.feature, id);
        return o ? o->label : id;
      };
      *error = label(ids[i]) + (nondecreasing ? " must be less than or equal to " : " must be greater than or equal to ") +
               label(ids[i + 1]);
    }
    return false;
  }
  return true;
}

namespace manifest {
namespace {

void read_requires_feature(const Value& t, const Input& in, const ModPackage& package, ModConstraint& c) {
  c.kind = ModConstraintKind::RequiresFeature;
  require(package, Gate::RequiresFeature);
  c.requires_feature = required_string(t, "requires_feature");
  if (!in.ids->feature(c.requires_feature)) fail("requires_feature references unknown feature");
  c.requires_option = lenient_string(t, "requires_option", "");
  c.requires_value = lenient_string(t, "requires_value", "");
  // An empty string counts as absent, so the two keys come together or not at all.
  if (c.requires_option.empty() != c.requires_value.empty())
    fail("requires_feature option constraint requires both requires_option and requires_value");
  if (c.requires_option.empty()) return;
  // Looked up in the required feature, not in the one that owns the constraint.
  const ModOption* option = in.ids->option(c.requires_feature, c.requires_option);
  if (!option) fail("requires_feature references unknown option");
  // mod_enable_requirements later writes this value into the selection without checking it again,
  // so a value the option refuses has to be stopped here.
  if (!mod_option_accepts(*option, c.requires_value)) fail("requires_feature references invalid option value");
}

void read_ordered_integer(const Value& t, const Input& in, const ModPackage& package, ModConstraint& c) {
  c.kind = ModConstraintKind::OrderedInteger;
  const std::string direction = required_string(t, "direction");
  c.options = required_strings(t, "options");
  if (direction == "nondecreasing") c.direction = ModOrderDirection::Nondecreasing;
  else if (direction == "nonincreasing") c.direction = ModOrderDirection::Nonincreasing;
  else fail("ordered_integer direction must be nondecreasing or nonincreasing");
  // A single option would form no pair, and the rule would pass without checking anything.
  if (c.options.size() < 2) fail("ordered_integer requires at least two options");
  std::set<std::string> seen;
  for (const std::string& id : c.options) {
    const ModOption* option = in.ids->option(c.feature, id);
    // Besides the type, this guarantees that each id resolves, which default_of below relies on
    // when it dereferences the lookup unchecked.
    if (!option || option->type != ModOptionType::Integer)
      fail("ordered_integer must reference same-feature integer options");
    if (!seen.insert(id).second) fail("ordered_integer contains a duplicate option");
  }
  std::string why;
  const auto default_of = [&](const std::string& id) { return in.ids->option(c.feature, id)->default_value; };
  // Runs the same check as at run time, so an untouched configuration starts out valid and the
  // failing pair's message is reused.
  if (!mod_constraint_satisfied(package, c, default_of, &why)) fail("constraint defaults are invalid: " + why);
}

}  // namespace

// Entries keep their manifest order, which decides the failure mod_check_runtime_constraints
// reports first. The gate is required only when the section is present.
void read_constraints(const Input& in, ModPackage& package) {
  if (!has(in.doc, "constraint")) return;
  require(package, Gate::Constraints);
  for (const Value& element : *tables(in.doc, "constraint")) {
    const Value& t = entry(element);
    ModConstraint c;
    c.feature = required_string(t, "feature");
    const std::string kind = required_string(t, "kind");
    // Comes before the kind readers because read_ordered_integer resolves its options through
    // c.feature.
    if (!in.ids->feature(c.feature)) fail("constraint references unknown feature");
    if (kind == "requires_feature") read_requires_feature(t, in, package, c);
    else if (kind == "ordered_integer") read_ordered_integer(t, in, package, c);
    else fail("unknown constraint kind");
    package.constraints.push_back(std::move(c));
  }
}

}  // namespace manifest
}  // namespace CorvaneV4
