// Whole-file reading for manifests, payloads and archives, with a size limit
// checked before anything is allocated.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace CorvaneV4 {

// Largest file the mod package manager reads whole (256 MiB).
inline constexpr uint64_t kModFileLimit = 268435456;

// Fills `out` with the file's bytes. Fails with "cannot open <path>",
// "archive is too large" (above kModFileLimit, whatever the file is) or
// "cannot read <path>".
bool mod_read_file(const std::filesystem::path& path, std::vector<uint8_t>& out, std::string* error);

}  // namespace CorvaneV4
