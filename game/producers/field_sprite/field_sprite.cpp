// The field sprite producer's routine sites: the capture at the entry, the
// check and cutover after the packets are written, the native commit at the
// return, the overlay's packet move, and the family's lifecycle.
#include <cstdlib>
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/submission/pre_scene.h"
#include "game/producers/capture/record_array.h"
#include "game/producers/field_sprite/field_sprite_internal.h"
#include "game/producers/model_sprite_pipeline/sprite_snapshot.h"

namespace field_sprite {
namespace {

// Each site pairs a program counter with the instruction word expected there, and
// od_render_field_sprite_observe needs both to match. Different code loaded at the same address is
// therefore not taken for the routine.
constexpr uint32_t kCheckPc = 0x800269CCu, kCheckWord = 0x8FA90020u;
constexpr uint32_t kReturnPc = 0x80026A04u, kReturnWord = 0x03E00008u;
constexpr uint32_t kMoveBeginPc = 0x801C9984u, kMoveBeginWord = 0xA4620008u;
constexpr uint32_t kMoveFinishPc = 0x801C9B80u, kMoveFinishWord = 0x02801021u;
// The top byte of the word at packet offset 4, above the 24 colour bits.
constexpr uint8_t kPacketCommand = 0x2D;
constexpr uint32_t kTagLength = 9;  // GP0 words after the packet's tag
enum Gpr { kV1 = 3, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kSp = 29, kRa = 31 };

// One builder serves one routine call at a time. The entry fills it, then the check site (classic)
// or the return site (native) consumes and empties it.
Builder g_builder;
// Kept outside Builder, so od_render_field_sprite_reset leaves a lowered limit in force.
uint32_t g_builder_limit = OD_FIELD_SPRITE_MAX_BUILDER;
FieldSpriteDiagnostics g_diag;
// A copy, not a pointer, so the move can finish even if the stored template is replaced or removed
// between the two sites.
FieldSpriteTemplate g_pending;
bool g_pending_set = false;

bool proof_valid(const FieldSpriteServices* s, const od_render_producer_proof& proof) {
  return s && s->proof && s->proof->validate && s->proof->validate(&proof);
}

// u goes in the low byte and v in the high byte, as in the packet: u 0x10 and v 0x20 give 0x2010.
uint16_t uv_half(const RenderQuadCorner& c) { return uint16_t(c.u | c.v << 8); }

// The expected words of a built primitive: corner positions and texels.
void expect_from_primitive(FieldSpriteTemplate& t) {
  // Corners 0 to 2 are the first triangle's vertices in order; corner 3 appears only as the last
  // vertex of the second triangle. Vertex values are 16.16 fixed point, so the shift by 16
  // recovers whole pixels and texels.
  for (int k = 0; k < 4; ++k) {
    const RenderVertex& v = k < 3 ? t.primitive.triangles[0].vertices[k] : t.primitive.triangles[1].vertices[2];
    t.expected_xy[k] = xy_word(v.x >> 16, v.y >> 16);
    t.expected_uv[k] = uint16_t(((v.u >> 16) & 0xFF) | ((v.v >> 16) & 0xFF) << 8);
  }
}

// Keeps the frequent return addresses in a fixed number of slots. When all slots are taken, an
// unknown address lowers every count by one and is not recorded itself: counts 5, 3, 2, 1 become
// 4, 2, 1, 0, and the next unknown address takes the freed slot. The counts are thus lower bounds,
// not totals, but a caller with more than a fifth of the calls keeps a slot.
void note_caller(uint32_t ra) {
  FieldSpriteDiagnostics& d = g_diag;
  // A zero count marks a slot as free even though its old address is still there, so the count is
  // tested before the address.
  for (int i = 0; i < OD_FIELD_SPRITE_CALLER_SLOTS; ++i)
    if (d.caller_counts[i] && d.caller_addresses[i] == ra) {
      d.caller_counts[i] += 1;
      return;
    }
  for (int i = 0; i < OD_FIELD_SPRITE_CALLER_SLOTS; ++i)
    if (!d.caller_counts[i]) {
      d.caller_addresses[i] = ra;
      d.caller_counts[i] = 1;
      return;
    }
  for (uint64_t& count : d.caller_counts) count -= 1;
}

// The shared exit for a refusal that must stop the producer: it records the error, drops the
// call's sprites and blocks later classic captures.
void fail(uint32_t error, uint32_t reason) {
  g_diag.latest_error = error;
  builder_empty();
  block(reason);
}

// ---- Classic capture (entry) ----------------------------------------------

void classic_capture(PsxCpuContext* ctx, uint32_t mode, bool scene_open, const FieldSpriteServices* s) {
  FieldSpriteDiagnostics& d = g_diag;
  Builder& b = g_builder;
  const uint32_t ra = ctx->gpr[kRa];
  // The entry counters run before the mode test, so they advance even in modes that capture
  // nothing.
  d.entries += 1;
  d.latest_return_address = ra;
  note_caller(ra);
  if (scene_open) d.entries_scene_open += 1;
  b.caller_class = caller_class(ra);
  if (mode != 1 && mode != 2) return;
  // Stays all zero in mode 1. Mode 2 captures nothing unless a proof is issued for the entry.
  od_render_producer_proof proof = {};
  if (mode == 2 && !(s && s->proof && s->proof->issue && s->proof->issue(OD_FIELD_SPRITE_ENTRY_PC, &proof))) return;
  if (d.blocked) return;
  // A builder still armed here means the previous capture was never consumed at the check site.
  // Its templates can't be matched to this call's packets, so both are given up.
  if (b.armed) {
    builder_empty();
    block(OD_FIELD_SPRITE_BLOCK_REARMED);
    return;
  }
  if (!ctx->load32 || !ctx->load16 || !ctx->load8) return;
  const uint32_t a0 = ctx->gpr[kA0], a1 = ctx->gpr[kA1], a2 = ctx->gpr[kA2], a3 = ctx->gpr[kA3];
  const uint32_t sp = ctx->gpr[kSp];
  // Keeps the offset table read below from wrapping past 32 bits. With a0 = 0x80100000 the largest
  // index allowed is 0x3FF7FFFD, which reads the halfword at 0xFFFFFFFE.
  if (a1 > (0xFFFFFFFBu - a0) / 2) {
    builder_empty();
    block(OD_FIELD_SPRITE_BLOCK_SET_INDEX);
    return;
  }
  // The table after the first word holds 16-bit offsets relative to a0, not to the table itself.
  const uint32_t set = a0 + uint16_t(ctx->load16(a0 + 4 + 2 * a1));
  const uint32_t n = uint16_t(ctx->load16(set));
  // The first four arguments arrive in registers, the rest on the stack from sp + 16. Positions
  // are signed, while the scale is unsigned with 4096 standing for full size.
  const int32_t x0 = int16_t(ctx->load16(sp + 16)), y0 = int16_t(ctx->load16(sp + 20));
  const uint32_t scale = uint16_t(ctx->load16(sp + 24));
  if (!builder_reserve(n)) {
    builder_empty();
    block(OD_FIELD_SPRITE_BLOCK_BUILDER_GROWTH);
    return;
  }
  // Read once, so all sprites of the set share the same draw state.
  GpuDrawState state;
  gpu_get_draw_state(&state);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t entry = set + 4 + 28 * i;
    const SpriteEntry e = read_entry(ctx, entry);
    FieldSpriteTemplate& t = b.items[i];
    std::memset(&t, 0, sizeof t);
    RenderQuad quad;
    std::memset(&quad, 0, sizeof quad);
    // Recomputes the corners from the entry alone; the guest has not written its packets yet at
    // this point.
    sprite_corners(e, x0, y0, scale, quad.corners);
    for (int k = 0; k < 4; ++k) {
      t.expected_xy[k] = xy_word(quad.corners[k].x, quad.corners[k].y);
      t.expected_uv[k] = uv_half(quad.corners[k]);
    }
    t.expected_tpage = od_render_field_sprite_tpage(e.depth, e.page_x, e.page_y);
    t.expected_clut = od_render_field_sprite_clut(e.clut_x, e.clut_y);
    // The page and CLUT fields are decoded from the packed halfwords rather than taken from the
    // entry, so they carry only what a packet can express. A page word of 0x9A gives page_x 10,
    // page_y 1 and color_depth 1.
    RenderMaterial& m = quad.material;
    od_render_material_apply_draw_state(&m, &state);
    m.texture_page = t.expected_tpage;
    m.page_x = t.expected_tpage & 0xF;
    m.page_y = (t.expected_tpage >> 4) & 1;
    m.color_depth = (t.expected_tpage >> 7) & 3;
    m.clut_x = uint16_t((t.expected_clut & 0x3F) * 16);
    m.clut_y = uint16_t(t.expected_clut >> 6);
    m.textured = 1;
    m.raw_texture = 1;
    if (od_render_quad_build_primitive(&quad, &t.primitive) != OD_RENDER_QUAD_BUILT) {
      builder_empty();
      block(OD_FIELD_SPRITE_BLOCK_QUAD);
      return;
    }
    t.proof = proof;
    // Each sprite owns 80 bytes, room for two 40-byte packets, and a3 picks between them. With a2
    // = 0x80100000, a3 = 1 and i = 2 the address is 0x801000C8.
    t.packet_address = a2 + 40 * a3 + 80 * i;
    t.entry_address = entry;
    t.packet_base = od_render_runtime_physical(a2);
    t.sprite_index = i;
    // A zero base can't tell one packet array from another, so such sprites carry no identity.
    t.has_interpolation_identity = t.packet_base != 0;
    note_packet_seen(t.packet_address);
  }
  // Count and armed are set only after the whole set is built. A failure in the loop leaves the
  // builder unarmed, and the check site then does nothing.
  b.proof = proof;
  b.count = n;
  b.armed = true;
}

// ---- Check and cutover (check site) ----------------------------------------

OverlayFt4PublishRecord publish_record(const FieldSpriteTemplate& t, uint32_t source_key, uint8_t kind) {
  // Cleared first, so the fields not assigned below, material_set and class10 among them, are zero
  // unless the caller sets them.
  OverlayFt4PublishRecord r;
  std::memset(&r, 0, sizeof r);
  r.primitive = t.primitive;
  r.proof = t.proof;
  r.packet_address = t.packet_address;
  r.source_key = source_key;
  r.packet_base = t.packet_base;
  r.sprite_index = t.sprite_index;
  r.kind = kind;
  r.has_interpolation_identity = t.has_interpolation_identity;
  return r;
}

// 0 published, else the error code (base, or base plus the refusal's).
uint32_t publish(const FieldSpriteServices* s, const OverlayFt4PublishRecord& r, uint32_t base) {
  // A missing service yields the bare base, so callers must pass a nonzero base or a refusal would
  // read as success. A refusal with code 7 and base 200 gives 207.
  if (!s || !s->publish_field_sprite) return base;
  uint32_t code = 0;
  return s->publish_field_sprite(&r, &code) ? 0 : base + code;
}

// Hands each sprite over with a changed material: texture blending on, semi-transparency on and
// vertex colour 0x80, which leaves the texel brightness unchanged when blended. The changes go
// into the record only; the template keeps its raw material.
void publish_class10(const FieldSpriteServices* s) {
  Builder& b = g_builder;
  for (uint32_t i = 0; i < b.count; ++i) {
    const FieldSpriteTemplate& t = b.items[i];
    OverlayFt4PublishRecord r = publish_record(t, 0x2E3D0000u | (t.packet_address & 0xFFFF), 10);
    for (uint32_t tri = 0; tri < 2 && tri < r.primitive.triangle_count; ++tri)
      for (RenderVertex& v : r.primitive.triangles[tri].vertices) v.r = v.g = v.b = 0x80;
    r.primitive.material.raw_texture = 0;
    r.primitive.material.semi_transparent = 1;
    r.material_set = 1;
    r.class10 = 1;
    // The first refusal ends the call and blocks. Records already accepted are not withdrawn here.
    if (const uint32_t error = publish(s, r, 100)) return fail(error, OD_FIELD_SPRITE_BLOCK_STAGE);
  }
  builder_empty();
}

// The difference bits of a template against its guest packet.
uint32_t compare_packet(const PsxCpuContext* ctx, const FieldSpriteTemplate& t) {
  // Packet layout as read here: command at 4, position of corner k at 8 + 8k, its texels at 12 +
  // 8k. The CLUT sits above the first texel halfword, at 14, and the page above the second, at 22.
  const uint32_t p = t.packet_address;
  const uint32_t command = ctx->load32(p + 4);
  // Every field is compared even after a mismatch, so the result names all differences at once. A
  // wrong CLUT and a wrong position at corner 2 give 0x02 | 0x20 = 0x22.
  uint32_t bits = (command >> 24) != kPacketCommand ? 1u : 0u;
  const uint16_t clut = uint16_t(ctx->load16(p + 14)), page = uint16_t(ctx->load16(p + 22));
  if (clut != t.expected_clut) bits |= 2;
  if (page != t.expected_tpage) bits |= 4;
  uint32_t xy[4];
  uint16_t uv[4];
  for (uint32_t k = 0; k < 4; ++k) {
    xy[k] = ctx->load32(p + 8 + 8 * k);
    uv[k] = uint16_t(ctx->load16(p + 12 + 8 * k));
    if (xy[k] != t.expected_xy[k]) bits |= 1u << (3 + k);
    if (uv[k] != t.expected_uv[k]) bits |= 1u << (7 + k);
  }
  // Only the first difference is recorded, with both sides in full. Nonzero bits mark the record
  // as taken until the diagnostics are cleared.
  if (bits && g_diag.first_difference.bits == 0) {
    FieldSpriteDifference& f = g_diag.first_difference;
    f.packet_address = t.packet_address;
    f.entry_address = t.entry_address;
    f.return_address = g_diag.latest_return_address;
    f.bits = bits;
    std::memcpy(f.expected_xy, t.expected_xy, sizeof f.expected_xy);
    std::memcpy(f.guest_xy, xy, sizeof f.guest_xy);
    std::memcpy(f.expected_uv, t.expected_uv, sizeof f.expected_uv);
    std::memcpy(f.guest_uv, uv, sizeof f.guest_uv);
    f.expected_tpage = t.expected_tpage, f.guest_tpage = page;
    f.expected_clut = t.expected_clut, f.guest_clut = clut;
    f.guest_command = command;
  }
  return bits;
}

// Runs three passes over the set: resolve all, store all, then stage or publish all. Nothing is
// stored or staged until each sprite has resolved, so an unresolved texture can't leave half a set
// native. The caller has already validated the proof, which also means s is not null here.
void cut_over(const FieldSpriteServices* s) {
  Builder& b = g_builder;
  FieldSpriteDiagnostics& d = g_diag;
  for (uint32_t i = 0; i < b.count; ++i) {
    uint32_t code = 0;
    const bool resolved = s->draw_resolution_check && s->draw_resolution_check(&b.items[i].primitive, &code);
    if (!resolved) {
      // An unresolved draw drops this call without blocking, so the next call may try again. Code
      // 531 is recorded as 1531, and a missing check as 1000.
      d.draw_resolution_failures += 1;
      d.latest_error = 1000 + code;
      builder_empty();
      return;
    }
  }
  for (uint32_t i = 0; i < b.count; ++i) {
    // Only plain sprites get the class word; overlay sprites keep the reserved value the quad
    // builder left.
    if (b.caller_class == 0) b.items[i].primitive.reserved = OD_FIELD_SPRITE_CLASS_WORD;
    // Passes the current latest_error back in, so that fail does not overwrite it.
    if (!store(b.items[i], s)) return fail(d.latest_error, OD_FIELD_SPRITE_BLOCK_STORE);
  }
  uint32_t staged = 0;
  for (uint32_t i = 0; i < b.count; ++i) {
    const FieldSpriteTemplate& t = b.items[i];
    if (b.caller_class == 0) {
      SubmissionPrimitive item;
      std::memset(&item, 0, sizeof item);
      item.primitive = t.primitive;
      item.packet_address = t.packet_address;
      uint32_t detail = 0;
      // The key joins a fixed top byte with the packet's word-aligned offset within 2 MiB: packet
      // 0x801000C8 gives 0x531000C8.
      const bool ok = s->stage_standalone_primitive_with_detail &&
                      s->stage_standalone_primitive_with_detail(&item, t.packet_address,
                                                                0x53000000u | (t.packet_address & 0x1FFFFCu),
                                                                t.packet_base, t.sprite_index, &detail);
      if (!ok) return fail(1000 + detail, OD_FIELD_SPRITE_BLOCK_STAGE);
      ++staged;
    } else {
      const OverlayFt4PublishRecord r =
          publish_record(t, 0x2E580000u | (t.packet_address & 0xFFFF), b.caller_class);
      if (const uint32_t error = publish(s, r, 200)) return fail(error, OD_FIELD_SPRITE_BLOCK_STAGE);
    }
  }
  // Reached only when no sprite was refused, and staged stays 0 for the overlay classes, so these
  // counters cover complete calls of plain sprites.
  if (staged) {
    d.cutover_calls += 1;
    d.primitives_staged += staged;
  }
  builder_empty();
}

// Judges the armed set once the guest has written its packets. After the armed test each path
// leaves the builder empty, so the next entry does not find it armed.
void check_site(PsxCpuContext* ctx, uint32_t mode, const FieldSpriteServices* s) {
  Builder& b = g_builder;
  FieldSpriteDiagnostics& d = g_diag;
  if (!b.armed) return;
  if (!ctx->load32 || !ctx->load16) {
    builder_empty();
    return block(OD_FIELD_SPRITE_BLOCK_LOADS);
  }
  // All items carry the proof issued at the entry, so checking the first covers the set. An empty
  // set has no item to check and takes this exit too.
  if (mode == 2 && (b.count == 0 || !proof_valid(s, b.items[0].proof))) {
    builder_empty();
    return block(OD_FIELD_SPRITE_BLOCK_PROOF);
  }
  d.templates_checked += b.count;
  // Class 10 is published with a changed material and leaves before the packet comparison.
  if (b.caller_class == 10) return publish_class10(s);
  bool differed = false;
  for (uint32_t i = 0; i < b.count; ++i) {
    if (compare_packet(ctx, b.items[i]) == 0) {
      d.templates_matched += 1;
    } else {
      d.templates_differed += 1;
      differed = true;
    }
  }
  // Mode 1 ends here, with the comparison counted and nothing stored or staged.
  if (mode != 2) return builder_empty();
  // One differing packet gives up the whole set, including the sprites that matched.
  if (differed) {
    builder_empty();
    return block(OD_FIELD_SPRITE_BLOCK_DIFFERENCE);
  }
  cut_over(s);
}

// ---- Native capture (entry) and commit (return) ----------------------------

bool native_issue(void* user, uint32_t pc) {
  // Writes the proof straight into the builder, where native_store picks it up for each template.
  // The service pointers need no test here because native_capture made it before passing this
  // callback.
  const auto* s = static_cast<const FieldSpriteServices*>(user);
  return s->proof->issue(pc, &g_builder.proof);
}

bool native_range(void* user, uint32_t address, uint32_t length, uint32_t alignment) {
  const auto* s = static_cast<const FieldSpriteServices*>(user);
  return s->proof->guest_range_valid(address, length, alignment, false);
}

bool native_draw_state(void*, GpuDrawState* out) {
  gpu_get_draw_state(out);
  return true;
}

// Copies the captures into the builder, since they lie in a buffer that the next native capture
// reuses. Returning false makes the capture report that it was not stored.
bool native_store(void*, uint32_t a2, uint32_t, const FieldSpriteCapture* captures, uint32_t n) {
  Builder& b = g_builder;
  if (!builder_reserve(n)) return false;
  for (uint32_t i = 0; i < n; ++i) {
    FieldSpriteTemplate& t = b.items[i];
    std::memset(&t, 0, sizeof t);
    t.primitive = captures[i].primitive;
    t.proof = b.proof;
    t.packet_address = captures[i].packet_address;
    t.entry_address = captures[i].entry_address;
    t.packet_base = od_render_runtime_physical(a2);
    t.sprite_index = i;
    if (b.caller_class == 0) t.primitive.reserved = OD_FIELD_SPRITE_CLASS_WORD;
    // The native path has no guest packet to compare with, so the expected words come from the
    // built primitive. They serve move_finish later.
    expect_from_primitive(t);
    const RenderMaterial& m = t.primitive.material;
    t.expected_tpage = m.texture_page;
    // Packs the material's CLUT position back into the halfword form: clut_x 320 and clut_y 480
    // give 0x7800 | 20 = 0x7814.
    t.expected_clut = uint16_t(m.clut_y << 6 | m.clut_x / 16);
  }
  b.count = n;
  // native_armed is what native_commit tests; the check site looks at armed.
  b.armed = b.native_armed = true;
  return true;
}

// A failed native capture empties the builder but does not block, so each call is tried afresh.
void native_capture(PsxCpuContext* ctx, const FieldSpriteServices* s) {
  Builder& b = g_builder;
  builder_empty();
  if (!s || !s->proof || !s->proof->issue || !s->proof->validate || !s->proof->guest_range_valid) return;
  // Kept so the commit can tell that the return it sees belongs to this call.
  b.sp = ctx->gpr[kSp];
  b.ra = ctx->gpr[kRa];
  // Must follow builder_empty, which zeroes the class, and precede the capture, because
  // native_store reads it.
  b.caller_class = caller_class(b.ra);
  const FieldSpriteResourceCallbacks callbacks = {const_cast<FieldSpriteServices*>(s), native_issue, native_range,
                                                  native_draw_state, native_store};
  if (od_render_resident_capture_resource_templates(ctx, OD_FIELD_SPRITE_ENTRY_PC, OD_FIELD_SPRITE_ENTRY_WORD,
                                                    &callbacks) != OD_FIELD_SPRITE_CAPTURED)
    builder_empty();
}

void native_commit(PsxCpuContext* ctx, const FieldSpriteServices* s) {
  Builder& b = g_builder;
  if (!b.native_armed) return;
  // The stack pointer and return address must equal those at the entry, the proof must still hold,
  // and the pre-scene list must have room for the whole set. If one fails, nothing is staged and
  // the builder is still emptied below.
  const bool ready = ctx->gpr[kSp] == b.sp && ctx->gpr[kRa] == b.ra && proof_valid(s, b.proof) &&
                     od_render_submission_pre_scene_available(b.count);
  for (uint32_t i = 0; ready && i < b.count; ++i) {
    const FieldSpriteTemplate& t = b.items[i];
    SubmissionPrimitive item;
    std::memset(&item, 0, sizeof item);
    item.primitive = t.primitive;
    item.packet_address = t.packet_address;
    item.primitive_index = t.sprite_index;
    item.order = kTagLength;
    store(t, s);
    if (b.caller_class != 0) {
      OverlayFt4PublishRecord r = publish_record(t, t.sprite_index, b.caller_class);
      // The overlay family gets these sprites without an interpolation identity, so the base and
      // index are cleared with the flag.
      r.packet_base = r.sprite_index = 0;
      r.has_interpolation_identity = 0;
      // A sprite the overlay family took is drawn by its add-primitive
      // cutover; staging it here too would draw it twice.
      if (publish(s, r, 1) == 0) continue;
    }
    if (!od_render_submission_pre_scene_stage(&item)) break;
  }
  builder_empty();
}

// ---- The overlay's packet move ---------------------------------------------

void move_begin(PsxCpuContext* ctx, uint32_t mode, const FieldSpriteServices* s) {
  // Cleared first, so a begin that finds no template can't leave an earlier move to be finished in
  // its place.
  g_pending_set = false;
  if (mode != 2 || !s || !s->proof || !s->proof->validate) return;
  const FieldSpriteTemplate* t = find(ctx->gpr[kV1]);
  if (!t || !proof_valid(s, t->proof)) return;
  g_pending = *t;
  g_pending_set = true;
}

void move_finish(PsxCpuContext* ctx, uint32_t mode, const FieldSpriteServices* s) {
  if (!g_pending_set) return;
  // Cleared before the tests, so a pending move is used once whether or not it passes them.
  g_pending_set = false;
  FieldSpriteTemplate& t = g_pending;
  const uint32_t p = ctx->gpr[kV1];
  // Addresses are compared without their segment bits, since the same packet may be reached
  // through different segments.
  if (!ctx->load32 || !ctx->load16 || mode != 2 || !proof_valid(s, t.proof) ||
      od_render_runtime_physical(t.packet_address) != od_render_runtime_physical(p))
    return;
  // A move may change positions only. Another command, CLUT, page or texel means the packet was
  // rewritten as something else, and the stored template is left as it was.
  if ((ctx->load32(p + 4) >> 24) != kPacketCommand || uint16_t(ctx->load16(p + 14)) != t.expected_clut ||
      uint16_t(ctx->load16(p + 22)) != t.expected_tpage)
    return;
  uint32_t xy[4];
  for (uint32_t k = 0; k < 4; ++k) {
    if (uint16_t(ctx->load16(p + 12 + 8 * k)) != t.expected_uv[k]) return;
    xy[k] = ctx->load32(p + 8 + 8 * k);
  }
  // Runs after all four corners have been read and checked, so the new positions are taken
  // together.
  for (uint32_t k = 0; k < 4; ++k) t.expected_xy[k] = xy[k];
  for (uint32_t tri = 0; tri < 2; ++tri)
    for (uint32_t c = 0; c < 3; ++c) {
      // The map names the quad corner behind each triangle vertex, so the two shared corners are
      // updated in both triangles.
      const uint32_t w = xy[od_render_quad_corner_map[tri][c]];
      RenderVertex& v = t.primitive.triangles[tri].vertices[c];
      // Each half is sign-extended before scaling to 16.16: the word 0xFFF00010 gives x = 16 *
      // 65536 and y = -16 * 65536. Multiplying avoids a left shift of a negative value.
      v.x = int32_t(int16_t(w & 0xFFFF)) * 65536;
      v.y = int32_t(int16_t(w >> 16)) * 65536;
    }
  // The cached translation was made from the old positions, so it must be built again.
  t.semantic_cached = 0;
  store(t, s);
}

}  // namespace

Builder& builder() { return g_builder; }
FieldSpriteDiagnostics& diagnostics() { return g_diag; }

// Fails when n is above the current limit or the array can't grow. Callers must check the result
// before writing items.
bool builder_reserve(uint32_t n) {
  return n <= g_builder_limit &&
         producer_records::reserve(g_builder.items, g_builder.capacity, n, OD_FIELD_SPRITE_MAX_BUILDER);
}

// Zero restores the default limit. A larger value has no effect beyond
// OD_FIELD_SPRITE_MAX_BUILDER, which is still passed to the reserve.
void set_builder_limit(uint32_t limit) { g_builder_limit = limit ? limit : OD_FIELD_SPRITE_MAX_BUILDER; }

// Keeps the item array and its capacity for the next call; only the count, class and armed flags
// are cleared.
void builder_empty() {
  Builder& b = g_builder;
  b.count = 0;
  b.caller_class = 0;
  b.armed = b.native_armed = false;
}

// Later reasons are dropped, so the recorded one is the original cause. The flag lives in the
// diagnostics, so clearing those also lets classic capture resume.
void block(uint32_t reason) {
  if (g_diag.first_block_reason == 0) g_diag.first_block_reason = reason;
  g_diag.blocked = 1;
}

// Sorts a call by where it returns to: 0 is a plain sprite, other values are handed on as the
// overlay record's kind. For the first four addresses the answer depends on a scope that is open
// at that moment, which is why it is taken at the entry and kept in the builder.
uint8_t caller_class(uint32_t return_address) {
  switch (od_render_runtime_physical(return_address)) {
    case 0x1D3E30u: case 0x1D3E70u: case 0x1D3EB0u: case 0x1D3EF0u:
      return od_render_overlay_ft4_projected_2e_descriptor_scope() ? 10 : 0;
    case 0x1E855Cu: case 0x1E8A38u: return 4;
    case 0x1E8628u: case 0x1E8A98u: return 5;
    default: return 0;
  }
}

void clear_pending_move() { g_pending_set = false; }

void note_packet_seen(uint32_t packet_address) {
  // Zero stands for no packet seen yet, so the first address is taken whatever its value.
  if (g_diag.lowest_packet == 0 || packet_address < g_diag.lowest_packet) g_diag.lowest_packet = packet_address;
  if (packet_address > g_diag.highest_packet) g_diag.highest_packet = packet_address;
}

}  // namespace field_sprite

using namespace field_sprite;

bool od_render_field_sprite_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word, uint32_t mode, bool scene_open,
                                    const FieldSpriteServices* services) {
  if (!ctx) return false;
  // Mode 2 has two forms. The native one works at the entry and the return; the classic one at the
  // entry and the check site. The site that a form doesn't use still returns true.
  const bool native = mode == 2 && od_render_submission_native_work_mode();
  const uint32_t site = od_render_runtime_physical(pc);
  if (site == od_render_runtime_physical(OD_FIELD_SPRITE_ENTRY_PC) && word == OD_FIELD_SPRITE_ENTRY_WORD) {
    if (native)
      native_capture(ctx, services);
    else
      classic_capture(ctx, mode, scene_open, services);
  } else if (site == od_render_runtime_physical(kCheckPc) && word == kCheckWord) {
    if (!native) check_site(ctx, mode, services);
  } else if (site == od_render_runtime_physical(kReturnPc) && word == kReturnWord) {
    if (native) native_commit(ctx, services);
  } else if (site == od_render_runtime_physical(kMoveBeginPc) && word == kMoveBeginWord) {
    // Both forms of mode 2 share the move sites, because both leave stored templates that the
    // overlay may move.
    move_begin(ctx, mode, services);
  } else if (site == od_render_runtime_physical(kMoveFinishPc) && word == kMoveFinishWord) {
    move_finish(ctx, mode, services);
  } else {
    return false;
  }
  return true;
}

// Stores a template directly, without the builder. The expected words are taken as the source
// gives them, and entry_address stays 0 because no sprite entry is behind it.
bool od_render_field_sprite_capture_template(const FieldSpriteTemplateSource* source,
                                             const FieldSpriteServices* services) {
  if (!source) return false;
  FieldSpriteTemplate t;
  std::memset(&t, 0, sizeof t);
  t.primitive = source->primitive;
  t.primitive.reserved = OD_FIELD_SPRITE_CLASS_WORD;
  t.proof = source->proof;
  t.packet_address = source->packet_address;
  t.packet_base = source->packet_base;
  t.sprite_index = source->sprite_index;
  std::memcpy(t.expected_xy, source->expected_xy, sizeof t.expected_xy);
  std::memcpy(t.expected_uv, source->expected_uv, sizeof t.expected_uv);
  t.expected_tpage = source->expected_tpage;
  t.expected_clut = source->expected_clut;
  t.has_interpolation_identity = source->has_interpolation_identity;
  return store(t, services);
}

void od_render_field_sprite_handle_invalidation(const od_render_invalidation_event* event,
                                                const od_render_invalidation_fanout* fanout) {
  if (!event) return;
  // Without a fanout the handlers below receive null services.
  const auto* services =
      fanout ? static_cast<const FieldSpriteServices*>(fanout->field_sprite_services) : nullptr;
  switch (event->kind) {
    case OD_INVALIDATION_COLD_RESET:
    case OD_INVALIDATION_SCENE_BOUNDARY:
      builder_empty();
      od_render_field_sprite_clear_templates();
      break;
    case OD_INVALIDATION_GUEST_WRITE:
      // flags[5] decides whether templates overlapping the written range are dropped. The code
      // check after it runs for each guest write, with the two classification bits passed on as
      // flags.
      if (event->flags[5]) od_render_field_sprite_invalidate_overlapping(event->address, event->length);
      od_render_field_sprite_invalidate_code((event->classification & 0x100) != 0,
                                             (event->classification & 0x400) != 0, services);
      break;
    case OD_INVALIDATION_LOADER_MISMATCH:
    case OD_INVALIDATION_CANDIDATE_CHANGE:
      od_render_field_sprite_retain_resident(services);
      break;
    case OD_INVALIDATION_RESET:
      od_render_field_sprite_reset();
      break;
    default:
      break;
  }
}

uint32_t od_render_field_sprite_clear_builder(void) {
  // Read before builder_empty sets it to zero.
  const uint32_t count = g_builder.count;
  builder_empty();
  return count;
}

uint32_t od_render_field_sprite_reset(void) {
  // The array must be freed before the builder is replaced, or its only pointer would be lost.
  std::free(g_builder.items);
  g_builder = Builder{};
  release_capture_buffer();
  od_render_field_sprite_clear_templates();
  // Clears the blocked flag along with the counters, so classic capture can start again.
  std::memset(&g_diag, 0, sizeof g_diag);
  return 0;
}

void od_render_field_sprite_diagnostics_snapshot(FieldSpriteDiagnostics* out) {
  if (!out) return;
  std::memset(out, 0, sizeof *out);
  *out = g_diag;
  // Taken from the live builder, since the flag in g_diag is not kept up to date here.
  out->armed = g_builder.armed;
}

void od_render_field_sprite_diagnostics_update_snapshot(ModelPipelineSpriteSnapshot* out) {
  if (out) od_render_field_sprite_diagnostics_snapshot(&out->field_sprite);
}

uint32_t od_render_field_sprite_diagnostics_reset(void) {
  std::memset(&g_diag, 0, sizeof g_diag);
  return 0;
}
