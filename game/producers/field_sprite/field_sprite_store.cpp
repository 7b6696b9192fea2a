// The field sprite template store: templates keyed by guest packet address
// through the shared lookup table, the range they cover, their removal and
// invalidation, and the resolver that answers a packet miss from them.
#include <cstdlib>
#include <cstring>

#include "game/authority/observation/lookup_table.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/geometry/primitive_helpers.h"
#include "game/producers/capture/record_array.h"
#include "game/producers/field_sprite/field_sprite_internal.h"

namespace field_sprite {
namespace {

// Templates sit side by side in one array, and a lookup table maps a guest packet address to a
// slot in it. store() adds or replaces a template, widens the covered range and asks the services
// to watch the guest bytes behind it. A write that overlaps those bytes wipes the template's proof
// but leaves the template in place, and the resolver has the proof checked before it hands out a
// draw. Code that moves a template must update the table as well, because the resolver does not
// scan for an address the table can hold.
struct Store {
  FieldSpriteTemplate* items = nullptr;
  uint32_t count = 0, capacity = 0;
  uint32_t limit = OD_FIELD_SPRITE_MAX_TEMPLATES;
  uint16_t generation = 1;
  uint32_t low = 0xFFFFFFFFu, high = 0;  // physical, [low, high)
  bool no_entry = false;
};
Store g;
od_render_lookup_slot g_lookup[OD_RENDER_LOOKUP_SLOTS];

// Works on half-open ranges in 64 bits, so an end past 4 GiB does not wrap. Ranges that only touch
// do not overlap: 4 bytes at 0x100 end at 0x104 and miss a range starting there.
bool overlaps(uint32_t start, uint32_t length, uint32_t other, uint32_t other_length) {
  const uint64_t a = od_render_runtime_physical(start), b = od_render_runtime_physical(other);
  return a < b + other_length && b < a + length;
}

// The packet's link word is left out, so a write that changes only the link does not count as a
// change to the template.
bool template_overlaps(const FieldSpriteTemplate& t, uint32_t address, uint32_t length) {
  return overlaps(address, length, t.packet_address + 4, kPacketBody) ||
         overlaps(address, length, t.entry_address, kEntryBytes);
}

// Only ever grows the range. Removing or replacing a template does not shrink it, which costs at
// most a needless scan; a range that is too small would miss writes.
void widen(const FieldSpriteTemplate& t) {
  auto cover = [](uint32_t start, uint32_t length) {
    const uint32_t s = od_render_runtime_physical(start);
    if (s < g.low) g.low = s;
    if (s + length > g.high) g.high = s + length;
  };
  cover(t.packet_address + 4, kPacketBody);
  // An entry address of 0 means no entry. Covering it would pull the low end down to 0 and make
  // the range useless as a filter, so a flag records the case instead.
  if (t.entry_address != 0)
    cover(t.entry_address, kEntryBytes);
  else
    g.no_entry = true;
}

void reset_range() {
  g.low = 0xFFFFFFFFu;
  g.high = 0;
  g.no_entry = false;
}

void publish_count() { diagnostics().published_templates = g.count; }

void announce(const FieldSpriteTemplate& t, const FieldSpriteServices* services) {
  if (!services) return;
  if (services->hint) services->hint(t.packet_address + 4);
  if (!services->watch_add) return;
  services->watch_add(t.packet_address + 4, kPacketBody);
  if (t.entry_address != 0) services->watch_add(t.entry_address, kEntryBytes);
}

// A table hit counts only if the slot's physical address matches; otherwise the whole array is
// scanned and a hit is put back into the table. An address that is not stored therefore costs a
// full scan.
int32_t index_of(uint32_t packet_address) {
  const uint32_t slot = od_render_lookup_find(g_lookup, g.generation, packet_address, g.count);
  if (slot != OD_RENDER_LOOKUP_NONE && od_render_runtime_physical(g.items[slot].packet_address) == od_render_runtime_physical(packet_address))
    return int32_t(slot);
  for (uint32_t i = 0; i < g.count; ++i) {
    if (od_render_runtime_physical(g.items[i].packet_address) != od_render_runtime_physical(packet_address)) continue;
    od_render_lookup_put(g_lookup, g.generation, packet_address, i);
    return int32_t(i);
  }
  return -1;
}

// Keeps the array and its capacity for reuse. The range and the table must be reset along with the
// count, since both describe slots that no longer exist.
void empty_store() {
  clear_pending_move();
  g.count = 0;
  reset_range();
  od_render_lookup_reset(g_lookup, &g.generation);
  publish_count();
}

}  // namespace

void set_store_limit(uint32_t limit) { g.limit = limit ? limit : OD_FIELD_SPRITE_MAX_TEMPLATES; }

// The pointer leads into the array, and a removal can move another template into the same slot, so
// do not hold it across calls that change the store.
FieldSpriteTemplate* find(uint32_t packet_address) {
  const int32_t i = index_of(packet_address);
  return i < 0 ? nullptr : &g.items[i];
}

bool store(const FieldSpriteTemplate& t, const FieldSpriteServices* services) {
  FieldSpriteDiagnostics& d = diagnostics();
  FieldSpriteTemplate* existing = find(t.packet_address);
  if (existing) {
    *existing = t;
    // The primitive may have changed, so a draw translated from the old one must not be served
    // again.
    existing->semantic_cached = 0;
    d.templates_replaced += 1;
  } else {
    // A refusal comes before any change: count, table, range and watches stay as they were.
    if (!producer_records::reserve(g.items, g.capacity, g.count + 1, g.limit)) return false;
    const uint32_t i = g.count++;
    g.items[i] = t;
    g.items[i].semantic_cached = 0;
    od_render_lookup_put(g_lookup, g.generation, t.packet_address, i);
    publish_count();
  }
  // Needed for a replacement too, because the new template may name another entry address than the
  // old one.
  widen(t);
  d.templates_stored += 1;
  announce(t, services);
  return true;
}

}  // namespace field_sprite

using namespace field_sprite;

bool od_render_field_sprite_has_template(uint32_t packet_address) { return find(packet_address) != nullptr; }

// A lowered limit can lie below the current count; the test then gives 0 where the subtraction
// would wrap.
uint32_t od_render_field_sprite_available_template_capacity(void) {
  return g.count < g.limit ? g.limit - g.count : 0;
}

// Fills the gap with the last template, so order is not kept. With 5 templates, removing slot 1
// copies slot 4 into slot 1, points the table at 1 for that packet and leaves a count of 4.
void od_render_field_sprite_invalidate_template(uint32_t packet_address) {
  const int32_t i = index_of(packet_address);
  if (i < 0) return;
  od_render_lookup_remove(g_lookup, g.generation, packet_address, uint32_t(i));
  const uint32_t last = g.count - 1;
  if (uint32_t(i) != last) {
    // The moved template's table entry still names its old slot, which falls outside the array
    // once the count drops.
    od_render_lookup_remove(g_lookup, g.generation, g.items[last].packet_address, last);
    g.items[i] = g.items[last];
    od_render_lookup_put(g_lookup, g.generation, g.items[i].packet_address, uint32_t(i));
  }
  g.count = last;
  diagnostics().templates_removed += 1;
  publish_count();
}

void od_render_field_sprite_invalidate_overlapping(uint32_t address, uint32_t length) {
  if (length == 0 || g.count == 0) return;
  const bool in_range = overlaps(address, length, g.low, g.high > g.low ? g.high - g.low : 0);
  // Templates without an entry are tested below as if their entry lay at 0 to 27, which the range
  // leaves out. A write at physical 0x10 must therefore still reach the scan when such a template
  // was stored.
  if (!in_range && !(g.no_entry && od_render_runtime_physical(address) < kEntryBytes)) return;
  for (uint32_t i = 0; i < g.count; ++i)
    if (template_overlaps(g.items[i], address, length)) std::memset(&g.items[i].proof, 0, sizeof g.items[i].proof);
}

void od_render_field_sprite_clear_templates(void) { empty_store(); }

// Without a validator no proof can be confirmed, so the whole store goes. Otherwise the survivors
// move to the front in their old order: if slots 1 and 3 of four survive, they become slots 0 and
// 1.
void od_render_field_sprite_retain_resident(const FieldSpriteServices* services) {
  clear_pending_move();
  if (!services || !services->proof || !services->proof->validate) {
    empty_store();
    return;
  }
  uint32_t kept = 0;
  for (uint32_t i = 0; i < g.count; ++i) {
    const FieldSpriteTemplate& t = g.items[i];
    if (t.proof.kind != OD_RENDER_PROOF_RESIDENT || !services->proof->validate(&t.proof)) continue;
    if (kept != i) g.items[kept] = t;
    ++kept;
  }
  g.count = kept;
  // Slots have moved and templates have gone, so the range and the table are rebuilt from the
  // survivors alone.
  reset_range();
  od_render_lookup_reset(g_lookup, &g.generation);
  for (uint32_t i = 0; i < kept; ++i) {
    od_render_lookup_put(g_lookup, g.generation, g.items[i].packet_address, i);
    widen(g.items[i]);
    if (services->hint) services->hint(g.items[i].packet_address + 4);
  }
  publish_count();
}

void od_render_field_sprite_invalidate_code(bool first_flag, bool second_flag, const FieldSpriteServices*) {
  if (first_flag) {
    // The block must come before the builder is emptied, because emptying turns the armed flag
    // off.
    if (builder().armed) block(OD_FIELD_SPRITE_BLOCK_CODE_WRITE);
    builder_empty();
  } else if (second_flag) {
    builder_empty();
  } else {
    return;
  }
  empty_store();
}

bool od_render_field_sprite_resolve(const GuestRenderNativeStreamMissRequest* request, GpuSemanticDraw* out,
                                    uint32_t mode, const FieldSpriteServices* services) {
  if (!request || !out || mode != 2 || !services || !services->proof || !services->proof->packet_binding_check ||
      !services->proof->validate_binding)
    return false;
  // The binding's address is 64-bit: one above 4 GiB names no guest packet.
  if (request->command_id < 4 || request->command_id > 0xFFFFFFFFull) return false;
  const uint32_t address = uint32_t(request->command_id);
  const uint32_t packet = address - 4;
  FieldSpriteTemplate* t = nullptr;
  uint32_t key = 0;
  // When the table can hold this address, its answer is final and a miss costs no scan. Only other
  // addresses go through find().
  if (od_render_lookup_key(packet, &key)) {
    const uint32_t slot = od_render_lookup_find(g_lookup, g.generation, packet, g.count);
    if (slot != OD_RENDER_LOOKUP_NONE && od_render_runtime_physical(g.items[slot].packet_address) == od_render_runtime_physical(packet))
      t = &g.items[slot];
  } else {
    t = find(packet);
  }
  if (!t) return false;
  const od_render_packet_binding binding = {1, address, packet};
  if (!services->proof->packet_binding_check(&binding) || !services->proof->validate_binding(&t->proof, &binding) ||
      od_render_runtime_physical(address) != od_render_runtime_physical(t->packet_address + 4))
    return false;
  if (!od_render_primitive_translate_cached(&t->primitive, &t->draw, &t->semantic_cached, out)) return false;
  // The identity goes into the caller's draw after translation, not into the template's cached
  // one, so each resolve carries the boundary generation of its own time.
  if (t->has_interpolation_identity && services->boundary_generation)
    od_render_semantic_set_interpolation_identity(out, services->boundary_generation(), t->packet_base,
                                                  t->sprite_index);
  diagnostics().resolves += 1;
  return true;
}
