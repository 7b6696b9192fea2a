// The private package folder of the mod fuzz targets, made once per process
// (under /dev/shm when there is one) and removed at exit.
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
