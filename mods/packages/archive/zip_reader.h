// The ZIP reader of package archives: one-disk archives, entries stored or
// deflate-compressed, unencrypted, with safe relative names. The archive is
// read whole into memory first (mod_read_file); only the central directory's
// sizes and CRCs govern, so entries written with a data descriptor read
// correctly. Only archive installation calls these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace CorvaneV4 {

// At most this many central directory entries.
inline constexpr uint32_t kModZipMaxEntries = 4096;
// At most this many bytes declared as uncompressed, all entries together.
inline constexpr uint64_t kModZipMaxExpanded = 268435456;

struct ModZipEntry {
  std::string name;  // as stored, with '\' turned into '/'; a folder keeps its final '/'
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  bool is_directory = false;
};

// Appends every central directory entry, checking each position and length
// against the archive before reading it, and every name (safe, and no path
// named twice), method and the sum of the declared sizes before anything is
// extracted. On failure the entries
// appended so far stay; the caller discards them.
bool mod_zip_read_directory(std::span<const uint8_t> archive, std::vector<ModZipEntry>& entries,
                            std::string* error = nullptr);
// Writes the entries below `destination` (made when missing), each at its
// normalised name, contents only: no attribute of the archive is applied, so
// a stored symbolic link becomes a file holding the link's text. Stops at
// the first failure; what was written before stays for the caller to remove.
bool mod_zip_extract(std::span<const uint8_t> archive, const std::vector<ModZipEntry>& entries,
                     const std::filesystem::path& destination, std::string* error = nullptr);

}  // namespace CorvaneV4
