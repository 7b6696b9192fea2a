// ROM files of the BIOS tests (see bios_registry_double.h): 512 KiB of
// deterministic bytes per image.
#include <fstream>

#include "bios_registry_double.h"

namespace bios_double {
namespace {

std::vector<uint8_t> pattern(uint32_t seed) {
  std::vector<uint8_t> bytes(0x80000);
  uint32_t x = seed;
  for (uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return bytes;
}

}  // namespace

std::vector<uint8_t> open_rom() { return pattern(1); }
std::vector<uint8_t> retail_rom() { return pattern(2); }
std::vector<uint8_t> unknown_rom() { return pattern(3); }

std::filesystem::path write_rom(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return path;
}

}  // namespace bios_double
