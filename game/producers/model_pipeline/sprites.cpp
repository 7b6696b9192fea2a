// Sprites: the sprite drawing routine (0x8001E874) draws a sprite object's
// parts one flat textured quad each. Begin takes the object, the geometry
// seam builds the part's quad from the four corners the routine
// transformed, the material seam checks the packet the guest wrote and, in
// cutover, keeps the part as a pending item that sprite end stores as FT4
// sources. A ring of the last 64 cards keeps the built corners.
#include <cmath>
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_pipeline/pipeline_state.h"
#include "game/producers/model_pipeline/seam_captures.h"
#include "game/producers/model_pipeline/sprite_motion.h"
#include "game/producers/model_pipeline/sprites.h"
#include "game/producers/motion/motion_commands.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"

namespace model_pipeline {
namespace {

constexpr uint32_t kSpriteRoutine = 0x8001E874u;
constexpr uint32_t kCorners = 0x8004FB98u;
constexpr uint32_t kOtBase = 0x8005956Cu;
constexpr uint32_t kPartBytes = 24;
// The part count is a six-bit field, so a sprite lists at most 63 parts. The material seam still
// checks the limit, because nothing here stops the same part from being drawn twice.
constexpr uint32_t kMaxItems = 64;
constexpr uint32_t kCardRing = 64;
constexpr uint8_t kHintFt4 = 1;
constexpr uint64_t kSpriteTag = 0x52;
// The caller whose sprites stand in the field: their depths follow the
// camera's pitch.
constexpr uint32_t kTiltedCaller = 0x8007622Cu;
constexpr uint32_t kViewCamera = 0x800AFA64u;

// One checked part waiting for sprite end. The low word of source_key is the packet's physical
// address; identity holds the part address combined with the begin kind in its high word and the
// object in its low word.
struct SpriteItem {
  RenderPrimitive quad;
  uint64_t source_key;
  uint64_t identity;
  uint32_t ot_index;
  od_render_producer_proof proof;
  uint8_t command;
};

// State of the one sprite in flight plus what outlives it. For each part, phase goes 0, 1 (quad
// captured), 2 (screen corners compared) and back to 0 in the material seam; a seam that finds
// another phase aborts. The aborted latch, first_reason, detail, cards and counters survive from
// sprite to sprite.
struct SpriteSide {
  uint8_t active = 0, geometry = 0, aborted = 0;
  uint32_t first_reason = 0, detail = 0;
  uint32_t object = 0, packet = 0, part = 0, command = 0;
  uint32_t caller = 0;  // ra at the begin
  uint16_t texture_page = 0, clut = 0;
  uint8_t uv[8] = {};
  uint32_t phase = 0;
  uint8_t packet_consistent = 0, material_consistent = 0, begin_complete = 0, begin_kind = 0;
  RenderPrimitive quad{};
  SpriteItem items[kMaxItems];
  uint32_t item_count = 0;
  SpriteMotion motion;
  ModelSpriteCard cards[kCardRing];
  uint32_t cards_written = 0;
  SpriteCounters counters{};
};

SpriteSide& sprite() {
  static SpriteSide side;
  return side;
}

bool valid(uint32_t address) { return od_render_runtime_word_address_is_valid(address); }

// Drops the sprite in flight but keeps the abort latch, reasons, cards and counters.
// sprite_motion_clear leaves set_up alone, so it is reset here; otherwise the next sprite would
// never try to publish its own motion record.
void clear_sprite() {
  SpriteSide& s = sprite();
  s.active = s.geometry = 0;
  s.object = s.packet = s.part = s.command = s.caller = 0;
  s.phase = 0;
  s.packet_consistent = s.material_consistent = s.begin_complete = s.begin_kind = 0;
  s.item_count = 0;
  sprite_motion_clear(s.motion);
  s.motion.set_up = false;
}

// Latches the side off: later begins in modes 1 and 2 return at once until reset_sprite_side
// clears the latch. The first reason is kept, so a follow-on abort does not hide the original
// cause.
void sprite_abort(uint32_t reason) {
  SpriteSide& s = sprite();
  clear_sprite();
  s.aborted = 1;
  if (s.first_reason == 0) s.first_reason = reason;
}

// Returns 0 when the part table can be read, otherwise a code: 2 for a bad frame pointer, else bit
// 8 for a bad table address and bit 16 for a table that runs past the 32-bit address space. The
// end is summed in 64 bits so that the overflow shows instead of wrapping.
uint32_t begin_detail(PsxCpuContext* ctx, uint32_t a0, uint32_t count) {
  const uint32_t frame = ctx->load32(a0 + 32);
  if (!valid(frame) || !valid(frame + 48)) return 2;
  const uint32_t table = ctx->load32(frame + 48);
  uint32_t detail = 0;
  if (!valid(table)) detail |= 8;
  if (uint64_t(table) + uint64_t(count) * kPartBytes > 0xFFFFFFFFull) detail |= 16;
  return detail;
}

// The camera's pitch as the ratio m21 / m11 of its second column, when the
// camera looks level enough (m11 at least a quarter of the column's
// length); false otherwise.
bool camera_pitch(PsxCpuContext* ctx, double* ratio) {
  uint32_t words[8];
  if (!od_render_runtime_capture_matrix(ctx, kViewCamera, words)) return false;
  int16_t m[9];
  // The nine 16-bit rotation terms are the first 18 bytes of the captured words, row by row, so
  // indices 1, 4 and 7 form the second column.
  std::memcpy(m, words, sizeof m);
  const double m01 = m[1], m11 = m[4], m21 = m[7];
  const double b = std::sqrt(m01 * m01 + m11 * m11 + m21 * m21);
  // This also keeps the division below away from zero and from negative m11. With a column of (0,
  // 3547, 2048) the length is about 4096, m11 passes the limit of 1024 and the ratio is about
  // 0.577.
  if (!(b > 0) || m11 < b / 4) return false;
  *ratio = m21 / m11;
  return true;
}

// Tilts the quad's native depths by the camera's pitch: each corner's view
// height, recovered from its screen y and depth, moves its depth along the
// camera's up axis.
void tilt_depths(const GuestShadowProjection& p, double ratio, RenderPrimitive& quad) {
  // The distance is a divisor below, so a zero one leaves the depths as they were.
  const double h = p.projection_distance;
  if (h <= 0) return;
  for (uint32_t t = 0; t < quad.triangle_count && t < 2; ++t)
    for (RenderVertex& v : quad.triangles[t].vertices) {
      // A vertex without a positive depth has no view height to recover, so it keeps its value.
      if (v.native_depth_q12 < 1) continue;
      const double z = v.native_depth_q12 / 4096.0;
      // Inverts the perspective divide; y and the offset are 16.16 fixed point. A corner 64 pixels
      // from the offset at z 1024 with h 512 has view height 128. With a translation of 28 and a
      // ratio of 0.5, the depth becomes 100 * 0.5 + 1024 = 1074.
      const double y = (double(v.y) - p.screen_offset_y) / 65536.0 * z / h;
      const double tilted = (y - p.translation[1]) * ratio + z;
      const int32_t depth = od_host_3d_native_depth_q12(p.projection_distance, tilted);
      if (depth >= 1) v.native_depth_q12 = depth;
    }
}

// Checks that the seam belongs to the active sprite's current part and
// packet, then builds the part's quad from the four transformed corners,
// its material and its mapped UVs; false aborts the sprite (86).
bool capture_geometry(PsxCpuContext* ctx, const ModelPipelineServices* family) {
  // Nothing in the side's state is written until all checks and both quad builds have succeeded.
  SpriteSide& s = sprite();
  if (!s.active || s.geometry || !ctx || !ctx->load32 || !ctx->load16 || !ctx->load8) return false;
  const uint32_t object = ctx->gpr[20], part = ctx->gpr[19], packet = ctx->gpr[16];
  if (object != s.object || !same(ctx->gpr[18], kCorners)) return false;
  const uint32_t table = ctx->load32(ctx->load32(s.object + 32) + 48);
  const uint32_t count = (ctx->load8(s.object + 64) >> 2) & 0x3F;
  // The part must sit on a 24-byte step inside the table: with three parts, table + 48 is the last
  // one accepted and table + 72 is refused.
  if (part < table || (part - table) % kPartBytes != 0 || (part - table) / kPartBytes >= count) return false;
  if (!valid(packet) || !valid(packet + 36)) return false;

  SpriteFt4Request request{};
  GuestShadowProjection projection{};
  od_render_runtime_capture_shadow_projection(ctx, &projection);
  std::memcpy(&request.state, &projection, sizeof projection);
  for (uint32_t k = 0; k < 4; ++k) {
    // Each corner takes two words: x in the low and y in the high half of the first, z in the low
    // half of the second. The casts restore the signs.
    const uint32_t xy = ctx->load32(kCorners + 8 * k), z = ctx->load32(kCorners + 8 * k + 4);
    request.corners[k] = SpriteFt4Corner{int16_t(xy), int16_t(xy >> 16), int16_t(z), 0};
  }
  const uint32_t command = ctx->load32(part + 16);
  // 0x2C to 0x2F are the flat textured quad commands, which differ only in their blending and raw
  // texture bits.
  if ((command >> 24) < 0x2C || (command >> 24) > 0x2F) return false;
  const uint16_t texture_page = uint16_t(ctx->load16(part + 10)), clut = uint16_t(ctx->load16(part + 12));
  if (!decode_material(command, texture_page, clut, &request.material)) return false;
  // The low three bytes of the command word are the colour: 0x2C808080 gives 128 for each channel.
  request.r = uint8_t(command), request.g = uint8_t(command >> 8), request.b = uint8_t(command >> 16);
  const uint8_t order[4] = {0, 1, 3, 2};
  std::memcpy(request.corner_order, order, 4);

  // The quad is built twice. The UV mapping depends on whether the sprite faces left, which shows
  // only in projected positions, so this first build serves just to compare the screen x of
  // positions 0 and 1.
  SpriteFt4Result first{};
  if (od_sprite_ft4_build(&request, &first) != OD_SPRITE_FT4_OK) return false;
  const bool mirrored = first.positions[1].screen_x < first.positions[0].screen_x;
  uint8_t uv[8];
  if (od_sprite_ft4_map_uv(ctx->load8(part + 4), ctx->load8(part + 5), ctx->load8(part + 6), ctx->load8(part + 7),
                           mirrored, uv) != OD_SPRITE_FT4_OK)
    return false;
  for (uint32_t k = 0; k < 4; ++k) request.uv[k][0] = uv[2 * k], request.uv[k][1] = uv[2 * k + 1];
  SpriteFt4Result built{};
  if (od_sprite_ft4_build(&request, &built) != OD_SPRITE_FT4_OK) return false;
  const bool field = same(s.caller, kTiltedCaller);
  // The ratio stays 0 when the camera is too steep or cannot be read; the depths are then left
  // untilted and the motion record gets a zero slope.
  double ratio = 0;
  if (field && camera_pitch(ctx, &ratio)) tilt_depths(projection, ratio, built.primitive);

  s.quad = built.primitive;
  std::memcpy(s.uv, uv, sizeof uv);
  s.part = part;
  s.packet = packet;
  s.command = command;
  s.texture_page = texture_page;
  s.clut = clut;
  // Covers the nine words after the packet's tag word. It must run before add_item registers the
  // new motion command at this same address.
  od_render_motion_forget_range(packet + 4, 36);
  if (field)
    sprite_motion_part(family, s.motion, s.object, ctx->load32(s.object + 32), s.begin_kind, part, projection, ratio,
                       request, s.quad);
  s.phase = 1;
  s.packet_consistent = s.material_consistent = 1;
  s.geometry = 1;
  return true;
}

// The four quad corners of a built primitive: 0, 1, 2 of triangle 0 and the
// last of triangle 1.
RenderVertex* quad_corner(RenderPrimitive& p, uint32_t k) {
  return k < 3 ? &p.triangles[0].vertices[k] : &p.triangles[1].vertices[2];
}

// The guest's packet against what the part expects (mask as the FT4
// finish: 1 command, 2..16 a UV, 32 texture page, 64 CLUT).
uint32_t packet_mismatch(const PsxCpuContext* ctx) {
  const SpriteSide& s = sprite();
  uint32_t mask = 0;
  if (ctx->load32(s.packet + 4) != s.command) mask |= 1;
  for (uint32_t k = 0; k < 4; ++k) {
    // A packet holds u in the low byte and v in the high byte, so u 16 and v 32 compare as 0x2010.
    const uint16_t uv = uint16_t(s.uv[2 * k] | s.uv[2 * k + 1] << 8);
    if (uint16_t(ctx->load16(s.packet + 12 + 8 * k)) != uv) mask |= 2u << k;
  }
  if (uint16_t(ctx->load16(s.packet + 22)) != s.texture_page) mask |= 32;
  if (uint16_t(ctx->load16(s.packet + 14)) != s.clut) mask |= 64;
  return mask;
}

void write_card(const SpriteItem& item) {
  SpriteSide& s = sprite();
  // The slot is taken from the count before it is raised, so sequences start at 1 and card 65
  // overwrites slot 0.
  ModelSpriteCard& card = s.cards[s.cards_written % kCardRing];
  card = ModelSpriteCard{};
  card.sequence = ++s.cards_written;
  ++s.counters.cards;
  card.object = s.object;
  card.part = s.part;
  // A lone triangle fills three corners; a quad fills six, with the shared edge stored twice.
  const uint32_t corners = item.quad.triangle_count == 1 ? 3 : 6;
  for (uint32_t i = 0; i < corners; ++i) {
    const RenderVertex& v = item.quad.triangles[i / 3].vertices[i % 3];
    card.x[i] = v.x, card.y[i] = v.y, card.u[i] = v.u, card.v[i] = v.v;
  }
}

// Cutover: the checked part becomes a pending item; false fails the sprite
// with the submission's detail.
bool add_item(PsxCpuContext* ctx, const ModelPipelineServices* family, uint32_t* detail) {
  // The slot is filled in place but counted only at the end, so a failure on the way leaves
  // item_count unchanged.
  SpriteSide& s = sprite();
  SpriteItem& item = s.items[s.item_count];
  if (!family->proof || !family->proof->issue || !family->proof->issue(kSpriteRoutine, &item.proof)) return false;
  const uint32_t packet = phys(s.packet);
  item.command = uint8_t(s.command >> 24);
  item.quad = s.quad;
  // The tag sits in the top byte, 19 bits of the packet's word index start at bit 34, and the low
  // word is the address that sprite end reads back.
  item.source_key = kSpriteTag << 56 | uint64_t((packet >> 2) & 0x7FFFF) << 34 | packet;
  // The mask clears bit 0 of the part address to make room for the begin kind. sprite_motion_part
  // derives its corner numbers from the same value, so the two expressions must stay alike.
  item.identity = uint64_t((s.part & 0x1FFFFFFEu) | s.begin_kind) << 32 | phys(s.object);
  // Slots are reused between sprites, so an old index has to be overwritten when no ordering table
  // entry is chosen below.
  item.ot_index = 0;
  write_card(item);
  // A packet whose screen corners differed from the built quad gets no motion command, though the
  // part itself is still kept.
  if (s.packet_consistent && s.motion.armed)
    od_render_motion_register_command(packet + 4, &s.motion.command, phys(s.object), uint32_t(item.identity >> 32));
  SubmissionPrimitive primitive;
  std::memset(&primitive, 0, sizeof primitive);
  primitive.primitive = item.quad;
  primitive.packet_address = s.packet;
  primitive.identity_id = uint32_t(item.identity);
  primitive.identity_second_id = uint32_t(item.identity >> 32);
  primitive.has_identity = 1;
  // For kind 1 the chosen address must be a word of the table at base, index 0 to 4095. If it is
  // not, the part is not staged here but still becomes an item. Other kinds have no such leeway: a
  // failed standalone staging fails the sprite.
  if (s.begin_kind == 1) {
    uint32_t chosen = 0;
    const uint32_t base = ctx->load32(kOtBase);
    if (od_sprite_ft4_select_ot_address(ctx->load32(ctx->gpr[29] + 156), ctx->load32(s.object + 60),
                                        ctx->load32(s.part + 20), &chosen) == OD_SPRITE_FT4_OK &&
        chosen >= base && (chosen - base) % 4 == 0 && chosen - base <= 0x3FFF) {
      item.ot_index = (chosen - base) / 4;
      primitive.primitive_index = item.ot_index;
      if (family->pre_scene_stage) family->pre_scene_stage(&primitive);
    }
  } else {
    if (!family->stage_standalone_primitive_with_detail ||
        !family->stage_standalone_primitive_with_detail(&primitive, s.packet, 0, primitive.identity_id,
                                                        primitive.identity_second_id, detail))
      return false;
  }
  ++s.item_count;
  return true;
}

}  // namespace

// The cards themselves are not wiped; a zero write count is enough to make them unreachable.
void reset_sprite_side() {
  SpriteSide& s = sprite();
  clear_sprite();
  s.aborted = 0;
  s.first_reason = s.detail = 0;
  s.cards_written = 0;
  s.counters = SpriteCounters{};
}

SpriteCounters sprite_counters() {
  const SpriteSide& s = sprite();
  SpriteCounters out = s.counters;
  out.detail = s.detail;
  out.first_abort_reason = s.first_reason;
  out.active = s.active;
  out.aborted = s.aborted;
  return out;
}
uint32_t sprite_first_abort() { return sprite().first_reason; }
bool sprite_active() { return sprite().active != 0; }
bool sprite_live() { return sprite().active || sprite().geometry; }
uint32_t sprite_item_count() { return sprite().item_count; }

}  // namespace model_pipeline

using namespace model_pipeline;

void od_render_model_sprite_pipeline_sprite_begin(PsxCpuContext* ctx, uint32_t begin_kind, uint32_t mode) {
  SpriteSide& s = sprite();
  // Any mode other than 1 (check) and 2 (cutover) drops a sprite in flight without latching an
  // abort.
  if (mode != 1 && mode != 2) {
    if (s.active || s.geometry) clear_sprite();
    return;
  }
  // A kind 0 begin inside an active sprite is ignored and the outer one carries on; another kind
  // there aborts with 80.
  if (s.aborted || (s.active && begin_kind == 0)) return;
  if (s.active || s.geometry) return sprite_abort(80);
  if (!ctx || !ctx->load32 || !ctx->load8) {
    s.detail = 1;
    return sprite_abort(81);
  }
  ++s.counters.begins;
  s.counters.last_ra = ctx->gpr[31];
  const uint32_t caller = ctx->gpr[31];
  const uint32_t a0 = ctx->gpr[4];
  s.counters.last_object = a0;
  if (!valid(a0) || !valid(a0 + 64)) {
    s.detail = 1;
    return sprite_abort(81);
  }
  const uint32_t count = (ctx->load8(a0 + 64) >> 2) & 0x3F;
  s.counters.last_part_count = count;
  // An empty sprite is counted but never made active, so its seams and its end return without
  // effect.
  if (count == 0) {
    ++s.counters.empty;
    s.detail = 0;
    return;
  }
  s.detail = begin_detail(ctx, a0, count);
  if (s.detail) return sprite_abort(82);
  s.begin_complete = 1;
  s.begin_kind = uint8_t(begin_kind);
  s.object = a0;
  s.caller = caller;
  s.active = 1;
}

void od_render_model_sprite_pipeline_sprite_geometry_seam(PsxCpuContext* ctx, uint32_t,
                                                          const ModelPipelineServices* family) {
  SpriteSide& s = sprite();
  if (!s.active) return;
  // The first seam call of a part captures it. A second one before the material seam finds phase 2
  // and aborts with 83.
  if (!s.geometry && !capture_geometry(ctx, family)) return sprite_abort(86);
  if (s.phase != 1 || !ctx || !ctx->load32) return sprite_abort(83);
  for (uint32_t k = 0; k < 4; ++k) {
    const uint32_t word = ctx->load32(s.packet + 8 + 8 * k);
    RenderVertex* v = quad_corner(s.quad, k);
    // The packet holds whole pixels, y above x, while the quad is in 16.16: x 100 and y 50 give
    // 0x00320064. A difference is recorded rather than treated as an abort.
    if (word != (uint32_t(uint16_t(v->x >> 16)) | uint32_t(uint16_t(v->y >> 16)) << 16)) s.packet_consistent = 0;
  }
  s.phase = 2;
}

void od_render_model_sprite_pipeline_sprite_material_seam(PsxCpuContext* ctx, uint32_t mode,
                                                          const ModelPipelineServices* family) {
  SpriteSide& s = sprite();
  if (!s.active) return;
  if (s.phase != 2 || !ctx || !ctx->load32 || !ctx->load16 || !ctx->load8) return sprite_abort(84);
  const uint32_t mask = packet_mismatch(ctx);
  // A mismatch drops this part and lets the sprite go on, but clearing begin_complete makes a
  // cutover sprite end abort with 89, so a sprite with a missing part is never stored.
  if (mask) {
    ++s.counters.inconsistent_materials;
    s.material_consistent = 0;
    s.begin_complete = 0;
    if (!s.counters.first_mismatch_packet) s.counters.first_mismatch_packet = s.packet;
    s.geometry = 0;
    s.phase = 0;
    return;
  }
  ++s.counters.consistent_materials;
  if (!s.packet_consistent) ++s.counters.packet_inconsistent;
  if (mode == 2 && s.geometry) {
    uint32_t detail = 0;
    if (s.item_count >= kMaxItems || !family || !add_item(ctx, family, &detail)) {
      // The detail stays 880000 when the list is full, the services are missing or the proof is
      // refused; a staging failure can add its own detail to it.
      s.detail = detail + 880000;
      return sprite_abort(88);
    }
  }
  s.geometry = 0;
  s.phase = 0;
}

void od_render_model_sprite_pipeline_sprite_end(uint32_t end_kind, uint32_t mode,
                                                const ModelPipelineServices* family) {
  SpriteSide& s = sprite();
  // The end of kind 1 is passed over for a sprite begun with kind 1, which stays active until an
  // end of another kind.
  if (!s.active || (end_kind == 1 && s.begin_kind == 1)) return;
  // A part still pending here never reached its material seam.
  if (s.geometry) return sprite_abort(85);
  if (mode == 2) {
    if (!s.begin_complete) return sprite_abort(89);
    ModelFt4Source sources[kMaxItems];
    ModelSourceSpan spans[kMaxItems];
    for (uint32_t i = 0; i < s.item_count; ++i) {
      const SpriteItem& item = s.items[i];
      ModelFt4Source& source = sources[i];
      std::memset(&source, 0, sizeof source);
      source.primitive = item.quad;
      source.valid = 1;
      source.identity_index = uint32_t(item.identity >> 32);
      source.proof = item.proof;
      // Sources are keyed four bytes into the packet, past the tag word, and the span covers the
      // 36 bytes that follow.
      source.source_address = uint32_t(item.source_key) + 4;
      source.producer_identity = phys(s.object);
      source.command = item.command;
      source.has_identity = 1;
      spans[i] = ModelSourceSpan{source.source_address, 36, 0, 0, kHintFt4};
    }
    if (s.item_count &&
        !od_render_model_repository_store_ft4_sources(sources, spans, s.item_count, family ? family->model : nullptr))
      return sprite_abort(88);
    // Under a motion record the items are staged now, in its scene.
    if (has_handle(s.motion.handle))
      for (uint32_t i = 0; i < s.item_count; ++i) {
        const SpriteItem& item = s.items[i];
        if (!stage_committed(item.quad, uint32_t(item.source_key), phys(s.object), uint32_t(item.identity >> 32),
                             s.motion.handle))
          return sprite_abort(88);
      }
    // Counted after storing and staging have both succeeded, so an aborted sprite adds nothing. In
    // mode 1 the sprite is simply cleared.
    s.counters.items += s.item_count;
    ++s.counters.sprites;
  }
  clear_sprite();
}

void od_render_model_sprite_pipeline_clear_sprite(void) {
  if (sprite_live()) clear_sprite();
}

// With no sprite live, this does not latch an abort, so the next begin still works.
void od_render_model_sprite_pipeline_invalidate_sprite_code(void) {
  if (sprite_live()) sprite_abort(87);
}

uint32_t od_render_model_sprite_pipeline_cards(ModelSpriteCard* out, uint32_t capacity) {
  const SpriteSide& s = sprite();
  if (!out) return 0;
  uint32_t n = s.cards_written < kCardRing ? s.cards_written : kCardRing;
  if (capacity < n) n = capacity;
  // Copies the newest n cards, oldest first. With 70 written and room for 10, it reads slots 60 to
  // 63 and then 0 to 5.
  for (uint32_t i = 0; i < n; ++i) out[i] = s.cards[(i + s.cards_written - n) % kCardRing];
  return n;
}
