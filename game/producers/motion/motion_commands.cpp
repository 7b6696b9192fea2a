// The motion command table (see motion_commands.h): registration, removal,
// forgetting by range and by record, growth and reset.
//
// Module state, guest thread only: the slots (open addressing, linear
// probing) and beside them their keys in a dense array (key 0 never used,
// 0xFFFFFFFF removed), so that a probe reads one word per slot instead of
// a line of a 128-byte slot, the page bitmap (for each
// of the 512 pages of 4 KiB a row of capacity / 64 words, one bit per slot
// whose key lies in that page), the live count per page, the occupied count
// (live and removed slots), the live count and, per record with live
// commands, the first slot of the chain of its commands. Invariants: occupied never exceeds three
// quarters of the capacity after a registration; every live slot holds one
// snapshot reference on its command's resource and sits in its record's
// chain.
//
// Renewal: each registration gets a stamp no other registration gets, and
// a producer that registers the very same command again under a newer
// publication of the same record (only the handle differs) renews it by
// that stamp. The renewed handle is kept once in a handle cell for every
// slot renewed to it, not written into each slot: a cell index per slot
// says where a slot's handle is (0: the slot itself; the slot's own handle
// keeps the resource id, the same for the cell). Every lookup answers the
// handle where it is, so a renewed command answers as registering it anew
// would. A cell holds one binding (handle, entry, kind), at most one cell
// each, and a stamp of its members that changes whenever a command joins
// or leaves it: a producer that renewed a group of commands there and now
// renews exactly those again names them by that stamp and their count, and
// the cell alone takes the newer handle.
#include "game/producers/motion/motion_commands.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>

#include "game/producers/motion/motion_commands_internal.h"

namespace {

using od_render_motion_commands::CommandSlot;
using od_render_motion_commands::kNoSlot;

constexpr uint32_t kFirstCapacity = 16384;
constexpr uint32_t kMaxCapacity = 0x80000;
static_assert((kFirstCapacity & (kFirstCapacity - 1)) == 0 && (kMaxCapacity & (kMaxCapacity - 1)) == 0,
              "capacities are powers of two: home and the probes mask");
constexpr uint32_t kPages = 512;           // of 4 KiB over the 2 MiB window
constexpr uint32_t kRamWindow = 0x200000;
constexpr uint32_t kFewPages = 128;        // below this, forgetting walks the bitmap

// The handle of the slots renewed to it with their entry and kind, the
// interpolation identity they all carry, how many they are (0: the cell is
// free) and the stamp of that membership.
struct HandleCell {
  od_render_motion_handle handle;
  uint64_t interpolation_id;
  uint64_t members;
  uint32_t entry_index;
  uint32_t triangle_count;
  uint32_t users;
};
constexpr uint32_t kCells = 64;  // cell 0 stands for "the slot's own handle"

struct Table {
  CommandSlot* slots = nullptr;  // aligned to a cache line: a slot is two lines
  uint32_t* keys = nullptr;      // the key of each slot
  uint64_t* stamps = nullptr;    // the stamp of each slot's registration (0: none)
  uint8_t* cell_of = nullptr;    // the cell holding each slot's handle (0: the slot)
  HandleCell cells[kCells] = {};
  uint32_t capacity = 0;
  uint64_t* bitmap = nullptr;  // kPages rows of capacity / 64 words
  uint32_t page_live[kPages] = {};
  uint32_t occupied = 0;
  uint32_t live = 0;
  std::unordered_map<uint64_t, uint32_t> record_first;  // resource id -> first slot of its chain
};

Table g_table;
// Stamps of registrations: one counter for the process, never reset, so a
// stamp never names a later registration.
uint64_t g_stamps = 0;

uint32_t row_words(uint32_t capacity) { return capacity / 64; }
uint64_t* page_row(Table& t, uint32_t page) { return t.bitmap + size_t(page) * row_words(t.capacity); }

void report_live() { motion_records_set_live_commands(g_table.live); }

void bitmap_set(Table& t, uint32_t slot, uint32_t key) {
  const uint32_t page = key >> 12;
  page_row(t, page)[slot / 64] |= 1ull << (slot % 64);
  ++t.page_live[page];
}

void bitmap_clear(Table& t, uint32_t slot, uint32_t key) {
  const uint32_t page = key >> 12;
  page_row(t, page)[slot / 64] &= ~(1ull << (slot % 64));
  --t.page_live[page];
}

uint64_t record_of(const CommandSlot& s) { return s.command.binding.motion.ref.identity_id; }

// The handle slot i's command holds now.
const od_render_motion_handle& handle_at(const Table& t, uint32_t i) {
  const uint8_t c = t.cell_of[i];
  return c ? t.cells[c].handle : t.slots[i].command.binding.motion;
}

// Slot i's handle back into the slot's hands (the caller writes it there).
void uncell(Table& t, uint32_t i) {
  if (const uint8_t c = t.cell_of[i]) {
    --t.cells[c].users;
    t.cells[c].members = ++g_stamps;
    t.cell_of[i] = 0;
  }
}

// Slot i into cell c.
void encell(Table& t, uint32_t i, uint8_t c) {
  t.cell_of[i] = c;
  ++t.cells[c].users;
  t.cells[c].members = ++g_stamps;
}

// Puts a live slot at the front of its record's chain; false when out of
// memory (the slot is then in no chain).
bool chain_link(Table& t, uint32_t i) {
  CommandSlot& s = t.slots[i];
  s.record_previous = s.record_next = kNoSlot;
  try {
    const auto [at, first] = t.record_first.try_emplace(record_of(s), i);
    if (!first) {
      s.record_next = at->second;
      t.slots[at->second].record_previous = i;
      at->second = i;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void chain_unlink(Table& t, uint32_t i) {
  const CommandSlot& s = t.slots[i];
  if (s.record_next != kNoSlot) t.slots[s.record_next].record_previous = s.record_previous;
  if (s.record_previous != kNoSlot) {
    t.slots[s.record_previous].record_next = s.record_next;
  } else if (s.record_next != kNoSlot) {
    t.record_first[record_of(s)] = s.record_next;
  } else {
    t.record_first.erase(record_of(s));
  }
}

// References a run of destroyed commands gives back, one release of many
// for each run on one resource: nothing reads a resource's count between
// the releases of a run, so the repository ends as after single releases.
struct Releases {
  ResourceRef ref{};
  uint32_t count = 0;

  void add(const ResourceRef& r) {
    if (count && (r.identity_id != ref.identity_id || r.generation != ref.generation)) settle();
    ref = r;
    ++count;
  }
  void settle() {
    if (count) od_render_resource_release_many(ref.identity_id, ref.generation, count);
    count = 0;
  }
};

// Destroys the slot; its reference goes back at once, or with the run when
// releases are given.
void destroy(Table& t, uint32_t i, Releases* releases = nullptr) {
  CommandSlot& s = t.slots[i];
  const uint32_t key = t.keys[i];
  if (key == od_render_motion_commands::kNeverUsed) {
    ++t.occupied;
  } else if (key != od_render_motion_commands::kRemoved && key < kRamWindow) {
    bitmap_clear(t, i, key);
  }
  const ResourceRef ref = handle_at(t, i).ref;
  uncell(t, i);
  t.stamps[i] = 0;
  if (ref.identity_id) {
    chain_unlink(t, i);
    if (releases)
      releases->add(ref);
    else
      od_render_resource_release(ref.identity_id, ref.generation);
    --t.live;
  }
  std::memset(&s, 0, sizeof s);
  t.keys[i] = od_render_motion_commands::kRemoved;
}

void free_table(Table& t) {
  std::free(t.slots);
  std::free(t.keys);
  std::free(t.stamps);
  std::free(t.cell_of);
  std::free(t.bitmap);
  t.slots = nullptr;
  t.keys = nullptr;
  t.stamps = nullptr;
  t.cell_of = nullptr;
  t.bitmap = nullptr;
  std::memset(t.cells, 0, sizeof t.cells);
  t.capacity = t.occupied = t.live = 0;
  std::memset(t.page_live, 0, sizeof t.page_live);
  t.record_first.clear();
}

// A new table of the capacity holding every live slot at its hash position,
// the record chains moved with them; false (old table kept) when out of
// memory.
bool rebuild(Table& t, uint32_t capacity) {
  static_assert(sizeof(CommandSlot) % 64 == 0, "slots fill whole cache lines");
  const size_t slot_bytes = size_t(capacity) * sizeof(CommandSlot);
  CommandSlot* slots = static_cast<CommandSlot*>(std::aligned_alloc(64, slot_bytes));
  uint32_t* keys = static_cast<uint32_t*>(std::calloc(capacity, sizeof(uint32_t)));
  uint64_t* stamps = static_cast<uint64_t*>(std::calloc(capacity, sizeof(uint64_t)));
  uint8_t* cell_of = static_cast<uint8_t*>(std::calloc(capacity, 1));
  uint64_t* bitmap = static_cast<uint64_t*>(std::calloc(size_t(kPages) * row_words(capacity), sizeof(uint64_t)));
  uint32_t* moved_to = t.capacity ? static_cast<uint32_t*>(std::malloc(t.capacity * sizeof(uint32_t))) : nullptr;
  if (!slots || !keys || !stamps || !cell_of || !bitmap || (t.capacity && !moved_to)) {
    std::free(slots);
    std::free(keys);
    std::free(stamps);
    std::free(cell_of);
    std::free(bitmap);
    std::free(moved_to);
    return false;
  }
  std::memset(slots, 0, slot_bytes);
  CommandSlot* old = t.slots;
  uint32_t* old_keys = t.keys;
  uint64_t* old_stamps = t.stamps;
  uint8_t* old_cell_of = t.cell_of;
  const uint32_t old_capacity = t.capacity;
  std::free(t.bitmap);
  t.slots = slots;
  t.keys = keys;
  t.stamps = stamps;
  t.cell_of = cell_of;
  t.bitmap = bitmap;
  t.capacity = capacity;
  std::memset(t.page_live, 0, sizeof t.page_live);
  const uint32_t mask = capacity - 1;
  for (uint32_t i = 0; i < old_capacity; ++i) {
    const uint32_t key = old_keys[i];
    if (!od_render_motion_commands::live_key(key)) continue;
    uint32_t at = od_render_motion_commands::home(key, capacity);
    while (keys[at] != od_render_motion_commands::kNeverUsed) at = (at + 1) & mask;
    slots[at] = old[i];
    keys[at] = key;
    stamps[at] = old_stamps[i];
    cell_of[at] = old_cell_of[i];
    moved_to[i] = at;
    if (key < kRamWindow) bitmap_set(t, at, key);
  }
  const auto moved = [&](uint32_t i) { return i == kNoSlot ? kNoSlot : moved_to[i]; };
  for (uint32_t i = 0; i < old_capacity; ++i) {
    if (!od_render_motion_commands::live_key(old_keys[i])) continue;
    CommandSlot& s = slots[moved_to[i]];
    s.record_previous = moved(s.record_previous);
    s.record_next = moved(s.record_next);
  }
  for (auto& [record, first] : t.record_first) first = moved(first);
  std::free(moved_to);
  std::free(old);
  std::free(old_keys);
  std::free(old_stamps);
  std::free(old_cell_of);
  t.occupied = t.live;
  return true;
}

// The key of an address, or 0 when the table refuses it.
uint32_t key_of(uint32_t guest_address) {
  const uint32_t key = guest_address & 0x1FFFFFFFu;
  if (key == 0 || (key & 3)) return 0;
  if (key <= 0x1FFFFCu || (key >= 0x800000u && key <= 0xBFFFFFu)) return key;
  return 0;
}

struct Probe {
  int64_t found = -1;
  int64_t free_slot = -1;  // the first never-used or removed slot on the way
};

Probe probe(const Table& t, uint32_t key) {
  Probe p;
  const uint32_t mask = t.capacity - 1;
  uint32_t at = od_render_motion_commands::home(key, t.capacity);
  for (uint32_t n = 0; n < t.capacity; ++n, at = (at + 1) & mask) {
    const uint32_t k = t.keys[at];
    if (k == key) {
      p.found = at;
      return p;
    }
    if (k == od_render_motion_commands::kNeverUsed || k == od_render_motion_commands::kRemoved) {
      if (p.free_slot < 0) p.free_slot = at;
      if (k == od_render_motion_commands::kNeverUsed) return p;
    }
  }
  return p;
}

}  // namespace

namespace od_render_motion_commands {

bool binding_resolve(const MotionBinding& b, const MotionRecord** out) {
  const MotionRecord* record = nullptr;
  if (!od_render_motion_view(&record, b.motion)) return false;
  if (b.entry_index >= record->entry_count || !record->entries[b.entry_index].bindable) return false;
  if (record->mode == OD_RENDER_MOTION_MODE_CHAIN && b.entry_index + 1 != record->entry_count) return false;
  if (out) *out = record;
  return true;
}

const CommandSlot* slot_of(uint32_t guest_address) {
  const Table& t = g_table;
  const uint32_t key = guest_address & 0x1FFFFFFFu;
  if (!t.capacity || key == kNeverUsed || key == kRemoved) return nullptr;
  const Probe p = probe(t, key);
  return p.found >= 0 ? &t.slots[p.found] : nullptr;
}

bool find(uint32_t guest_address, FoundCommand* out) {
  const CommandSlot* s = slot_of(guest_address);
  if (!s) return false;
  *out = FoundCommand{s->command, s->interpolation_id, s->group, s->index};
  out->command.binding.motion = handle_at(g_table, uint32_t(s - g_table.slots));
  return true;
}

}  // namespace od_render_motion_commands

namespace {

// The last binding a batch resolved: a record cannot be retired while a
// batch registers (retirement is the publisher's and the watches' work),
// so a binding with the same handle and entry resolves alike until a
// reference on that handle is released.
struct Resolved {
  bool known = false;
  od_render_motion_handle handle{};
  uint32_t entry_index = 0;
  const MotionRecord* record = nullptr;
};

// A batch's references: uses of one handle taken ahead for the rest of the
// batch (spare until a command takes one), and releases owed on one other
// handle, made together. Either is settled before its handle is resolved or
// taken again, and at the batch's end, so every answer is the one that
// taking and releasing one at a time would give.
struct Refs {
  od_render_motion_handle taken{};
  uint32_t spare = 0;
  ResourceRef owed{};
  uint32_t owed_count = 0;
  uint32_t remaining = 0;  // registrations left in the batch, this one included

  void settle_spare() {
    if (spare) od_render_resource_release_many(taken.ref.identity_id, taken.ref.generation, spare);
    spare = 0;
  }
  void settle_owed() {
    if (owed_count) od_render_resource_release_many(owed.identity_id, owed.generation, owed_count);
    owed_count = 0;
  }
  void settle_owed_on(const od_render_motion_handle& h) {
    if (owed_count && owed.identity_id == h.ref.identity_id && owed.generation == h.ref.generation) settle_owed();
  }
  bool take(const od_render_motion_handle& h) {
    if (spare && od_render_motion_same_handle(&taken, &h)) return --spare, true;
    settle_spare();
    settle_owed_on(h);
    const ResourceRef& r = h.ref;
    if (remaining > 1 && od_render_resource_acquire_snapshots(r.identity_id, r.generation, h.digest, remaining) == 0) {
      taken = h;
      spare = remaining - 1;
      return true;
    }
    return od_render_resource_acquire_snapshot(r.identity_id, r.generation, h.digest) == 0;
  }
  // Before a reference on r is given back: no spare of r stays beside it.
  void before_release(const ResourceRef& r) {
    if (spare && taken.ref.identity_id == r.identity_id && taken.ref.generation == r.generation) settle_spare();
  }
  void owe(const ResourceRef& r) {
    before_release(r);
    if (owed_count && (owed.identity_id != r.identity_id || owed.generation != r.generation)) settle_owed();
    owed = r;
    ++owed_count;
  }
};

bool resolve(const MotionBinding& b, Resolved* last, const MotionRecord** record) {
  if (last && last->known && last->entry_index == b.entry_index && od_render_motion_same_handle(&last->handle, &b.motion)) {
    *record = last->record;
    return true;
  }
  if (!od_render_motion_commands::binding_resolve(b, record)) return false;
  if (last) *last = Resolved{true, b.motion, b.entry_index, *record};
  return true;
}

// One registration (see od_render_motion_register_command); the caller
// reports the live count.
uint8_t register_one(Table& t, uint32_t guest_address, const MotionCommand* command, uint32_t source_address,
                     uint32_t primitive_id, Resolved* last, Refs* refs, uint64_t* stamp = nullptr) {
  if (stamp) *stamp = 0;
  const uint32_t key = key_of(guest_address);
  if (!key) return 0;
  if (!t.capacity) {
    if (!command) return 1;
    if (!rebuild(t, kFirstCapacity)) return 0;
  }
  for (;;) {
    if (command && 4ull * (t.occupied + 1) > 3ull * t.capacity) {
      const bool grow = 2ull * t.live >= t.capacity && t.capacity < kMaxCapacity;
      if (!rebuild(t, grow ? t.capacity * 2 : t.capacity)) return 0;
    }
    const Probe p = probe(t, key);
    if (!command) {
      if (p.found >= 0) {
        // The release may end the remembered record's resource.
        const od_render_motion_handle& held = handle_at(t, uint32_t(p.found));
        if (last && od_render_motion_same_handle(&last->handle, &held)) last->known = false;
        if (refs) refs->before_release(held.ref);
        destroy(t, uint32_t(p.found));
      }
      return 1;
    }
    const int64_t target = p.found >= 0 ? p.found : p.free_slot;
    if (target >= 0) {
      // The slot's two lines load while the binding resolves and the
      // snapshot is taken; consecutive packets hash far apart, so they
      // are nearly always misses.
      __builtin_prefetch(&t.slots[target], 1);
      __builtin_prefetch(reinterpret_cast<const char*>(&t.slots[target]) + 64, 1);
    }
    const MotionBinding& b = command->binding;
    const MotionRecord* record = nullptr;
    if (!b.motion.ref.identity_id || (b.triangle_count != OD_RENDER_MOTION_BINDING_TRIANGLE &&
                                      b.triangle_count != OD_RENDER_MOTION_BINDING_QUAD))
      return 0;
    if (refs) refs->settle_owed_on(b.motion);
    if (!resolve(b, last, &record)) return 0;
    if (target < 0) {
      // Every slot holds a live key: grow and try again.
      if (t.capacity >= kMaxCapacity || !rebuild(t, t.capacity * 2)) return 0;
      continue;
    }
    CommandSlot& s = t.slots[target];
    const od_render_motion_handle held = p.found >= 0 ? handle_at(t, uint32_t(target)) : od_render_motion_handle{};
    // A command replacing one that holds the very same handle keeps its
    // reference: taking a second and releasing the first would leave the
    // count as it is (the record is published, so the taking cannot fail
    // short of 2^32 - 1 holders).
    const bool same_handle = p.found >= 0 && od_render_motion_same_handle(&held, &b.motion) != 0;
    if (!same_handle &&
        !(refs ? refs->take(b.motion)
               : od_render_resource_acquire_snapshot(b.motion.ref.identity_id, b.motion.ref.generation,
                                                     b.motion.digest) == 0))
      return 0;
    if (p.found >= 0 && record_of(s) == b.motion.ref.identity_id) {
      // The usual case every frame: the same record's command again. The
      // slot keeps its key, page bit and place in the record's chain; only
      // the resource reference changes hands.
      const ResourceRef old = held.ref;
      const uint32_t previous = s.record_previous, next = s.record_next;
      uncell(t, uint32_t(target));
      s.command = *command;
      s.interpolation_id = record->scope_words[2];
      s.group = source_address;
      s.index = primitive_id;
      s.record_previous = previous, s.record_next = next;
      t.stamps[target] = ++g_stamps;
      if (stamp) *stamp = t.stamps[target];
      if (!same_handle) {
        if (refs)
          refs->owe(old);
        else
          od_render_resource_release(old.identity_id, old.generation);
      }
      return 1;
    }
    if (p.found >= 0) {
      if (refs) refs->before_release(held.ref);
      destroy(t, uint32_t(target));
    } else if (t.keys[target] == od_render_motion_commands::kNeverUsed) {
      // A never-used or removed slot is all zero (destroy and rebuild leave
      // it so), so it is taken without being read or cleared.
      ++t.occupied;
    }
    s.command = *command;
    s.interpolation_id = record->scope_words[2];
    t.keys[target] = key;
    s.group = source_address;
    s.index = primitive_id;
    if (!chain_link(t, uint32_t(target))) {
      // A command its record's retirement could not reach is not kept.
      if (refs) refs->before_release(b.motion.ref);
      od_render_resource_release(b.motion.ref.identity_id, b.motion.ref.generation);
      std::memset(&s, 0, sizeof s);
      t.keys[target] = od_render_motion_commands::kRemoved;
      return 0;
    }
    ++t.live;
    if (key < kRamWindow) bitmap_set(t, uint32_t(target), key);
    t.stamps[target] = ++g_stamps;
    if (stamp) *stamp = t.stamps[target];
    return 1;
  }
}

// The cell a batch's last renewal went to (0: none yet): the next one
// usually goes there too.
struct Renewing {
  uint8_t cell = 0;
};

bool cell_holds(const HandleCell& c, const MotionBinding& b) {
  return c.users && od_render_motion_same_handle(&c.handle, &b.motion) && c.entry_index == b.entry_index &&
         c.triangle_count == b.triangle_count;
}

// The cell holding the binding, or 0.
uint8_t cell_of_binding(const Table& t, const MotionBinding& b) {
  for (uint8_t c = 1; c < kCells; ++c)
    if (cell_holds(t.cells[c], b)) return c;
  return 0;
}

// The cell holding the binding for commands of that interpolation
// identity, or a free one given it; 0 when all are taken or the binding's
// cell holds another identity.
uint8_t cell_for(Table& t, const MotionBinding& b, uint64_t interpolation_id, Renewing& r) {
  if (r.cell && cell_holds(t.cells[r.cell], b))
    return t.cells[r.cell].interpolation_id == interpolation_id ? r.cell : 0;
  if (const uint8_t c = cell_of_binding(t, b)) return t.cells[c].interpolation_id == interpolation_id ? r.cell = c : 0;
  for (uint8_t c = 1; c < kCells; ++c)
    if (!t.cells[c].users) {
      t.cells[c] = HandleCell{b.motion, interpolation_id, 0, b.entry_index, b.triangle_count, 0};
      return r.cell = c;
    }
  return 0;
}

// Renews the registration of the stamp at the address to the command's
// handle, the command being otherwise the one registered then: the slot
// keeps everything but its handle, which the binding's cell holds for it,
// and the references change hands as a registration anew would change
// them. A renewed command is always in its binding's cell afterwards.
// False (nothing changed) when the address's command is not that
// registration, another record's, when the new handle does not resolve to
// a record of the same interpolation identity, or no cell is left: the
// caller registers anew.
bool renew(Table& t, uint32_t guest_address, uint64_t stamp, const MotionCommand& command, Resolved* last,
           Refs* refs, Renewing& renewing) {
  const uint32_t key = key_of(guest_address);
  const MotionBinding& b = command.binding;
  if (!key || !stamp || !t.capacity || !b.motion.ref.identity_id ||
      (b.triangle_count != OD_RENDER_MOTION_BINDING_TRIANGLE && b.triangle_count != OD_RENDER_MOTION_BINDING_QUAD))
    return false;
  const Probe p = probe(t, key);
  if (p.found < 0 || t.stamps[p.found] != stamp) return false;
  const uint32_t i = uint32_t(p.found);
  const od_render_motion_handle held = handle_at(t, i);
  if (held.ref.identity_id != b.motion.ref.identity_id) return false;
  refs->settle_owed_on(b.motion);
  const MotionRecord* record = nullptr;
  if (!resolve(b, last, &record)) return false;
  const uint8_t from = t.cell_of[i];
  const uint64_t interpolation_id = from ? t.cells[from].interpolation_id : t.slots[i].interpolation_id;
  if (interpolation_id != record->scope_words[2]) return false;
  const bool same = od_render_motion_same_handle(&held, &b.motion) != 0;
  if (same && from && cell_holds(t.cells[from], b)) return true;
  const uint8_t to = cell_for(t, b, interpolation_id, renewing);
  if (!to || (!same && !refs->take(b.motion))) return false;
  if (!same) refs->owe(held.ref);
  uncell(t, i);
  encell(t, i, to);
  return true;
}

}  // namespace

uint8_t od_render_motion_register_command(uint32_t guest_address, const MotionCommand* command,
                                          uint32_t source_address, uint32_t primitive_id) {
  const uint8_t done = register_one(g_table, guest_address, command, source_address, primitive_id, nullptr, nullptr);
  report_live();
  return done;
}

void od_render_motion_prefetch_command(uint32_t guest_address) {
  const Table& t = g_table;
  const uint32_t key = key_of(guest_address);
  if (!key || !t.capacity) return;
  const uint32_t at = od_render_motion_commands::home(key, t.capacity);
  __builtin_prefetch(&t.keys[at]);
  __builtin_prefetch(&t.slots[at], 1);
  __builtin_prefetch(reinterpret_cast<const char*>(&t.slots[at]) + 64, 1);
  if (key < kRamWindow) __builtin_prefetch(t.bitmap + size_t(key >> 12) * row_words(t.capacity) + at / 64, 1);
}

uint32_t od_render_motion_register_commands(const MotionCommandRegistration* items, uint32_t count, uint8_t* results,
                                           uint64_t* stamps) {
  if (!items) return 0;
  Resolved last;
  Refs refs;
  Renewing renewing;
  uint32_t done = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const MotionCommandRegistration& r = items[i];
    refs.remaining = count - i;
    const bool renewed = stamps && stamps[i] && r.has_command &&
                         renew(g_table, r.guest_address, stamps[i], r.command, &last, &refs, renewing);
    const uint8_t one = renewed ? 1
                                : register_one(g_table, r.guest_address, r.has_command ? &r.command : nullptr,
                                               r.source_address, r.primitive_id, &last, &refs,
                                               stamps ? &stamps[i] : nullptr);
    if (results) results[i] = one;
    done += one;
  }
  refs.settle_spare();
  refs.settle_owed();
  report_live();
  return done;
}

uint8_t od_render_motion_renewal_group(const MotionBinding* binding, uint64_t* members, uint32_t* count) {
  const Table& t = g_table;
  if (!binding || !members || !count || !t.capacity) return 0;
  const uint8_t c = cell_of_binding(t, *binding);
  if (!c) return 0;
  *members = t.cells[c].members;
  *count = t.cells[c].users;
  return 1;
}

uint8_t od_render_motion_renew_group(uint64_t members, uint32_t count, const MotionBinding* binding) {
  Table& t = g_table;
  if (!members || !count || !binding || !t.capacity || !binding->motion.ref.identity_id) return 0;
  HandleCell* cell = nullptr;
  for (uint8_t c = 1; c < kCells && !cell; ++c)
    if (t.cells[c].users == count && t.cells[c].members == members) cell = &t.cells[c];
  if (!cell) return 0;
  const MotionBinding& b = *binding;
  if (cell->handle.ref.identity_id != b.motion.ref.identity_id || cell->entry_index != b.entry_index ||
      cell->triangle_count != b.triangle_count)
    return 0;
  if (od_render_motion_same_handle(&cell->handle, &b.motion)) return 1;
  // One cell per binding: a cell holding it already refuses.
  if (cell_of_binding(t, b)) return 0;
  const MotionRecord* record = nullptr;
  if (!od_render_motion_commands::binding_resolve(b, &record) || record->scope_words[2] != cell->interpolation_id)
    return 0;
  const ResourceRef& r = b.motion.ref;
  if (od_render_resource_acquire_snapshots(r.identity_id, r.generation, b.motion.digest, count) != 0) return 0;
  const ResourceRef old = cell->handle.ref;
  cell->handle = b.motion;
  od_render_resource_release_many(old.identity_id, old.generation, count);
  return 1;
}

void od_render_motion_forget_range(uint32_t guest_address, uint32_t length) {
  Table& t = g_table;
  const uint32_t first = guest_address & 0x1FFFFFFFu;
  if (!length || first >= kRamWindow || !t.live) return;
  const uint64_t end = uint64_t(first) + length;
  const uint32_t first_page = first >> 12;
  const uint32_t last_page = end - 1 >= kRamWindow ? kPages - 1 : uint32_t((end - 1) >> 12);
  bool any = false;
  for (uint32_t p = first_page; p <= last_page && !any; ++p) any = t.page_live[p] != 0;
  if (!any) return;
  const auto in_range = [&](uint32_t key) {
    return od_render_motion_commands::live_key(key) && key >= first && key < end;
  };
  Releases releases;
  if (last_page - first_page + 1 < kFewPages) {
    // The slots in range are gathered in slot order, their lines fetched as
    // they are found, and destroyed a batch at a time, so that the misses
    // (they lie far apart) overlap. Destroying a slot changes no other
    // slot's key, so a slot found in range stays in range until its turn.
    constexpr uint32_t kBatch = 64;
    uint32_t found[kBatch], n = 0;
    const auto flush = [&] {
      for (uint32_t k = 0; k < n; ++k) destroy(t, found[k], &releases);
      n = 0;
    };
    for (uint32_t w = 0; w < row_words(t.capacity); ++w) {
      uint64_t bits = 0;
      for (uint32_t p = first_page; p <= last_page; ++p) bits |= page_row(t, p)[w];
      for (; bits; bits &= bits - 1) {
        const uint32_t i = w * 64 + uint32_t(__builtin_ctzll(bits));
        if (!in_range(t.keys[i])) continue;
        __builtin_prefetch(&t.slots[i], 1);
        __builtin_prefetch(reinterpret_cast<const char*>(&t.slots[i]) + 64, 1);
        found[n++] = i;
        if (n == kBatch) flush();
      }
    }
    flush();
  } else {
    for (uint32_t i = 0; i < t.capacity; ++i)
      if (in_range(t.keys[i])) destroy(t, i, &releases);
  }
  releases.settle();
  report_live();
}

void motion_commands_destroy_resource(uint64_t resource_id) {
  Table& t = g_table;
  if (!resource_id || !t.live) return;
  const auto first = t.record_first.find(resource_id);
  if (first == t.record_first.end()) return;
  Releases releases;
  for (uint32_t i = first->second; i != kNoSlot;) {
    const uint32_t next = t.slots[i].record_next;
    destroy(t, i, &releases);
    i = next;
  }
  releases.settle();
  report_live();
}

void motion_commands_reset(void) {
  Table& t = g_table;
  od_render_motion_commands::static_pose_reset();
  for (uint32_t i = 0; i < t.capacity; ++i)
    if (od_render_motion_commands::live_key(t.keys[i])) destroy(t, i);
  free_table(t);
  report_live();
}

void motion_commands_stats(MotionCommandTableStats* out) {
  if (out) *out = MotionCommandTableStats{g_table.capacity, g_table.live, g_table.occupied};
}

uint8_t motion_commands_in_page_bitmap(uint32_t guest_address) {
  Table& t = g_table;
  const uint32_t key = guest_address & 0x1FFFFFFFu;
  if (!t.capacity || key >= kRamWindow) return 0;
  const Probe p = probe(t, key);
  if (p.found < 0) return 0;
  const uint32_t i = uint32_t(p.found);
  return (page_row(t, key >> 12)[i / 64] >> (i % 64)) & 1;
}
