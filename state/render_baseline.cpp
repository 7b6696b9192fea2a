// The render baseline's digests: 64-bit FNV-1a over the bytes of every valid
// material, and over the list addresses and nodes of every ordering-table
// walk, noted while g_native_render_baseline_armed is set.
#include "state/render_baseline.h"

#include <stddef.h>

#include "runtime/core/memory.h"

// Cleared by drop when a note breaks a rule; a reader should check it before relying on the
// digests, which keep their partial value.
PSX_DEFINE int32_t g_native_render_baseline_armed = 0;

namespace {
constexpr uint64_t kDigestStart = 0x14650FB0739D0383ull;
constexpr uint32_t kOtNodeLimit = 4096, kOtNodeWords = 256;

struct Baseline {
  // Both digests run on from the same start value, and nothing in this file resets them between
  // walks or materials.
  uint64_t material_digest = kDigestStart;
  uint64_t ot_digest = kDigestStart;
  uint32_t ot_last_next = 0;  // next pointer of the walk's last node
};
Baseline s_baseline;

// Each byte is mixed in before the multiplication, which wraps modulo 2^64, so the order of the
// calls and of the bytes changes the result.
void fold(uint64_t& digest, const void* data, size_t bytes) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < bytes; ++i) digest = (digest ^ p[i]) * 0x100000001B3ull;
}

void drop() { g_native_render_baseline_armed = 0; }

bool valid(const GpuMaterialRecord& m) {
  if (m.source_class < 1 || m.source_class > 3) return false;
  if (m.texpage > 0x1FF || m.depth == 3) return false;
  // The separate fields must agree with the packed texpage: 0xA5 requires page_x 5, page_y 0,
  // semi_mode 1 and depth 1.
  if (uint32_t(m.page_x) != (m.texpage & 0xFu) || uint32_t(m.page_y) != ((m.texpage >> 4) & 1u) ||
      m.semi_mode != ((m.texpage >> 5) & 3u) || m.depth != ((m.texpage >> 7) & 3u))
    return false;
  // clut_x must be a multiple of 16: 32 passes, 40 does not.
  if (m.clut_x < 0 || m.clut_x >= 1024 || (m.clut_x & 15) || m.clut_y < 0 || m.clut_y >= 512) return false;
  return m.draw_left <= m.draw_right && m.draw_top <= m.draw_bottom && m.draw_right < 1024 && m.draw_bottom < 1024;
}
}  // namespace

int native_render_baseline_note_material(const GpuMaterialRecord* material) {
  if (!g_native_render_baseline_armed || !material) return 0;
  if (!valid(*material)) {
    drop();
    return 0;
  }
  // Hashes the record's raw bytes, so a change to its layout changes the digest.
  fold(s_baseline.material_digest, material, sizeof *material);
  return 1;
}

uint64_t native_render_baseline_material_digest(void) { return s_baseline.material_digest; }

void native_render_baseline_ot_begin(uint32_t list) {
  if (!g_native_render_baseline_armed) return;
  if ((list & 3) || list >= memory_get_ram_size()) return drop();
  // A walk without nodes keeps this 0, which is not the end mark, so native_render_baseline_ot_end
  // disarms.
  s_baseline.ot_last_next = 0;
  fold(s_baseline.ot_digest, &list, sizeof list);
}

void native_render_baseline_ot_node(const NativeRenderBaselineOtNode* node) {
  if (!g_native_render_baseline_armed || !node) return;
  // The limits themselves still pass: 4096 visited and 256 words are accepted.
  if (node->visited > kOtNodeLimit || node->words > kOtNodeWords) return drop();
  s_baseline.ot_last_next = node->next;
  // Copying to an array fixes which values are hashed and in what order; visited is left out.
  const uint32_t fields[3] = {node->address, node->next, node->words};
  fold(s_baseline.ot_digest, fields, sizeof fields);
}

void native_render_baseline_ot_end(int truncated) {
  if (!g_native_render_baseline_armed) return;
  // A complete walk ends on the next pointer 0xFFFFFF; one that was cut short or stopped elsewhere
  // disarms.
  if (truncated || s_baseline.ot_last_next != 0xFFFFFFu) drop();
}

uint64_t native_render_baseline_ot_digest(void) { return s_baseline.ot_digest; }
