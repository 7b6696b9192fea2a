// The history target a draw samples (see native_reference.h).
#include <stdint.h>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/raster/native_reference.h"

namespace {

// Every corner's texture position lies in the target (u shifted by the
// page's distance from the target's column); v is left out for a
// screen-aligned copy, whose v follows its screen rows.
bool samples_inside(const NativeTarget& t, const SourceCommitDraw& d) {
  const RenderMaterial& m = d.primitive.material;
  // All in 16.16: page 12 with a target at column 700 shifts u by 768 - 700 = 68 texels.
  const int64_t shift = (int64_t(m.page_x) * 64 - t.x) * 65536, U = int64_t(t.w) * 65536, V = int64_t(t.h) * 65536;
  const uint32_t triangles = d.primitive.triangle_count < 2 ? d.primitive.triangle_count : 2;
  // Aligned means that the draw area fits the target's height and each v equals the corner's
  // screen row minus the area's top, with no native or projected position.
  bool aligned = int64_t(m.area_bottom) - m.area_top + 1 <= t.h;
  for (uint32_t k = 0; k < triangles && aligned; ++k)
    for (const RenderVertex& v : d.primitive.triangles[k].vertices)
      aligned = aligned && !v.native_valid && !v.projection_valid &&
                int64_t(v.v) == (int64_t(m.offset_y) - m.area_top) * 65536 + v.y;
  for (uint32_t k = 0; k < triangles; ++k)
    for (const RenderVertex& v : d.primitive.triangles[k].vertices) {
      const int64_t u = int64_t(v.u) + shift;
      // u equal to the width passes, since a right-hand corner lies on the far edge.
      if (u < 0 || u > U) return false;
      if (!aligned && (v.v < 0 || int64_t(v.v) > V)) return false;
    }
  // Without triangles the loops check nothing, so that case must be refused here.
  return triangles != 0;
}

}  // namespace

int native_reference_history_target_for_draw(const NativeHistory* h, const SourceCommitDraw& d) {
  const RenderMaterial& m = d.primitive.material;
  if (!h || !h->wide_width || d.form != 0 || d.classification != 0 || !m.textured || m.color_depth != 2 ||
      m.page_y != 1 || m.page_x <= 10 || m.window_mask_x || m.window_mask_y)
    return -1;
  // The target must match the width without both margins: 426 with margin 53 gives 320.
  const uint32_t width = uint32_t(h->wide_width) - 2u * h->margin;
  for (uint32_t i = 0; i < h->target_count; ++i) {
    const NativeTarget& t = h->targets[i];
    // The first match in index order wins.
    if (t.state == 1 && t.w == width && samples_inside(t, d)) return int(i);
  }
  return -1;
}

NativeHistorySample native_reference_history_sample(const NativeHistory* h, const SourceCommitDraw& d) {
  const int f = native_reference_history_target_for_draw(h, d);
  // No match, or a target without pixels, gives an empty sample.
  if (f < 0 || !h->targets[f].pixels) return NativeHistorySample{};
  const NativeTarget& t = h->targets[f];
  return NativeHistorySample{t.pixels, t.x, t.w, t.h, h->wide_width};
}
