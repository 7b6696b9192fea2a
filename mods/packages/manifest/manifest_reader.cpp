// read_manifest: the frame of the manifest reader. The file is read whole
// (so its size, at most kModManifestLimit, is checked before anything is
// allocated for it), parsed after the project's TOML shape check, so a
// malformed manifest always ends its parse (by the quick reader of
// manifest_document.h, or by the TOML library for a text that reader
// declines or a document the sections refuse), and its sections are read
// in a fixed order into a fresh record, with an index of the ids read so
// far and the digests of the package files hashed so far. One boundary
// turns every exception, the TOML library's, the file system's and the
// sections' own, into the path as given, ": " and the message.
#include <toml.hpp>

#include "config/toml_shape.h"
#include "mods/packages/manifest/manifest_document.h"
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_package_manager.h"

namespace CorvaneV4 {
namespace {

using Reader = void (*)(const manifest::Input&, ModPackage&);

// The reading order: later sections name the features and options of the
// earlier ones.
constexpr Reader kSections[] = {
    manifest::read_header,      manifest::read_features,       manifest::read_options,
    manifest::read_resources,   manifest::read_constraints,    manifest::read_patches,
    manifest::read_overlays,    manifest::read_plugins,        manifest::read_native_modules,
    manifest::read_indexed_files, manifest::read_derived_discs,
};

// Into `out` only when every section reads.
bool read_sections(const manifest::Input& in, ModPackage& out) {
  try {
    ModPackage package;
    manifest::read_package(in, package);
    out = std::move(package);
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void manifest::read_package(const Input& in, ModPackage& out) {
  FileDigests own_files;
  Ids ids(out);
  const Input reading{in.doc, in.path, in.bytes, in.files ? in.files : &own_files, &ids};
  for (Reader section : kSections) section(reading, out);
}

bool ModPackageManager::read_manifest(const std::filesystem::path& path, ModPackage& out, std::string* error) {
  try {
    std::vector<uint8_t> bytes;
    std::string read_error;
    if (!mod_read_file(path, bytes, &read_error, kModManifestLimit, kModManifestTooLarge))
      manifest::fail(read_error);
    manifest::FileDigests files;  // both reads below share what they hashed
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    toml_read::check_toml_shape(text, path.string());
    // The quick reader's document, when it takes the text and the sections
    // accept it; otherwise everything again from the library's document,
    // whose errors carry the places the messages show.
    if (std::optional<manifest::Value> quick = manifest::read_document_subset(text)) {
      if (read_sections({*quick, path, bytes, &files}, out)) return true;
    }
    const manifest::Value doc = toml_read::parse_plain(text, path.string());
    out = ModPackage();
    manifest::read_package({doc, path, bytes, &files}, out);
    return true;
  } catch (const std::exception& e) {
    if (error) *error = path.string() + ": " + e.what();
  } catch (...) {
    if (error) *error = path.string() + ": unexpected failure";
  }
  return false;
}

}  // namespace CorvaneV4
