// A BIOS registry standing in for the generated one, linked into test
// programs in its place: a bundled OpenBIOS and the retail SCPH-1001, both
// 512 KiB, whose ROM bytes the tests write to files, behind an empty slot
// and a backend without an image (which every walk must skip).
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "runtime/core/bios_registry.h"

namespace bios_double {

extern const PsxBiosBackend open_backend;
extern const PsxBiosBackend retail_backend;

// The ROM bytes of the two images and of a 512 KiB file that is neither
// (bios_roms.cpp, which programs with a registry of their own link alone).
std::vector<uint8_t> open_rom();
std::vector<uint8_t> retail_rom();
std::vector<uint8_t> unknown_rom();

// Writes bytes to path and returns it.
std::filesystem::path write_rom(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace bios_double
