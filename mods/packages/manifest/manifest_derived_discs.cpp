// [[derived_disc]] entries: a whole disc image derived from the player's disc
// by a VCDIFF delta, a conversion kept only for legacy packages. The patch
// file must be a regular file inside the package; it is hashed when the disc
// is built, not here. Unknown keys are ignored.
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_files.h"

namespace CorvaneV4::manifest {

void read_derived_discs(const Input& in, ModPackage& package) {
  if (!has(in.doc, "derived_disc")) return;
  require_kind(package, Section::DerivedDisc);
  for (const Value& element : *tables(in.doc, "derived_disc")) {
    const Value& t = entry(element);
    ModDerivedDisc disc;
    disc.kind = lenient_string(t, "kind", "vcdiff");
    const std::string patch = required_string(t, "patch");
    disc.patch_sha256 = required_string(t, "patch_sha256");
    const int64_t size = required_integer(t, "output_size");
    disc.output_sha256 = required_string(t, "output_sha256");
    if (disc.kind != "vcdiff") fail("derived_disc kind must be vcdiff");
    if (!mod_relative_path_safe(patch)) fail("derived_disc patch path is unsafe");
    if (!sha256_text(disc.patch_sha256) || !sha256_text(disc.output_sha256))
      fail("derived_disc hashes must be lowercase SHA-256");
    if (size < 1) fail("derived_disc output_size must be positive");
    disc.output_size = static_cast<uint64_t>(size);
    read_when_conditions(t, in, "legacy", disc.when, "derived_disc");
    if (!disc.when.empty()) {
      disc.when_option = disc.when.begin()->first;
      disc.when_value = disc.when.begin()->second;
    }
    disc.patch = package.root / patch;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(disc.patch, ec)) fail("derived_disc patch asset is missing: " + patch);
    if (!mod_file_inside(package.root, disc.patch)) fail("derived_disc patch escapes package root");
    package.derived_discs.push_back(std::move(disc));
  }
}

}  // namespace CorvaneV4::manifest
