// Conditions of content entries. Option conditions ("when", or the single
// pair "when_option" / "when_value") name options of the entry's own feature
// and values those options accept; feature conditions ("when_features", in
// patches and indexed files) name a feature of any package, its required
// state and optionally one of its option values. The reader checks only what
// the manifest alone shows; whether named packages exist is the resolution's
// business.
#include <map>
#include <set>
#include <tuple>

#include "mods/packages/manifest/manifest_gates.h"
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"

namespace CorvaneV4::manifest {

void read_when_conditions(const Value& t, const Input& in, const std::string& feature, ModWhenMap& when,
                          const std::string& word) {
  const std::string option = strict_string(t, "when_option", "");
  const std::string value = strict_string(t, "when_value", "");
  if (option.empty() != value.empty()) fail(word + " condition requires both when_option and when_value");
  if (!option.empty()) when[option] = value;
  if (has(t, "when")) {
    const auto& pairs = required(t, "when").as_table();
    std::map<std::string, std::string> sorted;
    for (const auto& [key, v] : pairs) sorted[key] = v.as_string();
    for (const auto& [key, v] : sorted) {
      const auto [at, inserted] = when.emplace(key, v);
      if (!inserted && at->second != v) fail(word + " has conflicting conditions for " + key);
    }
  }
  for (const auto& [key, v] : when) {
    const ModOption* o = in.ids->option(feature, key);
    if (!o) fail(word + " references unknown option");
    if (!mod_option_accepts(*o, v)) fail(word + " condition has invalid option value");
  }
}

void read_when_features(const Value& t, const ModPackage& package, Gate gate, const std::string& word,
                        std::vector<ModFeaturePredicate>& out) {
  if (!has(t, "when_features")) return;
  require(package, gate);
  const std::string where = word + " when_features";
  std::map<std::pair<std::string, std::string>, bool> state_of;
  std::set<std::tuple<std::string, std::string, std::string>> seen;
  for (const Value& element : required(t, "when_features").as_array()) {
    const Value& p = entry(element);
    only_keys(p, {"package", "feature", "enabled", "option", "value"}, where + " has unknown field: ");
    ModFeaturePredicate predicate;
    predicate.package = required_string(p, "package");
    predicate.feature = required_string(p, "feature");
    predicate.enabled = lenient_bool(p, "enabled", true);
    predicate.option = lenient_string(p, "option", "");
    predicate.value = lenient_string(p, "value", "");
    const auto [state, first] = state_of.emplace(std::pair{predicate.package, predicate.feature}, predicate.enabled);
    if (!mod_id_valid(predicate.package) || !mod_id_valid(predicate.feature) ||
        (!first && state->second != predicate.enabled) ||
        !seen.emplace(predicate.package, predicate.feature, predicate.option).second)
      fail(where + " has invalid or duplicate identity");
    if (predicate.option.empty() != predicate.value.empty() ||
        (!predicate.option.empty() && (!mod_id_valid(predicate.option) || !predicate.enabled)))
      fail(where + " has an invalid option predicate");
    out.push_back(std::move(predicate));
  }
}

}  // namespace CorvaneV4::manifest
