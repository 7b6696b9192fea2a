// The sections of a manifest, read in this order by read_manifest. Each
// reads its entries in manifest order and throws at the first broken rule.
#pragma once

#include "mods/packages/manifest/manifest_gates.h"
#include "mods/packages/manifest/manifest_keys.h"

namespace CorvaneV4::manifest {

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
// Reads a payload file of the package and returns its length. Fails with
// mod_read_file's text, then `escapes` for a file that resolves outside the
// package root, "<word> payload is empty" and "<word> payload checksum
// failed". The bytes are dropped.
uint64_t payload_size(const ModPackage& package, const std::filesystem::path& file, const std::string& sha256,
                      const std::string& word, const char* escapes);

// Every [[target]] names its disc exactly (a lowercase SHA-256), as disc
// content needs; `message` otherwise.
void require_exact_target_discs(const ModPackage& package, const char* message);

// The option conditions of an entry of `feature` into `when`; `word` names the
// section in messages ("patch", "overlay", ...).
void read_when_conditions(const Value& table, const ModPackage& package, const std::string& feature,
                          ModWhenMap& when, const std::string& word);
// The when_features list of an entry, gated by `gate`.
void read_when_features(const Value& table, const ModPackage& package, Gate gate, const std::string& word,
                        std::vector<ModFeaturePredicate>& out);
}  // namespace CorvaneV4::manifest
