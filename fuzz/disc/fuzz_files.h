// Files of the disc fuzz targets: the reader opens paths, so every input is
// written to a file in a private folder (under /dev/shm when there is one)
// that also holds a few fixed track files for cue sheets to name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzz_disc {

// The private folder, made once per process: data.bin (30 raw Mode 2
// sectors), data.iso (20 user-data sectors) and audio.bin (10 raw sectors).
const std::filesystem::path& folder();
// Writes bytes to folder()/name and returns the path.
std::filesystem::path put(const std::string& name, const uint8_t* data, size_t size);

}  // namespace fuzz_disc
