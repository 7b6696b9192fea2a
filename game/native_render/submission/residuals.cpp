/*
 * Rebuilds the quads of a few guest routines as native primitives and hands them out when the
 * native stream misses a draw. A capture reads registers and guest memory according to its kind,
 * builds a quad and stores it in g_records under the packet's physical address, together with a
 * descriptor of the routine. Resolving finds the record by command id, checks its descriptor
 * against the request and translates the primitive. g_lookup maps addresses to indices in
 * g_records, so whatever moves records must rebuild it. Invalidation events drop records whose
 * packets were overwritten, or thin out or empty the whole set.
 */
#include "game/native_render/submission/residuals.h"

#include <cstring>
#include <memory>
#include <vector>

#include "game/authority/observation/lookup_table.h"
#include "game/native_render/geometry/host_3d.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/native_render/motion_services.h"
#include "game/native_render/submission/resource_watch.h"
#include "game/producers/capture/guest_capture.h"
#include "runtime/gpu/gpu.h"

namespace {

// The game's residual routines, their packets and inputs.
namespace game {
constexpr uint32_t kRectPacket = 0x8005A250, kRectRoutine = 0x80045ED0;
constexpr uint32_t kCaptionRoutine = 0x80019D48;
constexpr uint32_t kFadeSelector = 0x800ADB08, kFadePackets = 0x800AFE58, kFadeRoutine = 0x80079784;
constexpr uint32_t kFadePc = 0x800797D0;
constexpr uint32_t kTintEntries[2] = {0x800B2116, 0x800B216E};
constexpr uint32_t kTintRoutine = 0x8007DA44, kTintPc = 0x8007DBB4;
constexpr uint32_t kTintFirst = 0xB20E0, kTintLast = 0xB218F, kTintStride = 88, kTintColours = 0x800B20FC;
constexpr uint32_t kGradientBase = 0x800625A0, kGradientRoutine = 0x801E61A4;
constexpr uint32_t kShadowRoutine = 0x801D09B0;
constexpr uint32_t kMaskRoutine = 0x800B3878;
constexpr uint8_t kMaskCommand = 0x2A;  // monochrome semi-transparent quad
}  // namespace game

constexpr uint32_t kNativeRender = 2;
constexpr uint32_t kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kT0 = 8, kT1 = 9, kS2 = 18, kSp = 29;
constexpr uint32_t kOrigin = 2u | 6u << 8;  // the residual origin bytes of the primitive
constexpr uint32_t kFirstCapacity = 16;
// In bytes, the largest size passed to record(). Invalidation looks back this far for packets that
// reach into a write, so a longer packet needs a larger value here.
constexpr uint32_t kLongestRecord = 36;

std::vector<ResidualRecord> g_records;  // size() is the count
std::unique_ptr<od_render_lookup_slot[]> g_lookup;
uint16_t g_generation = 1;

od_render_lookup_slot* lookup() {
  // Allocated on first use without throwing. When that fails the table stays null and find() works
  // by scanning the records.
  if (!g_lookup) g_lookup.reset(new (std::nothrow) od_render_lookup_slot[OD_RENDER_LOOKUP_SLOTS]());
  return g_lookup.get();
}

void rebuild_lookup() {
  if (!lookup()) return;
  od_render_lookup_reset(lookup(), &g_generation);
  for (uint32_t i = 0; i < g_records.size(); ++i)
    if (g_records[i].valid) od_render_lookup_put(lookup(), g_generation, g_records[i].address, i);
}

bool usable(const uint32_t d[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS]) { return d[0] != 0 || d[1] != 0; }

// A table hit is only a hint: the record must still be valid and hold the same physical address,
// so stale entries read as misses.
ResidualRecord* from_lookup(uint32_t address) {
  if (!g_lookup) return nullptr;
  const uint32_t i = od_render_lookup_find(g_lookup.get(), g_generation, address, uint32_t(g_records.size()));
  if (i == OD_RENDER_LOOKUP_NONE) return nullptr;
  ResidualRecord& r = g_records[i];
  return r.valid && (r.address & 0x1FFFFFFFu) == (address & 0x1FFFFFFFu) ? &r : nullptr;
}

ResidualRecord* find(uint32_t address) {
  if (ResidualRecord* r = from_lookup(address)) return r;
  for (uint32_t i = 0; i < g_records.size(); ++i) {
    ResidualRecord& r = g_records[i];
    if (r.valid && (r.address & 0x1FFFFFFFu) == (address & 0x1FFFFFFFu)) {
      // A record found by the scan is put back in the table, which makes the next search for it
      // direct.
      if (lookup()) od_render_lookup_put(lookup(), g_generation, address, i);
      return &r;
    }
  }
  return nullptr;
}

// Prefers the record already held for this address, then a slot freed by invalidation, then
// growth. Null means that the limit is reached or memory ran out. The slot may still hold old
// contents, and the pointer lasts only until the vector grows again.
ResidualRecord* slot_for(uint32_t address) {
  if (ResidualRecord* r = find(address)) return r;
  for (ResidualRecord& r : g_records)
    if (!r.valid) return &r;
  if (g_records.size() >= OD_RENDER_RESIDUAL_MAX) return nullptr;
  try {
    if (g_records.size() == g_records.capacity())
      g_records.reserve(g_records.empty() ? kFirstCapacity : g_records.capacity() * 2);
    g_records.emplace_back();
  } catch (...) {
    return nullptr;
  }
  return &g_records.back();
}

// The descriptor is fetched before a slot is taken, so a routine that cannot be described leaves
// an existing record alone. The optional adjust step edits the finished primitive, for values that
// the quad's corners cannot hold.
void record(uint32_t packet, uint32_t routine, uint32_t size, const RenderQuad& quad, const ResidualServices& s,
            void (*adjust)(RenderPrimitive&) = nullptr) {
  uint32_t descriptor[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS] = {};
  if (!s.describe || !s.describe(routine, descriptor)) return;
  const uint32_t address = packet & 0x1FFFFFFCu;
  ResidualRecord* r = slot_for(address);
  if (!r) return;
  // From here the previous record is gone. If the build fails, valid stays 0 and the slot is free
  // for reuse.
  std::memset(r, 0, sizeof *r);
  if (od_render_quad_build_primitive(&quad, &r->primitive) != OD_RENDER_QUAD_BUILT) return;
  if (adjust) adjust(r->primitive);
  r->primitive.reserved = kOrigin;
  r->address = address;
  r->routine = routine;
  r->size = size;
  r->valid = 1;
  std::memcpy(r->descriptor, descriptor, sizeof descriptor);
  if (lookup()) od_render_lookup_put(lookup(), g_generation, address, uint32_t(r - g_records.data()));
  od_render_resource_watch_add(address, size);
}

// The material starts from the GPU draw state at the moment of capture, not at the later resolve.
// Callers set only what differs.
RenderQuad blank_quad() {
  RenderQuad q;
  std::memset(&q, 0, sizeof q);
  GpuDrawState st;
  std::memset(&st, 0, sizeof st);
  gpu_get_draw_state(&st);
  od_render_material_apply_draw_state(&q.material, &st);
  return q;
}

// Corner order is top left, top right, bottom left, bottom right. The far edges are taken as
// given: 0, 74, 320, 138 ends at (320, 138).
void corners(RenderQuad& q, int16_t x0, int16_t y0, int16_t x1, int16_t y1) {
  const int16_t xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1};
  for (int i = 0; i < 4; ++i) q.corners[i].x = xs[i], q.corners[i].y = ys[i];
}

void colour(RenderQuadCorner& c, uint8_t r, uint8_t g, uint8_t b) { c.r = r, c.g = g, c.b = b; }

void capture_rect(uint32_t packet, uint32_t routine, int16_t x, int16_t y, int16_t w, int16_t h, uint8_t r,
                  uint8_t g, uint8_t b, bool semi, const ResidualServices& s) {
  RenderQuad q = blank_quad();
  corners(q, x, y, int16_t(x + w), int16_t(y + h));
  for (auto& c : q.corners) colour(c, r, g, b);
  q.material.semi_transparent = semi;
  record(packet, routine, 12, q, s);
}

void full_screen(uint32_t packet, uint32_t routine, uint8_t r, uint8_t g, uint8_t b, const ResidualServices& s) {
  capture_rect(packet, routine, 0, 0, 320, 224, r, g, b, true, s);
}

// Takes bits 8 to 15 of the word, so 0x00001234 gives 0x12.
uint8_t byte1(const PsxCpuContext& c, uint32_t address) { return uint8_t(c.load32(address) >> 8); }

void capture_caption(uint32_t packet, uint8_t v, const ResidualServices& s) {
  RenderQuad q = blank_quad();
  corners(q, 32, 88, 288, 136);
  const uint8_t us[4] = {0, 0, 0, 0}, vs[4] = {0, 0, 48, 48};  // u 256 is set after building
  for (int i = 0; i < 4; ++i) {
    q.corners[i].u = us[i], q.corners[i].v = vs[i];
    colour(q.corners[i], v, v, v);
  }
  RenderMaterial& m = q.material;
  m.texture_page = 10, m.page_x = 10, m.page_y = 0, m.color_depth = 0;
  m.clut_x = 0, m.clut_y = 240;
  m.textured = 1;
  // The caption is 256 pixels wide and u = 256 does not fit a byte, so the right-hand corners 1
  // and 3 get it here in 16.16 form. The corner map finds them in both triangles. Without this
  // step u would be 0 across the whole quad.
  record(packet, game::kCaptionRoutine, 16, q, s, [](RenderPrimitive& p) {
    for (int t = 0; t < 2; ++t)
      for (int k = 0; k < 3; ++k) {
        const uint8_t corner = od_render_quad_corner_map[t][k];
        if (corner == 1 || corner == 3) p.triangles[t].vertices[k].u = 256 << 16;
      }
  });
}

void capture_gradient(uint32_t p, const ResidualServices& s) {
  // Two adjacent 36-byte packets get the same quad, so a miss on either one finds a record.
  for (uint32_t packet : {p + 2644, p + 2680}) {
    RenderQuad q = blank_quad();
    corners(q, 0, 74, 320, 138);
    colour(q.corners[0], 128, 0, 128);
    colour(q.corners[1], 0, 0, 128);
    colour(q.corners[2], 16, 0, 16);
    colour(q.corners[3], 0, 0, 16);
    q.material.shading = 1;
    record(packet, game::kGradientRoutine, 36, q, s);
  }
}

void capture_shadow(const PsxCpuContext& c, const ResidualServices& s) {
  Host3dQuadInput in;
  std::memset(&in, 0, sizeof in);
  // The four argument registers point to the vertices, each read as three signed 16-bit values.
  // They are projected with the 3D state of the same context, so the result fits only the moment
  // of capture.
  const uint32_t regs[4] = {c.gpr[kA0], c.gpr[kA1], c.gpr[kA2], c.gpr[kA3]};
  for (int i = 0; i < 4; ++i) {
    in.vertices[i].x = int16_t(c.load16(regs[i]));
    in.vertices[i].y = int16_t(c.load16(regs[i] + 2));
    in.vertices[i].z = int16_t(c.load16(regs[i] + 4));
  }
  od_render_runtime_capture_host_3d_state(&c, &in.state);
  Host3dQuadResult out;
  if (!od_host_3d_rot_trans_pers4(&in, &out)) return;
  // The pointer on the stack lies 4 bytes past the packet's start. Values up to 3 would wrap below
  // zero in the subtraction.
  const uint32_t word = c.load32(c.gpr[kSp] + 16);
  if (word <= 3) return;
  RenderQuad q = blank_quad();
  for (int i = 0; i < 4; ++i) {
    od_render_quad_set_projected_position(&q.corners[i], &out.positions[i]);
    colour(q.corners[i], 104, 104, 104);
  }
  q.material.shading = 1;
  q.material.semi_transparent = 1;
  record(word - 4, game::kShadowRoutine, 36, q, s);
}

void capture_mask(const PsxCpuContext& c, const ResidualServices& s) {
  const uint32_t base = c.gpr[kS2];
  // The 24 bytes are 4 skipped ones and the 20 of the recorded packet, which begins at its command
  // word.
  if (!s.range_valid || !s.range_valid(base, 24, 4)) return;
  const uint32_t w = c.load32(base + 4);
  if ((w >> 24) != game::kMaskCommand) return;
  RenderQuad q = blank_quad();
  corners(q, -32, -32, 320, 240);
  // The colour sits below the command byte with red lowest: 0x2A102030 gives red 0x30, green 0x20,
  // blue 0x10.
  for (auto& corner : q.corners) colour(corner, uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16));
  q.material.semi_transparent = 1;
  record(base + 4, game::kMaskRoutine, 20, q, s);
}

void capture_kind(const ResidualCapture& cap, const PsxCpuContext& c, const ResidualServices& s) {
  switch (cap.kind) {
    case 0: {
      const uint32_t e = c.load32(c.gpr[kT0]), f = c.load32(c.gpr[kT0] + 4), t1 = c.gpr[kT1];
      // Position and size are packed with the horizontal part in the low half. Nothing is recorded
      // if the low six bits of both words are clear, as with 0x00100040 and 0x00200080.
      if (((e | f) & 0x3F) == 0) return;
      capture_rect(game::kRectPacket, game::kRectRoutine, int16_t(e), int16_t(e >> 16), int16_t(f), int16_t(f >> 16),
                   uint8_t(t1), uint8_t(t1 >> 8), uint8_t(t1 >> 16), false, s);
      return;
    }
    case 1: capture_caption(cap.address, cap.value, s); return;
    case 2: {
      const uint32_t d = c.load32(game::kFadeSelector);
      if (d > 1) return;
      // The product is cut to 8 bits: 31 gives 124, while 64 wraps to 0.
      const uint8_t grey = uint8_t(c.gpr[kA0] * 4);
      full_screen(game::kFadePackets + 16 * d, game::kFadeRoutine, grey, grey, grey, s);
      return;
    }
    case 3: {
      const uint32_t k = c.gpr[kA1];
      if (k > 1 || !c.load16) return;
      // Each entry that is not zero fills the screen with its own colour, whose three words lie
      // 26, 22 and 18 bytes before it. Its packets start 54 bytes before it, one per value of k:
      // entry 0x800B2116 with k = 1 gives 0x800B20F0.
      for (uint32_t p : game::kTintEntries)
        if (c.load16(p) != 0)
          full_screen(p + 16 * k - 54, game::kTintRoutine, byte1(c, p - 26), byte1(c, p - 22), byte1(c, p - 18), s);
      return;
    }
    case 4: {
      const uint32_t a = cap.address, physical = a & 0x1FFFFFFFu;
      if (cap.pc == game::kFadePc) {
        full_screen(a, game::kFadeRoutine, cap.value, cap.value, cap.value, s);
      } else if (cap.pc == game::kTintPc && physical >= game::kTintFirst && physical <= game::kTintLast) {
        // Rounds down to the start of the 88-byte entry that holds the packet. Physical 0xB2148 is
        // 104 bytes in, so m = 88 and the colour words are read at 0x800B2154 and 0x800B2158. The
        // third component comes from the capture's value.
        const uint32_t m = (physical - game::kTintFirst) / game::kTintStride * game::kTintStride;
        full_screen(a, game::kTintRoutine, byte1(c, game::kTintColours + m), byte1(c, game::kTintColours + 4 + m),
                    cap.value, s);
      }
      return;
    }
    case 5: {
      if (!s.range_valid) return;
      const uint32_t base = c.load32(game::kGradientBase);
      // The pointer read next is the last word of this 848-byte block, at offset 844.
      if (!s.range_valid(base, 848, 4)) return;
      capture_gradient(c.load32(base + 844), s);
      return;
    }
    case 6:
      if (c.load16) capture_shadow(c, s);
      return;
    case 7: capture_mask(c, s); return;
    default: return;
  }
}

}  // namespace

void od_render_residual_capture(const ResidualCapture* cap, uint32_t mode, const ResidualServices* s) {
  if (!cap || !s || cap->kind > 7 || mode != kNativeRender) return;
  static const PsxCpuContext kNoContext{};  // the caption reads no guest memory
  const PsxCpuContext* c = cap->context;
  // Kinds other than the caption read through load32 at once, so they need a context that has it.
  // load16 is tested by the kinds that use it.
  if (cap->kind != 1 && (!c || !c->load32)) return;
  capture_kind(*cap, c ? *c : kNoContext, *s);
}

// The pointer reaches into g_records and must not be kept across a capture, a reset or a retain,
// which can move or clear the records.
const ResidualRecord* od_render_residual_find(uint32_t address) { return find(address); }
// Counts slots, including those that invalidation has emptied and no capture has reused.
uint32_t od_render_residual_count(void) { return uint32_t(g_records.size()); }

bool od_render_residual_resolve(const GuestRenderNativeStreamMissRequest* r, GpuSemanticDraw* out, uint32_t mode,
                                const ResidualServices* s) {
  if (!r || !out || (r->command_id >> 32) || !s || mode != kNativeRender || !s->descriptor_covers_miss ||
      !s->miss_admissible)
    return false;
  const uint32_t id = uint32_t(r->command_id);
  uint32_t key = 0;
  // Ids that have a table key are answered by the table alone; the others go through find() and
  // may scan all records.
  ResidualRecord* rec = od_render_lookup_key(id, &key) ? from_lookup(id) : find(id);
  if (!rec || !s->miss_admissible(r) || !s->descriptor_covers_miss(rec->descriptor, r)) return false;
  // draw and cached belong to the record and are zeroed by record() with the rest, so a fresh
  // capture starts without a kept translation.
  return od_render_primitive_translate_cached(&rec->primitive, &rec->draw, &rec->cached, out);
}

// Accepts only a flat, untextured, semi-transparent draw of two triangles whose id is a
// word-aligned offset in the 2 MB of main RAM. The id must lead to a record of the fade, tint or
// mask routine.
bool od_render_residual_is_transition_mask(const GpuSemanticDraw* d, uint32_t id, const ResidualServices* s) {
  if (!d || !s || !s->descriptor_matches || id > 0x1FFFFC || (id & 3)) return false;
  if (d->kind != GPU_SEMANTIC_POLYGON || d->triangle_count != 2 || d->textured || d->raw_texture ||
      !d->semi_transparent || d->gouraud || d->field_wave)
    return false;
  const ResidualRecord* rec = from_lookup(id);
  if (!rec) return false;
  if (rec->routine != game::kFadeRoutine && rec->routine != game::kTintRoutine && rec->routine != game::kMaskRoutine)
    return false;
  if (!usable(rec->descriptor)) return false;
  for (int t = 0; t < 2; ++t)
    for (int k = 0; k < 3; ++k) {
      const GpuSemanticVertex& v = d->triangles[t].v[k];
      const RenderVertex& p = rec->primitive.triangles[t].vertices[k];
      // Positions must equal the recorded ones exactly in fixed point; one differing or projective
      // vertex rejects the draw.
      if (v.projective || v.x != p.x || v.y != p.y) return false;
    }
  return s->descriptor_matches(rec->descriptor, rec->routine != game::kFadeRoutine);
}

void od_render_residual_reset(void) {
  g_records.clear();
  if (g_lookup) od_render_lookup_reset(g_lookup.get(), &g_generation);
}

// Keeps valid records whose last descriptor word is 0 and packs them to the front. kept never
// passes the read position, so no unread record is overwritten. With record 1 of 0 to 3 dropped, 2
// moves to 1 and 3 to 2, so the table's indices are stale until the rebuild.
void od_render_residual_retain_resident(void) {
  size_t kept = 0;
  for (const ResidualRecord& r : g_records)
    if (r.valid && r.descriptor[OD_RENDER_RESIDUAL_DESCRIPTOR_WORDS - 1] == 0) g_records[kept++] = r;
  g_records.resize(kept);
  rebuild_lookup();
}

void od_render_residual_invalidate(uint32_t address, uint32_t length) {
  // Only the first 2 MB are considered, through whichever segment the address names.
  if ((address & 0x1FE00000u) != 0 || length == 0 || !g_lookup) return;
  const uint32_t a = address & 0x1FFFFFFFu;
  const uint64_t end = uint64_t(a) + length;  // exclusive
  // A packet can start up to 35 bytes before the write and still touch it. For a write at 0x1000
  // the walk starts at 0xFDC; addresses below 35 start at 0 instead of wrapping.
  const uint32_t first = ((a > kLongestRecord - 1 ? a : kLongestRecord - 1) - (kLongestRecord - 1)) & 0x1FFFFCu;
  const uint32_t last = end > 0x200000u ? 0x1FFFFCu : uint32_t(end - 1) & 0x1FFFFCu;
  for (uint32_t p = first; p <= last; p += 4) {
    ResidualRecord* r = from_lookup(p);
    if (!r || (r->address & 0x1FFFFFFFu) != p || r->size == 0) continue;
    // Both ranges exclude their end. With a 4-byte write at 0x1000, a 36-byte record at 0xFDC ends
    // exactly there and stays, while one at 0xFE0 is dropped.
    if (uint64_t(p) + r->size > a && p < end) {
      // The slot stays in the vector, so the indices of other records in the table remain right.
      r->valid = 0;
      od_render_lookup_remove(g_lookup.get(), g_generation, p, uint32_t(r - g_records.data()));
    }
  }
}

void od_render_residual_handle_invalidation(const InvalidationEvent* e) {
  if (!e) return;
  switch (e->kind) {
    case 0:
    case OD_INVALIDATION_SCENE_BOUNDARY:
    case OD_INVALIDATION_RESET: od_render_residual_reset(); return;
    case OD_INVALIDATION_GUEST_WRITE:
      // With both flags set, the overwritten records are marked first and the retain then removes
      // them along with the others.
      if (e->flags[5]) od_render_residual_invalidate(e->address, e->length);
      if (e->flags[7]) od_render_residual_retain_resident();
      return;
    case 3:
    case 4: od_render_residual_retain_resident(); return;
    default: return;
  }
}
