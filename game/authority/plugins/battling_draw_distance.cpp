// The battling scene's extended draw distance, an activation plugin of the
// mod plan (see game_plugins.h).
#include "game/authority/plugins/game_addresses.h"
#include "game/authority/plugins/game_plugins.h"
#include "game/producers/battle/battling.h"
#include "mods/packages/mod_registries.h"
#include "mods/runtime/guarded_writes.h"

using orvandale::kBattlingDrawDistance;

void orvandale_battling_draw_distance_activate(void) {
  const uint32_t address = psx_mod_alloc_gpu_dma_memory(kBattlingDrawDistance.bytes, kBattlingDrawDistance.alignment);
  od_render_battling_set_draw_distance(address, kBattlingDrawDistance.bytes);
}

namespace {
const bool kRegistered =
    psx_mod_register_activation_plugin("orvandale.battling-draw-distance", orvandale_battling_draw_distance_activate) != 0;
}  // namespace
