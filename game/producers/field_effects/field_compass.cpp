// The field compass family (see field_compass.h).
#include "game/producers/field_effects/field_compass.h"

#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/capture/guest_capture.h"
#include "runtime/gpu/gpu.h"

namespace {

// Projects one compass object's four corners, takes its texels and CLUT from guest tables and
// turns both into a staged primitive and a linked guest packet. The cutover does this in a fixed
// order: services and arguments are checked, the corners projected, the material looked up and the
// primitive built before the first guest store. Up to that point a failure returns 0 with the
// guest's memory untouched. Once the packet is linked, a staging failure records a block but still
// reports the routine as replaced. Nothing is kept here between calls; blocks live in the
// pre-scene submission code.
constexpr uint32_t kRa = 31, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7;
// A record is 32 bytes of corners followed by two 40-byte packets, one per buffer: 32 + 2 * 40 =
// 112.
constexpr uint32_t kRecord = 112, kPackets = 32, kPacketStride = 40;
constexpr uint32_t kDrawFlags = 0x01010000u;

// The three arrays of compass objects and where their material lives.
struct CompassArray {
  uint32_t first, count;
  uint32_t texture_block;  // 0 for the third array's fixed material
};
// The arrays lie back to back: 0x800B06BC + 16 * 112 = 0x800B0DBC, and 5 * 112 further on is
// 0x800B0FEC. The bounds test in the lookup therefore has to be exact, or an object would match
// its neighbour's array.
constexpr CompassArray kArrays[] = {
    {0x800B06BCu, 16, 0x800ADE00u},
    {0x800B0DBCu, 5, 0x800ADE0Cu},
    {0x800B0FECu, 4, 0},
};
// U and V rows are four halfwords, 8 bytes. The nine U rows end where the V rows begin, and the
// nine V rows end at the first texture block.
constexpr uint32_t kURows = 0x800ADD70u, kVRows = 0x800ADDB8u, kMarks = 0x800ADE70u;

// Saturates instead of wrapping, so a right edge of 256 becomes 255 and not 0.
uint8_t clamp8(int32_t v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }
// Sign-extends, so that a negative table value clamps to 0 rather than to 255.
int16_t half(const PsxCpuContext* ctx, uint32_t address) { return int16_t(uint16_t(ctx->load16(address))); }

// The 0 returned here is the cutover's "not replaced" result, so a failing check can record its
// reason and leave in one statement.
uint8_t block(uint32_t reason) {
  od_render_submission_pre_scene_block(reason, false);
  return 0;
}

// The tab of variant 1: 16 x 10 pixels, its bottom at corner 3, centred
// between corners 2 and 3 (precisely, when every corner has a precise x).
void make_tab(ProjectedPosition p[4]) {
  // Both centre and bottom are read before the loop, which overwrites corners 2 and 3. With those
  // corners at x 100 and 121 and y 50, m is 110 and the tab spans x 102 to 118 and y 40 to 50.
  const int32_t m = (p[2].screen_x + p[3].screen_x) / 2, y3 = p[3].screen_y;
  const bool precise = p[0].native_valid && p[1].native_valid && p[2].native_valid && p[3].native_valid;
  const int64_t pm = (int64_t(p[2].native_x) + p[3].native_x) / 2, py3 = p[3].native_y;
  // Native coordinates carry 16 fraction bits, so 8 pixels are 0x80000 and 10 are 0xA0000. The
  // sums are tested in 64 bits before they are narrowed; y needs no upper test because it is only
  // reduced.
  const bool fits = precise && pm - 0x80000 >= INT32_MIN && pm + 0x80000 <= INT32_MAX && py3 - 0xA0000 >= INT32_MIN;
  for (int j = 0; j < 4; ++j) {
    const int32_t dx = (j & 1) ? 8 : -8;
    const bool top = j < 2;
    p[j].screen_x = int16_t(m + dx);
    p[j].screen_y = int16_t(top ? y3 - 10 : y3);
    if (fits) {
      p[j].native_x = int32_t(pm + dx * 0x10000);
      p[j].native_y = int32_t(top ? py3 - 0xA0000 : py3);
    } else {
      // The old precise position belongs to the projected corner, not to the tab, so it must not
      // stay valid beside the new screen position.
      p[j].native_valid = 0;
    }
  }
}

}  // namespace

// Fills in material fields alone; positions and drawing state are left to the caller. The address
// is compared in physical form, and a refused address leaves the output unwritten.
bool od_field_compass_capture_material(const PsxCpuContext* ctx, uint32_t object, FieldCharacterAdapterInput* out) {
  if (!ctx || !out || !ctx->load16 || !ctx->load8) return false;
  const uint32_t at = od_render_runtime_physical(object);
  for (uint32_t a = 0; a < 3; ++a) {
    const CompassArray& array = kArrays[a];
    const uint32_t first = od_render_runtime_physical(array.first);
    // The remainder test turns away addresses inside a record, so a match is the start of an
    // object.
    if (at < first || at >= first + kRecord * array.count || (at - first) % kRecord) continue;
    const uint32_t i = (at - first) / kRecord;
    for (uint32_t j = 0; j < 4; ++j) {
      FieldCharacterAdapterInputVertex& v = out->vertices[j];
      if (a == 0) {
        // Sixteen objects share four U rows and four V rows as a grid: object 6 takes U row 2 and
        // V row 1.
        v.u = clamp8(half(ctx, kURows + 8 * (i % 4) + 2 * j));
        v.v = clamp8(half(ctx, kVRows + 8 * (i / 4) + 2 * j));
      } else if (a == 1) {
        // The five objects of the second array use rows 4 to 8, after the four shared by the grid.
        v.u = clamp8(half(ctx, kURows + 8 * (i + 4) + 2 * j));
        v.v = clamp8(half(ctx, kVRows + 8 * (i + 4) + 2 * j));
      } else {
        v.u = uint8_t(ctx->load8(kMarks + 8 * i + 2 * j));
        // These texels are byte pairs, and the subtraction wraps modulo 256 instead of clamping.
        v.v = uint8_t(ctx->load8(kMarks + 8 * i + 2 * j + 1) - 64);
      }
    }
    out->color_rg = 0x8080;
    out->color_b = 0x80;
    if (array.texture_block == 0) {
      out->texture_page = 0x5A;
      out->clut_x = 256;
      out->clut_y = 242;
      out->semi_transparent = 1;
      return true;
    }
    uint16_t p[6];
    for (uint32_t k = 0; k < 6; ++k) p[k] = uint16_t(ctx->load16(array.texture_block + 2 * k));
    // Packs the PlayStation texture page word: colour depth in bits 7-8, blend mode in bits 5-6,
    // page x in units of 64 and page y in units of 256. Depth 0, blend 1, x 640 and y 256 give
    // 0x20 + 0xA + 0x10 = 0x3A.
    out->texture_page =
        uint16_t(((p[0] << 7) & 0x180) | ((p[1] << 5) & 0x60) | ((p[2] >> 6) & 0xF) | ((p[3] >> 4) & 0x10));
    out->clut_x = p[4];
    out->clut_y = p[5];
    out->semi_transparent = 0;
    return true;
  }
  return false;
}

void od_field_compass_fail(uint32_t reason) { od_render_submission_pre_scene_block(reason, false); }

bool od_field_compass_pre_scene_available(uint32_t count) {
  // An existing block is tested first, so its reason is not replaced by the stage reason.
  if (od_render_submission_pre_scene_blocked()) return false;
  if (od_render_submission_pre_scene_available(count)) return true;
  od_render_submission_pre_scene_block(OD_FIELD_COMPASS_BLOCK_STAGE, false);
  return false;
}

uint8_t od_field_compass_cutover(PsxCpuContext* ctx, uint32_t pc, uint32_t variant,
                                 const FieldCompassServices* services) {
  const FieldCompassServices* s = services;
  od_render_producer_proof proof;
  std::memset(&proof, 0, sizeof proof);
  // The proof is requested last, after the pointers it is tested beside, so a call with missing
  // services or accessors issues none.
  if (!ctx || !s || !s->pre_scene_available || !s->proof_issue || !s->pre_scene_stage || !s->store_ft4_source ||
      !ctx->load32 || !ctx->store32 || !ctx->load16 || !ctx->load8 || !s->proof_issue(pc, &proof))
    return block(OD_FIELD_COMPASS_BLOCK_INPUT);
  if (!s->pre_scene_available(1)) return 0;
  const uint32_t ot = ctx->gpr[kA0], object = ctx->gpr[kA1], matrix_at = ctx->gpr[kA2], buffer = ctx->gpr[kA3];
  // The limits keep the later sums from wrapping: object + 104 is the last corner word of buffer
  // 1, matrix_at + 32 ends the matrix and ot + 4 is the entry.
  if (buffer > 1 || object > 0xFFFFFF97u || matrix_at > 0xFFFFFFDFu || ot > 0xFFFFFFFBu)
    return block(OD_FIELD_COMPASS_BLOCK_ARGUMENT);
  const uint32_t packet = object + kPacketStride * buffer + kPackets, entry = ot + 4;
  if (!od_render_runtime_word_address_is_valid(packet + 32) || !od_render_runtime_word_address_is_valid(entry))
    return block(OD_FIELD_COMPASS_BLOCK_ADDRESS);

  // The compass's own projection of its four corners.
  Host3dQuadInput quad;
  std::memset(&quad, 0, sizeof quad);
  for (uint32_t j = 0; j < 4; ++j) {
    const uint32_t xy = ctx->load32(object + 8 * j), z = ctx->load32(object + 8 * j + 4);
    quad.vertices[j] = {int16_t(xy), int16_t(xy >> 16), int16_t(z), 0};
  }
  uint32_t words[8];
  for (uint32_t k = 0; k < 8; ++k) words[k] = ctx->load32(matrix_at + 4 * k);
  static_assert(sizeof words == sizeof(Host3dMatrix), "a guest matrix is a rotation and translation");
  std::memcpy(&quad.state, words, sizeof words);
  // The copied guest matrix has a spare halfword beside r33; whatever it held is cleared before
  // projection.
  quad.state.r33_high = 0;
  quad.state.screen_offset_x = 266 << 16;
  quad.state.screen_offset_y = 166 << 16;
  quad.state.projection_distance = 128;
  quad.state.average_z_scale = 256;
  Host3dQuadResult projected;
  FieldCharacterAdapterInput in;
  std::memset(&in, 0, sizeof in);
  if (!od_host_3d_rot_average4(&quad, &projected) || !od_field_compass_capture_material(ctx, object, &in))
    return block(OD_FIELD_COMPASS_BLOCK_MATERIAL);
  ProjectedPosition* p = projected.positions;
  // The tab replaces the corners in place, so the adapter, the primitive and the guest packet
  // below all see the same shape.
  if (variant == 1) make_tab(p);

  // The primitive through the field character adapter.
  GpuDrawState d;
  gpu_get_draw_state(&d);
  for (int j = 0; j < 4; ++j) {
    in.vertices[j].x = p[j].screen_x;
    in.vertices[j].y = p[j].screen_y;
  }
  od_field_character_adapter_apply_draw_state(&in, &d);
  FieldCharacterAdapterQuad adapted;
  SubmissionPrimitive item;
  std::memset(&item, 0, sizeof item);
  if (od_field_character_adapter_build(&in, &adapted) != 0 ||
      od_field_character_adapter_build_primitive(&adapted, &item.primitive) != 0)
    return block(OD_FIELD_COMPASS_BLOCK_ADAPTER);
  od_render_primitive_apply_projected_quad_positions(&item.primitive, p);
  od_render_primitive_apply_projective_payload(&item.primitive, p);
  item.primitive.reserved = kDrawFlags;

  // The guest's packet, written and linked.
  const uint32_t tag = ctx->load32(packet), w = ctx->load32(entry);
  for (uint32_t j = 0; j < 4; ++j)
    ctx->store32(packet + 8 + 8 * j, uint32_t(uint16_t(p[j].screen_y)) << 16 | uint16_t(p[j].screen_x));
  // Puts the packet at the head of the entry's list: its tag keeps its length byte and takes the
  // old link, then the entry points to it. With tag 0x09000000, entry 0x000B0000 and packet
  // 0x800B06DC, they become 0x090B0000 and 0x000B06DC. Both words were read before either store.
  ctx->store32(packet, (tag & 0xFF000000u) | (w & 0xFFFFFFu));
  ctx->store32(entry, (w & 0xFF000000u) | (packet & 0xFFFFFFu));

  // Staged before the scene and kept as the packet's FT4 source. The packet
  // is linked now: letting the guest routine run would link it a second
  // time at the head of the same entry, a tag naming its own packet, so a
  // refusal blocks staging and the cutover still finishes.
  item.packet_address = packet;
  item.primitive_index = 1;
  item.order = 9;
  item.identity_id = pc;
  item.identity_second_id = od_render_runtime_physical(object);
  item.has_identity = 1;
  ModelFt4Source source;
  std::memset(&source, 0, sizeof source);
  source.primitive = item.primitive;
  source.proof = proof;
  source.source_address = od_render_runtime_physical(packet) + 4;
  source.producer_identity = pc;
  source.identity_index = od_render_runtime_physical(object);
  source.command = uint8_t(ctx->load32(packet + 4) >> 24);
  source.has_identity = 1;
  source.valid = 1;
  ModelSourceSpan span;
  std::memset(&span, 0, sizeof span);
  span.address = packet + 4;
  // Nine words after the tag, up to the end of the 40-byte packet. The tag stays outside the span
  // because it holds the list link.
  span.length = 36;
  int stored = 0;
  if (!s->pre_scene_stage(&item) || (stored = s->store_ft4_source(&source, &span)) == 0) {
    od_render_submission_pre_scene_block(OD_FIELD_COMPASS_BLOCK_STAGE, false);
    stored = 1;
  }
  // Execution resumes at the guest caller, as if the routine had returned.
  ctx->pending_pc = ctx->gpr[kRa];
  return uint8_t(stored);
}
