// The card flow's three function-entry plugins (see game_plugins.h): the card
// menu skips a BU initialisation it does not need, its VSync waits become
// queries, and the save loop stores larger pieces per call.
#include "game/authority/plugins/game_addresses.h"
#include "game/authority/plugins/game_plugins.h"
#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/plugins.h"

using orvandale::kCardFlow;

namespace {

enum : uint32_t { kA0 = 4, kA2 = 6, kS2 = 18, kS3 = 19, kS6 = 22, kSp = 29, kRa = 31 };

// The VBlank counter the paced wait last let through (0 at start-up).
uint32_t g_paced_counter = 0;

uint32_t game_state_word(uint32_t offset) { return psx_mod_read_word(kCardFlow.state_pointer) + offset; }

}  // namespace

int orvandale_card_flow_bu_init_entry(PsxCpuContext* ctx, uint32_t) {
  const uint32_t* r = ctx->gpr;
  return r[kRa] == kCardFlow.bu_init_return && psx_mod_read_word(r[kSp] + 16) == kCardFlow.bu_init_sp16 &&
                 psx_mod_read_word(r[kSp] + 252) == kCardFlow.bu_init_sp252
             ? 1
             : 0;
}

int orvandale_card_flow_vsync_entry(PsxCpuContext* ctx, uint32_t) {
  uint32_t* r = ctx->gpr;
  if (r[kRa] != kCardFlow.vsync_return || r[kA0] != 0) return 0;
  const uint32_t caller = psx_mod_read_word(r[kSp] + 20);
  if (caller != kCardFlow.vsync_wait_caller && caller != kCardFlow.vsync_paced_caller) return 0;
  r[kA0] = 0xFFFFFFFFu;
  if (caller != kCardFlow.vsync_paced_caller) return 0;
  const uint32_t counter = psx_mod_read_word(kCardFlow.vblank_counter);
  if (counter - g_paced_counter <= 3) {
    const uint32_t wait = game_state_word(kCardFlow.state_wait_counter);
    psx_mod_write_word(wait, psx_mod_read_word(wait) - 1);
  } else {
    g_paced_counter = counter;
  }
  return 0;
}

int orvandale_card_flow_store_entry(PsxCpuContext* ctx, uint32_t) {
  uint32_t* r = ctx->gpr;
  if (r[kRa] != kCardFlow.store_return) return 0;
  const uint32_t offset = r[kS3];
  if (offset < 256 || offset % 128 != 0) return 0;
  const uint32_t card = psx_mod_read_word(game_state_word(kCardFlow.state_card_pointer));
  const uint32_t blocks = psx_mod_read_byte(card + kCardFlow.card_block_count);
  if (blocks < 1 || blocks > 16) return 0;
  const uint32_t limit = blocks * 8192;
  if (offset >= limit) return 0;
  const uint32_t step = limit - offset < 1024 ? limit - offset : 1024;
  if (step == 256) return 0;
  // The caller advances s3 and s2 by 256 after the call: they land on offset + step.
  r[kA2] = r[kS6] = step;
  r[kS3] += step - 256;
  r[kS2] += step - 256;
  return 0;
}

namespace {
const bool kRegistered = [] {
  if (orvandale::switched_off("OD_FAST_CARD_FLOW")) return false;
  psx_mod_register_function_entry_plugin("orvandale.card-flow.bu-init", kCardFlow.bu_init_entry,
                                         orvandale_card_flow_bu_init_entry);
  psx_mod_register_function_entry_plugin("orvandale.card-flow.vsync", kCardFlow.vsync_entry,
                                         orvandale_card_flow_vsync_entry);
  psx_mod_register_function_entry_plugin("orvandale.card-flow.store", kCardFlow.store_entry,
                                         orvandale_card_flow_store_entry);
  return true;
}();
}  // namespace
