// The entity shadows' build, cutover plan and enqueue model (see
// entity_shadows_builder.h).
#include <cstring>

#include "game/world_map/entity_shadows/entity_shadows_builder.h"
#include "game/world_map/entity_shadows/entity_shadows_layout.h"
#include "game/world_map/world_producer_common.h"

namespace world_entity_shadows {
namespace {

// Copies the eight guest words byte for byte into the matrix. The size assertion guards that
// layout: nine 16-bit rotation terms, padding and three 32-bit translations.
Host3dMatrix unpack(const uint32_t words[8]) {
  Host3dMatrix m;
  static_assert(sizeof m == 32, "the guest's packed matrix");
  std::memcpy(&m, words, sizeof m);
  return m;
}

bool normalise(const Host3dVector& v, Host3dVector& out) { return od_host_3d_vector_normal(&v, &out) != 0; }

// Compares only the fields the capture fixes to constants. Draw area, draw offset, dither and mask
// bits come from the drawing state and may vary, so they are not tested. A change to the constants
// in the capture must be made here too.
bool material_as_captured(const RenderMaterial& m) {
  return m.texture_page == kPage && m.page_x == 14 && m.page_y == 1 && m.clut_x == 288 && m.clut_y == 510 &&
         m.color_depth == 0 && m.window_mask_x == 0 && m.window_mask_y == 0 && m.window_offset_x == 0 &&
         m.window_offset_y == 0 && m.shading == 0 && m.textured == 1 && m.raw_texture == 0 &&
         m.semi_transparent == 1 && m.semi_transparency_mode == 0;
}

// The local matrix: tangent, ground normal and binormal as rows, scaled by
// the entity's kind.
bool local_matrix(const EntityShadowCapture& c, const Host3dVector& n, uint16_t kind, Host3dMatrix& l) {
  std::memset(&l, 0, sizeof l);
  // The fixed axis is z, with 4096 as 1.0. Crossing it with the normal gives a tangent, and
  // crossing the normal with that tangent gives the third row, so the quad lies in the ground
  // plane.
  const Host3dVector up{0, 0, 4096};
  Host3dVector t0, t, b0, b;
  uint32_t flags = 0;
  // Each cross product is normalised before it is used again, as rounding in the fixed-point
  // product would otherwise shrink the next row.
  if (!od_host_3d_op12(&up, &n, &t0, &flags) || !normalise(t0, t) || !od_host_3d_op12(&n, &t, &b0, &flags) ||
      !normalise(b0, b))
    return false;
  const Host3dVector rows[3] = {t, n, b};
  for (int i = 0; i < 3; ++i) {
    l.rotation[i][0] = int16_t(rows[i].x);
    l.rotation[i][1] = int16_t(rows[i].y);
    l.rotation[i][2] = int16_t(rows[i].z);
  }
  // Kind 0 keeps unit scale, and kind 1 grows evenly by 6144 / 4096 = 1.5.
  if (kind == 1) {
    const Host3dVector scale{6144, 6144, 6144};
    return od_host_3d_scale_matrix(&l, &scale) != 0;
  }
  if (kind == 2) {
    // The auxiliary rotation turned about its vertical axis by the heading.
    Host3dMatrix m = unpack(c.auxiliary), turned = m;
    // Sine and cosine also use 4096 as 1.0: sine 0 and cosine 4096 give (r0 * 4096) >> 12 = r0, so
    // the rows stay as they were.
    const int32_t s = c.sine, co = c.cosine;
    for (int j = 0; j < 3; ++j) {
      // Both terms are read from the unturned copy, because row 2 needs the old row 0 after the
      // new one has been written. Row 1 is left alone.
      const int32_t r0 = m.rotation[0][j], r2 = m.rotation[2][j];
      turned.rotation[0][j] = int16_t((r0 * co + r2 * s) >> 12);
      turned.rotation[2][j] = int16_t((r2 * co - r0 * s) >> 12);
    }
    const Host3dVector scale{6144, 4096, 18432};
    // l is both an operand and the destination. The scale follows the product, so it applies to
    // the rotated matrix: factors 1.5, 1 and 4.5.
    return world_common::multiply(l, turned, l) && od_host_3d_scale_matrix(&l, &scale) != 0;
  }
  return true;
}

int build_record(const EntityShadowCapture& c, uint32_t i, EntityShadowRecord& r, uint32_t& linked) {
  const EntityShadowEntity& e = c.entities[i];
  // The capture writes the same eight bytes to both places, so a mismatch means the capture was
  // altered or is incomplete.
  if (std::memcmp(e.raw, c.queue[i], 8) != 0) return OD_WORLD_ENTITY_SHADOWS_SEQUENCE;
  int16_t x, z;
  uint16_t kind;
  std::memcpy(&x, e.raw, 2);
  std::memcpy(&kind, e.raw + 2, 2);
  std::memcpy(&z, e.raw + 4, 2);
  // The auxiliary matrix, sine and cosine are captured only when has_kind2 is set, so kind 2
  // without it would build from zeros.
  if (kind > 2 || (kind == 2 && !c.has_kind2)) return OD_WORLD_ENTITY_SHADOWS_SEQUENCE;

  const Host3dMatrix camera = unpack(c.camera);
  if (!local_matrix(c, e.normal, kind, r.local) || !world_common::multiply(camera, r.local, r.composed))
    return OD_WORLD_ENTITY_SHADOWS_DATA;

  // The guest's translation: the view offset in whole units through the
  // camera.
  const uint32_t wx = uint32_t(int32_t(x)) * 4096u, wz = uint32_t(int32_t(z)) * 4096u;
  // The shift rounds down: x = 10 with camera_x = 34816 gives (40960 - 34816) >> 12 = 1. The z
  // term is camera minus entity, the reverse of x.
  r.view_offset = {int32_t(wx - uint32_t(c.camera_x)) >> 12, e.height >> 12, int32_t(uint32_t(c.camera_z) - wz) >> 12};
  const Host3dState camera_state = world_common::matrix_state(camera);
  Host3dVector t;
  uint32_t flags = 0;
  if (!od_host_3d_rt(&camera_state, &r.view_offset, &t, &flags)) return OD_WORLD_ENTITY_SHADOWS_DATA;
  // Must precede the matrix_state call on composed below, which takes the translation along with
  // the rotation.
  r.composed.translation[0] = t.x;
  r.composed.translation[1] = t.y;
  r.composed.translation[2] = t.z;

  // The native translation keeps the camera's fraction.
  const double point[3] = {
      double(int64_t(x) * 4096 - c.camera_x + (c.camera_x & 0xFFF)) / 4096.0, double(e.height) / 4096.0,
      double(int64_t(c.camera_z) - int64_t(z) * 4096 - (c.camera_z & 0xFFF)) / 4096.0};
  double native[3];
  // The point is relative to the camera's whole-unit position: x = 10 with camera_x = 34816 gives
  // (6144 + 2048) / 4096 = 2.0, where view_offset.x is 1. The height keeps its fraction.
  od_host_3d_native_transform_point(&camera_state, point, native);
  Host3dQuadInput input;
  std::memset(&input, 0, sizeof input);
  input.state = world_common::matrix_state(r.composed);
  input.state.screen_offset_x = c.offset_x;
  input.state.screen_offset_y = c.offset_y;
  input.state.projection_distance = c.projection_distance;
  if (!od_host_3d_set_native_transform(&input.state, nullptr, native)) return OD_WORLD_ENTITY_SHADOWS_DATA;
  // A square 32 units wide in the local y = 0 plane, so kind 1 makes it 48 wide. The corner order
  // has to match kUvs, which is applied by the same index.
  const Host3dVertex corners[4] = {{-16, 0, 16, 0}, {16, 0, 16, 0}, {-16, 0, -16, 0}, {16, 0, -16, 0}};
  std::memcpy(input.vertices, corners, sizeof corners);
  Host3dQuadResult projected;
  if (!od_host_3d_rot_trans_pers4(&input, &projected)) return OD_WORLD_ENTITY_SHADOWS_DATA;

  RenderQuad quad;
  std::memset(&quad, 0, sizeof quad);
  for (int k = 0; k < 4; ++k) {
    r.positions[k] = projected.positions[k];
    RenderQuadCorner& q = quad.corners[k];
    // Each UV is packed with u in the low byte and v in the high byte.
    q.u = uint8_t(kUvs[k]);
    q.v = uint8_t(kUvs[k] >> 8);
    q.r = kRed;
    q.g = kGreen;
    q.b = kBlue;
    od_render_quad_set_projected_position(&q, &projected.positions[k]);
  }
  quad.material = c.material;
  // Runs before the status is decided, so culled and far records carry a primitive as well.
  if (od_render_quad_build_primitive(&quad, &r.primitive) != OD_RENDER_QUAD_BUILT) return OD_WORLD_ENTITY_SHADOWS_DATA;

  r.depth_cue = projected.depth_cue;
  r.flags_first_three = projected.flags_first_three;
  r.flags_fourth = projected.flags_fourth;
  r.entity = i;
  r.colour = kColourCode;
  r.clut = kClut;
  r.page = kPage;
  std::memcpy(r.uvs, kUvs, sizeof r.uvs);
  r.entity_kind = kind;
  // Uses the count before this record is added, so only linked records use up a slot. For linked,
  // far, linked the offsets are 0, 40 and 40.
  r.packet_offset = linked * kSlotBytes;
  // The nearest corner decides both the far test and the ordering index.
  uint16_t depth = projected.positions[0].screen_z;
  for (int k = 1; k < 4; ++k)
    if (projected.positions[k].screen_z < depth) depth = projected.positions[k].screen_z;
  r.depth = depth;
  // Bit 31 is the GTE's error summary. It is tested for the first three corners only; the fourth
  // corner's flags are recorded but never cull. This test comes first, so an error wins over any
  // depth.
  if (projected.flags_first_three & 0x80000000u) {
    r.status = OD_WORLD_ENTITY_SHADOWS_CULLED;
    r.kind = kKindCulled;
  } else if (depth >= kFarDepth) {
    r.status = OD_WORLD_ENTITY_SHADOWS_FAR;
    r.kind = kKindFar;
  } else {
    r.status = OD_WORLD_ENTITY_SHADOWS_LINKED;
    r.kind = kKindLinked;
    // Sixteen depth steps share an entry: depth 4095 gives index 255, the last one before the far
    // limit.
    r.ordering_index = depth >> 4;
    r.valid = r.linked = 1;
    ++linked;
  }
  return OD_WORLD_ENTITY_SHADOWS_OK;
}

// Accepts only the three status and kind pairs that build_record produces, with valid set exactly
// when linked is.
bool record_consistent(const EntityShadowRecord& r) {
  if (r.linked)
    return r.status == OD_WORLD_ENTITY_SHADOWS_LINKED && r.valid && r.ordering_index < kOrderingEntries &&
           r.kind == kKindLinked;
  return !r.valid && ((r.status == OD_WORLD_ENTITY_SHADOWS_FAR && r.kind == kKindFar) ||
                      (r.status == OD_WORLD_ENTITY_SHADOWS_CULLED && r.kind == kKindCulled));
}

}  // namespace
}  // namespace world_entity_shadows

int od_world_entity_shadows_build(const EntityShadowCapture* capture, EntityShadowRecord* records, uint32_t capacity,
                                  uint32_t* out_count, EntityShadowBuildSummary* summary) {
  using namespace world_entity_shadows;
  if (!capture || !records || !out_count || !summary) return OD_WORLD_ENTITY_SHADOWS_ARGUMENTS;
  const EntityShadowCapture& c = *capture;
  if (c.count > kQueueMax || c.projection_distance == 0 || !material_as_captured(c.material))
    return OD_WORLD_ENTITY_SHADOWS_SEQUENCE;
  // Tested before the clear below, which covers the full capacity and not just the captured count.
  if (capacity < c.count) return OD_WORLD_ENTITY_SHADOWS_READ;
  std::memset(records, 0, sizeof *records * capacity);
  std::memset(summary, 0, sizeof *summary);
  *out_count = 0;
  uint32_t linked = 0;
  // A failing record ends the build with out_count still 0, though earlier records are already
  // filled in and must not be used.
  for (uint32_t i = 0; i < c.count; ++i)
    if (const int code = build_record(c, i, records[i], linked)) return code;
  *out_count = c.count;
  summary->count = c.count;
  summary->linked = summary->linked_again = linked;
  summary->packet_bytes = linked * kSlotBytes;
  summary->count_above_zero = c.count > 0;
  summary->done = 1;
  return OD_WORLD_ENTITY_SHADOWS_OK;
}

int od_world_entity_shadows_prepare_native_cutover(const EntityShadowCapture* capture, uint64_t sequence,
                                                   EntityShadowRecord* records, uint32_t capacity,
                                                   EntityShadowCutoverPlan* plan) {
  using namespace world_entity_shadows;
  if (!capture || !records || !plan) return OD_WORLD_ENTITY_SHADOWS_ARGUMENTS;
  // Clearing first means that each later failure leaves both valid bytes at 0.
  std::memset(plan, 0, sizeof *plan);
  if (!capture->valid[0] || !capture->valid[1] || capture->sequence != sequence || capture->call_site != kCaller)
    return OD_WORLD_ENTITY_SHADOWS_SEQUENCE;
  uint32_t count = 0;
  EntityShadowBuildSummary summary;
  if (const int code = od_world_entity_shadows_build(capture, records, capacity, &count, &summary)) return code;
  uint32_t linked = 0;
  // Recounts the linked records and derives every slot offset again, since the cutover turns these
  // offsets into guest addresses.
  for (uint32_t i = 0; i < count; ++i) {
    if (!record_consistent(records[i]) || records[i].packet_offset != linked * kSlotBytes)
      return OD_WORLD_ENTITY_SHADOWS_DATA;
    linked += records[i].linked;
  }
  // new_queue_count is never set by the build, so its cleared value of 0 is what the cutover
  // stores.
  if (summary.count != count || summary.linked != linked || summary.linked_again != linked ||
      summary.packet_bytes != linked * kSlotBytes || summary.new_queue_count != 0 ||
      summary.count_above_zero != (count > 0) || !summary.done)
    return OD_WORLD_ENTITY_SHADOWS_DATA;
  plan->summary = summary;
  plan->sequence = sequence;
  plan->count = count;
  plan->linked = linked;
  plan->return_address = kReturn;
  plan->valid[0] = plan->valid[1] = 1;
  return OD_WORLD_ENTITY_SHADOWS_OK;
}

int od_world_entity_shadows_enqueue(const EntityShadowQueue* queue, uint16_t kind, const int32_t position[3],
                                    EntityShadowQueue* out) {
  if (!queue || !position || !out) return 1;
  // Refuses before anything is written, so out keeps its contents on an error.
  if (queue->count > 15) return 2;
  // Working on a copy lets out be the same object as queue.
  EntityShadowQueue q = *queue;
  EntityShadowQueueEntry& e = q.entries[q.count];
  // Rounds down to whole units and keeps 16 bits: 6144 becomes 1, and -1 stays -1.
  e.x = int16_t(position[0] >> 12);
  e.kind = kind;
  e.z = int16_t(position[2] >> 12);
  // The count wraps: adding to a queue of 15 fills the last entry and leaves the count at 0, which
  // reads as empty.
  q.count = (q.count + 1) & 15;
  *out = q;
  return 0;
}
