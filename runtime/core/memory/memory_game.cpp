// Store rules of the supported game and its BIOS (see memory_game.h):
// - once the game has started, the BIOS's clears of the low boot words and a
//   few stores to address 0 from known PCs are dropped;
// - with PSX_TOMB_CARD_EVCB_PROTECT=1, the BIOS's store that would flip a
//   memory-card event control block from "ready" back to "busy" is dropped;
// - stores from known drawing routines feed the render authority's captures;
// - GP0 port stores from the two known copy loops name their RAM source.
#include "runtime/core/memory/memory_game.h"

#include "debug/debug_server.h"
#include "runtime/core/links/render_auth_link.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/trace/fntrace.h"

namespace psx_memory {

namespace {

constexpr uint32_t kLowClearPc = 0xBFC10A00;  // drops stores to 0x0-0xF
constexpr uint32_t kZeroStorePcs[] = {0xBFC04E90, 0xBFC04EF0, 0xBFC05164, 0xBFC0D634, 0xBFC3EEB4,
                                      0xBFC405E4, 0xBFC40788, 0xBFC41C50, 0x80012434, 0x800125AC};
constexpr uint32_t kEvcbStorePc = 0xBFC117E4;
constexpr uint32_t kEvcbClass = 0xF0000011;
constexpr uint32_t kEvcbBusy = 0x2000;
constexpr uint32_t kEvcbReady = 0x4000;
constexpr uint32_t kEvcbSpecs[] = {0x4, 0x8000, 0x100, 0x200, 0x2000};
constexpr uint32_t kGp0CopyPcs[] = {0x800465D4, 0xBFC38B1C};
constexpr uint32_t kGp0Port = 0x1F801810;

uint32_t ram_word(uint32_t a) { return load_le(g_mem.ram + a, 4); }

template <size_t N>
bool listed(const uint32_t (&list)[N], uint32_t v) {
  for (uint32_t x : list)
    if (x == v) return true;
  return false;
}

bool evcb_guard_drops(uint32_t a, uint32_t value, uint32_t pc) {
  if (value != kEvcbBusy || pc != kEvcbStorePc || a <= 3 || uint64_t(a) + 12 > g_psx_ram_size) return false;
  return ram_word(a - 4) == kEvcbClass && ram_word(a) == kEvcbReady && ram_word(a + 8) == kEvcbBusy &&
         listed(kEvcbSpecs, ram_word(a + 4)) && fntrace_is_game_started();
}

}  // namespace

void store_filter_decide() {
  if (!(g_store_gate.slow & kGateEvcbUndecided)) return;
  g_store_gate.slow &= ~kGateEvcbUndecided;
  if (psx_env_switch_one("PSX_TOMB_CARD_EVCB_PROTECT")) g_store_gate.slow |= kGateEvcbOn;
  store_gate_changed();
}

bool store_filter_drops(uint32_t a, uint32_t value) {
  store_filter_decide();
  uint32_t pc = g_debug_last_store_pc;
  if (a < 0x10 && pc == kLowClearPc && fntrace_is_game_started()) return true;
  if (a == 0 && listed(kZeroStorePcs, pc) && fntrace_is_game_started()) return true;
  return (g_store_gate.slow & kGateEvcbOn) && evcb_guard_drops(a, value, pc);
}

void capture_after_store(uint32_t a, uint32_t value, uint32_t width, uint32_t pc) {
  // The three capture hooks come and go together with the authority.
  if (!psx_od_render_auth_capture_clear_tile) return;
  if (width == 4) {
    if (pc == kCaptureClearTilePc && debug_cpu_ptr) psx_od_render_auth_capture_clear_tile(debug_cpu_ptr);
    return;
  }
  uint8_t byte = uint8_t(value);
  if ((pc == kCaptureLogoPcA || pc == kCaptureLogoPcB) && (a & 3) == 2)
    psx_od_render_auth_capture_logo_sprite(a - 2, byte);
  else if (pc == kCaptureTilePcA && (a & 3) == 0)
    psx_od_render_auth_capture_tile_write(debug_cpu_ptr, a, kCaptureTilePcA, byte);
  else if (pc == kCaptureTilePcB && (a & 3) == 2)
    psx_od_render_auth_capture_tile_write(debug_cpu_ptr, a - 2, kCaptureTilePcB, byte);
}

uint32_t gp0_source_address(uint32_t store_pc) {
  if (debug_cpu_ptr && listed(kGp0CopyPcs, store_pc)) return (debug_cpu_ptr->gpr[4] - 4) & 0x1FFFFC;
  return kGp0Port;
}

}  // namespace psx_memory
