// The disc revision that needs an SBI file. One revision of the game cannot
// be played from a BIN image alone: its copy protection reads subchannel
// data that only an SBI file holds. The build names that revision in its SBI
// requirement table (the size and SHA-256 of its data-track file and the
// SHA-256 of its SBI file); the checks here tell whether a picked disc is
// that revision and whether the SBI file beside it matches, and the import
// builds a private folder whose cue sheet points at the player's own track
// files and holds a copy of the SBI file named to match it.
//
// Digests are SHA-256 as 64 lower-case hex characters. Only the one data
// file whose size matches a requirement is ever hashed (some 712 MB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace CorvaneV4 {

struct DiscPathResolution;

struct SbiRequirement {
  uint64_t data_file_size;       // exact bytes of the revision's data-track file
  const char* data_file_sha256;  // of that whole file
  const char* sbi_sha256;        // of the revision's SBI file
  const char* title;             // for messages
  const char* serial;            // for messages
};

// The build's requirement table. Tests may put their own in its place; null
// restores the build's.
struct SbiRequirementTable {
  const SbiRequirement* entries;
  size_t count;
};
SbiRequirementTable sbi_requirement_table();
void sbi_requirement_table_replace(const SbiRequirementTable* table);

// SHA-256 of a regular file's bytes; empty when it cannot be opened or read
// to its end.
std::string sbi_setup_hash(const std::filesystem::path& path);

// The first requirement whose data-file size is `size` and whose data-file
// digest is that of data_file (hashed at most once); null when none.
const SbiRequirement* sbi_find_requirement(const std::filesystem::path& data_file, uint64_t size,
                                           const SbiRequirement* requirements, size_t count);

// Whether the picked disc may be played as far as SBI files go.
struct SbiCheckResult {
  bool required = false;  // the disc is the revision that needs an SBI file
  bool ok = true;         // not required, or the matching file is beside the image
  std::string message;    // why not, when required and not ok
};
// The revision check on a resolved disc: the SBI file is the image's path
// with the extension ".sbi".
SbiCheckResult sbi_revision_check(const DiscPathResolution& resolution);

// Imports the SBI file for the disc whose data track is data_file and whose
// sheet or BIN file is image into a new folder "disc-<n>" in destination,
// and returns the absolute path of the "disc.cue" there. Throws
// std::runtime_error with the message for the player (file-system errors
// pass through as std::filesystem::filesystem_error). A failed import leaves
// no numbered folder behind; the player's files are only read.
std::filesystem::path import_sbi_setup(const std::filesystem::path& data_file, const std::filesystem::path& image,
                                       const std::filesystem::path& sbi_source,
                                       const std::filesystem::path& destination, const SbiRequirement* requirements,
                                       size_t count);
// Runs inside import_sbi_setup once every check has passed and before the
// folder is made: a test changes the player's files there. Empty for none.
void sbi_import_set_after_checks(std::function<void()> hook);

}  // namespace CorvaneV4
