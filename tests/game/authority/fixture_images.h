// The fixture field images of the authority tests: the static field image
// (0x45000 bytes at 0x8006F000) and its relocated variant (0x45004 bytes at
// the same address), each a deterministic filler with the words the
// authority checks at their places. fixture_constants_main turns them into
// the build constants the translator would emit for them.
#pragma once

#include <cstdint>
#include <vector>

namespace authority_fixture {

constexpr uint32_t kLoad = 0x8006F000u;

std::vector<uint8_t> field_image();
std::vector<uint8_t> variant_image();

// The JAL word that calls target from anywhere in its 256 MiB segment.
constexpr uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }

// Word at a guest address of an image loaded at kLoad.
uint32_t word_at(const std::vector<uint8_t>& image, uint32_t address);
void put_word(std::vector<uint8_t>& image, uint32_t address, uint32_t word);

}  // namespace authority_fixture
