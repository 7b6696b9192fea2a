// The private package folder of the mod fuzz targets, made once per process
// (under /dev/shm when there is one) and removed at exit. It holds the
// payloads the content fixtures name (payload/overlay.bin, payload/entry.bin,
// payload/disc.vcdiff, native/hooks.so) and payload/escape.bin, a symbolic
// link to a copy of the overlay payload outside the package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace fuzz_mods {

const std::filesystem::path& package_folder();
// Writes bytes to package_folder()/name and returns the path.
std::filesystem::path put(const std::string& name, const uint8_t* data, size_t size);

}  // namespace fuzz_mods
