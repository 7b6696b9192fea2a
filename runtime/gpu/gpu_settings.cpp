// GPU settings the host and renderers read, and small queries over other
// parts of the GPU: dithering, texture correction with the polygon
// handlers' counters, the decision whether PGXP runs, HD texture bank support, the VRAM mutation serial.
#include "render/native_gpu/texture_banks.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/sw_backend.h"
#include "runtime/gpu/widescreen/ws_config.h"

using namespace psx_gpu;

int gpu_dithering_set(int on) {
  g_gpu.dithering = on ? 1 : 0;
  return int(g_gpu.dithering);
}
int gpu_dithering_enabled(void) { return int(g_gpu.dithering); }

void gpu_texture_correction_set(int on) {
  g_gpu.texture_correction = on ? 1 : 0;
  gpu_pgxp_rederive_enable();
}

// PGXP runs while anything consumes precise vertices: perspective-correct
// texturing, geometry correction or the precise NCLIP winding.
void gpu_pgxp_rederive_enable(void) {
  pgxp_set_enabled(g_gpu.texture_correction || gte_geometry_correction_enabled() || gpu_ws_precise_nclip_get());
}
int gpu_texture_correction_enabled(void) { return int(g_gpu.texture_correction); }
uint32_t gpu_texture_correction_hits(void) { return sw_perspective_triangle_count(); }

void gpu_texture_correction_stats(uint64_t* seen, uint64_t* corrected, uint64_t* off, uint64_t* no_source,
                                  uint64_t* lookup_failed) {
  if (seen) *seen = g_gpu.tc_seen;
  if (corrected) *corrected = g_gpu.tc_corrected;
  if (off) *off = g_gpu.tc_off;
  if (no_source) *no_source = g_gpu.tc_no_source;
  if (lookup_failed) *lookup_failed = g_gpu.tc_lookup_failed;
}

int psx_mod_texture_banks_supported(void) {
  return gr_backend() == GR_BACKEND_OPENGL && gl_renderer_texture_banks_supported() ? 1 : 0;
}

uint64_t gpu_render_vram_mutation_serial(void) { return g_oracle.mutation_serial; }
int gpu_render_vram_mutation_overflowed(void) { return g_oracle.mutation_overflowed; }
