// The clouds' build (see clouds_builder.h): the shared cloud rotation, then
// per cloud the view wedge, the anchor's projection, the level of detail
// and its quads, sorted into records (the packets the routine writes) and
// temporal anchors.
#include <cstddef>
#include <cstring>

#include "game/world_map/clouds/clouds_builder.h"
#include "game/world_map/clouds/clouds_layout.h"
#include "game/world_map/world_producer_common.h"
#include "game/world_map/world_record_bytes.h"

namespace world_clouds {
namespace {

// Rows i and j of m turned by (s, c): i' = (c i - s j) >> 12 and
// j' = (s i + c j) >> 12, or with the other sign pair when plus is set.
Host3dMatrix turned(const Host3dMatrix& m, int i, int j, const CloudsSine& e, bool plus) {
  Host3dMatrix r = m;
  const int32_t s = e.sine, c = e.cosine;
  for (int k = 0; k < 3; ++k) {
    const int32_t a = m.rotation[i][k], b = m.rotation[j][k];
    r.rotation[i][k] = int16_t(plus ? (c * a + s * b) >> 12 : (c * a - s * b) >> 12);
    r.rotation[j][k] = int16_t(plus ? (c * b - s * a) >> 12 : (s * a + c * b) >> 12);
  }
  return r;
}

int32_t wrap_relative(int32_t d) {
  if (d > 4095) d -= 8192;
  if (d < -4096) d += 8192;
  return d;
}

struct Build {
  const CloudsCapture& c;
  CloudRecord* records;
  uint32_t capacity, count = 0;
  CloudRecord* anchors;
  uint32_t anchor_capacity, anchor_count = 0;
  CloudsBuildSummary& summary;
  int32_t last_on_index[kOrderingEntries];
  RenderQuadMaterialMemo material_memo;
};

// Corner identities of the level's grid: corners U, U + 1, V, V + 1.
void identities(CloudRecord& r, uint32_t cloud, uint32_t level, uint32_t c) {
  uint32_t h, i, j, k;
  if (level == OD_WORLD_CLOUDS_NEAR)
    h = 5, i = c & 3, j = (c >> 2) & 3, k = c >> 4;
  else if (level == OD_WORLD_CLOUDS_MIDDLE)
    h = 3, i = c & 1, j = (c >> 1) & 1, k = c >> 2;
  else
    h = 2, i = 0, j = 0, k = c;
  const uint32_t u = i + h * (j + k * h), v = i + h * (j + k * h + 1);
  const uint32_t corner[4] = {u, u + 1, v, v + 1};
  const uint32_t key = kNativeKey | (3 * cloud + level + 1);
  for (int t = 0; t < r.primitive.triangle_count && t < 2; ++t)
    for (int n = 0; n < 3; ++n) {
      RenderVertex& vx = r.primitive.triangles[t].vertices[n];
      vx.corner_identity = uint64_t(corner[od_render_quad_corner_map[t][n]]) << 32 | key;
      vx.corner_identity_valid = 1;
    }
}

// A quad's four projected corners and its FLAG word, as
// od_host_3d_rot_trans_pers4 gives them.
struct Projection {
  const ProjectedPosition* positions[4];
  uint32_t flags;
};

// One quad; its disposition, or -1 after a failure (the code in *code).
int quad(Build& b, const Projection& p, uint16_t base, uint16_t size, uint32_t cloud, uint32_t level, uint32_t sub,
         int& code) {
  const CloudsCapture& c = b.c;
  CloudsBuildSummary& s = b.summary;
  ++s.quads_attempted;
  const uint32_t sz[4] = {p.positions[0]->screen_z, p.positions[1]->screen_z, p.positions[2]->screen_z,
                          p.positions[3]->screen_z};
  const uint32_t m0 = sz[0] > sz[1] ? sz[0] : sz[1];
  const uint32_t depth = m0 < sz[2] ? sz[2] : (m0 > sz[3] ? m0 : sz[3]);
  const bool error = level == OD_WORLD_CLOUDS_NEAR ? (p.flags & kNearError) != 0 : (p.flags & 0x80000000u) != 0;
  bool left = true, below = true;
  for (int k = 0; k < 4; ++k) {
    if (((uint32_t(uint16_t(p.positions[k]->screen_x)) + uint32_t(c.margin)) & 0xFFFF) < uint32_t(320 + 2 * c.margin))
      left = false;
    if (uint16_t(p.positions[k]->screen_y) <= 215) below = false;
  }
  const uint32_t disposition = error           ? OD_WORLD_CLOUDS_ERROR
                               : left || below ? OD_WORLD_CLOUDS_OFF_SCREEN
                               : level == OD_WORLD_CLOUDS_FAR && depth > kFarReach ? OD_WORLD_CLOUDS_BEYOND
                                                                                   : OD_WORLD_CLOUDS_DRAWN;
  const bool drawn = disposition == OD_WORLD_CLOUDS_DRAWN;
  // Built in place: the records and anchors are large.
  CloudRecord scratch;
  CloudRecord* r = &scratch;
  if (drawn) {
    if ((depth >> 4) >= kOrderingEntries || b.count >= b.capacity) return code = 4, -1;
    r = &b.records[b.count];
  } else if (b.anchors) {
    if (b.anchor_count >= b.anchor_capacity) return code = 4, -1;
    r = &b.anchors[b.anchor_count];
  }
  // The primitive opens the record and the quad build writes every byte of
  // it: only the rest is cleared.
  static_assert(offsetof(CloudRecord, primitive) == 0, "the record opens with its primitive");
  world_bytes::zero<sizeof *r - sizeof r->primitive>(reinterpret_cast<uint8_t*>(r) + sizeof r->primitive);
  const uint16_t uvs[4] = {base, uint16_t(base | size), uint16_t(base | size << 8), uint16_t(base | size | size << 8)};
  RenderQuadTexel texels[4];
  for (int k = 0; k < 4; ++k) {
    r->positions[k] = *p.positions[k];
    r->uvs[k] = uvs[k];
    texels[k] = RenderQuadTexel{uint8_t(uvs[k]), uint8_t(uvs[k] >> 8), 38, 38, 38};
  }
  // The quad of these corners, built from the record's positions; every
  // quad shares the capture's material, whose answer the memo keeps.
  if (od_render_quad_build_projected(&c.material, texels, r->positions, &b.material_memo, &r->primitive) !=
      OD_RENDER_QUAD_BUILT)
    return code = 4, -1;
  r->depth = depth;
  r->ordering_index = depth >> 4;
  r->flags = p.flags;
  r->cloud = cloud;
  r->sub_index = sub;
  r->level = level;
  r->colour = kColourCode;
  r->page = kPage;
  r->clut = kClut;
  r->disposition = disposition;
  identities(*r, cloud, level, sub);
  switch (disposition) {
    case OD_WORLD_CLOUDS_ERROR: ++s.quad_errors; break;
    case OD_WORLD_CLOUDS_OFF_SCREEN: ++s.quads_off_screen; break;
    case OD_WORLD_CLOUDS_BEYOND: ++s.far_beyond_reach; break;
    default: break;
  }
  if (drawn) {
    if (level == OD_WORLD_CLOUDS_FAR && depth > kFarDrawn) ++s.far_drawn_beyond;
    r->record_index = b.count;
    r->previous = uint32_t(b.last_on_index[r->ordering_index]);
    b.last_on_index[r->ordering_index] = int32_t(b.count);
    r->drawn = 1;
    ++b.count;
  } else if (b.anchors) {
    r->previous = 0xFFFFFFFFu;
    ++b.anchor_count;
  }
  return int(disposition);
}

// A quad of template corners, projected as one four-vertex call.
int template_quad(Build& b, const Host3dState& state, const Host3dVertex corners[4], uint16_t base, uint16_t size,
                  uint32_t cloud, uint32_t level, uint32_t sub, int& code) {
  Host3dQuadInput in;
  std::memset(&in, 0, sizeof in);
  in.state = state;
  std::memcpy(in.vertices, corners, sizeof in.vertices);
  Host3dQuadResult r;
  if (!od_host_3d_rot_trans_pers4(&in, &r)) return code = 4, -1;
  const Projection p{{&r.positions[0], &r.positions[1], &r.positions[2], &r.positions[3]}, r.flags};
  return quad(b, p, base, size, cloud, level, sub, code);
}

// A near layer's 5 x 5 grid of corners, 96 units apart, each projected
// once: neighbouring quads share their corners, and a quad's projection is
// its four corners' taken alone. The four-vertex call's FLAG is that of
// corners 0 and 1 without the depth cue and of 2 and 3 with it. The four
// outer corners, which decide whether the layer is drawn, are projected
// first, together, then the other 21 together; each is kept at its slot
// in that order.
struct NearGrid {
  static constexpr uint32_t kOuter[4] = {0, 4, 20, 24};
  static constexpr struct Slots {
    uint8_t of[25];     // slot of grid corner i
    uint8_t corner[25]; // grid corner of slot j
  } kSlots = [] {
    Slots t{};
    uint32_t next = 4;
    for (uint32_t i = 0; i < 25; ++i) {
      uint32_t slot = next;
      for (uint32_t k = 0; k < 4; ++k)
        if (kOuter[k] == i) slot = k;
      if (slot == next) ++next;
      t.of[i] = uint8_t(slot);
      t.corner[slot] = uint8_t(i);
    }
    return t;
  }();
  Host3dVertex vertices[25];
  ProjectedPosition position[25];
  uint32_t flags[25], cue_flags[25];

  // Slots first to first + count projected.
  bool project(const Host3dState& state, const Host3dVertex& first, int16_t y, uint32_t from, uint32_t count) {
    for (uint32_t j = from; j < from + count; ++j) {
      const uint32_t i = kSlots.corner[j];
      vertices[j] = Host3dVertex{int16_t(first.x + 96 * int32_t(i % 5)), y, int16_t(first.z - 96 * int32_t(i / 5)), 0};
    }
    return od_host_3d_rtps_batch(&state, vertices + from, count, position + from, flags + from, cue_flags + from,
                                 nullptr) != 0;
  }
  Projection quad(uint32_t col, uint32_t row) const {
    const uint32_t i = row * 5 + col;
    const uint32_t a = kSlots.of[i], b = kSlots.of[i + 1], c = kSlots.of[i + 5], d = kSlots.of[i + 6];
    return Projection{{&position[a], &position[b], &position[c], &position[d]},
                      flags[a] | flags[b] | cue_flags[c] | cue_flags[d]};
  }
};

int cloud_quads(Build& b, const Host3dState& state, uint32_t l, uint32_t level, uint32_t mode) {
  const CloudsCapture& c = b.c;
  int code = 0;
  if (level == OD_WORLD_CLOUDS_NEAR) {
    const Host3dVertex& first = c.far_template[0];
    for (uint32_t layer = 0; layer < 3; ++layer) {
      const uint16_t base = c.uv_bases[4 * mode + layer];
      const int16_t y = int16_t(first.y - 8 * int32_t(layer));
      // The layer's square is the grid's outer corners: any of them with
      // an error flag (depth cue included) rejects the layer.
      NearGrid grid;
      if (!grid.project(state, first, y, 0, 4)) return 4;
      if ((grid.cue_flags[0] | grid.cue_flags[1] | grid.cue_flags[2] | grid.cue_flags[3]) & kNearError) {
        ++b.summary.near_layers_rejected;
        continue;
      }
      if (!grid.project(state, first, y, 4, 21)) return 4;
      for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t col = 0; col < 4; ++col)
          if (quad(b, grid.quad(col, r), uint16_t(base + 16 * col + (16 * r << 8)), 15, l, level,
                   16 * layer + 4 * r + col, code) < 0)
            return code;
    }
  } else if (level == OD_WORLD_CLOUDS_MIDDLE) {
    for (uint32_t layer = 0; layer < 3; ++layer) {
      const uint16_t base = c.uv_bases[4 * mode + layer];
      for (uint32_t m = 0; m < 4; ++m) {
        const Host3dVertex* v = &c.middle_template[16 * layer + 4 * m];
        const uint16_t uv = uint16_t(base + 32 * (m & 1) + ((32 * ((m >> 1) & 1)) << 8));
        if (template_quad(b, state, v, uv, 31, l, level, 4 * layer + m, code) < 0) return code;
      }
    }
  } else {
    for (uint32_t layer = 0; layer < 3; ++layer) {
      const int d =
          template_quad(b, state, &c.far_template[4 * layer], c.uv_bases[4 * mode + layer], 63, l, level, layer, code);
      if (d < 0) return code;
      if (d == int(OD_WORLD_CLOUDS_BEYOND)) break;
      if (d == int(OD_WORLD_CLOUDS_DRAWN) && b.records[b.count - 1].depth > kFarDrawn) break;
    }
  }
  return 0;
}

bool capture_valid(const CloudsCapture& c) {
  if (!c.valid || c.projection_distance == 0 || c.margin > 0x3FFFFF5F || c.position_array % 4) return false;
  for (uint32_t i = 0; i < 8; ++i)
    if (c.uv_bases[i] != kUvPattern[i]) return false;
  for (uint32_t l = 0; l < kClouds; ++l)
    if (c.steps[l].mode != 0 && c.steps[l].mode != 1) return false;
  return c.material.texture_page == kPage && c.material.textured == 1 && c.material.semi_transparent == 1;
}

}  // namespace
}  // namespace world_clouds

int od_world_clouds_step_positions(CloudsPosition* positions, const CloudsStep* steps) {
  using namespace world_clouds;
  if (!positions || !steps) return 1;
  for (uint32_t l = 0; l < kClouds; ++l) {
    positions[l].x = int32_t((uint32_t(positions[l].x) + uint32_t(int32_t(steps[l].dx))) & (kWrap - 1));
    positions[l].z = int32_t((uint32_t(positions[l].z) + uint32_t(int32_t(steps[l].dz))) & (kWrap - 1));
  }
  return 0;
}

int od_world_clouds_build_with_temporal(const CloudsCapture* capture, CloudRecord* records, uint32_t capacity,
                                        uint32_t* out_count, CloudsBuildSummary* summary, CloudRecord* anchors,
                                        uint32_t anchor_capacity, uint32_t* out_anchor_count) {
  using namespace world_clouds;
  if (!capture || !records || !out_count || !summary || (anchors != nullptr) != (out_anchor_count != nullptr))
    return 1;
  std::memset(summary, 0, sizeof *summary);
  *out_count = 0;
  if (out_anchor_count) *out_anchor_count = 0;
  const CloudsCapture& c = *capture;
  if (!capture_valid(c)) return 2;
  if (capacity < kRecords) return 3;
  std::memset(records, 0, sizeof *records * capacity);

  CloudsPosition moved[kClouds];
  std::memcpy(moved, c.positions, sizeof moved);
  od_world_clouds_step_positions(moved, c.steps);

  // The cloud rotation every cloud shares.
  const Host3dMatrix& l = c.cloud_matrix;
  const Host3dMatrix a = turned(l, 1, 2, c.e[0], false);
  const Host3dMatrix bm = turned(l, 0, 2, c.e[1], true);
  const Host3dMatrix d = turned(l, 0, 2, c.e[2], true);
  Host3dMatrix pm, qm, t;
  if (!world_common::multiply(a, bm, pm) || !world_common::multiply(d, pm, qm) ||
      !world_common::multiply(c.camera, qm, t))
    return 4;
  const Host3dState camera = world_common::matrix_state(c.camera);

  Build b{c, records, capacity, 0, anchors, anchor_capacity, 0, *summary, {}, {}};
  for (int32_t& v : b.last_on_index) v = -1;
  for (uint32_t i = 0; i < kClouds; ++i) {
    if (b.count > kRecordLimit) {
      summary->overflow = 1;
      break;
    }
    ++summary->considered;
    const int32_t rx = wrap_relative(int32_t(uint32_t(moved[i].x) - c.camera_x) >> 12);
    const int32_t rz = -wrap_relative(int32_t(uint32_t(moved[i].z) - c.camera_z) >> 12);
    const int32_t dx = int16_t(rx - c.offset_cx), dz = int16_t(rz - c.offset_cz);
    if (c.e[4].cosine * dx - c.e[4].sine * dz > 0 || dz * c.e[3].sine - c.e[3].cosine * dx > 0) {
      ++summary->outside_wedge;
      continue;
    }
    Host3dState state;
    std::memset(&state, 0, sizeof state);
    std::memcpy(&state, &t, sizeof t);
    const Host3dVector offset{rx, moved[i].y >> 12, rz};
    Host3dVector translation;
    uint32_t flags = 0;
    if (!od_host_3d_rt(&camera, &offset, &translation, &flags)) return 4;
    state.translation[0] = translation.x;
    state.translation[1] = translation.y;
    state.translation[2] = translation.z;
    state.screen_offset_x = c.offset_x;
    state.screen_offset_y = c.offset_y;
    state.projection_distance = c.projection_distance;
    state.depth_cue_slope = c.depth_cue_slope;
    state.depth_cue_base = c.depth_cue_base;
    const Host3dVertex origin{0, 0, 0, 0};
    ProjectedPosition anchor;
    if (!od_host_3d_rtps(&state, &origin, &anchor, &flags)) return 4;
    if (!summary->first_found) {
      summary->first_found = 1;
      summary->first_visible = i;
      summary->first_flags = flags;
      summary->first_view[0] = anchor.view_x;
      summary->first_view[1] = anchor.view_y;
      summary->first_view[2] = anchor.view_z;
      summary->first_relative_x = rx;
      summary->first_relative_z = rz;
    }
    if (flags & kNearError) {
      ++summary->anchor_errors;
      continue;
    }
    const uint32_t level = anchor.screen_z < kNearLimit ? OD_WORLD_CLOUDS_NEAR
                           : anchor.screen_z > kFarFrom ? OD_WORLD_CLOUDS_FAR
                                                        : OD_WORLD_CLOUDS_MIDDLE;
    if (const int code = cloud_quads(b, state, i, level, uint32_t(c.steps[i].mode))) return code;
  }
  *out_count = b.count;
  if (out_anchor_count) *out_anchor_count = b.anchor_count;
  return 0;
}

int od_world_clouds_build(const CloudsCapture* capture, CloudRecord* records, uint32_t capacity, uint32_t* out_count,
                          CloudsBuildSummary* summary) {
  return od_world_clouds_build_with_temporal(capture, records, capacity, out_count, summary, nullptr, 0, nullptr);
}
