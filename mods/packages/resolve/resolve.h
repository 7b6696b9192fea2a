// The phases of a resolution (ModPackageManager::resolve) and the helpers
// they share: effective option conditions, the integer encodings of patches
// and the plan's identity text. Every phase appends to the plan and reports
// problems as messages in ModResolution::errors; none throws for bad content.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "mods/packages/mod_package_manager.h"
#include "mods/packages/mod_resolution.h"

namespace CorvaneV4 {

// Package id -> the selected version of every active package.
using ModActivePackages = std::map<std::string, const ModPackage*>;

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
// The checks across packages once every package has been resolved.
void mod_resolve_cross_checks(const ModPackageManager& manager, const std::string& disc_sha256, ModResolution& plan);

// ---- identity (plan_identity.cpp) ----

// Two lowercase hexadecimal digits per byte.
std::string mod_hex_bytes(const ModBytes& bytes);
// The canonical text of a plan: the source disc, the packages with their
// feature states and option values, then every list of the plan in order.
std::string mod_plan_identity_text(const ModResolution& plan, const std::string& disc_sha256,
                                   const std::map<std::string, ModSelection>& selections);

}  // namespace CorvaneV4
