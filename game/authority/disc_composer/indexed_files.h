// Composition of the plan's indexed files: every set of files that replace
// one index becomes one composed file, merged against the stock file by the
// compositor the files name ("three-way": each file's byte changes against
// the stock file; "orvandale-kfx-0.11.2": the fan package's own). Also the
// small services the fan package's code shares: matching its individual
// sub-packages by key, literal-only LZSS, a bounded little-endian reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/authority/disc_composer/indexed_disc.h"

namespace OrvandaleValeth {

// The files of the plan that target one index, in plan order.
struct IndexedFileGroup {
  uint32_t index = 0;
  std::vector<const IndexedFile*> files;
};

// The package-id prefix of the fan package's individual sub-packages.
inline constexpr char kIndividualPackagePrefix[] = "org.keystone-folio.kf.individual.";
static_assert(sizeof(kIndividualPackagePrefix) - 1 == 33, "the individual-package prefix is 33 characters");

// The individual sub-package keys, by position.
inline constexpr const char* kIndividualPackageKeys[14] = {
    "rebalanced-items", "retranslation", "jpn-controls",       "half-encounters", "story-mode",
    "bug-fixes",        "portraits",     "rebalanced-enemies", "arena",           "text-speed",
    "battle-undub",     "title-screen",  "kf-sorrel",          "ostrel-cafe-fix"};

// One composed file per index, in the order of each index's first file.
// `table` is the parsed primary table (its size is the entry count).
bool compose_indexed_files(PS1::ISOReader& stock, const std::vector<IndexedTableEntry>& table,
                           const std::vector<IndexedFile>& files, std::vector<IndexedFile>& out, std::string* error);

// Lowercase hexadecimal SHA-256, high nibble first.
std::string orvandale_sha256_hex(const uint8_t* bytes, size_t length);
inline std::string orvandale_sha256_hex(const std::vector<uint8_t>& bytes) {
  return orvandale_sha256_hex(bytes.data(), bytes.size());
}

bool is_individual_package(const IndexedFile& file, const std::string& key);
bool is_or_supersedes_individual_package(const IndexedFile& file, const std::string& key);

// Bound to a group's first file and a wanted key position (-1: files that
// match no key): true for another file of that key position whose payload
// differs from the first file's in length or in any byte.
class individual_key_payload_differs {
 public:
  individual_key_payload_differs(const IndexedFile& first, int wanted) : first_(&first), wanted_(wanted) {}
  bool operator()(const IndexedFile& file) const;
  bool operator()(const IndexedFile* file) const { return (*this)(*file); }

 private:
  const IndexedFile* first_;
  int wanted_;
};

// A literal-only LZSS stream: u32 header (the length rounded up to 8), then
// per 8 bytes a zero flag byte and the bytes, the last group zero-padded.
std::vector<uint8_t> lzss_store(const std::vector<uint8_t>& bytes);

// Reads a little-endian u32 at `cursor` and advances it, when 4 bytes remain.
bool read_u32_le(size_t& cursor, const std::vector<uint8_t>& bytes, uint32_t& value);

}  // namespace OrvandaleValeth
