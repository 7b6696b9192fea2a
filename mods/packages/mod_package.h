// The records of one mod package version as its manifest.toml describes it,
// and the records of the player's choices for a package. All are plain values:
// copying copies every member, moving leaves the source's strings, vectors,
// maps and paths empty. Lists keep the manifest's order; nothing here sorts.
// Strings hold the manifest's bytes (UTF-8) untrimmed and unfolded.
//
// Records are filled only by ModPackageManager::read_manifest; the catalogue
// scan then sets `origin`. The enumerations are stored as 32-bit values with
// the numbers shown, which the state file and the plan rely on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace CorvaneV4 {

enum class ModChannel : uint32_t { Stable = 0, Experimental = 1, Developer = 2 };
enum class ModPackageOrigin : uint32_t { Bundled = 0, Installed = 1 };
enum class ModOptionType : uint32_t { Boolean = 0, Choice = 1, Integer = 2 };
enum class ModConstraintKind : uint32_t { OrderedInteger = 0, RequiresFeature = 1 };
enum class ModOrderDirection : uint32_t { Nondecreasing = 0, Nonincreasing = 1 };
// Where a patch's or an overlay's bytes lie: guest memory of the main
// executable, raw 2352-byte disc sectors, or 2048-byte user data.
enum class ModPatchTarget : uint32_t { MainExe = 0, DiscRaw = 1, DiscUser = 2 };
// How an option's integer value is written into a guarded range.
enum class ModEncoding : uint32_t { U8 = 0, U16Le = 1, U32Le = 2, MipsLuiOriU32 = 3 };
enum class ModIntegerOp : uint32_t { Eq = 0, Ne = 1, Lt = 2, Le = 3, Gt = 4, Ge = 5 };

using ModBytes = std::vector<uint8_t>;
// Option id -> required value text.
using ModWhenMap = std::map<std::string, std::string>;

struct ModAuthorLink {
  std::string name;
  std::string url;  // begins with "https://" or "http://"
};

struct ModTarget {
  std::string game_id;
  std::string exe_sha256;   // as written; empty when left out
  std::string disc_sha256;  // as written; empty when left out
};

struct ModRequirement {
  std::string id;
  std::string version = "*";  // a requirement as mod_version_satisfies reads it
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string description;
  std::string group = "General";
  ModChannel channel = ModChannel::Stable;  // the package's channel unless the entry sets one
  bool default_enabled = false;
  bool hidden = false;
  // Only the implicit feature "legacy" of a package that declares no
  // features: it is on exactly when the package is enabled.
  bool legacy = false;
};

struct ModChoice {
  std::string value;
  std::string label;
};

struct ModOption {
  std::string feature;  // "legacy" in a legacy package
  std::string id;
  std::string label;
  std::string description;
  std::string group = "General";
  ModOptionType type = ModOptionType::Boolean;
  // "true"/"false", a choice value, or the canonical decimal integer text.
  std::string default_value;
  int64_t min = 0;
  int64_t max = 0;
  int64_t step = 1;
  std::vector<ModChoice> choices;
  std::string disabled_by;  // a boolean option of the same feature, or empty
};

struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string file_patterns;
  std::string file_description;
  std::string format = "file";  // "file", "directory" or "folder", as written
  bool required = false;
};

struct ModConstraint {
  std::string feature;
  ModConstraintKind kind = ModConstraintKind::OrderedInteger;
  ModOrderDirection direction = ModOrderDirection::Nondecreasing;
  std::vector<std::string> options;  // ordered_integer: integer options of `feature`
  std::string requires_feature;
  std::string requires_option;
  std::string requires_value;
};

// One entry of a when_features list: a feature of some package that must be
// on (or off), optionally with one of its options at a given value.
struct ModFeaturePredicate {
  std::string package;
  std::string feature;
  bool enabled = true;
  std::string option;
  std::string value;  // empty exactly when `option` is
};

struct ModPatchField {
  int64_t offset = 0;  // inside the guarded range, never negative once read
  ModBytes replace;    // a literal field
  std::string option;  // a field computed from an integer option
  ModEncoding encoding = ModEncoding::U8;
  int64_t addend = 0;
};

// A guarded change of guest memory or disc bytes: `expected` must be present
// before `replace`, the encoded option value or the fields are written.
struct ModPatch {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::MainExe;
  std::string disc_sha256;
  uint64_t address = 0;  // guest address, or disc byte offset
  ModBytes expected;
  ModBytes replace;
  std::string option;  // replace_from
  ModEncoding encoding = ModEncoding::U8;
  int64_t offset = 0;
  int64_t addend = 0;
  bool omit_when_default = false;
  std::string when_option;  // the first entry of `when`
  std::string when_value;
  ModWhenMap when;
  std::vector<ModFeaturePredicate> when_features;
  bool has_when_integer = false;
  std::string when_integer_option;
  ModIntegerOp when_integer_op = ModIntegerOp::Eq;
  int64_t when_integer_value = 0;
  std::vector<ModPatchField> fields;
  int64_t order = 0;
};

// A package file laid over a stretch of the disc.
struct ModOverlay {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::DiscRaw;
  int64_t offset = 0;
  std::filesystem::path file;
  std::string sha256;
  std::string expected_sha256;
  uint64_t size = 0;
  ModWhenMap when;
  bool has_when_feature = false;
  std::string when_feature_package;
  std::string when_feature_feature;
  bool when_feature_enabled = true;
  int64_t order = 0;
};

struct ModPlugin {
  std::string feature;
  std::string id;
  ModWhenMap when;
  int64_t order = 0;
};

struct ModNativeHook {
  uint32_t address = 0;
  ModBytes expected;  // whole instruction words
  uint32_t resume_address = 0;  // 0 for a whole-function hook
};

struct ModNativeModule {
  std::string feature;
  std::string id;
  std::string platform;
  std::string sha256;
  std::filesystem::path file;
  std::vector<ModNativeHook> hooks;
  ModWhenMap when;
};

// A replacement of one entry of an indexed archive file on the disc.
struct ModIndexedFile {
  std::string feature;
  std::string format;
  uint32_t index = 0;
  std::string disc_sha256;
  std::filesystem::path file;
  std::string sha256;
  std::string expected_sha256;
  uint64_t size = 0;
  ModWhenMap when;
  std::vector<ModFeaturePredicate> when_features;
  std::vector<std::string> supersedes;
  std::string compose;
  int64_t order = 0;
};

// A whole disc image derived from the player's disc by a binary delta; only
// legacy packages carry one.
struct ModDerivedDisc {
  std::string kind;
  std::filesystem::path patch;
  std::string patch_sha256;
  uint64_t output_size = 0;
  std::string output_sha256;
  std::string when_option;
  std::string when_value;
  ModWhenMap when;
};

struct ModPackage {
  uint32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::vector<ModAuthorLink> author_links;
  std::string description;
  std::string license;
  std::string source_name;
  std::string source_url;
  std::string resolver = "declarative";
  std::string save_compatibility = "shared";
  ModChannel channel = ModChannel::Stable;
  ModPackageOrigin origin = ModPackageOrigin::Installed;
  std::filesystem::path root;  // the folder of the manifest; payload paths are relative to it
  std::vector<ModTarget> targets;
  std::vector<ModRequirement> dependencies;
  std::vector<std::string> conflicts;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModConstraint> constraints;
  std::vector<ModPatch> patches;
  std::vector<ModOverlay> overlays;
  std::vector<ModPlugin> plugins;
  std::vector<ModNativeModule> native_modules;
  std::string native_digest;  // identifies the native code; empty without native modules
  std::vector<ModIndexedFile> indexed_files;
  std::vector<ModResource> resources;
  std::vector<ModDerivedDisc> derived_discs;

  // The first feature with this id, or null.
  const ModFeature* find_feature(const std::string& id) const;
  // The first option of `feature` with this id, or null.
  const ModOption* find_option(const std::string& feature, const std::string& id) const;
};

// Package id -> version text -> record; both keyed by byte order.
using ModCatalogue = std::map<std::string, std::map<std::string, ModPackage>>;

struct ModFeatureSelection {
  std::optional<bool> enabled;  // unset: the feature's default_enabled applies
  std::map<std::string, std::string> values;     // option id -> value text
  std::map<std::string, std::string> resources;  // resource id -> chosen path
};

// The player's choices for one package id.
struct ModSelection {
  bool enabled = false;  // the switch of a legacy package
  std::string version;   // empty: the newest installed version
  std::map<std::string, std::string> values;  // options of the legacy feature
  std::map<std::string, ModFeatureSelection> features;
};

// A legacy package: its only feature is the implicit "legacy" one.
inline bool mod_is_legacy_package(const ModPackage& package) {
  return package.features.size() == 1 && package.features.front().legacy;
}

// The manifest word of a channel; any value but 1 and 2 reads as "stable".
const char* mod_channel_name(ModChannel channel);
// Exact, case-sensitive match of "stable", "experimental" or "developer";
// `out` is untouched when the text is none of them.
bool mod_channel_from_name(const std::string& text, ModChannel& out);

}  // namespace CorvaneV4
