// The native stream (native_stream.h): staged entries kept dense, a hashed
// command index in front of them, the active visuals, the command visual
// map that keeps every command monotonic in its visuals, the GPU's
// reservation list and the ring of the last consumptions.
#include "game/native_render/bridge/native_stream.h"

#include <string.h>

#include <new>
#include <vector>

#include "game/native_render/bridge/native_stream_draw_store.h"
#include "game/native_render/bridge/native_stream_internal.h"
#include "game/native_render/bridge/native_stream_rule_fields.h"
#include "game/native_render/bridge/native_stream_seam.h"
#include "runtime/core/util/prefetch.h"
#include "runtime/gpu/native/gpu_semantic.h"

PSX_DEFINE int32_t g_guest_render_native_stream_on = 0;

namespace native_stream {
Shared g_shared;
}

using namespace native_stream;

namespace {

using VisualId = GuestRenderNativeStreamVisualId;
using SourceKey = GuestRenderNativeStreamSourceKey;

constexpr uint64_t kNone = UINT64_MAX;
constexpr uint32_t kEntries = GUEST_RENDER_NATIVE_STREAM_ENTRIES;
constexpr uint32_t kIndexSlots = GUEST_RENDER_NATIVE_STREAM_INDEX_SLOTS;
constexpr uint32_t kRing = GUEST_RENDER_NATIVE_STREAM_CONSUMED_RING;

// An entry is what every step reads, on one cache line; its draw, kept as
// native_stream_draw_store.h says, lies apart in draw_slot, which the entry
// owns while it is in use. index_slot is the command index slot of the
// entry's command (slots never move while they are used); map_hint is the
// command visual map slot the stage found for it (+1, 0 for none), which
// activation trusts only while that slot still holds the command; sole
// says that the slot counts this entry alone, so that the GPU's road in
// staging order need not read the slot to know it. reservation_index is a
// position in the reservation list, kUnreserved for none.
struct alignas(64) Entry {
  VisualId visual;
  uint64_t command;
  uint64_t token;
  SourceKey key;
  uint32_t reservation_index;
  uint16_t index_slot;
  uint8_t sole;
  uint8_t spare;
  uint32_t map_hint;
  uint32_t draw_slot;
  uint16_t draw_prefix;
  uint8_t key_required;
  uint8_t active;
};
static_assert(sizeof(Entry) == 64, "an entry is one cache line");
static_assert(kIndexSlots <= UINT16_MAX + 1, "an entry names its index slot in 16 bits");
constexpr uint32_t kUnreserved = UINT32_MAX;

struct alignas(64) KeptDraw {
  GpuSemanticDraw draw;
};
struct alignas(64) ShortKept {
  uint8_t bytes[kShortKept];
};
static_assert(sizeof(ShortKept) == kShortKept, "short records lie one after another");

// Both hashed tables keep their slots whole inside cache lines, so that a
// probe reads one line for its first slot and finds the next slots (four of
// the index's, two of the map's) on that same line. A command counts at
// most kEntries entries, so its count fits in 16 bits.
enum : uint8_t { kSlotEmpty = 0, kSlotUsed = 1, kSlotDeleted = 2 };
struct alignas(16) IndexSlot {
  uint64_t command;
  uint32_t entry;
  uint16_t count;
  uint8_t state;
};
static_assert(sizeof(IndexSlot) == 16 && kEntries <= UINT16_MAX, "four index slots a line; every count fits");

struct alignas(32) MapSlot {
  uint64_t command;
  VisualId visual;
  uint64_t generation;
};
static_assert(sizeof(MapSlot) == 32, "two map slots a line");

// A record of the consumed ring. Its draw, kept as an entry's, lies in a
// draw slot the record owns: a consumption gives the entry's slot to the
// ring and the record's old slot, whose consumption has left the ring, to
// the free slots, so that the draw is not copied.
struct Consumed {
  VisualId visual;
  uint64_t command;
  uint32_t draw_slot;
  uint16_t draw_prefix;
};

// The entries are dense in the stream's order (the first s_count in use),
// so every pass over them, and the GPU's reservations and consumptions in
// staging order, read consecutive lines. Removing an entry moves the last
// entry's line into the hole and keeps the draws where they are: the
// entries past s_count hold the free draw slots, and the consumed ring
// holds the others. Every index below is a position in that order.
struct Entries {
  Entry at[kEntries];
  constexpr Entries() : at() {
    for (uint32_t i = 0; i < kEntries; ++i) at[i].draw_slot = i;
  }
};
Entries s_entries;
ShortKept s_short_draws[kEntries + kRing];
KeptDraw s_draws[kEntries + kRing];
uint32_t s_count;

Entry& entry(uint32_t i) { return s_entries.at[i]; }
DrawSlot draw_slot(uint32_t n) { return DrawSlot{s_short_draws[n].bytes, &s_draws[n].draw}; }
const GpuSemanticDraw& kept(const Entry& e) { return kept_in(draw_slot(e.draw_slot), e.draw_prefix); }
const GpuSemanticDraw& kept(const Consumed& r) { return kept_in(draw_slot(r.draw_slot), r.draw_prefix); }
alignas(64) IndexSlot s_index[kIndexSlots];

VisualId s_active[kEntries];
uint32_t s_active_count;
bool s_active_dirty;
VisualId s_latest[kEntries];
uint32_t s_latest_count;

std::vector<MapSlot> s_map;
uint64_t s_map_generation = 1;
uint64_t s_map_count;

// Activation's own entries: their positions and map slots (+1, 0 for none).
uint32_t s_own_at[kEntries], s_own_slot[kEntries];

uint64_t s_token;
uint32_t s_reserved[kEntries];
uint32_t s_reserved_count, s_cursor;
uint32_t s_reserve_next;  // the position after the last reservation's entry

struct Ring {
  Consumed at[kRing];
  constexpr Ring() : at() {
    for (uint32_t i = 0; i < kRing; ++i) at[i].draw_slot = kEntries + i;
  }
};
Ring s_ring;
bool s_have_consumed;
VisualId s_last_consumed_visual;

GuestRenderMaterialObserver s_material_observer;
GuestRenderResolvedSemanticObserver s_resolved_observer;
GuestRenderMissResolver s_resolver;
bool s_shared_packets;
bool s_keep_older_entries;  // test seam

uint64_t hash(uint64_t x) { return native_stream::hash_command(x); }

bool same(const VisualId& a, const VisualId& b) { return a.scene_id == b.scene_id && a.state_id == b.state_id; }
bool newer(const VisualId& a, const VisualId& b) {
  return a.scene_id > b.scene_id || (a.scene_id == b.scene_id && a.state_id > b.state_id);
}
bool same_key(const SourceKey& a, const SourceKey& b) {
  return a.writer == b.writer && a.zero == b.zero && a.second == b.second;
}

uint32_t finish(uint32_t status) {
  if (g_shared.saturated) status = 8;
  g_shared.last_status = status;
  return status;
}
uint32_t finish_operation(uint32_t status) {
  status = finish(status);
  g_shared.last_operation_status = status;
  return status;
}

// ---- command index ----

// The index and the command visual map probe from the same hash; a caller
// that asks both for one command works it out once.
IndexSlot* index_find(uint64_t command, uint64_t h) {
  uint32_t at = uint32_t(h) & (kIndexSlots - 1);
  for (uint32_t n = 0; n < kIndexSlots; ++n, at = (at + 1) & (kIndexSlots - 1)) {
    IndexSlot& s = s_index[at];
    if (s.state == kSlotEmpty) return nullptr;
    if (s.state == kSlotUsed && s.command == command) return &s;
  }
  return nullptr;
}
IndexSlot* index_find(uint64_t command) { return index_find(command, hash(command)); }

// index_find() that also gives the first deleted or empty slot on the probe
// path (null when there is none), where a command not held goes.
IndexSlot* index_find(uint64_t command, uint64_t h, IndexSlot*& free_slot) {
  free_slot = nullptr;
  uint32_t at = uint32_t(h) & (kIndexSlots - 1);
  for (uint32_t n = 0; n < kIndexSlots; ++n, at = (at + 1) & (kIndexSlots - 1)) {
    IndexSlot& s = s_index[at];
    if (s.state == kSlotUsed) {
      if (s.command == command) return &s;
      continue;
    }
    if (!free_slot) free_slot = &s;
    if (s.state == kSlotEmpty) return nullptr;
  }
  return nullptr;
}

// The index slot of an entry's command, read from the entry.
IndexSlot* index_of(const Entry& e) {
  IndexSlot& s = s_index[e.index_slot];
  return s.state == kSlotUsed && s.command == e.command ? &s : index_find(e.command);
}

// Calls f(index) for every entry of the command, whose index slot is s
// (null: none); f returns false to stop.
template <class F>
void for_entries(const IndexSlot* s, uint64_t command, F f) {
  if (!s) return;
  if (s->count == 1 && s->entry < s_count && entry(s->entry).command == command) {
    f(s->entry);
    return;
  }
  for (uint32_t i = 0; i < s_count; ++i)
    if (entry(i).command == command && !f(i)) return;
}
template <class F>
void for_command(uint64_t command, F f) {
  for_entries(index_find(command), command, f);
}

// The GPU reserves in staging order, so the entry after the last one
// reserved is most often the next command's. Its own index slot is then
// the command's (a command has one used slot, and slots do not move while
// they are used), found with no hash and no probe; null when that entry is
// another command's, and the caller probes.
const IndexSlot* index_from_next_reservation(uint64_t command) {
  const uint32_t at = s_reserve_next;
  if (at >= s_count || entry(at).command != command) return nullptr;
  const IndexSlot& s = s_index[entry(at).index_slot];
  return s.state == kSlotUsed && s.command == command ? &s : nullptr;
}

// ---- command visual map ----

MapSlot* map_find(uint64_t command, uint64_t h) {
  if (s_map.empty()) return nullptr;
  const size_t mask = s_map.size() - 1;
  for (size_t n = 0, at = h & mask; n < s_map.size(); ++n, at = (at + 1) & mask) {
    MapSlot& s = s_map[at];
    if (s.generation != s_map_generation) return nullptr;
    if (s.command == command) return &s;
  }
  return nullptr;
}
MapSlot* map_find(uint64_t command) { return map_find(command, hash(command)); }

bool owned_by_newer(uint64_t command, const VisualId& visual) {
  const MapSlot* s = map_find(command);
  return s && newer(s->visual, visual);
}

// How many entries ahead activation asks for the map slot of an entry.
constexpr uint32_t kMapAhead = 8;

uint32_t map_hint(const MapSlot* s) { return s ? uint32_t(s - s_map.data()) + 1 : 0; }

// map_find() for an entry, from its hint when the hinted slot still holds
// the entry's command: a command has at most one live slot, so that slot is
// the one a probe would find. Growth moves slots and a new generation
// empties them; either way the check fails and the map is probed.
const MapSlot* map_find_hinted(const Entry& e) {
  if (e.map_hint && e.map_hint <= s_map.size()) {
    const MapSlot& s = s_map[e.map_hint - 1];
    if (s.generation == s_map_generation && s.command == e.command) return &s;
  }
  return map_find(e.command);
}

// Room for more commands at a load of at most three quarters.
bool map_reserve(uint64_t more) {
  size_t capacity = s_map.empty() ? 64 : s_map.size();
  while ((s_map_count + more) * 4 > capacity * 3) capacity *= 2;
  if (capacity == s_map.size()) return true;
  std::vector<MapSlot> grown;
  try {
    grown.assign(capacity, MapSlot{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t mask = capacity - 1;
  for (const MapSlot& s : s_map) {
    if (s.generation != s_map_generation) continue;
    size_t at = hash(s.command) & mask;
    while (grown[at].generation == s_map_generation) at = (at + 1) & mask;
    grown[at] = s;
  }
  s_map.swap(grown);
  return true;
}

bool map_record(uint64_t command, const VisualId& visual) {
  if (MapSlot* s = map_find(command)) {
    s->visual = visual;
    return true;
  }
  if (!map_reserve(1)) return false;
  const size_t mask = s_map.size() - 1;
  size_t at = hash(command) & mask;
  while (s_map[at].generation == s_map_generation) at = (at + 1) & mask;
  s_map[at] = MapSlot{command, visual, s_map_generation};
  ++s_map_count;
  return true;
}

void map_clear() {
  if (++s_map_generation == 0) {
    memset(s_map.data(), 0, s_map.size() * sizeof(MapSlot));
    s_map_generation = 1;
  }
  s_map_count = 0;
}

// ---- entries ----

[[gnu::always_inline]] inline void remove_entry(uint32_t k) {
  const uint64_t command = entry(k).command;
  if (IndexSlot* s = index_of(entry(k))) {
    if (s->count > 1) {
      --s->count;
      if (s->entry == k)
        for (uint32_t i = 0; i < s_count; ++i)
          if (i != k && entry(i).command == command) {
            s->entry = i;
            break;
          }
      // The slot names an entry of the command other than k; left alone,
      // it is the command's sole entry (before it may move below).
      if (s->count == 1) entry(s->entry).sole = 1;
    } else {
      s->state = kSlotDeleted;
      // A deleted run that ends in an empty slot is empty again, so probes
      // stay short when the stream drains every frame.
      uint32_t at = uint32_t(s - s_index);
      if (s_index[(at + 1) & (kIndexSlots - 1)].state == kSlotEmpty)
        while (s_index[at].state == kSlotDeleted) {
          s_index[at].state = kSlotEmpty;
          at = (at - 1) & (kIndexSlots - 1);
        }
    }
  }
  const uint32_t last = s_count - 1;
  const uint32_t freed = entry(k).draw_slot;
  if (k != last) {
    const Entry& moved = entry(k) = entry(last);
    if (moved.token && moved.reservation_index < s_reserved_count && s_reserved[moved.reservation_index] == last)
      s_reserved[moved.reservation_index] = k;
    // The slot of a sole entry names it, so it is redirected unread.
    if (moved.sole) s_index[moved.index_slot].entry = k;
    else if (IndexSlot* s = index_of(moved))
      if (s->entry == last) s->entry = k;
  }
  // The vacated position keeps the freed draw slot; the draw there is
  // overwritten before it is read again.
  entry(last) = Entry{};
  entry(last).draw_slot = freed;
  --s_count;
}

void drop_entry(uint32_t k) {
  remove_entry(k);
  count(g_shared.counters.dropped);
}

int32_t active_position(const VisualId& v) {
  for (uint32_t i = 0; i < s_active_count; ++i)
    if (same(s_active[i], v)) return int32_t(i);
  return -1;
}

void leave_active(const VisualId& v) {
  const int32_t at = active_position(v);
  if (at < 0) return;
  s_active[at] = s_active[--s_active_count];
  s_active_dirty = true;
}

bool has_entries_of(const VisualId& v) {
  for (uint32_t i = 0; i < s_count; ++i)
    if (same(entry(i).visual, v)) return true;
  return false;
}

void abandon(const VisualId& v) {
  for (uint32_t i = s_count; i-- > 0;)
    if (same(entry(i).visual, v)) drop_entry(i);
  leave_active(v);
}

void rebuild_latest() {
  s_latest_count = 0;
  for (uint32_t i = 0; i < s_active_count; ++i) {
    const VisualId& v = s_active[i];
    uint32_t j = 0;
    while (j < s_latest_count && s_latest[j].scene_id != v.scene_id) ++j;
    if (j == s_latest_count) s_latest[s_latest_count++] = v;
    else if (v.state_id > s_latest[j].state_id) s_latest[j] = v;
  }
  s_active_dirty = false;
}

void reservations_clear() {
  s_token = 0;
  s_reserved_count = s_cursor = 0;
}

void reset() {
  for (uint32_t i = 0; i < s_count; ++i) count(g_shared.counters.dropped);
  for (uint32_t i = 0; i < s_count; ++i) {
    Entry& e = entry(i);
    memset(s_short_draws[e.draw_slot].bytes, 0, kShortKept);
    memset(&s_draws[e.draw_slot], 0, sizeof(GpuSemanticDraw));
    const uint32_t slot = e.draw_slot;
    e = Entry{};
    e.draw_slot = slot;
  }
  s_count = 0;
  s_active_count = s_latest_count = 0;
  s_active_dirty = false;
  reservations_clear();
  memset(s_index, 0, sizeof s_index);
  g_shared.last_staged_visual = VisualId{0, 0};
  map_clear();
}

// The consumed ring's record for the next consumption.
Consumed& next_ring_record() { return s_ring.at[g_shared.counters.consumed % kRing]; }

// draw is the whole draw; in_ring says that the caller has already given
// the ring's next record the draw as an entry keeps it.
[[gnu::always_inline]] inline void note_consumption(const VisualId& visual, uint64_t command, const GpuSemanticDraw& draw,
                                                     bool in_ring = false) {
  Counters& c = g_shared.counters;
  Consumed& r = next_ring_record();
  r.visual = visual;
  r.command = command;
  if (!in_ring) r.draw_prefix = store_draw(draw_slot(r.draw_slot), draw);
  if (s_material_observer) s_material_observer(command, &draw);
  if (s_have_consumed && !same(s_last_consumed_visual, visual)) count(c.visual_switches);
  s_have_consumed = true;
  s_last_consumed_visual = visual;
  count(c.consumed);
  count(draw.interpolation_identity_set ? c.consumed_flagged : c.consumed_unflagged);
  g_shared.last_command = command;
}

// The entry's draw goes to the ring by its slot; the removal leaves the
// ring's old slot free at the vacated position. out holds the draw already
// when taken says so.
[[gnu::always_inline]] inline void consume_entry(uint32_t k, GpuSemanticDraw* out, bool taken = false) {
  Entry& e = entry(k);
  Consumed& r = next_ring_record();
  if (!taken) load_draw(out, kept(e), e.draw_prefix);
  r.draw_prefix = e.draw_prefix;
  const uint32_t slot = r.draw_slot;
  r.draw_slot = e.draw_slot;
  e.draw_slot = slot;
  note_consumption(e.visual, e.command, *out, true);
  note_event_counted(0);
  remove_entry(k);
}

void staging_failure(const VisualId& v, uint64_t command, uint32_t status) {
  StagingFailure& f = g_shared.first_failure;
  if (!f.set) f = StagingFailure{command, v, status, true};
  count(g_shared.counters.staging_failures);
  abandon(v);
}

bool command_usable(const GuestRenderNativeStreamCommand* c) {
  return c && c->command_id != kNone && c->gp0_source_kind != 0 && c->word_count != 0;
}

// Non-zero when the colours differ.
uint32_t colour_faults(const GpuSemanticVertex& a, const GpuSemanticVertex& b) {
  return uint32_t(a.r ^ b.r) | uint32_t(a.g ^ b.g) | uint32_t(a.b ^ b.b);
}

// The staged draw (or a resolver's answer) was validated when it was taken;
// the guest's validity is worked out by the caller and passed in.
uint32_t mismatch(const GpuSemanticDraw& s, const GpuSemanticDraw& g, bool guest_valid) {
  if (!guest_valid) return GUEST_RENDER_MISMATCH_GUEST_INVALID;
  if (s.kind != g.kind) return GUEST_RENDER_MISMATCH_KIND;
  if (s.textured != g.textured || s.semi_transparent != g.semi_transparent || s.gouraud != g.gouraud)
    return GUEST_RENDER_MISMATCH_STATE;
  if (g.textured && (s.texpage != g.texpage || s.page_y != g.page_y || s.depth != g.depth ||
                     s.semi_mode != g.semi_mode || s.clut_x != g.clut_x || s.clut_y != g.clut_y))
    return GUEST_RENDER_MISMATCH_STATE;
  if (g.kind == GPU_SEMANTIC_LINE) {
    if (s.line_count != g.line_count) return GUEST_RENDER_MISMATCH_COUNT;
    for (uint8_t i = 0; i < g.line_count; ++i)
      for (int k = 0; k < 2; ++k)
        if (s.lines[i].v[k].x != g.lines[i].v[k].x || s.lines[i].v[k].y != g.lines[i].v[k].y)
          return GUEST_RENDER_MISMATCH_VERTEX;
    return 0;
  }
  if (s.triangle_count != g.triangle_count) return GUEST_RENDER_MISMATCH_COUNT;
  for (uint8_t i = 0; i < g.triangle_count; ++i) {
    const GpuSemanticTriangle &st = s.triangles[i], &gt = g.triangles[i];
    if (st.index != gt.index || st.count != gt.count) return GUEST_RENDER_MISMATCH_HEADER;
    for (int k = 0; k < 3; ++k) {
      const GpuSemanticVertex &a = st.v[k], &b = gt.v[k];
      if (a.x != b.x || a.y != b.y) return GUEST_RENDER_MISMATCH_VERTEX;
      if (g.textured && (a.u != b.u || a.v != b.v)) return GUEST_RENDER_MISMATCH_VERTEX;
      if (!g.raw_texture && colour_faults(a, b)) return GUEST_RENDER_MISMATCH_VERTEX;
    }
  }
  return 0;
}

// The guest's draw of one match, reservation or resolution: its validity is
// worked out at most once, and only for a candidate whose rule fields differ.
struct GuestDraw {
  const GpuSemanticDraw& draw;
  int8_t valid = -1;

  bool is_valid() {
    if (valid < 0) valid = guest_render_native_stream_draw_valid(&draw);
    return valid != 0;
  }
};

// mismatch() of a valid staged draw (or resolver answer) against the guest's.
uint32_t mismatch_with(const GpuSemanticDraw& staged, GuestDraw& guest) {
  if (rule_fields_equal(staged, guest.draw)) return 0;
  return mismatch(staged, guest.draw, guest.is_valid());
}

// The same for an entry's draw as it is kept; a compact draw that differs
// is matched field by field as a whole draw.
[[gnu::always_inline]] inline uint32_t mismatch_with(const GpuSemanticDraw& staged, uint16_t prefix, GuestDraw& guest) {
  if (rule_fields_equal_kept(staged, prefix, guest.draw)) return 0;
  if (!is_compact(prefix)) return mismatch(staged, guest.draw, guest.is_valid());
  GpuSemanticDraw whole;
  load_draw(&whole, staged, prefix);
  return mismatch(whole, guest.draw, guest.is_valid());
}

GuestRenderNativeStreamMissRequest request_for(const GuestRenderNativeStreamCommand& c, const GpuSemanticDraw* g,
                                               const VisualId& v) {
  GuestRenderNativeStreamMissRequest r{};
  r.visual = v;
  r.command_id = c.command_id;
  r.source_base = c.source_base;
  r.guest_draw = g;
  r.source_key = c.source_key;
  r.second_source_key = c.second_source_key;
  r.gp0_source_kind = c.gp0_source_kind;
  r.opcode = c.opcode;
  r.word_count = c.word_count;
  r.source_key_present = c.source_key_present;
  r.second_source_key_present = c.second_source_key_present;
  return r;
}

GpuSemanticDraw s_answer, s_first_answer;

// One resolver call: true for an exact answer (draw in s_answer).
bool ask_resolver(const GuestRenderNativeStreamMissRequest& request, GuestDraw& g, VisualId* answered) {
  uint64_t& flags = g_shared.reserve.miss_flags;
  *answered = VisualId{0, 0};
  memset(&s_answer, 0, sizeof s_answer);
  if (!s_resolver(&request, answered, &s_answer)) {
    flags |= GUEST_RENDER_MISS_REFUSED;
    return false;
  }
  if (answered->scene_id == 0) {
    flags |= GUEST_RENDER_MISS_ZERO_SCENE;
    return false;
  }
  if (!guest_render_native_stream_draw_valid(&s_answer)) {
    flags |= GUEST_RENDER_MISS_INVALID_DRAW;
    return false;
  }
  if (const uint32_t m = mismatch_with(s_answer, g)) {
    flags |= GUEST_RENDER_MISS_MISMATCH | m;
    return false;
  }
  return true;
}

}  // namespace

namespace native_stream {

uint64_t staged_entries(void) { return s_count; }
uint64_t command_map_entries(void) { return s_map_count; }

void count(uint64_t& counter) {
  if (counter == UINT64_MAX) {
    note_saturation();
  } else if (++counter != UINT64_MAX) {
    return;
  }
  g_shared.saturated = true;
}

}  // namespace native_stream

void guest_render_native_stream_set_enabled(bool enabled) {
  if (enabled != g_shared.enabled) {
    reset();
    g_shared.enabled = enabled;
    g_guest_render_native_stream_on = enabled ? 1 : 0;
  }
  g_shared.last_status = enabled ? 0 : 1;
}

bool guest_render_native_stream_enabled(void) { return g_shared.enabled; }

bool guest_render_native_stream_clear(void) {
  reset();
  return !g_shared.enabled;
}

uint32_t guest_render_native_stream_stage_exact(uint64_t scene_id, uint64_t state_id, uint64_t command_id,
                                                const GpuSemanticDraw* draw) {
  const VisualId v{scene_id, state_id};
  const uint64_t h = hash(command_id);
  // The command's first map and index slots lie on lines no other step of
  // the frame brought near; they are asked for now, so that they arrive
  // while the draw's validity is worked out.
  if (!s_map.empty()) __builtin_prefetch(&s_map[h & (s_map.size() - 1)]);
  __builtin_prefetch(&s_index[h & (kIndexSlots - 1)], 1);
  // So is the short record a new entry's draw goes to, last written a frame
  // ago.
  if (s_count < kEntries) {
    prefetch_lines(s_short_draws[entry(s_count).draw_slot].bytes, kShortKept);
  }
  uint32_t status = 0;
  if (!g_shared.enabled) {
    status = 1;
  } else if (scene_id == 0 || command_id == kNone || !guest_render_native_stream_draw_valid(draw)) {
    status = 2;
  } else if (const MapSlot* owner = map_find(command_id, h); owner && newer(owner->visual, v)) {
    status = 5;
  } else {
    const uint32_t hint = map_hint(owner);
    bool replaced = false;
    IndexSlot* free_slot;
    IndexSlot* held = index_find(command_id, h, free_slot);
    for_entries(held, command_id, [&](uint32_t i) {
      Entry& e = entry(i);
      if (same(e.visual, v)) {
        e.draw_prefix = store_draw(draw_slot(e.draw_slot), *draw);
        e.map_hint = hint;
        replaced = true;
        return false;
      }
      if (newer(e.visual, v)) {
        status = 5;
        return false;
      }
      return true;
    });
    if (!replaced && status == 0) {
      // A command the index holds counts one more entry in its slot; another
      // takes the free slot its probe found.
      int32_t slot = -1;
      if (s_count < kEntries && held) {
        if (held->count++ == 1) entry(held->entry).sole = 0;
        slot = int32_t(held - s_index);
      } else if (s_count < kEntries && free_slot) {
        *free_slot = IndexSlot{command_id, s_count, 1, kSlotUsed};
        slot = int32_t(free_slot - s_index);
      }
      if (slot < 0) {
        status = 3;
      } else {
        // The header field by field: the draw is written whole, so the
        // record is not cleared first.
        Entry& e = entry(s_count++);
        e.visual = v;
        e.command = command_id;
        e.key = SourceKey{};
        e.token = 0;
        e.reservation_index = kUnreserved;
        e.index_slot = uint16_t(slot);
        e.sole = !held;
        e.map_hint = hint;
        e.draw_prefix = store_draw(draw_slot(e.draw_slot), *draw);
        e.key_required = e.active = 0;
      }
    }
    if (status == 0) {
      count(g_shared.counters.staged);
      g_shared.last_staged_visual = v;
      g_shared.last_command = command_id;
    }
  }
  if (status != 0) staging_failure(v, command_id, status);
  status = finish(status);
  g_shared.last_staging_status = status;
  return status;
}

uint32_t guest_render_native_stream_activate_visual(uint64_t scene_id, uint64_t state_id) {
  const VisualId v{scene_id, state_id};
  if (!g_shared.enabled) return finish_operation(1);
  if (scene_id == 0) return finish_operation(2);
  // One pass over the entries finds the visual's own, each with its map
  // slot (nothing moves before the record pass unless the map grows), and
  // counts the entries of older visuals, which only the last pass can drop.
  uint32_t own = 0, older = 0;
  uint64_t fresh = 0;
  for (uint32_t i = 0; i < s_count; ++i) {
    const Entry& e = entry(i);
    // The map slots are hashed lines; the ones a few entries on are asked
    // for ahead of their turn.
    if (i + kMapAhead < s_count)
      if (const uint32_t hint = entry(i + kMapAhead).map_hint; hint && hint <= s_map.size())
        __builtin_prefetch(&s_map[hint - 1]);
    if (!same(e.visual, v)) {
      older += newer(v, e.visual);
      continue;
    }
    const MapSlot* slot = map_find_hinted(e);
    if (slot && newer(slot->visual, v)) return finish_operation(5);
    s_own_at[own] = i;
    s_own_slot[own] = map_hint(slot);
    fresh += !slot;
    ++own;
  }
  if (own == 0) return finish_operation(6);
  // Commands the map already holds keep their slots; room for the others.
  const size_t capacity = s_map.size();
  if (!map_reserve(fresh)) return finish_operation(3);
  const bool slots_kept = s_map.size() == capacity;
  for (uint32_t i = s_active_count; i-- > 0;) {
    const VisualId other = s_active[i];
    if (other.scene_id == scene_id && !same(other, v) && !has_entries_of(other)) leave_active(other);
  }
  if (active_position(v) < 0) {
    if (s_active_count == kEntries) return finish_operation(3);
    s_active[s_active_count++] = v;
  }
  s_active_dirty = true;
  for (uint32_t n = 0; n < own; ++n) {
    Entry& e = entry(s_own_at[n]);
    e.key = SourceKey{};
    e.key_required = 0;
    e.active = 1;
    if (slots_kept && s_own_slot[n]) s_map[s_own_slot[n] - 1].visual = v;
    else if (!map_record(e.command, v)) return finish_operation(3);
  }
  if (s_keep_older_entries) older = 0;
  for (uint32_t i = s_count; older && i-- > 0;) {
    const Entry& e = entry(i);
    if (!newer(v, e.visual)) continue;
    bool shared = false;
    for_command(e.command, [&](uint32_t j) {
      shared = same(entry(j).visual, v);
      return !shared;
    });
    if (shared) drop_entry(i);
  }
  return finish_operation(0);
}

void guest_render_native_stream_abandon_visual(GuestRenderNativeStreamVisualId visual) { abandon(visual); }

void guest_render_native_stream_suspend_visual(GuestRenderNativeStreamVisualId visual) {
  for (uint32_t i = 0; i < s_count; ++i)
    if (same(entry(i).visual, visual)) entry(i).active = 0;
  leave_active(visual);
}

bool guest_render_native_stream_has_staged_predecessor(GuestRenderNativeStreamVisualId visual) {
  for (uint32_t i = 0; i < s_count; ++i)
    if (entry(i).visual.scene_id == visual.scene_id && entry(i).visual.state_id <= visual.state_id)
      return true;
  return false;
}

bool guest_render_native_stream_has_exact(GuestRenderNativeStreamVisualId visual, uint64_t command_id) {
  bool found = false;
  for_command(command_id, [&](uint32_t i) {
    found = entry(i).active && same(entry(i).visual, visual);
    return !found;
  });
  return found;
}

bool guest_render_native_stream_has_active_bindings(void) { return g_shared.enabled && s_active_count > 0; }

bool guest_render_native_stream_match_exact(const GuestRenderNativeStreamCommand* command,
                                            const GpuSemanticDraw* guest_draw,
                                            GuestRenderNativeStreamVisualId* out_visual) {
  if (!g_shared.enabled || !guest_draw || !out_visual || !command_usable(command)) return false;
  uint32_t matches = 0;
  VisualId found{0, 0};
  GuestDraw guest{*guest_draw};
  for_command(command->command_id, [&](uint32_t i) {
    const Entry& e = entry(i);
    if (!e.active || e.token) return true;
    if (e.key_required && !(command->source_key_present && same_key(e.key, command->source_key))) return true;
    if (mismatch_with(kept(e), e.draw_prefix, guest)) return true;
    found = e.visual;
    return ++matches < 2;
  });
  if (matches != 1) return false;
  *out_visual = found;
  return true;
}

namespace {
// Reserves entry i for the token and gives its visual and draw back; the
// reservation list has room.
[[gnu::always_inline]] inline uint32_t reserve_entry(uint32_t i, uint64_t token,
                                                     const GuestRenderNativeStreamCommand& command,
                                                     GuestRenderNativeStreamVisualId* out_visual,
                                                     GpuSemanticDraw* out_draw) {
  Entry& e = entry(i);
  e.key = command.source_key;
  e.token = token;
  e.reservation_index = s_reserved_count;
  e.key_required = command.source_key_present;
  s_reserved[s_reserved_count++] = i;
  s_reserve_next = i + 1;
  *out_visual = e.visual;
  load_draw(out_draw, kept(e), e.draw_prefix);
  return finish_operation(0);
}
}  // namespace

uint32_t guest_render_native_stream_reserve_exact(uint64_t token, const GuestRenderNativeStreamCommand* command,
                                                  const GpuSemanticDraw* guest_draw,
                                                  GuestRenderNativeStreamVisualId* out_visual,
                                                  GpuSemanticDraw* out_draw) {
  if (!g_shared.enabled) return finish_operation(1);
  if (!token || !guest_draw || !out_visual || !out_draw || !command_usable(command)) return finish_operation(2);
  if (token != s_token) {
    s_reserved_count = s_cursor = 0;
    s_token = token;
  }
  GuestRenderNativeStreamReserveDiagnostic& d = g_shared.reserve;
  const uint64_t id = command->command_id;
  // The entry after the last one reserved, when it is the command's only
  // one, active, free and equal to the guest's draw in its rule fields, is
  // the reservation the pass below would make.
  if (s_reserve_next < s_count && s_reserved_count < kEntries) {
    const Entry& e = entry(s_reserve_next);
    if (e.command == id && e.sole && e.active && !e.token &&
        rule_fields_equal_kept(kept(e), e.draw_prefix, *guest_draw)) {
      d = GuestRenderNativeStreamReserveDiagnostic{id, e.visual, 1, 1, 1, 0};
      return reserve_entry(s_reserve_next, token, *command, out_visual, out_draw);
    }
  }
  const IndexSlot* held = index_from_next_reservation(id);
  d = GuestRenderNativeStreamReserveDiagnostic{};
  d.command_id = id;
  int64_t chosen = -1;
  bool ambiguous = false;
  GuestDraw guest{*guest_draw};
  if (!held) held = index_find(id);
  for_entries(held, id, [&](uint32_t i) {
    const Entry& e = entry(i);
    ++d.candidates;
    d.last_visual = e.visual;
    if (!e.active) return true;
    ++d.active_candidates;
    if (e.token) return true;
    if (const uint32_t m = mismatch_with(kept(e), e.draw_prefix, guest)) {
      d.miss_flags |= GUEST_RENDER_MISS_MISMATCH | m;
      return true;
    }
    ++d.matching_candidates;
    if (chosen >= 0) {
      ambiguous = true;
      return false;
    }
    chosen = i;
    return true;
  });
  if (ambiguous) return finish_operation(2);
  if (chosen < 0) return finish_operation(6);
  if (s_reserved_count == kEntries) return finish_operation(3);
  return reserve_entry(uint32_t(chosen), token, *command, out_visual, out_draw);
}

uint32_t guest_render_native_stream_consume_reserved(uint64_t token, const uint64_t* command_id,
                                                     const GuestRenderNativeStreamVisualId* visual,
                                                     const GpuSemanticDraw* expected, GpuSemanticDraw* out_draw) {
  if (!g_shared.enabled) return finish_operation(1);
  if (!command_id || !visual || !expected || !out_draw || !token) return finish_operation(2);
  int64_t k = -1;
  if (token == s_token && s_cursor < s_reserved_count) {
    const uint32_t at = s_reserved[s_cursor];
    const Entry& e = entry(at);
    if (at < s_count && e.active && e.token == token && e.reservation_index == s_cursor && e.command == *command_id &&
        same(e.visual, *visual))
      k = at;
  }
  if (k < 0)
    for (uint32_t i = 0; i < s_count; ++i) {
      const Entry& e = entry(i);
      if (e.active && e.token == token && e.command == *command_id && same(e.visual, *visual)) {
        k = i;
        break;
      }
    }
  if (k < 0) {
    count(g_shared.counters.consume_misses);
    return finish_operation(6);
  }
  // The removal writes the entry's index slot and, when the last entry
  // moves into the hole, that entry's: hashed lines, asked for before the
  // draw is compared so that they arrive meanwhile.
  __builtin_prefetch(&s_index[entry(k).index_slot], 1);
  __builtin_prefetch(&s_index[entry(s_count - 1).index_slot], 1);
  if (!take_if_equal(out_draw, kept(entry(k)), entry(k).draw_prefix, *expected)) return finish_operation(2);
  const uint64_t position = entry(k).reservation_index;
  consume_entry(uint32_t(k), out_draw, true);
  if (token == s_token && position == s_cursor && ++s_cursor == s_reserved_count) reservations_clear();
  return finish_operation(0);
}

uint32_t guest_render_native_stream_consume_exact(const GuestRenderNativeStreamVisualId* visual, uint64_t command_id,
                                                  GpuSemanticDraw* out_draw) {
  if (!g_shared.enabled) return finish_operation(1);
  if (!visual || !out_draw || command_id == kNone || active_position(*visual) < 0) return finish_operation(2);
  int64_t k = -1;
  for_command(command_id, [&](uint32_t i) {
    const Entry& e = entry(i);
    if (e.active && !e.token && same(e.visual, *visual)) k = i;
    return k < 0;
  });
  if (k < 0) {
    count(g_shared.counters.consume_misses);
    return finish_operation(6);
  }
  consume_entry(uint32_t(k), out_draw);
  return finish_operation(0);
}

void guest_render_native_stream_release_reservation(uint64_t token) {
  if (!token) return;
  for (uint32_t i = 0; i < s_count; ++i) {
    Entry& e = entry(i);
    if (e.token != token) continue;
    e.token = 0;
    e.reservation_index = kUnreserved;
  }
  if (token == s_token) reservations_clear();
}

bool guest_render_native_stream_resolve_active_miss(const GuestRenderNativeStreamCommand* command,
                                                    const GpuSemanticDraw* guest_draw,
                                                    GuestRenderNativeStreamVisualId* out_visual,
                                                    GpuSemanticDraw* out_draw) {
  if (!g_shared.enabled || !command || !guest_draw || !out_visual || !out_draw || command->command_id == kNone)
    return false;
  if (s_active_dirty) rebuild_latest();
  GuestRenderNativeStreamReserveDiagnostic& d = g_shared.reserve;
  d.active_candidates = s_active_count;
  d.matching_candidates = 0;
  if (!s_resolver) {
    d.miss_flags |= GUEST_RENDER_MISS_NO_RESOLVER;
    return false;
  }
  VisualId answered;
  GuestDraw guest{*guest_draw};
  if (s_active_count == 0) {
    if (!ask_resolver(request_for(*command, guest_draw, VisualId{0, 0}), guest, &answered)) return false;
    d.matching_candidates = 1;
    *out_visual = answered;
    *out_draw = s_answer;
    return true;
  }
  VisualId best{0, 0};
  for (uint32_t i = 0; i < s_latest_count; ++i) {
    if (command->gp0_source_kind == 0 || command->word_count == 0) {
      d.miss_flags |= GUEST_RENDER_MISS_NO_RESOLVER;
      continue;
    }
    if (!ask_resolver(request_for(*command, guest_draw, s_latest[i]), guest, &answered)) continue;
    if (d.matching_candidates++ == 0) {
      s_first_answer = s_answer;
      best = answered;
    } else if (memcmp(&s_answer, &s_first_answer, sizeof s_answer) != 0) {
      d.miss_flags |= GUEST_RENDER_MISS_AMBIGUOUS;
      return false;
    } else if (newer(answered, best)) {
      best = answered;
    }
  }
  if (d.matching_candidates == 0) return false;
  *out_visual = best;
  *out_draw = s_first_answer;
  return true;
}

bool guest_render_native_stream_resolve_miss(const GuestRenderNativeStreamMissRequest* request,
                                             GpuSemanticDraw* out_draw) {
  uint64_t& flags = g_shared.reserve.miss_flags;
  if (!request || !out_draw || !s_resolver) {
    flags |= GUEST_RENDER_MISS_NO_RESOLVER;
    return false;
  }
  if (active_position(request->visual) < 0) {
    flags |= GUEST_RENDER_MISS_VISUAL_INACTIVE;
    return false;
  }
  VisualId answered{0, 0};
  if (!s_resolver(request, &answered, out_draw)) {
    flags |= GUEST_RENDER_MISS_REFUSED;
    return false;
  }
  if (answered.scene_id == 0) {
    flags |= GUEST_RENDER_MISS_ZERO_SCENE;
    return false;
  }
  if (!guest_render_native_stream_draw_valid(out_draw)) {
    flags |= GUEST_RENDER_MISS_INVALID_DRAW;
    return false;
  }
  return true;
}

uint32_t guest_render_native_stream_note_resolved_consumed(const GuestRenderNativeStreamVisualId* visual,
                                                           uint64_t command_id, const GpuSemanticDraw* draw) {
  if (!g_shared.enabled) return finish_operation(1);
  if (!visual || visual->scene_id == 0 || command_id == kNone || !guest_render_native_stream_draw_valid(draw))
    return finish_operation(2);
  if (owned_by_newer(command_id, *visual)) return finish_operation(5);
  if (s_resolved_observer && !s_resolved_observer(command_id, draw)) return finish_operation(3);
  if (!map_record(command_id, *visual)) return finish_operation(3);
  note_consumption(*visual, command_id, *draw);
  count(g_shared.counters.staged);
  g_shared.last_staged_visual = *visual;
  note_event(1, nullptr);
  return finish_operation(0);
}

void guest_render_native_stream_reserve_diagnostic(GuestRenderNativeStreamReserveDiagnostic* out) {
  if (out) *out = g_shared.reserve;
}

namespace {
// The newest ring record of the command (and visual when given).
const Consumed* ring_find(uint64_t command, const VisualId* visual) {
  const uint64_t total = g_shared.counters.consumed;
  const uint64_t held = total < kRing ? total : kRing;
  for (uint64_t n = 1; n <= held; ++n) {
    const Consumed& r = s_ring.at[(total - n) % kRing];
    if (r.command == command && (!visual || same(r.visual, *visual))) return &r;
  }
  return nullptr;
}
}  // namespace

bool guest_render_native_stream_last_consumed(const GuestRenderNativeStreamVisualId* visual, uint64_t command_id,
                                              GpuSemanticDraw* out_draw) {
  const Consumed* r = visual && out_draw ? ring_find(command_id, visual) : nullptr;
  if (!r) return false;
  load_draw(out_draw, kept(*r), r->draw_prefix);
  return true;
}

bool guest_render_native_stream_last_consumed_command(uint64_t command_id, GuestRenderNativeStreamVisualId* out_visual,
                                                      GpuSemanticDraw* out_draw) {
  const Consumed* r = out_visual && out_draw ? ring_find(command_id, nullptr) : nullptr;
  if (!r) return false;
  *out_visual = r->visual;
  load_draw(out_draw, kept(*r), r->draw_prefix);
  return true;
}

void guest_render_native_stream_note_rasterized(const GuestRenderNativeStreamVisualId* visual, uint64_t command_id,
                                                const GpuSemanticDraw* draw) {
  if (!g_shared.enabled || !visual || !draw) return;
  if (const Consumed* r = ring_find(command_id, visual))
    const_cast<Consumed*>(r)->draw_prefix = store_draw(draw_slot(r->draw_slot), *draw);
  Counters& c = g_shared.counters;
  count(draw->interpolation_identity_set ? c.rasterized_flagged : c.rasterized_unflagged);
}

void guest_render_native_stream_set_material_observer(GuestRenderMaterialObserver observer) {
  s_material_observer = observer;
}
void guest_render_native_stream_set_resolved_semantic_observer(GuestRenderResolvedSemanticObserver observer) {
  s_resolved_observer = observer;
}
void guest_render_native_stream_set_miss_resolver(GuestRenderMissResolver resolver) { s_resolver = resolver; }
void guest_render_native_stream_set_source_writer_observer(GuestRenderSourceWriterObserver observer) {
  g_shared.source_writer = observer;
}
void guest_render_native_stream_set_shared_packet_bindings(bool enabled) { s_shared_packets = enabled; }
bool guest_render_native_stream_shared_packet_bindings_enabled(void) { return s_shared_packets; }

bool guest_render_native_stream_source_writer(uint32_t address, GuestRenderNativeStreamSourceKey* out,
                                              uint64_t length) {
  if (!g_shared.enabled || !out || !g_shared.source_writer) return false;
  return g_shared.source_writer(address, out, length);
}

void guest_render_native_stream_seam_set_staged_total(uint64_t value) { g_shared.counters.staged = value; }

void guest_render_native_stream_seam_reset(void) {
  reset();
  g_shared = Shared{};
  g_guest_render_native_stream_on = 0;
  s_have_consumed = false;
  s_material_observer = nullptr;
  s_resolved_observer = nullptr;
  s_resolver = nullptr;
  s_shared_packets = false;
  s_keep_older_entries = false;
  native_stream::reset_notes();
}

void guest_render_native_stream_seam_keep_older_entries(bool keep) { s_keep_older_entries = keep; }
