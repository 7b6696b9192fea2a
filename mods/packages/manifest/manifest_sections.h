// The sections of a manifest, read in this order by read_manifest. Each
// reads its entries in manifest order and throws at the first broken rule.
#pragma once

#include <string>
#include <unordered_map>

#include "mods/packages/manifest/manifest_gates.h"
#include "mods/packages/manifest/manifest_keys.h"

namespace CorvaneV4::manifest {

// The features and options of the package being read, by id, so that every
// duplicate and reference check is one lookup whatever the manifest's size.
// Positions, not pointers: the lists grow while they are read.
class Ids {
 public:
  explicit Ids(const ModPackage& package) : package_(package) {}
  // False when the id is taken.
  bool add_feature(const std::string& id, size_t position);
  bool add_option(const std::string& feature, const std::string& id, size_t position);
  // As ModPackage::find_feature and find_option.
  const ModFeature* feature(const std::string& id) const;
  const ModOption* option(const std::string& feature, const std::string& id) const;

 private:
  static std::string option_key(const std::string& feature, const std::string& id);
  const ModPackage& package_;
  std::unordered_map<std::string, size_t> features_, options_;
};

// Every section below in order, into `out`.
void read_package(const Input& in, ModPackage& out);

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

// 64 lowercase hexadecimal digits.
bool sha256_text(const std::string& text);
// The length and SHA-256 of a package file, read once per manifest read.
// The path is resolved before anything is opened: a file that cannot be
// resolved gives "cannot open <file>", one that resolves outside the package
// root `escapes`; then mod_read_file's texts. Null with the text in `error`.
const FileDigest* package_file(const Input& in, const ModPackage& package, const std::filesystem::path& file,
                               const std::string& escapes, std::string& error);
// A payload's length: package_file's texts, then "<word> payload is empty"
// and "<word> payload checksum failed". The bytes are dropped.
uint64_t payload_size(const Input& in, const ModPackage& package, const std::filesystem::path& file,
                      const std::string& sha256, const std::string& word, const std::string& escapes);

// Every [[target]] names its disc exactly (a lowercase SHA-256), as disc
// content needs; `message` otherwise.
void require_exact_target_discs(const ModPackage& package, const char* message);

// The option conditions of an entry of `feature` into `when`; `word` names the
// section in messages ("patch", "overlay", ...).
void read_when_conditions(const Value& table, const Input& in, const std::string& feature, ModWhenMap& when,
                          const std::string& word);
// The when_features list of an entry, gated by `gate`.
void read_when_features(const Value& table, const ModPackage& package, Gate gate, const std::string& word,
                        std::vector<ModFeaturePredicate>& out);
}  // namespace CorvaneV4::manifest
