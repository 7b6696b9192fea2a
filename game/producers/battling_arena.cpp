// The battling arena's captures (see battling_arena.h).
#include "game/producers/battling_arena.h"

int od_render_battling_add_prim_capture(PsxCpuContext*, const od_render_producer_proof_services*, uint32_t, void*) {
  return 0;
}

int od_render_battling_terrain_capture(PsxCpuContext*, const od_render_producer_proof_services*, uint32_t, void*) {
  return 0;
}

bool od_render_battling_accept_mesh_marker(const GpuSemanticDraw*, uint64_t) { return false; }
bool od_render_battling_near_suppressed(uint32_t) { return false; }
void od_render_battling_bind_projected(const GpuSemanticDraw*) {}
void od_render_battling_leave(void) {}

namespace {
// 0 means no buffer. od_render_battling_set_draw_distance replaces it on each call, so a refused
// address also drops the one kept before.
uint32_t g_draw_distance_buffer = 0;
}  // namespace

void od_render_battling_set_draw_distance(uint32_t address, uint32_t size) {
  // The range test uses the physical address, while the address is kept with its segment bits. The
  // buffer takes 0xA100 bytes, so the highest physical start accepted is 0xBF5F00, where it ends
  // exactly at 0xC00000.
  const uint32_t physical = address & 0x1FFFFFFF;
  const bool usable = address != 0 && address % 32 == 0 && (address & 0x1F800000) != 0 &&
                      size >= OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES &&
                      uint64_t(physical) + OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES <= 0xC00000;
  g_draw_distance_buffer = usable ? address : 0;
}

uint32_t od_render_battling_draw_distance(void) { return g_draw_distance_buffer; }
