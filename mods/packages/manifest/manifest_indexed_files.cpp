// [[indexed_file]] entries: replacements of one entry of an indexed archive
// file on the disc, served by the handler registered for their format. Owned
// by declared features; the payload is verified now and only its length is
// kept. Unknown keys are refused.
#include <set>

#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"

namespace CorvaneV4::manifest {
namespace {

void read_indexed_file(const Value& t, const Input& in, const ModPackage& package, int64_t position,
                       ModIndexedFile& f) {
  // Comes before any read, so a misspelt key is named as unknown and not reported as a missing
  // one.
  only_keys(t,
            {"feature", "format", "index", "disc_sha256", "file", "sha256", "expected_sha256", "order", "when",
             "when_option", "when_value", "when_features", "supersedes", "compose"},
            "indexed file has unknown field: ");
  f.feature = required_string(t, "feature");
  if (!in.ids->feature(f.feature)) fail("indexed file references unknown feature");
  f.format = required_string(t, "format");
  if (!mod_id_valid(f.format)) fail("invalid indexed file format");
  const int64_t index = required_integer(t, "index");
  // Tested as a 64-bit value, so -1 and 4294967296 are refused here instead of wrapping to
  // 4294967295 and 0 in the cast.
  if (index < 0 || index > 0xFFFFFFFF) fail("indexed file index must be a nonnegative uint32");
  f.index = static_cast<uint32_t>(index);
  f.disc_sha256 = lenient_string(t, "disc_sha256", "");
  if (!f.disc_sha256.empty()) {
    if (!sha256_text(f.disc_sha256)) fail("indexed file disc_sha256 must be lowercase SHA-256");
    // The hash has to equal that of at least one target, character for character, so the targets
    // must be read before this runs.
    bool matches = false;
    for (const ModTarget& g : package.targets) matches = matches || g.disc_sha256 == f.disc_sha256;
    if (!matches) fail("indexed file disc_sha256 must match a package target");
  }
  const std::string file = required_string(t, "file");
  // Has to come before the join below: joining an absolute path onto the root would drop the root.
  if (!mod_relative_path_safe(file)) fail("indexed file path is unsafe");
  f.file = package.root / file;
  f.sha256 = required_string(t, "sha256");
  f.expected_sha256 = required_string(t, "expected_sha256");
  // Both texts are checked before sha256 is passed on to payload_size.
  if (!sha256_text(f.sha256) || !sha256_text(f.expected_sha256)) fail("indexed file hashes must be lowercase SHA-256");
  f.size = payload_size(in, package, f.file, f.sha256, "indexed file", "indexed file escapes package root");
  // Without an order the entry's place in the array is used, counted from 0, so the third entry
  // gets 2.
  f.order = lenient_integer(t, "order", position);
  read_when_conditions(t, in, f.feature, f.when, "indexed file");
  read_when_features(t, package, Gate::IndexedWhenFeatures, "indexed file", f.when_features);
  // Here the key alone sets off the gate, even with an empty list; an empty compose below is
  // treated like an absent one and needs no gate.
  if (has(t, "supersedes")) {
    require(package, Gate::IndexedSupersedes);
    f.supersedes = strict_strings(t, "supersedes");
    // Made anew for each entry, so only repeats within one list are refused and two entries may
    // supersede the same id.
    std::set<std::string> seen;
    for (const std::string& id : f.supersedes)
      if (!mod_id_valid(id) || !seen.insert(id).second) fail("indexed file supersedes has an invalid or duplicate id");
  }
  f.compose = lenient_string(t, "compose", "");
  if (!f.compose.empty()) {
    require(package, Gate::IndexedCompose);
    if (!mod_id_valid(f.compose)) fail(gate_row(Gate::IndexedCompose).message);
  }
}

}  // namespace

// Needs the header and the features. The kind is checked before the version, so a legacy package
// with an old format_version is told about feature ownership first.
void read_indexed_files(const Input& in, ModPackage& package) {
  if (!has(in.doc, "indexed_file")) return;
  require_kind(package, Section::IndexedFile);
  require(package, Gate::IndexedFiles);
  int64_t position = 0;
  for (const Value& element : *tables(in.doc, "indexed_file")) {
    ModIndexedFile f;
    read_indexed_file(entry(element), in, package, position++, f);
    package.indexed_files.push_back(std::move(f));
  }
  // An empty array adds no files, and so puts no demand on the targets' disc hashes.
  if (!package.indexed_files.empty())
    require_exact_target_discs(package, "indexed files require an exact disc_sha256 on every [[target]]");
}

}  // namespace CorvaneV4::manifest
