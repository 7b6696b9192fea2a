// The render baseline's material digest: a 64-bit FNV-1a over the bytes of
// every valid material noted while g_native_render_baseline_armed is set.
#include "state/render_baseline.h"

#include <stddef.h>

PSX_DEFINE int32_t g_native_render_baseline_armed = 0;

namespace {
struct Baseline {
  uint64_t material_digest = 0x14650FB0739D0383ull;
};
Baseline s_baseline;

bool valid(const GpuMaterialRecord& m) {
  if (m.source_class < 1 || m.source_class > 3) return false;
  if (m.texpage > 0x1FF || m.depth == 3) return false;
  if (uint32_t(m.page_x) != (m.texpage & 0xFu) || uint32_t(m.page_y) != ((m.texpage >> 4) & 1u) ||
      m.semi_mode != ((m.texpage >> 5) & 3u) || m.depth != ((m.texpage >> 7) & 3u))
    return false;
  if (m.clut_x < 0 || m.clut_x >= 1024 || (m.clut_x & 15) || m.clut_y < 0 || m.clut_y >= 512) return false;
  return m.draw_left <= m.draw_right && m.draw_top <= m.draw_bottom && m.draw_right < 1024 && m.draw_bottom < 1024;
}
}  // namespace

int native_render_baseline_note_material(const GpuMaterialRecord* material) {
  if (!g_native_render_baseline_armed || !material) return 0;
  if (!valid(*material)) {
    g_native_render_baseline_armed = 0;
    return 0;
  }
  const uint8_t* p = reinterpret_cast<const uint8_t*>(material);
  for (size_t i = 0; i < sizeof *material; ++i)
    s_baseline.material_digest = (s_baseline.material_digest ^ p[i]) * 0x100000001B3ull;
  return 1;
}

uint64_t native_render_baseline_material_digest(void) { return s_baseline.material_digest; }
