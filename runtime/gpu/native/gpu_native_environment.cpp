// The drawing environment packets are decoded under (see gpu_semantic.h):
// read from the GPU's live state, advanced packet by packet as the GP0
// executor would advance it, and re-read into a draw staged earlier.
#include <string.h>

#include "runtime/gpu/gpu_state.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "runtime/gpu/render/gr_backend.h"

using namespace psx_gpu;

namespace {
int16_t sign11(uint32_t v) { return int16_t(int32_t(v << 21) >> 21); }

// The rectangle flip bits of the page word, which only E1 sets.
constexpr uint32_t kFlipBits = GR_TEXPAGE_FLIP_X | GR_TEXPAGE_FLIP_Y;
}  // namespace

void gpu_native_environment_get(GpuNativeEnvironment* out) {
  if (!out) return;
  const GpuDrawState d = draw_state_of(g_gpu.st);
  GpuNativeEnvironment e{};
  static_assert(offsetof(GpuNativeEnvironment, texpage) >= sizeof(GpuDrawState),
                "the environment begins with the draw state's fields in order");
  memcpy(&e, &d, sizeof d);
  e.texpage = uint16_t(rect_texpage_bits(g_gpu.st));
  *out = e;
}

void gpu_native_environment_apply(const uint32_t* words, int count, GpuNativeEnvironment* env) {
  if (!words || !env || count <= 0) return;
  const uint32_t w = words[0], cmd = w >> 24;
  switch (cmd) {
    case 0xE1:
      env->texpage = uint16_t(w & (0x1FF | kFlipBits));
      env->dither = (w >> 9) & 1;
      return;
    case 0xE2:
      env->window_mask_x = w & 0x1F;
      env->window_mask_y = (w >> 5) & 0x1F;
      env->window_offset_x = (w >> 10) & 0x1F;
      env->window_offset_y = (w >> 15) & 0x1F;
      return;
    case 0xE3:
      env->draw_left = uint16_t(w & 0x3FF);
      env->draw_top = uint16_t((w >> 10) & 0x3FF);
      return;
    case 0xE4:
      env->draw_right = uint16_t(w & 0x3FF);
      env->draw_bottom = uint16_t((w >> 10) & 0x3FF);
      return;
    case 0xE5:
      env->offset_x = sign11(w);
      env->offset_y = sign11(w >> 11);
      return;
    case 0xE6:
      env->set_mask = w & 1;
      env->check_mask = (w >> 1) & 1;
      return;
    default: break;
  }
  // Textured polygons set the page from their second texture word; the
  // flip bits stay.
  if ((cmd & 0xE4) == 0x24) {
    const int page_word = cmd & 0x10 ? 5 : 4;
    if (count > page_word) env->texpage = uint16_t((env->texpage & kFlipBits) | ((words[page_word] >> 16) & 0x1FF));
  }
}

void gpu_native_semantic_refresh_state(GpuSemanticDraw* draw) {
  if (!draw) return;
  GpuNativeEnvironment e;
  gpu_native_environment_get(&e);
  draw->draw_left = e.draw_left;
  draw->draw_top = e.draw_top;
  draw->draw_right = e.draw_right;
  draw->draw_bottom = e.draw_bottom;
  draw->offset_x = e.offset_x;
  draw->offset_y = e.offset_y;
  draw->window_mask_x = e.window_mask_x;
  draw->window_mask_y = e.window_mask_y;
  draw->window_offset_x = e.window_offset_x;
  draw->window_offset_y = e.window_offset_y;
  draw->dither = e.dither;
  draw->set_mask = e.set_mask;
  draw->check_mask = e.check_mask;
  if (!draw->textured) {
    draw->semi_mode = (e.texpage >> 5) & 3;
    draw->texpage = uint16_t((draw->texpage & ~0x60u) | (e.texpage & 0x60u));
  }
}
