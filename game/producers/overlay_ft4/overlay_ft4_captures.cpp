// The overlay FT4 capture variants: each reads one overlay routine's inputs
// from the CPU context and guest RAM (every read range-checked first) and
// builds the quads of the packets it is about to write.
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/capture/guest_capture.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/overlay_ft4/overlay_ft4_internal.h"

namespace {

using namespace overlay_ft4;

// Turns the inputs of overlay drawing routines into stored quads, keyed by the guest address of
// the packet each routine is about to write. An entry point checks the load callbacks and guest
// ranges, works out a material and corners, and hands the quad to put_entry. Projected packets
// take two steps: a material capture stores the texture fields with zero corners, then a geometry
// capture finds that entry through the guest stack and fills in positions, so the material must
// come first. Digit, rectangle and initialized-packet captures supply both at once. They share the
// entry store and the diagnostics counters.
enum Gpr { kS0 = 16, kS1 = 17, kS4 = 20, kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kV0 = 2, kSp = 29 };
constexpr uint32_t kUiRecordPointer = 0x800625A0u;
constexpr uint32_t kDigitPosition = 0x801EA04Cu;
constexpr uint32_t kClutMain = 0x800595D4u, kClutOdd = 0x80059414u;

// The captures call these three callbacks without further null tests, so each entry point must
// pass this check before it reads guest memory.
bool loads(const PsxCpuContext* ctx) { return ctx && ctx->load32 && ctx->load16 && ctx->load8; }

// The UI state record the overlay's menus draw from, its first `length`
// bytes checked; 0 when it cannot be read.
uint32_t ui_record(const PsxCpuContext* ctx, const OverlayFt4Services* s, uint32_t length) {
  // The pointer word is checked before it is loaded, and the record it names is checked separately
  // over the length the caller needs. Callers pass the end of the last field they read, such as
  // 848 for a word at +844.
  if (!range(s, kUiRecordPointer, 4, 4)) return 0;
  const uint32_t record = ctx->load32(kUiRecordPointer);
  return range(s, record, length, 4) ? record : 0;
}

// A CLUT halfword of the game's tables: x = (h << 4) & 0x3F0, y = h >> 6.
bool clut_at(const PsxCpuContext* ctx, const OverlayFt4Services* s, uint32_t address, uint16_t* x, uint16_t* y) {
  // On failure the outputs stay unwritten, so callers must return before using them. As an
  // example, 0x7C05 gives x = 0x05 * 16 = 80 and y = 0x7C05 >> 6 = 496.
  if (!range(s, address, 2, 2)) return false;
  const uint16_t h = uint16_t(ctx->load16(address));
  *x = uint16_t((h << 4) & 0x3F0);
  *y = uint16_t(h >> 6);
  return true;
}

// A quad of the material with its corners at (0, 0) until the projected
// geometry of the same packet writes them.
RenderQuad material_quad(const RenderMaterial& m, uint8_t u0, uint8_t v0, uint8_t u1, uint8_t v1, uint8_t colour) {
  RenderQuad q;
  rect_corners(q.corners, 0, 0, 0, 0, u0, v0, u1, v1, colour);
  q.material = m;
  return q;
}

void count_material(uint64_t n) { diagnostics().materials_captured += n; }

// The caller of a projected geometry call that found no entry.
void note_caller(uint32_t caller) {
  // Callers are kept in a fixed table filled from the front. A known address raises its own count,
  // a new one takes the next slot, and once the table is full a new one adds to
  // callers_without_slot, so the total stays complete.
  OverlayFt4Diagnostics& d = diagnostics();
  d.geometry_calls_without_entry += 1;
  for (uint32_t i = 0; i < d.distinct_callers; ++i)
    if (d.caller_addresses[i] == caller) return void(d.caller_counts[i] += 1);
  if (d.distinct_callers == OD_OVERLAY_FT4_CALLERS) return void(d.callers_without_slot += 1);
  d.caller_addresses[d.distinct_callers] = caller;
  d.caller_counts[d.distinct_callers] = 1;
  d.distinct_callers += 1;
}

// The entry of the packet the guest is about to project (the word at sp+16
// minus 8), or null.
OverlayFt4Entry* geometry_entry(const PsxCpuContext* ctx, const OverlayFt4Services* s) {
  // The word at sp+16 is the fifth argument of the guest call and points at the packet's first
  // vertex word. That word follows the tag and the colour word, hence the 8 bytes taken off to get
  // the packet's start.
  const uint32_t sp = ctx->gpr[kSp];
  if (!range(s, sp + 16, 4, 4)) return nullptr;
  return find(ctx->load32(sp + 16) - 8);
}

// Projects the four vertices at a0 to a3 into the entry's corners.
bool project_into(const PsxCpuContext* ctx, const OverlayFt4Services* s, OverlayFt4Entry& e) {
  // The entry is left untouched until all four vertices have been read and projected, so a failure
  // keeps its earlier contents. On success the kind becomes MATERIAL, and a caller that needs
  // another kind must save it and put it back.
  Host3dQuadInput input;
  std::memset(&input, 0, sizeof input);
  od_render_runtime_capture_host_3d_state(ctx, &input.state);
  for (uint32_t k = 0; k < 4; ++k) {
    // a0 to a3 are consecutive register numbers, so k picks the argument. Each vertex is four
    // signed halfwords, 8 bytes with halfword alignment.
    const uint32_t a = ctx->gpr[kA0 + k];
    if (!range(s, a, 8, 2)) return false;
    input.vertices[k] = {int16_t(ctx->load16(a)), int16_t(ctx->load16(a + 2)), int16_t(ctx->load16(a + 4)),
                         int16_t(ctx->load16(a + 6))};
  }
  Host3dQuadResult projected;
  if (!od_host_3d_rot_trans_pers4(&input, &projected)) return false;
  od_render_primitive_apply_projected_quad_positions(&e.primitive, projected.positions);
  e.kind = OD_OVERLAY_FT4_KIND_MATERIAL;
  e.in_use = 1;
  return true;
}

// The fields run u0, u1, v0, v1, unlike material_quad's u0, v0, u1, v1. The offsets lie 160 bytes
// apart, which is two packets for each of two buffers at 40 bytes apiece.
struct Variant2e {
  uint32_t offset;
  uint8_t u0, u1, v0, v1;
};
constexpr Variant2e kVariants2e[4] = {
    {800, 16, 32, 140, 147}, {640, 16, 32, 132, 139}, {480, 8, 15, 132, 148}, {320, 0, 7, 132, 139}};

}  // namespace

// Captures a row of 16 digit cells from one position and one buffer index. When an entry cannot be
// stored, the cells before it stay in the store, but digits_captured is not raised.
bool od_render_overlay_ft4_capture_direct_templates(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                    const OverlayFt4Services* s) {
  if (!loads(ctx) || mode != 2) return false;
  const uint32_t record = ui_record(ctx, s, 848);
  if (!record) return false;
  const uint32_t block = ctx->load32(record + 844), buffer = ctx->load32(record + 776);
  // The buffer index must be 0 or 1 because it selects one of two interleaved 40-byte packets. The
  // position's two halfwords sit 4 bytes apart, so 8 bytes are checked.
  if (buffer >= 2 || !range(s, kDigitPosition, 8, 2)) return false;
  const int32_t x = int16_t(ctx->load16(kDigitPosition)), y = int16_t(ctx->load16(kDigitPosition + 4));
  RenderQuad q;
  q.material = page_material(5, 0, 448);
  for (uint32_t i = 0; i < 16; ++i) {
    // Cells are 12 pixels apart on screen but 16 texels apart in the texture. For i = 3, left is x
    // + 36 and u runs from 48 to 60.
    const int32_t left = x + 12 * int32_t(i);
    rect_corners(q.corners, left, y, left + 12, y + 16, uint8_t(16 * i), 240, uint8_t(16 * i + 12), 255, 0x80);
    // Both buffers' packets for a cell are adjacent, so cells advance by 80. Buffer 1 and cell 2
    // give block + 10108 + 40 + 160 = block + 10308.
    const uint32_t packet = block + 10108 + 40 * buffer + 80 * i;
    if (!put_entry(packet, site_pc, s, q, OD_OVERLAY_FT4_KIND_DIGIT, 0x2C730000u | i)) return false;
  }
  diagnostics().digits_captured += 16;
  return true;
}

bool od_render_overlay_ft4_capture_rectangle_template(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                      const OverlayFt4Services* s) {
  if (!loads(ctx) || mode != 2) return false;
  // The packet, x, y and u come from a0 to a3, while v, the width and the height are the stack
  // words at sp+16, sp+20 and sp+24, which is why 12 bytes are checked.
  const uint32_t packet = ctx->gpr[kA0], sp = ctx->gpr[kSp];
  if (!range(s, sp + 16, 12, 4)) return false;
  const int32_t x = int32_t(ctx->gpr[kA1]), y = int32_t(ctx->gpr[kA2]);
  const uint8_t u = uint8_t(ctx->gpr[kA3]), v = uint8_t(ctx->load32(sp + 16));
  const int32_t w = int32_t(ctx->load32(sp + 20)), h = int32_t(ctx->load32(sp + 24));
  // The held material and kind are copied out before put_entry runs, because put_entry may zero
  // this same slot when its proof no longer validates.
  const OverlayFt4Entry* held = find(packet);
  RenderQuad q;
  if (held && held->material_set) {
    // Later captures keep the first one's material under the current state.
    q.material = held->material;
    GpuDrawState state;
    gpu_get_draw_state(&state);
    od_render_material_apply_draw_state(&q.material, &state);
  } else {
    uint16_t cx, cy;
    if (!clut_at(ctx, s, kClutMain, &cx, &cy)) return false;
    q.material = page_material(6, cx, cy);
  }
  rect_corners(q.corners, x, y, x + w, y + h, u, v, uint8_t(u + w), uint8_t(v + h), 0x80);
  // A packet that already has a nonzero kind keeps it, so a digit cell redrawn through this path
  // still counts as a digit.
  const uint8_t kind = held && held->kind ? held->kind : OD_OVERLAY_FT4_KIND_RECTANGLE;
  if (!put_entry(packet, site_pc, s, q, kind, 0x2C920000u | (packet & 0xFFFF))) return false;
  diagnostics().rectangles_captured += 1;
  return true;
}

bool od_render_overlay_ft4_capture_projected_material(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                      const OverlayFt4Services* s) {
  if (!loads(ctx) || mode != 2) return false;
  const uint32_t first = ctx->gpr[kA0];
  if (!range(s, first, 128, 1)) return false;
  const int32_t a1 = int32_t(ctx->gpr[kA1]), a2 = int32_t(ctx->gpr[kA2]);
  const uint8_t m = uint8_t(ctx->gpr[kA3]);
  const bool odd = (a1 & 1) != 0;
  uint8_t colour = 0x80, u0, v0;
  uint16_t page, cx, cy;
  bool semi = false;
  // With m at zero the texture cell follows from both a1 and a2. For a1 = 2 and a2 = 6, u0 is 1 <<
  // 7 = 128 and v0 is (8 / 4) * 13 = 26, with the main CLUT because a1 is even.
  if (m == 0) {
    u0 = uint8_t((a1 / 2) << 7);
    v0 = uint8_t(((a1 + a2) / 4) * 13);
    if (!clut_at(ctx, s, odd ? kClutOdd : kClutMain, &cx, &cy)) return false;
    page = 5;
  } else {
    // Here the parity of a1 picks the column, and bit 7 of m chooses between opaque at colour 0x80
    // and blended at 0x20. For m = 0x81, a1 = 3 and a2 = 5 the cell is u0 = 96, v0 = 13 + 5 = 18,
    // opaque, on the main CLUT.
    u0 = odd ? 96 : 0;
    v0 = uint8_t((a1 / 2) * 13 + a2);
    colour = (m & 0x80) ? 0x80 : 0x20;
    if (!clut_at(ctx, s, (m & 0x7F) == 1 ? kClutMain : kClutOdd, &cx, &cy)) return false;
    semi = (m & 0x80) == 0;
    // 0x26 is page 6 with bit 5 set, which page_material reads as semi-transparency mode 1.
    page = semi ? 0x26 : 6;
  }
  RenderMaterial material = page_material(page, cx, cy);
  material.semi_transparent = semi;
  const uint8_t w = uint8_t(ctx->load8(first + 126));
  const RenderQuad q = material_quad(material, u0, v0, uint8_t(u0 + w), uint8_t(v0 + 13), colour);
  // The same quad goes to two adjacent 40-byte packets under one source key built from the first
  // address. Each stored packet is counted at once, so a failure on the second leaves the first
  // stored and counted.
  for (uint32_t k = 0; k < 2; ++k) {
    if (!put_entry(first + 40 * k, site_pc, s, q, OD_OVERLAY_FT4_KIND_MATERIAL, 0x2CA70000u | (first & 0xFFFF)))
      return false;
    count_material(1);
  }
  return true;
}

bool od_render_overlay_ft4_capture_glyph_material(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                  const OverlayFt4Services* s) {
  if (!loads(ctx) || mode != 2) return false;
  const uint32_t record = ui_record(ctx, s, 1232);
  if (!record) return false;
  // The glyph's v byte is found through a table of 92-byte rows indexed by s1, with a 4-byte step
  // inside the row. For s1 = 2 and a step word of 3 the offset is 184 + 12 = 196.
  const uint32_t glyph = ctx->load32(record + 812) + 92 * ctx->gpr[kS1] + 4 * ctx->load32(record + 1228);
  if (!range(s, glyph, 1, 1)) return false;
  const uint32_t packet = ctx->gpr[kS0] + 40 * (ctx->gpr[kA3] & 1);
  const uint8_t u = uint8_t(ctx->gpr[kS4]), v = uint8_t(ctx->load8(glyph));
  const uint32_t clut = ctx->gpr[kV0];
  // The CLUT word is already in v0, so it is unpacked as in clut_at but from a full register, and
  // the mask drops bits above the halfword.
  const RenderMaterial m = page_material(5, uint16_t((clut << 4) & 0x3F0), uint16_t((clut >> 6) & 0x3FF));
  const RenderQuad q = material_quad(m, u, v, uint8_t(u + 16), uint8_t(v + 16), 0x80);
  if (!put_entry(packet, site_pc, s, q, OD_OVERLAY_FT4_KIND_MATERIAL, 0x2CA80000u | (packet & 0xFFFF))) return false;
  count_material(1);
  return true;
}

bool od_render_overlay_ft4_capture_projected_2e_material(PsxCpuContext* ctx, uint32_t site_pc, uint32_t mode,
                                                         uint32_t variant, const OverlayFt4Services* s) {
  if (!loads(ctx) || mode != 2 || variant > 3) return false;
  const uint32_t record = ui_record(ctx, s, 1228);
  // With a null record this sum is meaningless, but it is only arithmetic: the next line tests the
  // record before the slot is read.
  const uint32_t slot = record + 868 + 4 * (ctx->gpr[kA0] & 0xFF);
  if (!record || !range(s, slot, 4, 4)) return false;
  const uint32_t table = ctx->load32(slot), buffer = ctx->load32(record + 776);
  if (buffer > 1 || !range(s, table, 1824, 4)) return false;
  const uint16_t page = od_render_field_sprite_tpage(ctx->load32(record + 1208), ctx->load32(record + 1220),
                                                     ctx->load32(record + 1224));
  const uint16_t clut = od_render_field_sprite_clut(ctx->load32(record + 1212), ctx->load32(record + 1216));
  RenderMaterial m = page_material(page, uint16_t((clut & 0x3F) << 4), uint16_t(clut >> 6));
  m.semi_transparent = 1;
  const Variant2e& t = kVariants2e[variant];
  const RenderQuad q = material_quad(m, t.u0, t.v0, t.u1, t.v1, 0x80);
  // The key steps down by 3 in its second byte for each variant, so variant 2 gives 0x49 - 6 =
  // 0x43 and keys 0x2E430000 and 0x2E430001 for its two packets.
  const uint32_t key = 0x2E000000u | ((0x49u - 3 * variant) << 16);
  for (uint32_t k = 0; k < 2; ++k) {
    // For variant 1, buffer 1 and k = 1 the packet is table + 640 + 40 + 80 = table + 760, well
    // inside the 1824 bytes checked above.
    const uint32_t packet = table + t.offset + 40 * buffer + 80 * k;
    if (!put_entry(packet, site_pc, s, q, uint8_t(OD_OVERLAY_FT4_KIND_2E_FIRST + variant), key | k)) return false;
    diagnostics().materials_2e_captured += 1;
  }
  return true;
}

bool od_render_overlay_ft4_capture_projected_geometry(PsxCpuContext* ctx, uint32_t, uint32_t mode,
                                                      const OverlayFt4Services* s) {
  if (!loads(ctx) || mode != 2) return false;
  OverlayFt4Entry* e = geometry_entry(ctx, s);
  // Without a captured material there is nothing to attach positions to. The word at sp+100 is
  // then recorded as the caller, if it can be read, so the diagnostics show where unmatched calls
  // come from.
  if (!e || !e->material_set) {
    const uint32_t sp = ctx->gpr[kSp];
    if (range(s, sp + 100, 4, 4)) note_caller(ctx->load32(sp + 100));
    return false;
  }
  if (!project_into(ctx, s, *e)) return false;
  diagnostics().materials_geometries_applied += 1;
  return true;
}

bool od_render_overlay_ft4_capture_projected_2e_geometry(PsxCpuContext* ctx, uint32_t, uint32_t mode,
                                                         const OverlayFt4Services* s) {
  if (!loads(ctx) || mode != 2) return false;
  OverlayFt4Entry* e = geometry_entry(ctx, s);
  // Accepts the kinds from 2E_FIRST to CLASS_10, so a plain material entry is not projected
  // through this path. A miss here is not recorded by note_caller.
  if (!e || e->kind < OD_OVERLAY_FT4_KIND_2E_FIRST || e->kind > OD_OVERLAY_FT4_KIND_CLASS_10 || !e->material_set)
    return false;
  // project_into overwrites the kind with MATERIAL. Without this copy the entry would lose its
  // variant and fail the range test above on the next projection.
  const uint8_t kind = e->kind;
  if (!project_into(ctx, s, *e)) return false;
  e->kind = kind;
  diagnostics().geometries_2e_applied += 1;
  return true;
}

bool od_render_overlay_ft4_capture_initialized_packet(PsxCpuContext* ctx, uint32_t packet, uint32_t site_pc,
                                                      uint8_t command, const OverlayFt4Services* s) {
  if (!loads(ctx) || (command != 0x2C && command != 0x2E) || !range(s, packet, 40, 4)) return false;
  uint32_t w[10];
  for (uint32_t k = 0; k < 10; ++k) w[k] = ctx->load32(packet + 4 * k);
  // A tag length of 9 words plus the tag itself makes the 40 bytes read. The command byte in guest
  // memory must also agree with the caller's, so a half-built packet is refused.
  if ((w[0] >> 24) != 9 || (w[1] >> 24) != command) return false;
  const uint16_t page = uint16_t(w[5] >> 16), clut = uint16_t(w[3] >> 16);
  RenderQuad q;
  q.material = page_material(page, uint16_t((clut & 0x3F) << 4), uint16_t(clut >> 6));
  q.material.raw_texture = command & 1;
  q.material.semi_transparent = (command >> 1) & 1;
  std::memset(q.corners, 0, sizeof q.corners);
  for (uint32_t k = 0; k < 4; ++k) {
    // Corner k takes its position from word 2 + 2k and its texture coordinates from word 3 + 2k,
    // so corner 3 uses words 8 and 9. The upper halves of words 3 and 5 hold the CLUT and the
    // page, and word 1 colours every corner.
    RenderQuadCorner& c = q.corners[k];
    c.x = int16_t(w[2 + 2 * k] & 0xFFFF);
    c.y = int16_t(w[2 + 2 * k] >> 16);
    c.u = uint8_t(w[3 + 2 * k]);
    c.v = uint8_t(w[3 + 2 * k] >> 8);
    c.r = uint8_t(w[1]), c.g = uint8_t(w[1] >> 8), c.b = uint8_t(w[1] >> 16);
  }
  const uint8_t kind = command == 0x2C ? OD_OVERLAY_FT4_KIND_INIT_2C : OD_OVERLAY_FT4_KIND_INIT_2E;
  OverlayFt4Entry* e = put_entry(packet, site_pc, s, q, kind, uint32_t(command) << 24 | (packet & 0xFFFFFF));
  if (!e) return false;
  // put_entry does not write the identity, so it is set here once the entry exists. It uses the
  // physical address, which is the same for every mirror of the packet.
  e->identity[0] = e->identity[1] = od_render_runtime_physical(packet);
  e->has_interpolation_identity = 1;
  diagnostics().publishes_and_initialized += 1;
  return true;
}
