// Store rules of the supported game and its BIOS that the memory bus applies,
// keyed on the guest PC of the store: a few dropped stores and the capture
// hooks of the game's drawing routines. The quick tests here stay inline on
// the bus's RAM store path; the rules themselves live in memory_game.cpp.
#pragma once

#include <stdint.h>

#include "runtime/core/memory/memory_state.h"

namespace psx_memory {

// Game-routine PCs whose stores feed the render authority's captures.
constexpr uint32_t kCaptureClearTilePc = 0x80045F80;  // 32-bit stores
constexpr uint32_t kCaptureLogoPcA = 0x80019E74;      // 8-bit stores
constexpr uint32_t kCaptureLogoPcB = 0x80019EBC;
constexpr uint32_t kCaptureTilePcA = 0x800797D0;
constexpr uint32_t kCaptureTilePcB = 0x8007DBB4;

// Does a 32-bit RAM store at a need the store filters? Only stores to the
// first 16 bytes can be dropped, unless the card-event guard may be on.
inline bool store_filter_candidate(uint32_t a) {
  return a < 0x10 || (g_store_gate.slow & (kGateEvcbUndecided | kGateEvcbOn));
}

// Reads PSX_TOMB_CARD_EVCB_PROTECT (once) into the store gate.
PSX_HIDDEN void store_filter_decide();

inline bool capture_pc_candidate(uint32_t pc, uint32_t width) { return psx_store_pc_captured(pc, width); }
static_assert(kCaptureClearTilePc == 0x80045F80 && kCaptureLogoPcA == 0x80019E74 && kCaptureLogoPcB == 0x80019EBC &&
                  kCaptureTilePcA == 0x800797D0 && kCaptureTilePcB == 0x8007DBB4,
              "psx_store_pc_captured names the same PCs");

}  // namespace psx_memory
