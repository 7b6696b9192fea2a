// The content sections that follow [[constraint]]: guarded patches, disc
// overlays, plugins, native modules, indexed-file replacements and derived
// discs. Their entries are not read yet: a manifest that has them is read
// without them.
#include "mods/packages/manifest/manifest_sections.h"

namespace CorvaneV4::manifest {

void read_patches(const Input&, ModPackage&) {}
void read_overlays(const Input&, ModPackage&) {}
void read_plugins(const Input&, ModPackage&) {}
void read_native_modules(const Input&, ModPackage&) {}
void read_indexed_files(const Input&, ModPackage&) {}
void read_derived_discs(const Input&, ModPackage&) {}

}  // namespace CorvaneV4::manifest
