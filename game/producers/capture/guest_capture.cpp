// Guest address checks of the capture helpers (see guest_capture.h).
#include "game/producers/capture/guest_capture.h"

namespace {

constexpr uint32_t kPhysicalMask = 0x1FFFFFFFu;
constexpr uint32_t kScratchpad = 0x1F800000u;
constexpr uint32_t kRamEnd = 0x200000u;

bool accepted_segment(uint32_t address) {
  return (address & 0x60000000u) == 0 || (address >> 29) == 5u;
}

// A word-aligned address in RAM up to ram_last or in the scratchpad up to
// offset scratch_last.
bool word_in(uint32_t address, uint32_t ram_last, uint32_t scratch_last) {
  if (!accepted_segment(address) || (address & 3u)) return false;
  const uint32_t p = address & kPhysicalMask;
  if (p >= kScratchpad) return p - kScratchpad <= scratch_last;
  return p <= ram_last;
}

}  // namespace

uint32_t od_render_runtime_guest_address(uint32_t address) {
  return address == 0 ? 0 : (address & kPhysicalMask) | 0x80000000u;
}

int16_t od_render_runtime_low_s16(uint32_t value) { return static_cast<int16_t>(value & 0xFFFFu); }

bool od_render_runtime_vector_address_is_valid(uint32_t address) {
  if (!accepted_segment(address) || (address & 1u)) return false;
  return (address & kPhysicalMask) <= kRamEnd - 8u;
}

bool od_render_runtime_stack_address_is_valid(uint32_t address) { return word_in(address, kRamEnd - 40u, 0x3D8u); }

bool od_render_runtime_word_address_is_valid(uint32_t address) { return word_in(address, kRamEnd - 4u, 0x3FCu); }
