// The trees' build (see decorations_builder.h): one billboard quad per
// tree, projected with the billboard matrix at the tree's camera-space
// position, its palette picked by depth, sorted by status.
#include <cstddef>
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/world_map/decorations/decorations_builder.h"
#include "game/world_map/decorations/decorations_internal.h"
#include "game/world_map/decorations/decorations_layout.h"
#include "game/world_map/world_producer_common.h"
#include "runtime/core/util/prefetch.h"

namespace world_decorations {

// Must run before build or builds: it turns the capture's palettes into sixteen ready materials
// and forgets what was learned under the last capture. The materials differ only in palette
// position. The low six bits count steps of 16 pixels and the rest is the row, so 0x7FCF gives x
// 240 and y 511, the pair material_as_captured demands.
void BillboardQuads::fill(const DecorationCapture& c) {
  for (int q = 0; q < 4; ++q) texels[q] = {uint8_t(c.uvs[q]), uint8_t(c.uvs[q] >> 8), 128, 128, 128};
  for (int k = 0; k < 16; ++k) {
    materials[k] = c.material;
    materials[k].clut_x = uint16_t((c.palettes[k] & 0x3F) * 16);
    materials[k].clut_y = uint16_t(c.palettes[k] >> 6);
    memos[k] = RenderQuadMaterialMemo{};
    answers[k] = 0;
  }
}

// The answer is kept per fade, not per tree: the first tree with a fade is built into a scratch
// primitive, and later ones get that result without their corners being looked at. fade must be 0
// to 15.
bool BillboardQuads::builds(const ProjectedPosition positions[4], uint32_t fade) {
  if (!answers[fade]) {
    RenderPrimitive scratch;
    // Stored one higher than the build's code, so that 0 can stand for a fade not tried yet.
    answers[fade] = uint8_t(build(positions, fade, scratch) + 1);
  }
  return answers[fade] == OD_RENDER_QUAD_BUILT + 1;
}

namespace {

bool material_as_captured(const RenderMaterial& m) {
  return m.texture_page == kPage && m.page_x == 14 && m.page_y == 1 && m.clut_x == 240 && m.clut_y == 511 &&
         m.color_depth == 0 && m.window_mask_x == 0 && m.window_mask_y == 0 && m.window_offset_x == 0 &&
         m.window_offset_y == 0 && m.shading == 0 && m.textured == 1 && m.raw_texture == 0 &&
         m.semi_transparent == 0 && m.semi_transparency_mode == 0;
}

// The corners, texels and material must equal the layout's constants, since the packet words below
// are written from kUvs and kPage while the quads take theirs from the capture. The bound on
// tree_count also keeps a tree's index below kGroupTrees, so identities of different groups cannot
// collide.
bool capture_valid(const DecorationCapture& c) {
  if (!c.valid[0] || !c.valid[1] || c.tree_count > kGroupTrees || c.margin > kMaxMargin ||
      c.projection_distance == 0 || !material_as_captured(c.material))
    return false;
  for (int k = 0; k < 4; ++k)
    if (c.corners[k].x != kCorners[k][0] || c.corners[k].y != kCorners[k][1] || c.corners[k].z != kCorners[k][2] ||
        c.uvs[k] != kUvs[k])
      return false;
  for (uint32_t k = 0; k < 16; ++k)
    if (c.palettes[k] != uint16_t(kFadeFirst + kFadeStep * k)) return false;
  return true;
}

// Takes the short way round a map that repeats. Only one span is added or removed, and the range
// is half open: -kMapWrap stays as it is, while kMapWrap comes down by a span.
int32_t wrap(int32_t d, uint32_t cells) {
  const int32_t span = int32_t(cells * uint32_t(kCellUnits));
  if (d < -kMapWrap) d += span;
  if (d >= kMapWrap) d -= span;
  return d;
}

// The guest's widened off-screen test on corners 0 to 2.
bool off_screen(const ProjectedPosition p[4], int32_t margin) {
  uint32_t least = 0xFFFFFFFFu;
  bool all_below = true;
  for (int k = 0; k < 3; ++k) {
    // Adding the margin modulo 65,536 lets one unsigned comparison cover both sides. With margin
    // 40 the limit is 400: x -40 becomes 0 and is inside, -41 becomes 65,535 and is outside, 359
    // becomes 399 and is inside, 360 is outside.
    const uint32_t x = (uint32_t(uint16_t(p[k].screen_x)) + uint32_t(margin)) & 0xFFFF;
    if (x < least) least = x;
    // Read unsigned, a negative y is also above 215, so three corners above the screen count just
    // like three below it.
    if (uint16_t(p[k].screen_y) <= 215) all_below = false;
  }
  return least >= uint32_t(2 * margin + 320) || all_below;
}

// What every tree of a capture shares: the camera's rotation alone, the
// camera, and the billboard's corners under its projection state, placed at
// each tree's translation.
struct Frame {
  Host3dState rotation, camera;
  Host3dPlacedQuad billboard;
  explicit Frame(const DecorationCapture& c) {
    // With the translation cleared, the fixed-point transform yields the rotated offset alone;
    // project_tree adds the translation itself in full 32-bit arithmetic.
    Host3dMatrix rotation_only = c.camera;
    rotation_only.translation[0] = rotation_only.translation[1] = rotation_only.translation[2] = 0;
    rotation = world_common::matrix_state(rotation_only);
    camera = world_common::matrix_state(c.camera);
    Host3dQuadInput input;
    input.state = world_common::matrix_state(c.billboard);
    // The screen offsets, distance and depth-cue values must be in the state before the quad is
    // prepared, because project_tree later supplies only a translation.
    input.state.screen_offset_x = c.offset_x;
    input.state.screen_offset_y = c.offset_y;
    input.state.projection_distance = c.projection_distance;
    input.state.depth_cue_slope = c.depth_cue_slope;
    input.state.depth_cue_base = c.depth_cue_base;
    static constexpr double kNoTranslation[3] = {0, 0, 0};
    od_host_3d_set_native_transform(&input.state, nullptr, kNoTranslation);
    std::memcpy(input.vertices, c.corners, sizeof input.vertices);
    od_host_3d_placed_quad_prepare(&input, &billboard);
  }
};

// Tree k projected: its four corners, its fade index and its status.
struct ProjectedTree {
  Host3dQuadResult quad;
  uint32_t fade, status;
};

// Finds the tree's place twice: in integers, as the translation of the billboard, and in doubles
// through the full camera matrix, as the native position. False means a transform failed; a culled
// or off-screen tree still returns true, with its status set.
bool project_tree(const DecorationCapture& c, const Frame& f, uint32_t k, ProjectedTree& out) {
  const DecorationTree& t = c.trees[k];
  const int32_t dx = wrap(int32_t(t.x) - c.camera_x, c.map_width);
  const int32_t dz = wrap(int32_t(t.z) - c.camera_z, c.map_depth);
  // The offset is cut to 16 bits and z is negated; y goes in as stored, not relative to the
  // camera. The double point below repeats the same cuts so both paths start from one place.
  const Host3dVector offset{int16_t(dx), t.y, int16_t(-dz)};
  Host3dVector rotated;
  uint32_t flags = 0;
  if (!od_host_3d_rt(&f.rotation, &offset, &rotated, &flags)) return false;

  const double point[3] = {double(int16_t(dx)), double(t.y), double(int16_t(-dz))};
  double native[3];
  od_host_3d_native_transform_point(&f.camera, point, native);
  // Added as unsigned so that an overflow wraps instead of being undefined.
  const int32_t translation[3] = {int32_t(uint32_t(rotated.x) + uint32_t(c.camera.translation[0])),
                                  int32_t(uint32_t(rotated.y) + uint32_t(c.camera.translation[1])),
                                  int32_t(uint32_t(rotated.z) + uint32_t(c.camera.translation[2]))};
  if (!od_host_3d_placed_quad_project(&f.billboard, translation, native, &out.quad)) return false;
  const uint32_t depth = out.quad.order_z;
  // One fade step per 256 units of depth: 2,615 gives 10, and everything from 3,840 up gives 15.
  out.fade = depth > 4095 ? 15 : (depth >> 8 > 15 ? 15 : depth >> 8);
  const ProjectedPosition* p = out.quad.positions;
  // The first test that holds decides the status, so a tree that is both flagged and off screen is
  // reported as culled.
  if (out.quad.flags_first_three & 0x80000000u)
    out.status = OD_WORLD_DECORATIONS_CULLED;
  else if (off_screen(p, c.margin))
    out.status = OD_WORLD_DECORATIONS_OFF_SCREEN;
  else if (p[2].screen_z > kFarDepth)
    out.status = OD_WORLD_DECORATIONS_TOO_DEEP;
  else
    out.status = OD_WORLD_DECORATIONS_DRAWN_STATUS;
  return true;
}

// Tree k into r. The primitive, the tree and the projected corners open
// the record side by side and are written whole (the quad build writes every
// byte of the primitive), so only what follows them is cleared first.
int build_tree(const DecorationCapture& c, const Frame& f, BillboardQuads& quads, uint32_t k, DecorationRecord& r) {
  static_assert(offsetof(DecorationRecord, primitive) == 0 &&
                    offsetof(DecorationRecord, tree) == sizeof(RenderPrimitive) &&
                    offsetof(DecorationRecord, positions) == offsetof(DecorationRecord, tree) + sizeof(DecorationTree) &&
                    offsetof(DecorationRecord, words) == offsetof(DecorationRecord, positions) + sizeof r.positions,
                "the primitive, tree and corners open the record without a gap");
  std::memset(reinterpret_cast<uint8_t*>(&r) + offsetof(DecorationRecord, words), 0,
              sizeof r - offsetof(DecorationRecord, words));
  r.tree = c.trees[k];
  // The identity here is the index within one capture; build_frame_group adds the group's offset
  // for a whole frame.
  r.tree_index = r.identity = k;
  ProjectedTree projected;
  if (!project_tree(c, f, k, projected)) return OD_WORLD_DECORATIONS_DATA;
  r.depth = projected.quad.order_z;
  r.clut = c.palettes[projected.fade];
  if (quads.build(projected.quad.positions, projected.fade, r.primitive) != OD_RENDER_QUAD_BUILT)
    return OD_WORLD_DECORATIONS_DATA;
  std::memcpy(r.positions, projected.quad.positions, sizeof r.positions);  // after the build: its stores are done
  r.corner2_depth = projected.quad.positions[2].screen_z;
  r.length = kPacketLength;
  r.status = projected.status;
  return OD_WORLD_DECORATIONS_OK;
}

}  // namespace

// Appends one group to lists that grow over several calls, so the counts must start at zero before
// the first group and quads must already be filled. A failure leaves earlier entries and counts in
// place.
int build_frame_group(const DecorationCapture& c, uint32_t grid, BillboardQuads& quads, FrameTree* drawn,
                      uint32_t& drawn_count, FrameTree* candidates, uint32_t candidate_capacity,
                      uint32_t& candidate_count) {
  if (drawn_count > kDrawnTrees || !capture_valid(c)) return OD_WORLD_DECORATIONS_SEQUENCE;
  const Frame frame(c);
  for (uint32_t k = 0; k < c.tree_count; ++k) {
    // A full drawn list ends the group with success, and the remaining trees become neither drawn
    // nor candidates.
    if (drawn_count >= kDrawnTrees) return OD_WORLD_DECORATIONS_OK;
    ProjectedTree projected;
    // Candidates are tried too, because the cutover stages them as well and does not look at the
    // build's result there.
    if (!project_tree(c, frame, k, projected) || !quads.builds(projected.quad.positions, projected.fade))
      return OD_WORLD_DECORATIONS_DATA;
    const bool is_drawn = projected.status == OD_WORLD_DECORATIONS_DRAWN_STATUS;
    if (!is_drawn && candidate_count >= candidate_capacity) return OD_WORLD_DECORATIONS_READ;
    FrameTree& t = is_drawn ? drawn[drawn_count++] : candidates[candidate_count++];
    std::memcpy(t.positions, projected.quad.positions, sizeof t.positions);
    t.tree = c.trees[k];
    t.identity = grid * kGroupTrees + k;
    // Sixteen depth units share an ordering entry: corner 2 at depth 1,000 goes to entry 62.
    t.ordering_index = is_drawn ? uint32_t(projected.quad.positions[2].screen_z >> 4) : 0;
    t.clut = c.palettes[projected.fade];
    t.fade = uint8_t(projected.fade);
  }
  return OD_WORLD_DECORATIONS_OK;
}

}  // namespace world_decorations

int od_world_decorations_build_with_temporal(const DecorationCapture* capture, DecorationRecord* drawn,
                                             uint32_t drawn_capacity, uint32_t* drawn_count,
                                             DecorationRecord* candidates, uint32_t candidate_capacity,
                                             uint32_t* candidate_count) {
  using namespace world_decorations;
  // The candidate list and its count come together or not at all.
  if (!capture || !drawn || !drawn_count || (candidates != nullptr) != (candidate_count != nullptr))
    return OD_WORLD_DECORATIONS_ARGUMENTS;
  if (drawn_capacity < kDrawnTrees) return OD_WORLD_DECORATIONS_READ;
  if (*drawn_count > kDrawnTrees || !capture_valid(*capture)) return OD_WORLD_DECORATIONS_SEQUENCE;
  // Each tree is built where it is most likely kept: the next free
  // candidate (most trees are not drawn), else the next drawn slot.
  const Frame frame(*capture);
  BillboardQuads quads;
  quads.fill(*capture);
  for (uint32_t k = 0; k < capture->tree_count; ++k) {
    if (*drawn_count >= kDrawnTrees) return OD_WORLD_DECORATIONS_OK;
    // A full candidate list is not yet an error: the tree is then built in the next drawn slot,
    // and the call fails only if it turns out not to be drawn.
    const bool room = candidates && *candidate_count < candidate_capacity;
    DecorationRecord& r = room ? candidates[*candidate_count] : drawn[*drawn_count];
    // The record after this one is written next: its lines are asked for
    // now, so its stores do not wait for them.
    if (room && *candidate_count + 1 < candidate_capacity)
      prefetch_lines_for_write(&candidates[*candidate_count + 1], sizeof(DecorationRecord));
    if (const int code = build_tree(*capture, frame, quads, k, r)) return code;
    if (r.status == OD_WORLD_DECORATIONS_DRAWN_STATUS) {
      DecorationRecord& d = drawn[*drawn_count];
      // A drawn tree built in a candidate slot is copied out; the candidate count stays, so the
      // next tree reuses that slot.
      if (&d != &r) d = r;
      d.slot_index = *drawn_count;
      d.ordering_index = d.corner2_depth >> 4;
      const uint32_t xy[4] = {od_render_projected_xy(&d.positions[0]), od_render_projected_xy(&d.positions[1]),
                              od_render_projected_xy(&d.positions[2]), od_render_projected_xy(&d.positions[3])};
      // The packet without its leading tag: word n belongs at slot + 4 + 4n, so word 4, page and
      // second texel, is the one the cutover checks at slot + 20.
      const uint32_t words[9] = {kColourCode,  xy[0], uint32_t(d.clut) << 16 | kUvs[0], xy[1],
                                 uint32_t(kPage) << 16 | kUvs[1], xy[2], kUvs[2], xy[3], kUvs[3]};
      std::memcpy(d.words, words, sizeof words);
      d.drawn = 1;
      ++*drawn_count;
    } else if (candidates) {
      if (!room) return OD_WORLD_DECORATIONS_READ;
      ++*candidate_count;
    }
  }
  return OD_WORLD_DECORATIONS_OK;
}

int od_world_decorations_build(const DecorationCapture* capture, DecorationRecord* drawn, uint32_t capacity,
                               uint32_t* drawn_count) {
  // Without a candidate list, a tree that is not drawn is left in the next free drawn slot,
  // uncounted, and the following tree overwrites it.
  return od_world_decorations_build_with_temporal(capture, drawn, capacity, drawn_count, nullptr, 0, nullptr);
}
