/*
 * Unpacks a CPU context's GTE control registers into a host projection record by splitting and
 * sign extension alone, so the values keep the fixed-point scale the guest loaded.
 */
#include "game/producers/shadow_projection.h"

#include <cstring>

namespace {

// GTE control register numbers.
constexpr int kRotation = 0, kTranslation = 5, kOffsetX = 24, kOffsetY = 25, kDistance = 26, kDqa = 27, kDqb = 28,
              kZsf4 = 30;

}  // namespace

void od_render_runtime_capture_shadow_projection(const PsxCpuContext* ctx, Host3dState* out) {
  if (!ctx || !out) return;
  std::memset(out, 0, sizeof *out);
  const uint32_t* c = ctx->gte_ctrl;
  int16_t r[10];
  // Two signed elements share a register, low half first: register 1 gives r[2], the end of row 0,
  // and r[3], the start of row 1.
  for (int i = 0; i < 5; ++i) {
    r[2 * i] = int16_t(c[kRotation + i] & 0xFFFF);
    r[2 * i + 1] = int16_t(c[kRotation + i] >> 16);
  }
  for (int i = 0; i < 9; ++i) out->rotation[i / 3][i % 3] = r[i];
  out->r33_high = r[9];
  for (int i = 0; i < 3; ++i) out->translation[i] = int32_t(c[kTranslation + i]);
  out->screen_offset_x = int32_t(c[kOffsetX]);
  out->screen_offset_y = int32_t(c[kOffsetY]);
  out->projection_distance = uint16_t(c[kDistance]);
  out->depth_cue_slope = int16_t(c[kDqa]);
  out->depth_cue_base = int32_t(c[kDqb]);
  out->average_z_scale = c[kZsf4];
}
