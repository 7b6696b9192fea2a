// The fixture field images of the authority tests, as the guest build made
// them (tests/guest/authority): the static field image (0x45000 bytes at
// 0x8006F000) and its relocated variant (0x45004 bytes at the same
// address). The translation of that fixture program, linked with the tests,
// carries the build constants computed from these bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace authority_fixture {

constexpr uint32_t kLoad = 0x8006F000u;

// The image files' bytes (empty when a file cannot be read).
std::vector<uint8_t> field_image();
std::vector<uint8_t> variant_image();

// The JAL word that calls target from anywhere in its 256 MiB segment.
constexpr uint32_t jal(uint32_t target) { return 0x0C000000u | ((target >> 2) & 0x03FFFFFFu); }

}  // namespace authority_fixture
