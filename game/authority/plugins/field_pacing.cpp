// The field overlay's VSync wait (see game_plugins.h). Its registration is
// the first of the game's start-up registrations.
#include "game/authority/plugins/game_addresses.h"
#include "game/authority/plugins/game_plugins.h"
#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/plugins.h"

using orvandale::kFieldPacing;

int orvandale_field_pacing_entry(PsxCpuContext* ctx, uint32_t) {
  uint32_t* r = ctx->gpr;
  if (r[31] != kFieldPacing.return_address || r[4] != 0) return 0;
  const uint32_t counter = psx_mod_read_word(kFieldPacing.vblank_counter);
  if (int32_t(counter - r[17]) > 0) r[4] = 0xFFFFFFFFu;
  return 0;
}

namespace {
const bool kRegistered = psx_mod_register_function_entry_plugin("orvandale.field-pacing", kFieldPacing.vsync_entry,
                                                                 orvandale_field_pacing_entry) != 0;
}  // namespace
