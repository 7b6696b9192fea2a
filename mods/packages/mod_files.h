// Whole-file reading for manifests, payloads and archives, with a size limit
// checked before anything is allocated; whole writes; SHA-256 texts; the
// containment test of package files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace CorvaneV4 {

// Largest file the mod package manager reads whole (256 MiB).
inline constexpr uint64_t kModFileLimit = 268435456;
// Largest manifest.toml (16 MiB): many times any real package's, and its
// parsed document stays within a few hundred MiB.
inline constexpr uint64_t kModManifestLimit = 16777216;
inline constexpr const char* kModManifestTooLarge = "manifest is larger than 16 MiB";

// Fills `out` with the file's bytes. Fails with "cannot open <path>",
// "cannot read <path>: not a regular file" (a folder, a FIFO, a device: the
// open never waits for a writer), "archive is too large" (above
// kModFileLimit, whatever the file is) or "cannot read <path>".
bool mod_read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);
// The same with another limit, refused with `too_large`.
bool mod_read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error, uint64_t limit,
                   const std::string& too_large);

// Writes every byte to the open descriptor, resuming after interrupted
// calls; false when the system stops taking bytes.
bool mod_write_all(int fd, std::span<const uint8_t> bytes);

// Two lowercase hexadecimal digits per byte.
std::string mod_hex_bytes(std::span<const uint8_t> bytes);

// SHA-256 of the bytes as 64 lowercase hexadecimal digits.
std::string mod_sha256_hex(std::span<const uint8_t> bytes);

// Whether the file holds exactly `size` bytes whose SHA-256 text is
// `sha256`, streamed in pieces of 1 MiB without keeping them; reading stops
// as soon as more than `size` bytes came. False with "cannot open <path>" or
// "cannot read <path>" (with ": not a regular file" as mod_read_file says
// it) when the file fails, false with `error` left as it was when the bytes
// differ.
bool mod_file_matches(const std::filesystem::path& path, uint64_t size, const std::string& sha256,
                      std::string* error);

// `file`, with every symbolic link resolved, lies inside `root` (also
// resolved), whatever kind of file it is; nothing is opened. False for
// anything that cannot be resolved. Throws nothing.
bool mod_path_inside(const std::filesystem::path& root, const std::filesystem::path& file);
// The same, and the file is a regular file. Callers that must report the
// file system's own text resolve the paths themselves first.
bool mod_file_inside(const std::filesystem::path& root, const std::filesystem::path& file);

}  // namespace CorvaneV4
