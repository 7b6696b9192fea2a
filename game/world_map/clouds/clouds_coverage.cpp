// The clouds' temporal coverage in native work mode: a component for each
// cloud layer the frame built (keyed as its corners are, digesting the
// cloud's moved position and its level), every corner of every drawn quad
// and anchor quad as that layer's anchors, and each drawn quad's command
// under its layer. The arrays live only for the call. A frame without a
// quad has nothing to cover and publishes nothing (a coverage needs its
// anchors).
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/resources/resource_identity.h"
#include "game/world_map/clouds/clouds_internal.h"
#include "game/world_map/clouds/clouds_layout.h"
#include "game/world_map/world_coverage.h"

namespace world_clouds {
namespace {

uint64_t layer_key(const CloudRecord& r) { return kNativeKey | (3 * r.cloud + r.level + 1); }

// The quad's four corners as anchors of its layer; false when it does not
// translate into a quad.
bool add_corners(world_coverage::Publication& p, const CloudRecord& r, uint64_t scene, GpuSemanticDraw& draw) {
  if (od_render_backend_translate_primitive(&r.primitive, &draw) != OD_RENDER_TRANSLATE_OK ||
      draw.triangle_count != 2)
    return false;
  const GpuSemanticVertex* corners[4] = {&draw.triangles[0].v[0], &draw.triangles[0].v[1], &draw.triangles[0].v[2],
                                         &draw.triangles[1].v[2]};
  for (const GpuSemanticVertex* v : corners) {
    InterpolationAnchor a;
    world_coverage::vertex_anchor(draw, *v, scene, kEntry, a);
    p.add_anchor(a, layer_key(r), scene);
  }
  return true;
}

}  // namespace

bool publish_coverage(const CloudRecord* records, uint32_t count, const CloudRecord* anchors, uint32_t anchor_count,
                      const CloudsPosition* moved, uint32_t buffer) {
  if (count == 0 && anchor_count == 0) return true;
  const uint64_t scene = od_render_submission_temporal_scene();
  if (!scene || count > kRecords || anchor_count > kAnchors) return false;
  world_coverage::Publication publication;
  if (!publication.allocate(3 * kClouds, 4 * (count + anchor_count), count)) return false;
  bool seen[3 * kClouds] = {};
  auto component = [&](const CloudRecord& r) {
    if (r.cloud >= kClouds || r.level > 2) return false;
    bool& s = seen[3 * r.cloud + r.level];
    if (s) return true;
    s = true;
    const int32_t word[4] = {moved[r.cloud].x, moved[r.cloud].y, moved[r.cloud].z, int32_t(r.level)};
    publication.add_component(layer_key(r), od_render_resource_digest(word, sizeof word), scene, kEntry);
    return true;
  };
  GpuSemanticDraw draw;
  for (uint32_t i = 0; i < count; ++i) {
    if (!component(records[i]) || !add_corners(publication, records[i], scene, draw)) return false;
    publication.add_command(buffer + kPacketBytes * i, layer_key(records[i]));
  }
  for (uint32_t i = 0; i < anchor_count; ++i)
    if (!component(anchors[i]) || !add_corners(publication, anchors[i], scene, draw)) return false;
  return publication.publish(kEntry);
}

}  // namespace world_clouds
