// BIOS image files for the tests: 512 KiB (or any size) of known words,
// the word at ROM offset o being o ^ 0xA5A5A5A5.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace rom_fixture {

constexpr uint32_t kRomPattern = 0xA5A5A5A5;

// Path of a BIOS image with `bytes` bytes of the pattern, written once per size.
std::string bios_image(size_t bytes);

// The ROM byte at offset o of such an image.
inline uint8_t rom_byte(uint32_t o) { return uint8_t(((o & ~3u) ^ kRomPattern) >> (8 * (o & 3))); }

}  // namespace rom_fixture
