// The facade's thin entry points: each passes its arguments unchanged to the
// runtime composition and answers its result.
#include "game/authority/exact_routes.h"
#include "game/authority/hook_observation.h"
#include "game/authority/render_authority.h"
#include "game/authority/replay_baseline.h"
#include "game/authority/runtime_composition.h"

bool psx_od_render_auth_resident_ft4_observe(PsxCpuContext* ctx, uint32_t phase, uint32_t pc, uint32_t word) {
  return od_render_runtime_composition_resident_ft4_observe(ctx, phase, pc, word);
}

void psx_od_render_auth_capture_clear_tile(PsxCpuContext* ctx) { od_render_runtime_composition_capture_clear_tile(ctx); }

void psx_od_render_auth_capture_logo_sprite(uint32_t ram_address, uint8_t value) {
  od_render_runtime_composition_capture_logo_sprite(ram_address, value);
}

void psx_od_render_auth_capture_tile_write(PsxCpuContext* ctx, uint32_t ram_address, uint32_t routine_pc,
                                           uint8_t value) {
  od_render_runtime_composition_capture_tile_write(ctx, ram_address, routine_pc, value);
}

bool psx_od_render_auth_native_cutover_pc_relevant(uint32_t pc) {
  return od_render_runtime_composition_cutover_pc_relevant(pc);
}

bool psx_od_render_auth_overlay_cutover_relevant(uint32_t pc, uint32_t word) {
  return od_render_runtime_composition_overlay_relevant(pc, word);
}

bool psx_od_render_auth_native_cutover_post_pc_relevant(uint32_t pc) {
  return od_render_runtime_composition_cutover_post_pc_relevant(pc);
}

void psx_od_render_auth_producer_family_enable(int on) { od_render_runtime_composition_enable_producer_family(on != 0); }
int psx_od_render_auth_producer_family_enabled(void) { return od_render_runtime_composition_producer_family_enabled(); }

// The movie owner's notifications: no movie scene is owned in this build.
void psx_od_render_auth_movie_standalone_start(PsxCpuContext*) {}
void psx_od_render_auth_movie_standalone_stop(void) {}
void psx_od_render_auth_movie_field_start(PsxCpuContext*) {}
void psx_od_render_auth_movie_field_stop(void) {}
void psx_od_render_auth_movie_frame_complete(PsxCpuContext*) {}
