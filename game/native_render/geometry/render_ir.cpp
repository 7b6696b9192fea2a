// The render IR's process owner: appending, finalizing (ordering, linkage
// and item proofs) and reading (see render_ir.h). The normalised byte form
// is written by render_ir_serialize.cpp.
//
// Module state: the one RenderIr with its 4096 items, and the finalize
// scratch (sort keys, the address bitmap, the binding hash), all static.
// Finalize moves no item: the ordering sorts 16-byte keys into the IR's
// position-to-slot map, and the two uniqueness tests are a bitmap and a hash
// rather than pairwise scans. Guest's thread only.
#include "game/native_render/geometry/render_ir.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "game/native_render/geometry/material_rules.h"
#include "game/native_render/geometry/render_ir_internal.h"

using namespace od_render_geometry;

namespace {

// The last word-aligned address in 2 MiB. It also fixes the size of the address bitmap: one bit
// per word, 524288 bits in 8192 entries.
constexpr uint32_t kMaxAddress = 0x1FFFFC;
constexpr uint32_t kCapacity = OD_RENDER_IR_ITEM_CAPACITY;

// The functions that take an IR compare its pointer with this object's address, so a copy of the
// IR is refused.
RenderIr s_owner;

struct SortKey {
  uint64_t key;  // order_key << 32 | position
  uint32_t index;
};

constexpr uint32_t kBindingSlots = 2 * kCapacity;  // a power of two, at most half full

// Nothing in here outlives a finalize: the keys are written before they are sorted, and each table
// is cleared by the step that uses it.
struct FinalizeScratch {
  SortKey keys[kCapacity];
  uint64_t address_seen[(kMaxAddress / 4 + 1 + 63) / 64];
  uint32_t binding_slot[kBindingSlots];  // IR position + 1, 0 empty
};
FinalizeScratch s_scratch;

bool scene_is(const RenderIr& ir, const uint64_t scene[2]) {
  return scene[0] == ir.scene_id[0] && scene[1] == ir.scene_id[1];
}

// Besides alignment, this bound is what keeps the bitmap index in prove_linkage within its array.
bool address_ok(uint32_t address) { return address <= kMaxAddress && address % 4 == 0; }

// A bound record must name the scene being built. An unbound one must have every binding field
// zero, so that stale binding values cannot slip through.
bool compatibility_ok(const RenderIr& ir, const RenderIrHeader& h) {
  if (h.bound) return scene_is(ir, h.bound_scene);
  return h.bound_scene[0] == 0 && h.bound_scene[1] == 0 && h.bind_word == 0 && h.bind_slot == 0;
}

// Native items must be bound, unlike compatibility items. The area rule used here only limits each
// edge to 1023 and accepts left > right, which the quad builder refuses. Triangle indices and
// counts must agree with the primitive's own count, and a flat primitive needs matching colours
// within each triangle.
bool native_ok(const RenderIr& ir, const RenderIrHeader& h, const RenderPrimitive& p) {
  if (!h.bound || !scene_is(ir, h.bound_scene)) return false;
  if (check_material(p.material, AreaRule::coordinates) != MaterialCheck::ok) return false;
  const uint8_t n = p.triangle_count;
  if (n != 1 && n != 2) return false;
  if (p.triangles[0].index != 0 || p.triangles[0].count != n) return false;
  if (n == 2 && (p.triangles[1].index != 1 || p.triangles[1].count != 2)) return false;
  if (p.material.shading == 0)
    for (int t = 0; t < n; ++t)
      if (!flat_colours_agree(p.triangles[t])) return false;
  return true;
}

// Rejection is final until od_render_ir_reset. Later appends and finalizes return before they
// reach another reject, so the first reason is the one that stays.
void reject(RenderIr& ir, uint32_t reason) {
  ir.state = OD_RENDER_IR_REJECTED;
  ir.reject_reason = reason;
}

// The checks every append starts with: 0 to go on, else the result.
int append_state(RenderIr* ir, const void* record) {
  // A bad argument leaves the state as it was, while a misuse found further down rejects the whole
  // IR.
  if (ir != &s_owner || !record) return OD_RENDER_IR_BAD_ARGUMENT;
  switch (ir->state) {
    // An append after finalize also costs the finished scene: once rejected, its items can no
    // longer be read.
    case OD_RENDER_IR_FINALIZED:
      reject(*ir, OD_RENDER_IR_REJECT_POST_FINALIZE_MUTATION);
      return OD_RENDER_IR_APPEND_AFTER_FINALIZE;
    case OD_RENDER_IR_REJECTED: return OD_RENDER_IR_REJECTED_STATE;
    case OD_RENDER_IR_IDLE: return OD_RENDER_IR_WRONG_STATE;
    default: break;
  }
  if (ir->item_count >= kCapacity) {
    reject(*ir, OD_RENDER_IR_REJECT_CAPACITY);
    return OD_RENDER_IR_CAPACITY;
  }
  return OD_RENDER_IR_OK;
}

// In pieces of at most a vertex, which stay plain vector moves; one copy of
// the whole record becomes a string instruction with a slow start.
void copy_primitive(RenderPrimitive& d, const RenderPrimitive& s) {
  std::memcpy(&d, &s, offsetof(RenderPrimitive, triangles));
  for (int t = 0; t < 2; ++t) {
    std::memcpy(&d.triangles[t], &s.triangles[t], offsetof(RenderTriangle, vertices));
    for (int k = 0; k < 3; ++k) d.triangles[t].vertices[k] = s.triangles[t].vertices[k];
  }
}

// Validation comes before the count grows, so a refused item never takes a slot. The caller must
// have passed append_state, which guarantees that a slot is free.
int append_native_item(RenderIr& ir, const RenderIrHeader& header, const RenderPrimitive& primitive,
                       bool insertion) {
  if (!native_ok(ir, header, primitive)) {
    reject(ir, OD_RENDER_IR_REJECT_INVALID_ITEM);
    return OD_RENDER_IR_INVALID_ITEM;
  }
  const uint64_t i = ir.item_count++;
  // Until finalize, position and slot are the same. Only order_items changes this map.
  ir.order[i] = uint16_t(i);
  RenderIrItem& item = ir.items[i];
  item.kind = OD_RENDER_IR_NATIVE;
  item.header = header;
  copy_primitive(item.primitive, primitive);
  ir.insertion[i] = insertion;
  ++ir.native_count;
  return OD_RENDER_IR_OK;
}

// Step 3: insertion items into descending (order key, position), later
// appended first within a slot, then chained in that order.
int order_items(RenderIr& ir) {
  const uint32_t n = uint32_t(ir.item_count);
  uint32_t inserted = 0;
  for (uint32_t i = 0; i < n; ++i) inserted += ir.insertion[i];
  // Without insertion items, the positions and links that the records brought stay as they are and
  // prove_linkage judges them.
  if (inserted == 0) return OD_RENDER_IR_OK;
  // Ordering is all or nothing: one ordinary item among insertion items fails the finalize, since
  // its links could not be kept beside rebuilt ones.
  if (inserted != n || ir.compatibility_count != 0) return OD_RENDER_IR_INVALID_ORDER;

  FinalizeScratch& s = s_scratch;
  for (uint32_t i = 0; i < n; ++i) {
    const RenderIrHeader& h = ir.items[i].header;
    // The order key fills the high half, so it decides first and the position only breaks ties.
    // Items appended with keys 5, 9, 5 have positions 0, 1, 2 and end up in slot order 1, 2, 0.
    s.keys[i] = SortKey{uint64_t(h.order_key) << 32 | h.position, i};
  }
  // Ties keep their append order, as a stable sort would.
  std::sort(s.keys, s.keys + n, [](const SortKey& a, const SortKey& b) {
    return a.key != b.key ? a.key > b.key : a.index < b.index;
  });
  for (uint32_t i = 0; i < n; ++i) ir.order[i] = uint16_t(s.keys[i].index);

  // The map must be complete before this loop, which reads neighbours through it. The append
  // position is overwritten here, so the sort keys had to be taken earlier.
  for (uint32_t i = 0; i < n; ++i) {
    RenderIrHeader& h = item_at(ir, i).header;
    h.position = i;
    h.prev_address = i == 0 ? OD_RENDER_IR_NO_ADDRESS : item_at(ir, i - 1).header.address;
    const bool last = i + 1 == n;
    h.next_address = last ? OD_RENDER_IR_NO_ADDRESS : item_at(ir, i + 1).header.address;
    // The end of the list has two markers: next_address gets the no-address value, next_link the
    // list terminator.
    h.next_link = last ? OD_RENDER_IR_LIST_END : h.next_address;
  }
  return OD_RENDER_IR_OK;
}

// Step 4, on the final order.
int prove_linkage(const RenderIr& ir) {
  const uint32_t n = uint32_t(ir.item_count);
  // Positions are checked in a pass of their own, so a wrong order is reported as such before any
  // linkage fault. With no items, every loop here is skipped and the proof succeeds.
  for (uint32_t i = 0; i < n; ++i)
    if (item_at(ir, i).header.position != i) return OD_RENDER_IR_INVALID_ORDER;
  std::memset(s_scratch.address_seen, 0, sizeof s_scratch.address_seen);
  for (uint32_t i = 0; i < n; ++i) {
    const RenderIrHeader& h = item_at(ir, i).header;
    // Must come before the bitmap access, which relies on the address being in range.
    if (!address_ok(h.address)) return OD_RENDER_IR_INVALID_LINKAGE;
    // Address 0x104 is word 65 of memory, so it maps to bit 1 of entry 1. A bit already set means
    // that two items claim one address.
    uint64_t& word = s_scratch.address_seen[h.address / 4 / 64];
    const uint64_t bit = uint64_t(1) << (h.address / 4 % 64);
    if (word & bit) return OD_RENDER_IR_INVALID_LINKAGE;
    word |= bit;
    // The links are worked out again from the neighbours and compared, for rebuilt and supplied
    // headers alike.
    const uint32_t prev = i == 0 ? OD_RENDER_IR_NO_ADDRESS : item_at(ir, i - 1).header.address;
    if (h.prev_address != prev) return OD_RENDER_IR_INVALID_LINKAGE;
    const bool last = i + 1 == n;
    const uint32_t next = last ? OD_RENDER_IR_NO_ADDRESS : item_at(ir, i + 1).header.address;
    const uint32_t link = last ? OD_RENDER_IR_LIST_END : next;
    if (h.next_address != next || h.next_link != link) return OD_RENDER_IR_INVALID_LINKAGE;
  }
  return OD_RENDER_IR_OK;
}

// Compares the same four fields that binding_hash mixes. The two must stay in step, or equal
// bindings could start at different slots and go unnoticed.
bool same_binding(const RenderIrHeader& a, const RenderIrHeader& b) {
  return a.bound_scene[0] == b.bound_scene[0] && a.bound_scene[1] == b.bound_scene[1] && a.bind_word == b.bind_word &&
         a.bind_slot == b.bind_slot;
}

uint32_t binding_hash(const RenderIrHeader& h) {
  uint64_t x = h.bound_scene[0] * 0x9E3779B97F4A7C15ull;
  x = (x ^ h.bound_scene[1]) * 0xC2B2AE3D27D4EB4Full;
  x = (x ^ h.bind_word) * 0x165667B19E3779F9ull;
  x = (x ^ h.bind_slot) * 0x9E3779B97F4A7C15ull;
  // Takes the slot from the upper bits of the product, which depend on more of the input than the
  // low ones. The mask works only because the slot count is a power of two.
  return uint32_t(x >> 40) & (kBindingSlots - 1);
}

// Step 5: every item valid again, no two native items on one binding.
int prove_items(const RenderIr& ir) {
  const uint32_t n = uint32_t(ir.item_count);
  std::memset(s_scratch.binding_slot, 0, sizeof s_scratch.binding_slot);
  for (uint32_t i = 0; i < n; ++i) {
    const RenderIrItem& item = item_at(ir, i);
    if (item.kind == OD_RENDER_IR_COMPATIBILITY) {
      // Compatibility items do not enter the binding table, so they may share a binding with each
      // other or with a native item.
      if (!compatibility_ok(ir, item.header)) return OD_RENDER_IR_INVALID_ITEM;
      continue;
    }
    // The append checks are repeated because od_render_ir_process_owner hands out a writable
    // pointer, through which items may have changed since.
    if (item.kind != OD_RENDER_IR_NATIVE || !native_ok(ir, item.header, item.primitive))
      return OD_RENDER_IR_INVALID_ITEM;
    // Linear probing, wrapping at the end of the table. It always finds an empty slot, because at
    // most half of them can be taken.
    for (uint32_t slot = binding_hash(item.header);; slot = (slot + 1) & (kBindingSlots - 1)) {
      uint32_t& entry = s_scratch.binding_slot[slot];
      if (entry == 0) {
        // Stored plus one, so that position 0 differs from an empty slot.
        entry = i + 1;
        break;
      }
      // A taken slot may be a mere hash collision, so the full fields decide; a different binding
      // moves the probe on.
      if (same_binding(item_at(ir, entry - 1).header, item.header)) return OD_RENDER_IR_INVALID_ITEM;
    }
  }
  return OD_RENDER_IR_OK;
}

}  // namespace

namespace od_render_geometry {

bool is_process_owner(const RenderIr* ir) { return ir == &s_owner; }

// Depends only on the two counts, since each kind of item has a fixed size.
uint64_t normalized_length(const RenderIr& ir) {
  return kIrHeaderBytes + kIrCompatibilityBytes * ir.compatibility_count + kIrNativeBytes * ir.native_count;
}

}  // namespace od_render_geometry

int od_render_ir_process_owner(RenderIr** out) {
  if (!out) return OD_RENDER_IR_BAD_ARGUMENT;
  *out = &s_owner;
  return OD_RENDER_IR_OK;
}

// Allowed in every state, and the only way out of rejected or finalized.
int od_render_ir_reset(RenderIr* ir) {
  if (ir != &s_owner) return OD_RENDER_IR_BAD_ARGUMENT;
  // Must run before item_count is zeroed, as the count says how many flags were used. The items
  // keep their old bytes; appends overwrite them.
  std::memset(ir->insertion, 0, ir->item_count);
  ir->scene_id[0] = ir->scene_id[1] = 0;
  ir->vram_serial = 0;
  ir->item_count = ir->compatibility_count = ir->native_count = 0;
  ir->state = OD_RENDER_IR_IDLE;
  ir->reject_reason = OD_RENDER_IR_REJECT_NONE;
  return OD_RENDER_IR_OK;
}

// Needs an idle IR, and so a reset between scenes. The counts are not cleared here. A zero first
// scene word is refused, the second may be zero.
int od_render_ir_begin(RenderIr* ir, uint64_t scene_id0, uint64_t scene_id1, uint64_t vram_serial) {
  if (ir != &s_owner || scene_id0 == 0) return OD_RENDER_IR_BAD_ARGUMENT;
  if (ir->state != OD_RENDER_IR_IDLE) return OD_RENDER_IR_WRONG_STATE;
  ir->scene_id[0] = scene_id0;
  ir->scene_id[1] = scene_id1;
  ir->vram_serial = vram_serial;
  ir->state = OD_RENDER_IR_BUILDING;
  return OD_RENDER_IR_OK;
}

int od_render_ir_append_compatibility(RenderIr* ir, const RenderIrHeader* record) {
  if (int r = append_state(ir, record)) return r;
  if (!compatibility_ok(*ir, *record)) {
    reject(*ir, OD_RENDER_IR_REJECT_INVALID_ITEM);
    return OD_RENDER_IR_INVALID_ITEM;
  }
  const uint64_t i = ir->item_count++;
  ir->order[i] = uint16_t(i);
  RenderIrItem& item = ir->items[i];
  item.kind = OD_RENDER_IR_COMPATIBILITY;
  item.header = *record;
  // The slot may still hold a native primitive from an earlier scene.
  std::memset(&item.primitive, 0, sizeof item.primitive);
  ir->insertion[i] = 0;
  ++ir->compatibility_count;
  return OD_RENDER_IR_OK;
}

// The header is stored as given, so its position, address and links must already describe the
// final list; finalize only verifies them.
int od_render_ir_append_native(RenderIr* ir, const RenderIrNativeRecord* record) {
  if (int r = append_state(ir, record)) return r;
  return append_native_item(*ir, record->header, record->primitive, false);
}

int od_render_ir_append_native_insertion(RenderIr* ir, const RenderIrNativeRecord* record, uint32_t order_key,
                                         uint32_t packet_address, uint32_t tag) {
  // Checked ahead of append_state, so a bad address or a zero low tag byte does not reject the IR.
  if (!address_ok(packet_address) || (tag & 0xFF) == 0) return OD_RENDER_IR_BAD_ARGUMENT;
  if (int r = append_state(ir, record)) return r;
  RenderIrHeader h = record->header;
  h.order_key = order_key;
  // The append number serves as the tie-breaker among equal order keys until order_items replaces
  // it.
  h.position = uint32_t(ir->item_count);
  h.address = packet_address;
  // Placeholders: the neighbours are unknown until every item has been appended and sorted.
  h.prev_address = OD_RENDER_IR_NO_ADDRESS;
  h.next_address = OD_RENDER_IR_NO_ADDRESS;
  h.next_link = OD_RENDER_IR_LIST_END;
  // Only the low byte is replaced: kind_tag 0x1234 with tag 0x5605 gives 0x1205.
  h.kind_tag = (h.kind_tag & ~0xFFu) | (tag & 0xFF);
  return append_native_item(*ir, h, record->primitive, true);
}

int od_render_ir_finalize(RenderIr* ir, uint64_t scene_id0, uint64_t scene_id1, uint64_t vram_serial) {
  if (ir != &s_owner) return OD_RENDER_IR_BAD_ARGUMENT;
  if (ir->state == OD_RENDER_IR_REJECTED) return OD_RENDER_IR_REJECTED_STATE;
  if (ir->state != OD_RENDER_IR_BUILDING) return OD_RENDER_IR_WRONG_STATE;
  if (scene_id0 != ir->scene_id[0] || scene_id1 != ir->scene_id[1]) {
    // The result is the same as for a call in the wrong state; the reject reason tells the two
    // apart.
    reject(*ir, OD_RENDER_IR_REJECT_VISUAL_STATE_MISMATCH);
    return OD_RENDER_IR_WRONG_STATE;
  }
  if (vram_serial != ir->vram_serial) {
    reject(*ir, OD_RENDER_IR_REJECT_STALE_VRAM_SERIAL);
    return OD_RENDER_IR_STALE_VRAM_SERIAL;
  }
  // The ordering must come first because it writes the positions and links that prove_linkage
  // tests. The first failure skips the remaining steps. Headers may already be rewritten by then,
  // so a failed finalize cannot be retried without a reset.
  int r = order_items(*ir);
  if (!r) r = prove_linkage(*ir);
  if (!r) r = prove_items(*ir);
  // The normalised length has to fit in 32 bits.
  if (!r && normalized_length(*ir) > 0xFFFFFFFFu) r = OD_RENDER_IR_CAPACITY;
  if (r) {
    reject(*ir, uint32_t(r - 3));  // results 4..8 name reasons 1..5
    return r;
  }
  ir->state = OD_RENDER_IR_FINALIZED;
  ir->reject_reason = OD_RENDER_IR_REJECT_NONE;
  return OD_RENDER_IR_OK;
}

// Works in every state, including rejected, where it is the way to read the reason.
int od_render_ir_snapshot(const RenderIr* ir, RenderIrSnapshot* out) {
  if (ir != &s_owner || !out) return OD_RENDER_IR_BAD_ARGUMENT;
  *out = RenderIrSnapshot{{ir->scene_id[0], ir->scene_id[1]},
                          ir->vram_serial,
                          ir->item_count,
                          ir->compatibility_count,
                          ir->native_count,
                          ir->state,
                          ir->reject_reason,
                          ir->state == OD_RENDER_IR_FINALIZED};
  return OD_RENDER_IR_OK;
}

// The index is the final position, not the order of appending. The caller receives a copy.
int od_render_ir_item_get(const RenderIr* ir, uint64_t index, RenderIrItem* out) {
  if (ir != &s_owner || !out) return OD_RENDER_IR_BAD_ARGUMENT;
  if (ir->state == OD_RENDER_IR_REJECTED) return OD_RENDER_IR_REJECTED_STATE;
  if (ir->state != OD_RENDER_IR_FINALIZED) return OD_RENDER_IR_NOT_FINALIZED;
  if (index >= ir->item_count) return OD_RENDER_IR_INDEX_OUT_OF_RANGE;
  *out = item_at(*ir, index);
  return OD_RENDER_IR_OK;
}

uint64_t od_render_ir_item_capacity(void) { return kCapacity; }

const char* od_render_ir_reject_reason_name(uint32_t reason) {
  // Indexed by the reason value, so the names must stay in the order of the reject codes. Values
  // past the end give "unknown".
  static const char* const kNames[] = {"none",          "capacity",        "stale_vram_serial",
                                       "invalid_item",  "invalid_order",   "invalid_linkage",
                                       "visual_state_mismatch", "post_finalize_mutation"};
  return reason < sizeof kNames / sizeof kNames[0] ? kNames[reason] : "unknown";
}
