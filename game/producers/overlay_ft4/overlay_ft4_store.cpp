// The overlay FT4 entry store: entries found by a linear scan, freed slots
// reused before the array grows, and the page map of 64-byte blocks that
// lets lookups and guest writes outside every packet return without a scan.
#include <cstdlib>
#include <cstring>

#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/capture/record_array.h"
#include "game/producers/overlay_ft4/overlay_ft4_internal.h"
#include "runtime/gpu/gpu.h"

namespace overlay_ft4 {
namespace {

// Keeps one record per guest packet address and drops it when the guest writes over the packet.
// Captures come in through put_entry, which builds the primitive, gets a slot with a valid proof
// and marks it in use; find, lookup and invalidation then work on the slots in use. A 64-byte
// block map over 2 MiB of RAM sits in front of the scans, and an overflow flag turns that shortcut
// off. The remaining functions build the texture-page materials and rectangle corners that
// captures pass in.
constexpr uint32_t kRamBytes = 2u << 20;
constexpr uint32_t kBlocks = kRamBytes / 64;
constexpr uint32_t kLastPacketStart = kRamBytes - kPacketBytes;  // 0x1FFFD8

// Slots below count may be free, so every reader must test in_use. Marks in pages are not taken
// back when a single entry is freed, because packets can share a block; a stale mark costs a scan
// but gives no wrong answer.
struct Store {
  OverlayFt4Entry* items = nullptr;
  uint32_t count = 0, capacity = 0;
  uint32_t limit = OD_OVERLAY_FT4_MAX_ENTRIES;
  uint8_t pages[kBlocks] = {};
  bool overflow = false;
};
Store g;

// The returned slot still holds old contents and is not marked in use, so callers zero it first.
// Null means the array could not grow. Growth can move the array, so an entry pointer should not
// be kept across a call that may allocate.
OverlayFt4Entry* allocate() {
  for (uint32_t i = 0; i < g.count; ++i)
    if (!g.items[i].in_use) return &g.items[i];
  if (!producer_records::reserve(g.items, g.capacity, g.count + 1, g.limit)) return nullptr;
  return &g.items[g.count++];
}

void zero(OverlayFt4Entry& e, uint32_t packet) {
  std::memset(&e, 0, sizeof e);
  e.packet_address = packet;
}

}  // namespace

bool proof_valid(const OverlayFt4Services* s, const od_render_producer_proof& proof) {
  return s && s->proof && s->proof->validate && s->proof->validate(&proof);
}

bool range(const OverlayFt4Services* s, uint32_t address, uint32_t length, uint32_t alignment) {
  return s && s->range_valid && s->range_valid(address, length, alignment, false);
}

uint32_t entry_count() { return g.count; }

// Addresses are compared in physical form, so a packet stored through one mirror is found through
// another.
OverlayFt4Entry* find(uint32_t packet) {
  const uint32_t p = od_render_runtime_physical(packet);
  // Every held packet's first block is marked (or the overflow flag is
  // set), so most packets the game links answer here without the scan.
  if (!g.overflow && (p >= kRamBytes || !g.pages[p / 64])) return nullptr;
  for (uint32_t i = 0; i < g.count; ++i)
    if (g.items[i].in_use && od_render_runtime_physical(g.items[i].packet_address) == p) return &g.items[i];
  return nullptr;
}

void mark_pages(uint32_t packet) {
  const uint32_t p = od_render_runtime_physical(packet);
  // A packet that does not fit wholly in RAM has no full set of blocks to mark. The flag then
  // forces scans for all lookups until the entries are cleared.
  if (p > kLastPacketStart) {
    g.overflow = true;
    return;
  }
  // A packet can straddle two blocks: at 0x3C its last byte is 0x63, so blocks 0 and 1 are both
  // marked.
  for (uint32_t b = p / 64; b <= (p + kPacketBytes - 1) / 64; ++b) g.pages[b] = 1;
}

OverlayFt4Entry* find_or_make(uint32_t packet, uint32_t site_pc, const OverlayFt4Services* s) {
  OverlayFt4Entry* e = find(packet);
  if (!s || !s->proof || !s->proof->issue || !s->proof->validate) return nullptr;
  if (e) {
    // A valid proof returns the entry with its contents kept. A stale one is renewed only if the
    // site PC has a nonzero generation, and the slot is wiped first so no old field survives under
    // the new proof.
    if (s->proof->validate(&e->proof)) return e;
    if (!s->generation_for_pc || s->generation_for_pc(site_pc) == 0) return nullptr;
    zero(*e, packet);
    if (!s->proof->issue(site_pc, &e->proof)) {
      zero(*e, 0);
      return nullptr;
    }
  } else {
    e = allocate();
    if (!e) return nullptr;
    zero(*e, packet);
    if (!s->proof->issue(site_pc, &e->proof)) {
      zero(*e, 0);
      // A slot just appended is given back when no proof can be issued; a reused one further down
      // simply stays free.
      if (e == &g.items[g.count - 1]) --g.count;
      return nullptr;
    }
    mark_pages(packet);
  }
  if (s->watch_add) s->watch_add(packet, kPacketBytes);
  return e;
}

OverlayFt4Entry* find_or_allocate(uint32_t packet) {
  if (OverlayFt4Entry* e = find(packet)) return e;
  OverlayFt4Entry* e = allocate();
  if (e) zero(*e, packet);
  return e;
}

void clear_entries() {
  if (g.count) std::memset(g.pages, 0, sizeof g.pages);
  g.count = 0;
  g.overflow = false;
}

void release_entries() {
  clear_entries();
  std::free(g.items);
  g.items = nullptr;
  g.capacity = 0;
}

uint32_t store_capacity() { return g.capacity; }

void set_store_limit(uint32_t limit) { g.limit = limit ? limit : OD_OVERLAY_FT4_MAX_ENTRIES; }

RenderMaterial page_material(uint16_t page, uint16_t clut_x, uint16_t clut_y) {
  RenderMaterial m;
  std::memset(&m, 0, sizeof m);
  GpuDrawState state;
  gpu_get_draw_state(&state);
  od_render_material_apply_draw_state(&m, &state);
  // The page fields go in after the draw state, so they override what it set. Page 0x26 gives
  // page_x 6, page_y 0, mode 1 and depth 0.
  m.texture_page = page;
  m.page_x = page & 0xF;
  m.page_y = (page >> 4) & 1;
  m.semi_transparency_mode = (page >> 5) & 3;
  m.color_depth = (page >> 7) & 3;
  m.clut_x = clut_x;
  m.clut_y = clut_y;
  m.textured = 1;
  return m;
}

void rect_corners(RenderQuadCorner c[4], int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t u0, uint8_t v0,
                  uint8_t u1, uint8_t v1, uint8_t colour) {
  std::memset(c, 0, sizeof(RenderQuadCorner) * 4);
  // Bit 0 of k selects the right edge and bit 1 the bottom, so the order is top left, top right,
  // bottom left, bottom right.
  for (int k = 0; k < 4; ++k) {
    c[k].x = int16_t((k & 1) ? x1 : x0);
    c[k].y = int16_t((k & 2) ? y1 : y0);
    c[k].u = (k & 1) ? u1 : u0;
    c[k].v = (k & 2) ? v1 : v0;
    c[k].r = c[k].g = c[k].b = colour;
  }
}

OverlayFt4Entry* put_entry(uint32_t packet, uint32_t site_pc, const OverlayFt4Services* s, const RenderQuad& quad,
                           uint8_t kind, uint32_t key) {
  RenderPrimitive built;
  // The quad is built before a slot is sought, so a refused quad neither changes an existing entry
  // nor takes a new one.
  if (od_render_quad_build_primitive(&quad, &built) != OD_RENDER_QUAD_BUILT) return nullptr;
  OverlayFt4Entry* e = find_or_make(packet, site_pc, s);
  if (!e) return nullptr;
  e->primitive = built;
  e->material = quad.material;
  e->source_key = key;
  e->kind = kind;
  e->material_set = 1;
  e->in_use = 1;
  return e;
}

}  // namespace overlay_ft4

using namespace overlay_ft4;

void od_render_overlay_ft4_invalidate(uint32_t address, uint32_t length) {
  if (length == 0 || g.count == 0) return;
  // The end is kept in 64 bits so that a long length cannot wrap around. The map test below is
  // clamped to RAM, while the scan uses the full range.
  const uint64_t low = od_render_runtime_physical(address), high = low + length;
  if (!g.overflow) {
    if (low >= kRamBytes) return;
    const uint64_t end = high < kRamBytes ? high : kRamBytes;
    bool marked = false;
    for (uint64_t b = low / 64; b <= (end - 1) / 64 && !marked; ++b) marked = g.pages[b] != 0;
    if (!marked) return;
  }
  for (uint32_t i = 0; i < g.count; ++i) {
    OverlayFt4Entry& e = g.items[i];
    const uint64_t p = od_render_runtime_physical(e.packet_address);
    // Both ranges are half-open. A packet at 0x100 is dropped by a write at 0x124 but not by one
    // at 0x128.
    if (e.in_use && p < high && low < p + kPacketBytes) e.in_use = 0;
  }
}

// The entry is copied out, so the caller holds no pointer into the array. A null out turns the
// call into a presence test.
bool od_render_overlay_ft4_lookup(uint32_t packet_address, OverlayFt4Entry* out) {
  const OverlayFt4Entry* e = find(packet_address);
  if (!e) return false;
  if (out) *out = *e;
  return true;
}
