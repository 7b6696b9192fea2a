// The sections of a manifest, read in this order by read_manifest. Each
// reads its entries in manifest order and throws at the first broken rule.
#pragma once

#include "mods/packages/manifest/manifest_keys.h"

namespace CorvaneV4::manifest {

// format_version, identity, presentation, [[target]], [[dependency]] and
// conflicts.
void read_header(const Input& in, ModPackage& package);
// [[feature]], or the implicit "legacy" feature.
void read_features(const Input& in, ModPackage& package);
void read_options(const Input& in, ModPackage& package);
void read_resources(const Input& in, ModPackage& package);
void read_constraints(const Input& in, ModPackage& package);
void read_patches(const Input& in, ModPackage& package);
void read_overlays(const Input& in, ModPackage& package);
void read_plugins(const Input& in, ModPackage& package);
void read_native_modules(const Input& in, ModPackage& package);
void read_indexed_files(const Input& in, ModPackage& package);
void read_derived_discs(const Input& in, ModPackage& package);

}  // namespace CorvaneV4::manifest
