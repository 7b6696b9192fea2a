// The phases of a resolution (ModPackageManager::resolve) and the helpers
// they share: effective option conditions, the integer encodings of patches
// and the plan's identity text. Every phase appends to the plan and reports
// problems as messages in ModResolution::errors; none throws for bad content.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mods/packages/mod_files.h"
#include "mods/packages/mod_package_manager.h"
#include "mods/packages/mod_resolution.h"

namespace CorvaneV4 {

// Package id -> the selected version of every active package.
using ModActivePackages = std::map<std::string, const ModPackage*>;

// Payload bytes of one plan, each kind on its own: the indexed-file
// payloads loaded and the overlay payloads laid over the disc (512 MiB).
inline constexpr uint64_t kModPlanPayloadLimit = 536870912;

// What the phases of one package read.
struct ModResolveInput {
  const ModPackageManager& manager;
  const ModPackage& package;
  const ModSelection& selection;  // the stored one, or an empty one
  const ModActivePackages& active;
  const std::string& disc_sha256;
};

// ---- conditions (resolve_driver.cpp) ----

// Every option of `feature` named in `when` holds exactly its value.
bool mod_when_satisfied(const ModPackage& package, const ModSelection& selection, const std::string& feature,
                        const ModWhenMap& when);
// A feature of an active package in the wanted state (and, when the
// predicate names an option, on with that option at its value). A package
// that is not active, or has no such feature, counts as off.
bool mod_feature_predicate_satisfied(const ModFeaturePredicate& predicate, const ModActivePackages& active,
                                     const std::map<std::string, ModSelection>& selections);
bool mod_when_features_satisfied(const std::vector<ModFeaturePredicate>& predicates, const ModActivePackages& active,
                                 const std::map<std::string, ModSelection>& selections);

// ---- patches (resolve_patches.cpp) ----

// U8, U16Le and U32Le in little-endian order; false for a negative value or
// one too wide for the encoding. MipsLuiOriU32 is not encoded here.
bool mod_encode_integer(ModEncoding encoding, int64_t value, ModBytes& out);
// The package's patches as guarded writes, in `order`.
void mod_resolve_patches(const ModResolveInput& in, ModResolution& plan);

// ---- the disc and content phases ----

// Derived discs of a legacy package, before its patches.
void mod_resolve_derived_discs(const ModResolveInput& in, ModResolution& plan);
// Overlays, native modules, plugins, indexed files and resources.
void mod_resolve_content(const ModResolveInput& in, ModResolution& plan);
// The checks across packages once every package has been resolved
// (resolve_conflicts.cpp): derived-disc providers, native hooks, plugin ids,
// indexed-file slots, writes, overlays, then indexed files against the other
// disc changes. The earlier entry in plan order always wins.
void mod_resolve_cross_checks(ModResolution& plan);

// ---- conflicts (resolve_conflicts.cpp) ----

// "main_exe", "disc_raw" or "disc_user" (any other code), ":0x", the larger
// of a and b, "-0x", the smaller plus one; lowercase hexadecimal.
std::string mod_location_text(ModPatchTarget target, uint64_t a, uint64_t b);
// A run of bytes at an address: what a write writes, or a guard.
struct ModByteRun {
  uint64_t address = 0;
  const ModBytes* bytes = nullptr;
};
// Whether a byte run that `write` writes overlaps [start, start + length).
bool mod_write_ranges_overlap(const ModResolution::Write& write, uint64_t start, uint64_t length);
// The first address, scanning the write's runs in order, inside both one of
// them and `run` where the bytes differ.
bool mod_first_written_difference(const ModResolution::Write& write, const ModByteRun& run, uint64_t& address);
// Records a pairwise conflict: the diagnostic, and its message as an error.
void mod_add_diagnostic(ModResolution& plan, std::string message, std::string subject, std::string package_id,
                        std::string feature_id, std::string other_package_id, std::string other_feature_id);

// ---- indexed files (resolve_indexed_files.cpp) ----

// Decides every slot (supersession, composition, duplicates) and loads the
// kept payloads within the total size limit.
void mod_resolve_indexed_slots(ModResolution& plan);
// One format per plan, and no other disc change beside indexed files.
void mod_check_indexed_combination(ModResolution& plan);

// ---- identity (plan_identity.cpp) ----

// The canonical text of a plan: the source disc, the packages with their
// feature states and option values, then every list of the plan in order.
std::string mod_plan_identity_text(const ModResolution& plan, const std::string& disc_sha256,
                                   const std::map<std::string, ModSelection>& selections);

}  // namespace CorvaneV4
