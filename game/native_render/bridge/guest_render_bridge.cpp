// The guest render bridge (see guest_render_bridge.h). One module record
// holds the ledger; only the owner thread id and the wrong-thread counter
// are touched by other threads, both atomically. Packet addresses and
// primitive indices live in two open-addressed sets (linear probing over
// 8,192 slots, lowbias32 hash) whose generation counters make emptying
// them O(1); a generation that wraps zeroes its table.
#include "game/native_render/bridge/guest_render_bridge.h"

#include <SDL3/SDL_thread.h>

#include <atomic>
#include <cstring>
#include <new>

#include "game/native_render/bridge/guest_render_bridge_seam.h"

namespace {

// Tracks which guest packets the native producers of a state replace, and publishes a key once
// that state is finalized. Control runs from scene to state to producer to packet bindings, then
// finalization, after which lookups need the published key. Most entry points first pass the
// owner-thread gate and then charge any foreign calls to the scene, which can itself withdraw the
// bindings. Errors go through one recorder that picks the scene's reason and effective mode, and
// many of them also discard the state's bindings. A separate copy of the last finalized summary
// outlives those resets.
constexpr uint32_t kSetSlots = 8192;
// Works as a modulo only because the slot count is a power of two: 8192 gives the mask 0x1FFF.
constexpr uint32_t kSetMask = kSetSlots - 1;

// Live only while its generation equals the bridge's current one; binding is the index into the
// bindings array.
struct AddressSlot {
  uint32_t address;
  uint32_t generation;
  uint32_t binding;
};
struct PrimitiveSlot {
  uint32_t index;
  uint32_t generation;
};

// Apart from the two atomics, the fields are plain and rely on the owner-thread gate instead of a
// lock.
struct Bridge {
  std::atomic<uint64_t> owner_thread{0};
  std::atomic<uint64_t> wrong_thread_calls{0};
  // The part of wrong_thread_calls already reported, so that the owner reports each batch of
  // foreign calls once.
  uint64_t wrong_thread_seen = 0;
  uint32_t render_mode = 0;
  uint32_t effective_mode = 0;
  uint32_t scene_reason = 0;
  uint32_t last_reason = 0;  // kept across scenes
  uint64_t fallback_count = 0;
  uint64_t fallback_at_scene_start = 0;
  bool scene_open = false, state_open = false, producer_open = false;
  // Sticky limits: the scene and fallback flags stop further scenes, while the state flag is
  // lifted by the next scene.
  bool scene_exhausted = false, state_exhausted = false, fallback_exhausted = false;
  // finalized falls with any binding reset; completed stays set once a state has been finalized.
  bool finalized = false, completed = false;
  GuestRenderBridgeIdPair current{};
  uint64_t producer_count = 0;
  // Set when a producer ends, so a slot that was begun but not ended cannot be read back.
  uint8_t used[GUEST_RENDER_BRIDGE_SLOTS] = {};
  GuestRenderBridgeProducerRecord producers[GUEST_RENDER_BRIDGE_SLOTS] = {};
  GuestRenderBridgeProducerHandle producer{};
  GuestRenderBridgeProvenance provenance{};
  uint64_t producer_first_binding = 0;
  uint64_t binding_count = 0;
  GuestRenderBridgeBinding bindings[GUEST_RENDER_BRIDGE_BINDINGS] = {};
  AddressSlot addresses[kSetSlots] = {};
  PrimitiveSlot primitives[kSetSlots] = {};
  // Generations start at 1 because zero-filled slots carry 0 and must read as free.
  uint32_t address_generation = 1;
  uint32_t primitive_generation = 1;
  GuestRenderBridgeStateKey finalized_key{};
  GuestRenderBridgeSnapshot completed_record{};
  GuestRenderBridgeStateKey completed_key{};
};

Bridge s_bridge;
// Scene ids are pre-incremented from 0, so the first scene is 1 and a scene id of 0 means none.
// State ids start at 0.
GuestRenderBridgeProcessOwner s_process = {0, 0, UINT64_MAX, UINT64_MAX, UINT64_MAX};

uint32_t lowbias32(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7FEB352Du;
  x ^= x >> 15;
  x *= 0x846CA68Bu;
  x ^= x >> 16;
  return x;
}

// Zero doubles as "no owner" in the bridge; SDL reserves 0 as an invalid thread id.
uint64_t this_thread() { return uint64_t(SDL_GetCurrentThreadID()); }

// False (after counting the call) when another thread owns the bridge.
bool owner_ok() {
  const uint64_t owner = s_bridge.owner_thread.load(std::memory_order_acquire);
  // Until a scene has claimed the bridge, every thread passes.
  if (owner == 0 || owner == this_thread()) return true;
  s_bridge.wrong_thread_calls.fetch_add(1, std::memory_order_relaxed);
  return false;
}

// Raising the generation frees all slots at once. On a wrap from 0xFFFFFFFF to 0 the table must be
// zeroed, or entries left from earlier use of the same numbers would look live again.
void bump_address_generation() {
  if (++s_bridge.address_generation == 0) {
    std::memset(s_bridge.addresses, 0, sizeof s_bridge.addresses);
    s_bridge.address_generation = 1;
  }
}

void bump_primitive_generation() {
  if (++s_bridge.primitive_generation == 0) {
    std::memset(s_bridge.primitives, 0, sizeof s_bridge.primitives);
    s_bridge.primitive_generation = 1;
  }
}

// Drops every binding and withdraws the finalized key, so keys handed out earlier stop matching.
// Producer slots and the completed copy are kept.
void reset_bindings() {
  Bridge& b = s_bridge;
  bump_address_generation();
  bump_primitive_generation();
  b.binding_count = 0;
  b.producer_first_binding = 0;
  b.finalized = false;
  b.finalized_key = {};
  // Ranges of producers that already ended would otherwise point into bindings that no longer
  // exist.
  for (GuestRenderBridgeProducerRecord& p : b.producers) p.first_binding = p.binding_count = 0;
}

// Leaves the current handle in place; it is dead anyway, because handle checks require
// producer_open.
void clear_producers() {
  Bridge& b = s_bridge;
  std::memset(b.producers, 0, sizeof b.producers);
  std::memset(b.used, 0, sizeof b.used);
  b.producer_count = 0;
  b.producer_open = false;
}

// Outside native mode any reason drops the scene to original, and only the first one is counted.
// In native mode the effective mode stays 2; forced_original is ignored there, and so is every
// reason after the first.
void record(uint32_t r) {
  Bridge& b = s_bridge;
  if (b.render_mode == 2 && (r == GUEST_RENDER_FALLBACK_FORCED_ORIGINAL || b.scene_reason != 0)) return;
  if (b.render_mode != 2) {
    b.effective_mode = 0;
    if (b.scene_reason != 0) return;  // the first reason of a scene stands
  }
  // Once the limit is reached the count stops and the given reason is replaced by
  // counter_exhausted, which also blocks later scenes. With a limit of 2, the third recorded
  // fallback does this.
  if (b.fallback_count < s_process.fallback_limit) {
    ++b.fallback_count;
    b.scene_reason = b.last_reason = r;
  } else {
    b.fallback_exhausted = true;
    b.scene_reason = b.last_reason = GUEST_RENDER_FALLBACK_COUNTER_EXHAUSTED;
  }
}

// Foreign threads only raise a counter; the owner turns it into a fallback here. Several calls
// since the last check make one record, and the bindings are dropped with it.
void wrong_thread_check() {
  Bridge& b = s_bridge;
  const uint64_t calls = b.wrong_thread_calls.load(std::memory_order_relaxed);
  if (calls == b.wrong_thread_seen) return;
  b.wrong_thread_seen = calls;
  reset_bindings();
  record(GUEST_RENDER_FALLBACK_WRONG_THREAD);
}

// A word of main RAM through KUSEG, KSEG0 or KSEG1; its physical address
// goes to *physical.
bool packet_address_valid(uint32_t address, uint32_t* physical) {
  // The top three bits are 5 for KSEG1, while the low test accepts KUSEG and KSEG0. So 0x00012344,
  // 0x80012344 and 0xA0012344 all give physical 0x12344 and count as the same packet.
  const bool kseg1 = (address >> 29) == 5;
  const bool low = (address & 0x60000000u) == 0;
  const uint32_t p = address & 0x1FFFFFFFu;
  // 0x1FFFFC is the last aligned word of 2 MB, so hardware registers and the scratchpad are
  // refused here.
  if (!(kseg1 || low) || p > 0x1FFFFCu || (address & 3u)) return false;
  *physical = p;
  return true;
}

// The live slot holding the key, or the first free slot on the path in
// *free_slot (kSetSlots when the path is full).
int64_t find_address(uint32_t key, uint32_t* free_slot) {
  // Slots are never freed one by one within a generation, so the first stale slot proves that the
  // key is absent. At most 4096 bindings share 8192 slots, which keeps the probe paths short.
  const Bridge& b = s_bridge;
  uint32_t slot = lowbias32(key) & kSetMask;
  for (uint32_t i = 0; i < kSetSlots; ++i, slot = (slot + 1) & kSetMask) {
    const AddressSlot& s = b.addresses[slot];
    if (s.generation != b.address_generation) {
      if (free_slot) *free_slot = slot;
      return -1;
    }
    if (s.address == key) return slot;
  }
  if (free_slot) *free_slot = kSetSlots;
  return -1;
}

// Same probing as find_address, but free_slot must not be null.
int64_t find_primitive(uint32_t key, uint32_t* free_slot) {
  const Bridge& b = s_bridge;
  uint32_t slot = lowbias32(key) & kSetMask;
  for (uint32_t i = 0; i < kSetSlots; ++i, slot = (slot + 1) & kSetMask) {
    const PrimitiveSlot& s = b.primitives[slot];
    if (s.generation != b.primitive_generation) {
      *free_slot = slot;
      return -1;
    }
    if (s.index == key) return slot;
  }
  *free_slot = kSetSlots;
  return -1;
}

// True only for the producer that is open now; a handle goes stale when its producer ends or is
// cleared.
bool handle_current(const GuestRenderBridgeProducerHandle& h) {
  const GuestRenderBridgeProducerHandle& c = s_bridge.producer;
  return s_bridge.producer_open && h.scene_id == c.scene_id && h.state_id == c.state_id && h.slot == c.slot;
}

// Keeps caller reasons within the named range: 0 becomes 1, 17 stays 17 and 18 becomes 2.
uint32_t map_reason(uint32_t reason) {
  if (reason == 0) return GUEST_RENDER_FALLBACK_FORCED_ORIGINAL;
  if (reason >= 18) return GUEST_RENDER_FALLBACK_INVALID_ARGUMENT;
  return reason;
}

// Ends the scene and all it holds, but keeps its fallback reason, its modes and the last completed
// record.
void close_scene() {
  Bridge& b = s_bridge;
  b.scene_open = b.state_open = false;
  clear_producers();
  b.producer = {};
  b.provenance = {};
  b.current = {};
  b.finalized_key = {};
  reset_bindings();
}

void fill_snapshot(GuestRenderBridgeSnapshot* out) {
  const Bridge& b = s_bridge;
  *out = GuestRenderBridgeSnapshot{};
  out->requested_render_mode = b.render_mode;
  out->effective_render_mode = b.effective_mode;
  out->scene_fallback_reason = b.scene_reason;
  out->last_fallback_reason = b.last_reason;
  out->scene_flags[0] = b.state_open;
  out->scene_flags[1] = b.producer_open;
  out->producer_count = b.producer_count;
  out->producer_binding_count = b.binding_count;
  out->fallback_count = b.fallback_count;
  out->scene_fallback_count_baseline = b.fallback_at_scene_start;
  // Fallbacks counted since this scene began; with a baseline of 5 and a count of 7 it is 2.
  out->scene_fallback_count_delta = b.fallback_count - b.fallback_at_scene_start;
  out->fallback_count_overflowed = b.fallback_exhausted;
}

// All four fields must agree, and the state must still be finalized.
bool key_matches(const GuestRenderBridgeStateKey& k) {
  const GuestRenderBridgeStateKey& f = s_bridge.finalized_key;
  return s_bridge.finalized && k.scene_id == f.scene_id && k.state_id == f.state_id &&
         k.producer_count == f.producer_count && k.binding_count == f.binding_count;
}

}  // namespace

// Starts a scene in the requested mode and claims the bridge if nobody owns it. A refusal leaves a
// scene that is already open as it was.
uint32_t guest_render_bridge_begin_scene(const uint32_t* render_mode, uint64_t, uint64_t, uint64_t) {
  if (!owner_ok()) return 8;
  if (!render_mode || *render_mode > 2) return 1;
  Bridge& b = s_bridge;
  uint64_t expected = 0;
  const uint64_t self = this_thread();
  // Two threads may both pass the gate while the owner is 0; the exchange lets one win and the
  // other is counted as foreign. A repeat call by the owner fails the exchange but finds its own
  // id.
  if (!b.owner_thread.compare_exchange_strong(expected, self, std::memory_order_acq_rel) && expected != self) {
    b.wrong_thread_calls.fetch_add(1, std::memory_order_relaxed);
    return 8;
  }
  if (b.scene_exhausted || s_process.scene_limit == 0 || b.fallback_exhausted) {
    record(GUEST_RENDER_FALLBACK_COUNTER_EXHAUSTED);
    return 7;
  }
  const bool was_open = b.state_open || b.producer_open;
  const uint64_t id = ++s_process.scene_counter;
  // State ids restart in each scene, so a state is identified only together with its scene id.
  s_process.state_counter = 0;
  b.state_exhausted = false;
  // The scene that reaches the limit still runs: with a limit of 3, scenes 1 to 3 begin and the
  // next call answers 7.
  b.scene_exhausted = id == s_process.scene_limit;
  b.render_mode = b.effective_mode = *render_mode;
  // Must be cleared, and the baseline taken, before the scene_reset record below, so that this
  // fallback belongs to the new scene and shows in its delta.
  b.scene_reason = 0;
  b.fallback_at_scene_start = b.fallback_count;
  b.scene_open = true;
  b.state_open = false;
  b.current = {id, 0};
  clear_producers();
  reset_bindings();
  if (was_open) record(GUEST_RENDER_FALLBACK_SCENE_RESET);
  wrong_thread_check();
  return 0;
}

// Opens the next state of the scene with no producers or bindings, which also withdraws the key of
// the state finalized before it.
uint32_t guest_render_bridge_begin_state(GuestRenderBridgeIdPair* out) {
  if (!owner_ok()) return 8;
  if (!out) return 1;
  wrong_thread_check();
  Bridge& b = s_bridge;
  if (!b.scene_open || b.state_open) {
    record(GUEST_RENDER_FALLBACK_WRONG_STATE);
    return 2;
  }
  if (b.state_exhausted) {
    record(GUEST_RENDER_FALLBACK_COUNTER_EXHAUSTED);
    return 7;
  }
  const uint64_t state = s_process.state_counter;
  // The counter stops at the limit instead of passing it: with a limit of 2, states 0, 1 and 2
  // begin and a fourth attempt answers 7.
  if (state == s_process.state_limit)
    b.state_exhausted = true;
  else
    ++s_process.state_counter;
  b.state_open = true;
  clear_producers();
  b.current.state_id = state;
  reset_bindings();
  *out = b.current;
  return 0;
}

// Opens a producer in the next slot. One producer may be open at a time, and the ids must name the
// open state.
uint32_t guest_render_bridge_producer_begin(uint64_t scene_id, uint64_t state_id,
                                            const GuestRenderBridgeProvenance* provenance,
                                            GuestRenderBridgeProducerHandle* out) {
  if (!owner_ok()) return 8;
  if (!provenance || !out) return 1;
  wrong_thread_check();
  Bridge& b = s_bridge;
  if (!b.state_open || b.current.scene_id == 0 || scene_id != b.current.scene_id || state_id != b.current.state_id) {
    record(GUEST_RENDER_FALLBACK_WRONG_STATE);
    return 2;
  }
  bool flagged = false;
  for (uint8_t f : provenance->flags) flagged |= f != 0;
  uint32_t reason = 0, status = 0;
  if (provenance->source_kind > 1 || flagged)
    reason = GUEST_RENDER_FALLBACK_INVALID_PROVENANCE, status = 6;
  else if (b.producer_open)
    reason = GUEST_RENDER_FALLBACK_NESTED_PRODUCER, status = 2;
  else if (b.producer_count >= GUEST_RENDER_BRIDGE_SLOTS)
    reason = GUEST_RENDER_FALLBACK_SLOT_CAPACITY, status = 4;
  // These failures throw away the whole state's producers and bindings, including those of
  // producers that ended properly; the state itself stays open.
  if (status) {
    clear_producers();
    reset_bindings();
    record(reason);
    return status;
  }
  const uint64_t slot = b.producer_count++;
  b.producer = {scene_id, state_id, slot};
  b.provenance = *provenance;
  // Primitive indices need to be unique only within one producer, so their set is emptied here,
  // while packet addresses stay unique across the state.
  bump_primitive_generation();
  b.producer_first_binding = b.binding_count;
  b.producer_open = true;
  *out = b.producer;
  return 0;
}

// Closes the open producer and stores its record, which makes the slot readable through get_slot.
uint32_t guest_render_bridge_producer_end(GuestRenderBridgeProducerRecord* out,
                                          GuestRenderBridgeProducerHandle handle) {
  if (!owner_ok()) return 8;
  if (!out) return 1;
  wrong_thread_check();
  Bridge& b = s_bridge;
  if (!handle_current(handle)) {
    clear_producers();
    reset_bindings();
    record(GUEST_RENDER_FALLBACK_STALE_HANDLE);
    return 5;
  }
  if (b.producer_count < handle.slot + 1) b.producer_count = handle.slot + 1;
  b.used[handle.slot] = 1;
  GuestRenderBridgeProducerRecord& r = b.producers[handle.slot];
  // If producer 0 bound three packets and producer 1 two, the second record has first_binding 3
  // and binding_count 2. A reset in between zeroes both counters, so the difference cannot go
  // negative.
  r = {handle.scene_id, handle.state_id, handle.slot, b.provenance, b.producer_first_binding,
       b.binding_count - b.producer_first_binding};
  b.producer_open = false;
  *out = r;
  return 0;
}

// Adds one packet to the open producer. The tests run in order and the first failure decides the
// status; both lookups also yield the free slots used for the insert.
uint32_t guest_render_bridge_bind_packet(uint32_t packet_address, uint32_t primitive_index,
                                         GuestRenderBridgeProducerHandle handle) {
  if (!owner_ok()) return 8;
  wrong_thread_check();
  Bridge& b = s_bridge;
  uint32_t reason = 0, status = 0, physical = 0, address_slot = 0, primitive_slot = 0;
  if (!handle_current(handle))
    reason = GUEST_RENDER_FALLBACK_STALE_HANDLE, status = 5;
  else if (!packet_address_valid(packet_address, &physical))
    reason = GUEST_RENDER_FALLBACK_INVALID_PACKET_ADDRESS, status = 1;
  else if (find_address(physical, &address_slot) >= 0)
    reason = GUEST_RENDER_FALLBACK_DUPLICATE_PACKET_ADDRESS, status = 9;
  else if (find_primitive(primitive_index, &primitive_slot) >= 0)
    reason = GUEST_RENDER_FALLBACK_DUPLICATE_PRIMITIVE_INDEX, status = 10;
  else if (b.binding_count >= GUEST_RENDER_BRIDGE_BINDINGS || address_slot == kSetSlots ||
           primitive_slot == kSetSlots)
    reason = GUEST_RENDER_FALLBACK_BINDING_CAPACITY, status = 11;
  if (status) {
    // One bad bind drops all bindings of the state, not just this packet. The producer stays open,
    // so later binds start again from index 0.
    reset_bindings();
    record(reason);
    return status;
  }
  // The index is taken once and stored with the address, so a later lookup by packet leads
  // straight to the binding.
  const uint32_t index = uint32_t(b.binding_count++);
  b.addresses[address_slot] = {physical, b.address_generation, index};
  b.primitives[primitive_slot] = {primitive_index, b.primitive_generation};
  b.bindings[index] = {handle.scene_id, handle.state_id, handle.slot, physical, primitive_index};
  return 0;
}

// Reads an ended producer's record while its state is open. A bad handle is not a harmless miss:
// it clears the producers and bindings of the state.
uint32_t guest_render_bridge_get_slot(GuestRenderBridgeProducerRecord* out, GuestRenderBridgeProducerHandle handle) {
  if (!owner_ok()) return 8;
  if (!out) return 1;
  wrong_thread_check();
  Bridge& b = s_bridge;
  const bool ok = b.state_open && handle.scene_id == b.current.scene_id && handle.state_id == b.current.state_id &&
                  handle.slot < b.producer_count && b.used[handle.slot] &&
                  b.producers[handle.slot].scene_id == handle.scene_id &&
                  b.producers[handle.slot].state_id == handle.state_id && b.producers[handle.slot].slot == handle.slot;
  if (!ok) {
    clear_producers();
    reset_bindings();
    record(GUEST_RENDER_FALLBACK_STALE_HANDLE);
    return 5;
  }
  *out = b.producers[handle.slot];
  return 0;
}

// Closes the state and publishes its key. If a producer is still open nothing is discarded, so the
// caller can end it and finalize again.
uint32_t guest_render_bridge_finalize_state(uint64_t scene_id, uint64_t state_id, GuestRenderBridgeStateKey* out) {
  if (!owner_ok()) return 8;
  if (!out) return 1;
  wrong_thread_check();
  Bridge& b = s_bridge;
  if (!b.state_open || scene_id != b.current.scene_id || state_id != b.current.state_id) {
    record(GUEST_RENDER_FALLBACK_WRONG_STATE);
    return 2;
  }
  if (b.producer_open) {
    record(GUEST_RENDER_FALLBACK_ACTIVE_PRODUCER);
    return 2;
  }
  b.finalized_key = {scene_id, state_id, b.producer_count, b.binding_count};
  b.finalized = true;
  b.state_open = false;
  // Taken after state_open is cleared, so the stored copy shows the state as closed.
  fill_snapshot(&b.completed_record);
  b.completed_key = b.finalized_key;
  b.completed = true;
  *out = b.finalized_key;
  return 0;
}

// Answers 3 again as soon as a new scene or state, an abort or a binding error has reset the
// bindings.
uint32_t guest_render_bridge_present(GuestRenderBridgeStateKey* out) {
  if (!owner_ok()) return 8;
  if (!out) return 1;
  wrong_thread_check();
  if (!s_bridge.finalized) return 3;
  *out = s_bridge.finalized_key;
  return 0;
}

// Returns a summary and key only; the bindings behind that key may be gone already.
uint32_t guest_render_bridge_last_completed(GuestRenderBridgeSnapshot* record_out, GuestRenderBridgeStateKey* key) {
  if (!owner_ok()) return 8;
  if (!record_out || !key) return 1;
  wrong_thread_check();
  if (!s_bridge.completed) return 3;
  *record_out = s_bridge.completed_record;
  *key = s_bridge.completed_key;
  return 0;
}

// Valid indices run from 0 to the key's binding_count minus 1, in the order the packets were
// bound.
uint32_t guest_render_bridge_get_completed_binding(uint64_t index, GuestRenderBridgeBinding* out,
                                                   GuestRenderBridgeStateKey key) {
  if (!owner_ok()) return 8;
  if (!out) return 1;
  wrong_thread_check();
  if (!key_matches(key)) return 3;
  if (index >= s_bridge.binding_count) return 12;
  *out = s_bridge.bindings[index];
  return 0;
}

// Accepts any of the address forms that binding accepts, since both reduce to the physical
// address.
uint32_t guest_render_bridge_find_completed_binding(uint32_t packet_address, GuestRenderBridgeBinding* out,
                                                    GuestRenderBridgeStateKey key) {
  if (!owner_ok()) return 8;
  if (!out) return 1;
  wrong_thread_check();
  if (!key_matches(key)) return 3;
  uint32_t physical = 0;
  if (!packet_address_valid(packet_address, &physical)) return 1;
  const int64_t slot = find_address(physical, nullptr);
  if (slot < 0) return 12;
  const uint32_t index = s_bridge.addresses[slot].binding;
  // Cross-checks the slot against the binding array before trusting its index.
  if (index >= s_bridge.binding_count || s_bridge.bindings[index].packet_address != physical) return 12;
  *out = s_bridge.bindings[index];
  return 0;
}

uint32_t guest_render_bridge_snapshot(GuestRenderBridgeSnapshot* out) {
  if (!owner_ok()) return 8;
  if (!out) return 1;
  wrong_thread_check();
  fill_snapshot(out);
  return 0;
}

// Reason 0 maps to forced_original, which native mode does not record, so such an abort closes the
// scene without a fallback.
void guest_render_bridge_abort_scene(uint32_t reason) {
  if (!owner_ok()) return;
  wrong_thread_check();
  record(map_reason(reason));
  close_scene();
}

// Closes the scene without a reason of its own. The fallback count and last_reason keep what was
// recorded before.
void guest_render_bridge_reset_scene(void) {
  if (!owner_ok()) return;
  wrong_thread_check();
  close_scene();
  s_bridge.scene_reason = 0;
  // Shadow does not survive a reset: mode 1 becomes 0, and only native keeps its mode.
  s_bridge.effective_mode = s_bridge.render_mode == 2 ? 2 : 0;
}

// Has no effect in native mode for reasons 0 and 1, and none in any mode once the scene has a
// reason.
void guest_render_bridge_force_original(uint32_t reason) {
  if (!owner_ok()) return;
  wrong_thread_check();
  record(map_reason(reason));
}

bool guest_render_bridge_id_equal(uint64_t scene_a, uint64_t state_a, uint64_t scene_b, uint64_t state_b) {
  return scene_a == scene_b && state_a == state_b;
}

const GuestRenderBridgeProcessOwner* guest_render_bridge_process_owner(void) { return &s_process; }
uint64_t guest_render_bridge_slot_capacity(void) { return GUEST_RENDER_BRIDGE_SLOTS; }
uint64_t guest_render_bridge_binding_capacity(void) { return GUEST_RENDER_BRIDGE_BINDINGS; }

// The table is indexed by GuestRenderFallbackReason, so a new reason needs its name at the same
// position; 18 and above give "unknown".
const char* guest_render_bridge_fallback_reason_name(uint32_t reason) {
  static const char* const kNames[] = {
      "none",           "forced_original",    "invalid_argument",       "scene_reset",
      "nested_producer", "active_producer",   "wrong_state",            "stale_handle",
      "invalid_provenance", "slot_capacity",  "counter_exhausted",      "wrong_thread",
      "invalid_packet_address", "duplicate_packet_address", "duplicate_primitive_index", "binding_capacity",
      "presentation_gate", "backend_failure"};
  return reason < sizeof kNames / sizeof kNames[0] ? kNames[reason] : "unknown";
}

void guest_render_bridge_seam_set_process(const GuestRenderBridgeProcessOwner& owner) { s_process = owner; }

// Setting 0xFFFFFFFF makes the next bump take the wrap path that zeroes the table.
void guest_render_bridge_seam_set_generations(uint32_t packet_generation, uint32_t primitive_generation) {
  s_bridge.address_generation = packet_generation;
  s_bridge.primitive_generation = primitive_generation;
}

// Rebuilt in place because the atomic members rule out plain assignment; s_process lies outside
// the record and is restored separately.
void guest_render_bridge_seam_reset(void) {
  s_bridge.~Bridge();
  new (&s_bridge) Bridge();
  s_process = {0, 0, UINT64_MAX, UINT64_MAX, UINT64_MAX};
}
