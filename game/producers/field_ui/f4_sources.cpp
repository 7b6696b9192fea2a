// The F4 sources (see f4_sources.h).
#include "game/producers/field_ui/f4_sources.h"

#include <cstdint>
#include <cstring>

#include "game/authority/observation/lookup_table.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/capture/record_array.h"
#include "game/producers/field_ui/f4_sources_internal.h"

// Captures turn guest registers and memory into sources held in one array, found by the physical
// packet address plus 4. Each capture first gets a proof, then checks the pointers it follows, and
// ends in store(), which marks the source valid and watches its packet. The fixed and projected
// captures leave the material and the ordering-table address to
// od_render_f4_sources_observe_2a_ot, and the resolver refuses their sources until that has run.
// The resolver keeps the translated draw in the source, and a new capture or insertion discards
// it. Overlapping writes make a source invalid but keep its slot, while a clear drops them all.
const uint32_t od_render_f4_sources_writers[OD_F4_SOURCES_WRITERS][2] = {
    {0x80027370u, 0x80027338u}, {0x8002D0D8u, 0x8002CA9Cu}, {0x8003F984u, 0x800714DCu},
    {0x801CAF74u, 0x801CAEF4u}, {0x801CB14Cu, 0x801CB738u},
};

namespace {

constexpr uint32_t kPacketBytes = 24;
constexpr uint8_t kOpaque = 0x28, kSemi = 0x2A;
constexpr uint32_t kUiRecordPointer = 0x800625A0u;
constexpr uint32_t kFaderObjectPointer = 0x8005956Cu;
constexpr uint32_t kFaderPc = 0x800B3878u, kFixedPc = 0x801C6F70u, kProjectedPc = 0x801CF550u,
                   kGaugePc = 0x8001E874u;
// MIPS register numbers, used as indices into ctx->gpr.
enum Gpr { kA0 = 4, kA1 = 5, kA2 = 6, kA3 = 7, kS2 = 18, kSp = 29 };

struct Store {
  F4Source* items = nullptr;
  uint32_t count = 0, capacity = 0;
  uint32_t limit = OD_F4_SOURCES_MAX;
  uint16_t generation = 1;
  // The span of every packet stored since the last clear: watched writes
  // outside it (most of them) skip the scan.
  uint64_t low = UINT64_MAX, high = 0;
};
Store g;
od_render_lookup_slot g_lookup[OD_RENDER_LOOKUP_SLOTS];

// A null table gives a null p, and the chain then stops before it reads through s.
bool complete(const F4SourcesServices* s) {
  const od_render_producer_proof_services* p = s ? s->proof : nullptr;
  return p && p->issue && p->validate && p->validate_binding && p->packet_binding_check && p->guest_range_valid &&
         s->range_valid && s->word_address_is_valid && s->stack_address_is_valid && s->vector_address_is_valid &&
         s->capture_shadow_projection && s->watch_add && s->boundary_generation;
}

// word_loads_only is for the capture that reads nothing but 32-bit words, so it does not depend on
// the 16- and 8-bit loads being present.
bool usable(const PsxCpuContext* ctx, uint32_t mode, const F4SourcesServices* s, bool word_loads_only) {
  if (!ctx || !ctx->load32 || (!word_loads_only && (!ctx->load16 || !ctx->load8))) return false;
  return mode == 2 && complete(s);
}

bool range(const F4SourcesServices* s, uint32_t address, uint32_t length, uint32_t alignment) {
  return s->range_valid(address, length, alignment, false);
}

// A source's key: the address of its packet's first word after the tag.
uint32_t key_of(uint32_t packet) { return od_render_runtime_physical(packet) + 4; }

// The source with that key: by the lookup table, else by a scan that re-puts
// the hit; null when none.
F4Source* find(uint32_t key, bool valid_only) {
  // An invalidated source has lost its table entry but still sits in the array. With valid_only
  // off, the scan below finds it again, which keeps one slot per packet.
  const uint32_t slot = od_render_lookup_find(g_lookup, g.generation, key, g.count);
  if (slot != OD_RENDER_LOOKUP_NONE && g.items[slot].key == key && (!valid_only || g.items[slot].valid))
    return &g.items[slot];
  for (uint32_t i = 0; i < g.count; ++i) {
    if (g.items[i].key != key || (valid_only && !g.items[i].valid)) continue;
    od_render_lookup_put(g_lookup, g.generation, key, i);
    return &g.items[i];
  }
  return nullptr;
}

// The valid source with that key, as the resolver and the insertion look it
// up: a main-RAM key has its one slot in the lookup table, so no scan; any
// other key falls back to find's scan.
F4Source* find_valid(uint32_t key) {
  uint32_t slot_key = 0;
  // The key itself is not needed here, only whether the table can hold it. For such a key a table
  // miss is final, so code that moves or revives a source must also put it in the table.
  if (!od_render_lookup_key(key, &slot_key)) return find(key, true);
  const uint32_t slot = od_render_lookup_find(g_lookup, g.generation, key, g.count);
  if (slot == OD_RENDER_LOOKUP_NONE || !g.items[slot].valid || g.items[slot].key != key) return nullptr;
  return &g.items[slot];
}

// A packet captured again reuses its slot, valid or not, and loses its cached draw. Only a new
// packet can fail, when the array cannot grow.
F4Source* find_or_make(uint32_t packet) {
  const uint32_t key = key_of(packet);
  if (F4Source* s = find(key, false)) {
    s->semantic_cached = 0;
    return s;
  }
  if (!producer_records::reserve(g.items, g.capacity, g.count + 1, g.limit)) return nullptr;
  F4Source& s = g.items[g.count];
  // After a clear the slot may still hold an old source; zeroing it keeps the old material, extra
  // word and cached flag from leaking into the new one.
  std::memset(&s, 0, sizeof s);
  s.key = key;
  // A reused source needs no widening, because the span is reset only together with the count. The
  // end is computed in 64 bits so that it cannot wrap.
  if (key - 4 < g.low) g.low = key - 4;
  if (uint64_t(key - 4) + kPacketBytes > g.high) g.high = uint64_t(key - 4) + kPacketBytes;
  od_render_lookup_put(g_lookup, g.generation, key, g.count);
  ++g.count;
  return &s;
}

// Writes what every capture writes; the quad's material stays unless given.
bool store(const F4SourcesServices* svc, uint32_t packet, const RenderQuadCorner corners[4],
           const RenderMaterial* material, uint32_t extra, uint8_t command, const od_render_producer_proof& proof) {
  F4Source* s = find_or_make(packet);
  if (!s) return false;
  std::memcpy(s->quad.corners, corners, sizeof s->quad.corners);
  if (material) s->quad.material = *material;
  s->command = command;
  // Overwritten on each capture. The fixed and projected captures pass 0, so a repeated capture
  // waits for a new insertion before it can be resolved.
  s->extra = extra;
  s->valid = 1;
  s->proof = proof;
  svc->watch_add(packet, kPacketBytes);
  return true;
}

// The material of the GPU's drawing environment.
RenderMaterial environment_material(bool semi_transparent) {
  GpuNativeEnvironment env;
  std::memset(&env, 0, sizeof env);
  gpu_native_environment_get(&env);
  GpuDrawState state = {env.draw_left,      env.draw_top,       env.draw_right,      env.draw_bottom,
                        env.offset_x,       env.offset_y,       env.window_mask_x,   env.window_mask_y,
                        env.window_offset_x, env.window_offset_y, env.dither,          env.set_mask,
                        env.check_mask};
  RenderMaterial m;
  std::memset(&m, 0, sizeof m);
  // Bits 0-3 are the page's x, bit 4 its y, bits 5-6 the blending mode and bits 7-8 the colour
  // depth. For example, 0xB5 gives x 5, y 1, mode 1 and depth 1.
  const uint16_t page = env.texpage & 0x1FF;
  m.texture_page = page;
  m.page_x = page & 0xF;
  m.page_y = (page >> 4) & 1;
  m.semi_transparency_mode = (page >> 5) & 3;
  m.color_depth = (page >> 7) & 3;
  m.semi_transparent = semi_transparent;
  od_render_material_apply_draw_state(&m, &state);
  return m;
}

// Clears the corners first, so the fields that a flat polygon does not use are zero rather than
// stack contents.
void flat_corners(RenderQuadCorner c[4], const int16_t xy[4][2], uint8_t r, uint8_t gr, uint8_t b) {
  std::memset(c, 0, sizeof(RenderQuadCorner) * 4);
  for (int k = 0; k < 4; ++k) c[k].x = xy[k][0], c[k].y = xy[k][1], c[k].r = r, c[k].g = gr, c[k].b = b;
}

// Both halves must match the same row; a listed writer with another row's return address is
// refused.
bool writer_listed(uint32_t writer, uint32_t return_pc) {
  for (const auto& w : od_render_f4_sources_writers)
    if (w[0] == writer && w[1] == return_pc) return true;
  return false;
}

}  // namespace

namespace f4_sources {
void set_store_limit(uint32_t limit) { g.limit = limit ? limit : OD_F4_SOURCES_MAX; }
// Also returns invalidated sources, so a caller that cares must look at valid itself.
const F4Source* find_source(uint32_t packet) { return find(key_of(packet), false); }
}  // namespace f4_sources

// Reads the finished packet back from guest memory, so it has to run after the game has filled in
// colour, command and corners.
bool od_render_f4_sources_capture_battle_fader(PsxCpuContext* ctx, uint32_t mode, const F4SourcesServices* s) {
  if (!usable(ctx, mode, s, false)) return false;
  od_render_producer_proof proof = {};
  if (!s->proof->issue(kFaderPc, &proof)) return false;
  const uint32_t packet = ctx->gpr[kS2];
  // The command is the top byte of the word after the tag; the three bytes below it are the colour
  // read further down.
  if (!range(s, packet, kPacketBytes, 4) || (ctx->load32(packet + 4) >> 24) != kSemi) return false;
  const uint32_t object = ctx->load32(kFaderObjectPointer);
  // The limit keeps object + 8 from wrapping: 0xFFFFFFF7 + 8 is 0xFFFFFFFF. The sum is also never
  // 0, so the resolver accepts this source without waiting for an insertion.
  if (object > 0xFFFFFFF7u || !s->word_address_is_valid(object + 8)) return false;
  int16_t xy[4][2];
  for (uint32_t k = 0; k < 4; ++k) {
    // Each corner is an x and a y halfword. The last pair lies at offsets 20 and 22 and ends
    // exactly at the packet's 24 bytes.
    xy[k][0] = int16_t(ctx->load16(packet + 8 + 4 * k));
    xy[k][1] = int16_t(ctx->load16(packet + 10 + 4 * k));
  }
  RenderQuadCorner corners[4];
  flat_corners(corners, xy, uint8_t(ctx->load8(packet + 4)), uint8_t(ctx->load8(packet + 5)),
               uint8_t(ctx->load8(packet + 6)));
  const RenderMaterial m = environment_material(true);
  return store(s, packet, corners, &m, object + 8, kSemi, proof);
}

bool od_render_f4_sources_capture_fixed_2a(PsxCpuContext* ctx, uint32_t mode, const F4SourcesServices* s) {
  if (!usable(ctx, mode, s, true)) return false;
  od_render_producer_proof proof = {};
  if (!s->proof->issue(kFixedPc, &proof)) return false;
  const uint32_t record = ctx->load32(kUiRecordPointer);
  // 844 bytes just take in the pointer read at offset 840.
  if (!range(s, record, 844, 4)) return false;
  const uint32_t base = ctx->load32(record + 840);
  // Covers two 24-byte packets, at 152 and 176. They end at base + 200, and 0xFFFFFF37 + 200 is
  // 0xFFFFFFFF, the largest sum that does not wrap.
  if (base > 0xFFFFFF37u || !range(s, base + 152, 48, 4)) return false;
  // Corners go left to right, then top to bottom, as in the packet: the third is bottom left, not
  // bottom right.
  static const int16_t kScreen[4][2] = {{0, 0}, {320, 0}, {0, 224}, {320, 224}};
  RenderQuadCorner corners[4];
  flat_corners(corners, kScreen, 0x80, 0x80, 0x80);
  // The second quad is stored only if the first was. Neither gets a material here.
  return store(s, base + 152, corners, nullptr, 0, kSemi, proof) &&
         store(s, base + 176, corners, nullptr, 0, kSemi, proof);
}

// Projects the four vertices on the host instead of reading the packet's rounded corners, so it
// needs the projection state and the vertex pointers as they stand when the game's routine is
// called.
bool od_render_f4_sources_capture_projected_2a(PsxCpuContext* ctx, uint32_t mode, const F4SourcesServices* s) {
  if (!usable(ctx, mode, s, false)) return false;
  od_render_producer_proof proof = {};
  if (!s->proof->issue(kProjectedPc, &proof)) return false;
  const uint32_t sp = ctx->gpr[kSp];
  if (!s->stack_address_is_valid(sp)) return false;
  const uint32_t f = ctx->load32(sp + 16);
  // f points 8 bytes into the packet, at its first corner, and the source is stored under f - 8.
  // Values up to 7 would wrap below zero.
  if (f <= 7 || !s->word_address_is_valid(f)) return false;
  const uint32_t record = ctx->load32(kUiRecordPointer);
  if (!range(s, record, 1237, 1)) return false;
  const uint8_t shade = uint8_t(ctx->load8(record + 1236));
  Host3dQuadInput input;
  std::memset(&input, 0, sizeof input);
  GuestShadowProjection projection;
  s->capture_shadow_projection(ctx, &projection);
  std::memcpy(&input.state, &projection, sizeof projection);
  const uint32_t vertices[4] = {ctx->gpr[kA0], ctx->gpr[kA1], ctx->gpr[kA2], ctx->gpr[kA3]};
  for (uint32_t k = 0; k < 4; ++k) {
    // Each pointer is checked just before its four halfwords are loaded. A bad one ends the
    // capture with nothing stored.
    if (!s->vector_address_is_valid(vertices[k])) return false;
    const uint32_t a = vertices[k];
    input.vertices[k] = {int16_t(ctx->load16(a)), int16_t(ctx->load16(a + 2)), int16_t(ctx->load16(a + 4)),
                         int16_t(ctx->load16(a + 6))};
  }
  Host3dQuadResult projected;
  if (!od_host_3d_rot_trans_pers4(&input, &projected)) return false;
  RenderQuadCorner corners[4];
  std::memset(corners, 0, sizeof corners);
  for (uint32_t k = 0; k < 4; ++k) {
    // One byte serves as red, green and blue, so the quad is always a shade of grey.
    corners[k].r = corners[k].g = corners[k].b = shade;
    od_render_quad_set_projected_position(&corners[k], &projected.positions[k]);
  }
  return store(s, f - 8, corners, nullptr, 0, kSemi, proof);
}

// Register a1 holds the packet being inserted and a0 the ordering-table address. Packets without a
// valid semi-transparent source are ignored, so it can run for insertions that have nothing to do
// with this family.
void od_render_f4_sources_observe_2a_ot(PsxCpuContext* ctx, uint32_t mode, const F4SourcesServices* s) {
  if (!ctx || mode != 2 || !s || !s->proof || !s->proof->validate) return;
  const uint32_t key = key_of(ctx->gpr[kA1]);
  F4Source* src = find_valid(key);
  if (!src || src->command != kSemi || !s->proof->validate(&src->proof)) return;
  // A non-zero address here is what lets the resolver accept the source. The fader's object
  // address is replaced in the same way.
  src->extra = ctx->gpr[kA0];
  src->semantic_cached = 0;
  // The drawing environment is read at insertion, and the cached draw was dropped above because it
  // holds the old material.
  src->quad.material = environment_material(true);
}

bool od_render_f4_sources_capture_field_f4(PsxCpuContext* ctx, uint32_t mode, const F4SourcesServices* s) {
  if (!usable(ctx, mode, s, false)) return false;
  od_render_producer_proof proof = {};
  if (!s->proof->issue(kGaugePc, &proof)) return false;
  const uint32_t record = ctx->load32(kUiRecordPointer);
  if (!range(s, record, 1104, 4)) return false;
  const uint32_t gauge = ctx->load32(record + 1100), owner = ctx->load32(record + 828);
  const uint32_t index = ctx->load32(record + 468);
  // Each length ends just past the last byte read, such as 1977 for the byte at 1976. The index
  // limit keeps index + 128 from wrapping: 0xFFFFFF7F + 128 is 0xFFFFFFFF.
  if (!range(s, gauge, 1977, 1) || !range(s, owner + 82, 1, 1) || index > 0xFFFFFF7Fu) return false;
  // Picks one of two 24-byte packets at the start of the gauge: 0 gives offset 0 and 1 gives
  // offset 24. Other values would name a packet that does not exist.
  const uint32_t buffer = ctx->load8(gauge + 1976) & 0xFF;
  if (buffer >= 2) return false;
  const int16_t w = int16_t(ctx->load16(gauge + 1968));
  const uint8_t owner_mode = uint8_t(ctx->load8(owner + 82));
  // The bar starts at x 32 and is 7 lines high. A width of 50 puts the right edge at 82, and a
  // width of 0 gives an empty quad.
  const int16_t right = int16_t(w + 32);
  const int16_t xy[4][2] = {{32, 97}, {right, 97}, {32, 104}, {right, 104}};
  RenderQuadCorner corners[4];
  // Mode 2 drops the red, which leaves plain green; other modes give equal red and green, a dark
  // yellow.
  flat_corners(corners, xy, owner_mode == 2 ? 0 : 160, 160, 0);
  // Taken now, because the insertion step touches only semi-transparent sources.
  const RenderMaterial m = environment_material(false);
  return store(s, gauge + 24 * buffer, corners, &m, index + 128, kOpaque, proof);
}

uint32_t od_render_f4_sources_writer_is_authorized(const GuestRenderNativeStreamMissRequest* r) {
  if (!r) return 0;
  if (r->opcode != kOpaque) return 1;
  return r->source_key_present && r->source_key.zero == 0 && writer_listed(r->source_key.writer, r->source_key.second)
             ? 1
             : 0;
}

bool od_render_f4_sources_resolve(const GuestRenderNativeStreamMissRequest* r, GpuSemanticDraw* out, uint32_t mode,
                                  const F4SourcesServices* s) {
  if (!r || !out || mode != 2 || r->command_id > 0xFFFFFFFFull || r->command_id < 4 || !complete(s)) return false;
  if (r->opcode == kOpaque && !od_render_f4_sources_writer_is_authorized(r)) return false;
  // The command id is already the address after the tag, so it becomes the key once its segment
  // bits are gone, with no 4 added.
  const uint32_t key = od_render_runtime_physical(uint32_t(r->command_id));
  F4Source* src = find_valid(key);
  if (!src || r->opcode != src->command) return false;
  const od_render_packet_binding binding = {1, key, key - 4};
  if (!s->proof->packet_binding_check(&binding) || !s->proof->validate_binding(&src->proof, &binding)) return false;
  // Still 0 means that the packet has not been seen entering an ordering table, so its material
  // may be missing or out of date.
  if (src->command == kSemi && src->extra == 0) return false;
  if (!src->semantic_cached) {
    RenderPrimitive primitive;
    if (od_render_quad_build_primitive(&src->quad, &primitive) != OD_RENDER_QUAD_BUILT) return false;
    // Must be set before the translation, because only the translated draw is kept.
    primitive.reserved = OD_F4_SOURCES_CLASS_WORD;
    if (od_render_backend_translate_primitive(&primitive, &src->draw) != OD_RENDER_TRANSLATE_OK) return false;
    // Set only after both steps succeed; a failure leaves the flag at 0, and the next request
    // tries again.
    src->semantic_cached = 1;
  }
  *out = src->draw;
  return true;
}

void od_render_f4_sources_invalidate_overlapping(uint32_t address, uint32_t length) {
  const uint64_t a = od_render_runtime_physical(address);
  // An empty store has high at 0, so this returns at once.
  if (length == 0 || a >= g.high || a + length <= g.low) return;
  for (uint32_t i = 0; i < g.count; ++i) {
    F4Source& src = g.items[i];
    // The tag word counts here: p is the packet's start and the test spans all 24 bytes. A write
    // ending exactly at p leaves the source valid.
    const uint64_t p = src.key - 4;
    if (!src.valid || !(a < p + kPacketBytes && p < a + length)) continue;
    src.valid = 0;
    // With the entry gone, the resolver misses at once. The slot stays, and the next capture of
    // the packet takes it over.
    od_render_lookup_remove(g_lookup, g.generation, src.key, i);
  }
}

// Includes invalidated sources, which keep their slots until a clear.
uint32_t od_render_f4_sources_count(void) { return g.count; }

// The array, its capacity and the limit stay. Old records are left in memory, but lookups are
// bounded by the count and new sources are zeroed first.
void od_render_f4_sources_clear(void) {
  g.count = 0;
  g.low = UINT64_MAX;
  g.high = 0;
  od_render_lookup_reset(g_lookup, &g.generation);
}

void od_render_f4_sources_reset(void) { od_render_f4_sources_clear(); }

void od_render_f4_sources_handle_invalidation(const od_render_invalidation_event* event,
                                              const od_render_invalidation_fanout*) {
  if (!event) return;
  switch (event->kind) {
    case OD_INVALIDATION_GUEST_WRITE:
      // The two flags are tested separately, so one write can do both; the clear comes last and
      // covers whatever the overlap test left.
      if (event->flags[5]) od_render_f4_sources_invalidate_overlapping(event->address, event->length);
      if (event->flags[7]) od_render_f4_sources_clear();
      break;
    case OD_INVALIDATION_COLD_RESET:
    case OD_INVALIDATION_SCENE_BOUNDARY:
    case OD_INVALIDATION_LOADER_MISMATCH:
    case OD_INVALIDATION_CANDIDATE_CHANGE:
    case OD_INVALIDATION_RESET:
      od_render_f4_sources_clear();
      break;
    default:
      break;
  }
}
