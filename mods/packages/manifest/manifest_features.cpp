// What the player configures in a package: [[feature]] entries (or the one
// implicit feature "legacy" of a package that declares none), the options of
// each feature and the files or folders a feature asks for ([[resource]]).
// Unknown keys are ignored. In a legacy package every option and resource
// belongs to "legacy", whatever its feature key says. Feature and option
// ids go into the reader's index as they are read (Ids, below), and
// resource ids into a set of their own: every check is one lookup.
#include <unordered_set>
#include <utility>

#include "mods/packages/manifest/manifest_gates.h"
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"

namespace CorvaneV4::manifest {
namespace {

// In a legacy package the feature key is not even looked up, so a missing or mistyped one does no
// harm; in any other package a missing key throws.
std::string owning_feature(const Value& t, const ModPackage& package) {
  return mod_is_legacy_package(package) ? std::string("legacy") : required_string(t, "feature");
}

// Fills the type, the limits or choices, and the default. Whatever the type, the default ends up
// as text in default_value, and mod_option_accepts is called only once the fields before it are
// set, since it is handed the half-built option itself.
void read_typed_default(const Value& t, ModOption& option, const std::string& type) {
  if (type == "boolean") {
    option.type = ModOptionType::Boolean;
    // The default is text: a TOML boolean is of another type and so absent.
    option.default_value = lenient_string(t, "default", "false");
    // Catches strings such as "yes". An unquoted default = true never gets this far as true: the
    // lenient read has already turned it into "false", so only default = "true" switches the
    // option on.
    if (option.default_value != "true" && option.default_value != "false")
      fail("boolean default must be true or false");
  } else if (type == "integer") {
    option.type = ModOptionType::Integer;
    option.min = required_integer(t, "min");
    option.max = required_integer(t, "max");
    // Unlike min, max and default, a step that is missing or not an integer counts as 1 instead of
    // throwing.
    option.step = lenient_integer(t, "step", 1);
    const int64_t value = required_integer(t, "default");
    option.default_value = std::to_string(value);
    // The tests run left to right, so mod_option_accepts sees only ordered bounds and a step of at
    // least 1. With min 0, max 10 and default 12 the third test already fails.
    if (!(option.min <= option.max && option.min <= value && value <= option.max && option.step >= 1 &&
          mod_option_accepts(option, option.default_value)))
      fail("invalid integer bounds/default");
  } else if (type == "choice") {
    option.type = ModOptionType::Choice;
    option.default_value = required_string(t, "default");
    const Value& choices = required(t, "choice");
    for (const Value& element : choices.as_array()) {
      const Value& c = entry(element);
      ModChoice choice;
      choice.value = required_string(c, "value");
      choice.label = required_string(c, "label");
      option.choices.push_back(std::move(choice));
    }
    // Must follow the loop, because the default is checked against the choices gathered there.
    if (!mod_option_accepts(option, option.default_value)) fail("choice default is not declared");
  } else {
    fail("unknown option type");
  }
}

// Runs after the last option is read, so an option may name one that stands later in the manifest.
// An empty disabled_by means there is none.
void check_disabled_by(const Input& in, const ModPackage& package) {
  for (const ModOption& option : package.options) {
    if (option.disabled_by.empty()) continue;
    if (option.disabled_by == option.id) fail("option disabled_by references itself");
    // The lookup uses the option's own feature, so an option of the same id in another feature is
    // not found here.
    const ModOption* by = in.ids->option(option.feature, option.disabled_by);
    if (!by || by->type != ModOptionType::Boolean)
      fail("option disabled_by must name a boolean option in the same feature");
  }
}

}  // namespace

// Keys of one option: feature ids hold no NUL once read, so no two pairs
// share a key.
std::string Ids::option_key(const std::string& feature, const std::string& id) {
  std::string key;
  key.reserve(feature.size() + 1 + id.size());
  // The separator keeps ("a", "bc") and ("ab", "c") apart, which would otherwise both give "abc".
  // It is pushed as a single char because appending the literal "\0" would add nothing.
  key.append(feature).push_back('\0');
  key.append(id);
  return key;
}

// Leaves an existing entry alone and returns false for a duplicate. The position is the place the
// feature will take in package_.features, so the caller has to push it there next, with no other
// push between.
bool Ids::add_feature(const std::string& id, size_t position) { return features_.emplace(id, position).second; }

bool Ids::add_option(const std::string& feature, const std::string& id, size_t position) {
  return options_.emplace(option_key(feature, id), position).second;
}

// Null when the id is unknown. The index holds positions and not pointers, as the list may move
// its elements while it grows; for the same reason the result should not be kept across a later
// push. Between add_feature and that push, the position points one past the end.
const ModFeature* Ids::feature(const std::string& id) const {
  const auto found = features_.find(id);
  return found == features_.end() ? nullptr : &package_.features[found->second];
}

const ModOption* Ids::option(const std::string& feature, const std::string& id) const {
  const auto found = options_.find(option_key(feature, id));
  return found == options_.end() ? nullptr : &package_.options[found->second];
}

// Needs the header to be read already, for the texts, the channel and the format_version the gate
// compares. It must itself run before options and resources, which look their feature up in the
// index.
void read_features(const Input& in, ModPackage& package) {
  const Array* entries = tables(in.doc, "feature");
  // An absent key means a legacy package, while an empty array, feature = [], gives a non-null
  // pointer and ends in the failure after the loop.
  if (!entries) {
    ModFeature legacy;
    legacy.id = "legacy";
    legacy.name = package.name;
    legacy.author = package.author;
    legacy.description = package.description;
    legacy.channel = package.channel;
    legacy.legacy = true;
    // Position 0 is right because the list is still empty. The id is indexed before the push,
    // since the move may leave legacy.id empty.
    in.ids->add_feature(legacy.id, 0);
    package.features.push_back(std::move(legacy));
    return;
  }
  for (const Value& element : *entries) {
    const Value& t = entry(element);
    ModFeature feature;
    feature.id = required_string(t, "id");
    feature.name = required_string(t, "name");
    feature.author = strict_string(t, "author", "");
    feature.description = strict_string(t, "description", "");
    feature.group = strict_string(t, "group", "General");
    feature.default_enabled = lenient_bool(t, "default_enabled", false);
    feature.hidden = lenient_bool(t, "hidden", false);
    feature.channel = package.channel;
    // The key's mere presence sets off the gate, before its value is looked at. Without the key
    // the feature keeps the package's channel assigned above.
    if (has(t, "channel")) {
      require(package, Gate::FeatureChannel);
      if (!mod_channel_from_name(strict_string(t, "channel", ""), feature.channel))
        fail("channel must be stable, experimental or developer");
    }
    // The validity test comes first, so a malformed id never enters the index. The current size is
    // the position this feature gets when it is pushed below.
    if (!mod_id_valid(feature.id) || !in.ids->add_feature(feature.id, package.features.size()))
      fail("invalid or duplicate feature id");
    if (feature.name.empty()) fail("feature name is empty");
    package.features.push_back(std::move(feature));
  }
  if (package.features.empty()) fail("package has no [[feature]] entries");
}

void read_options(const Input& in, ModPackage& package) {
  const Array* entries = tables(in.doc, "option");
  if (!entries) return;
  for (const Value& element : *entries) {
    const Value& t = entry(element);
    ModOption option;
    option.feature = owning_feature(t, package);
    option.id = required_string(t, "id");
    option.label = required_string(t, "label");
    option.description = strict_string(t, "description", "");
    option.group = strict_string(t, "group", "General");
    option.disabled_by = strict_string(t, "disabled_by", "");
    // Read ahead of the checks below, so a missing type is reported before an unknown feature or a
    // bad id.
    const std::string type = required_string(t, "type");
    if (!in.ids->feature(option.feature)) fail("option references unknown feature");
    // Ids need to be unique only within their feature. The option is indexed before its default is
    // read, which is fine because nothing is pushed in between and a failure ends the whole read.
    if (!mod_id_valid(option.id) || !in.ids->add_option(option.feature, option.id, package.options.size()))
      fail("invalid or duplicate option id");
    read_typed_default(t, option, type);
    package.options.push_back(std::move(option));
  }
  check_disabled_by(in, package);
}

void read_resources(const Input& in, ModPackage& package) {
  // Tested before the gate, so an older format_version is refused only when the key is there. It
  // also means tables() cannot return null in the loop below.
  if (!has(in.doc, "resource")) return;
  require(package, Gate::Resources);
  std::unordered_set<std::string> seen;
  for (const Value& element : *tables(in.doc, "resource")) {
    const Value& t = entry(element);
    ModResource resource;
    resource.feature = owning_feature(t, package);
    resource.id = required_string(t, "id");
    resource.label = required_string(t, "label");
    resource.description = lenient_string(t, "description", "");
    resource.file_patterns = lenient_string(t, "file_patterns", "");
    resource.file_description = lenient_string(t, "file_description", "");
    resource.format = lenient_string(t, "format", "file");
    resource.required = lenient_bool(t, "required", false);
    if (!in.ids->feature(resource.feature)) fail("resource references unknown feature");
    // The separator is a char for the same reason as in option_key. The set lives for the whole
    // loop, so duplicates are found across all entries while two features may share a resource id.
    if (!mod_id_valid(resource.id) || !seen.insert(resource.feature + '\0' + resource.id).second)
      fail("invalid or duplicate resource id");
    if (resource.label.empty()) fail("resource label is empty");
    // The text is kept as written, so code that uses format can meet "folder" as well as
    // "directory". A format that is not a string has already become "file".
    if (resource.format != "file" && resource.format != "directory" && resource.format != "folder")
      fail("resource format must be file or directory");
    package.resources.push_back(std::move(resource));
  }
}

}  // namespace CorvaneV4::manifest
