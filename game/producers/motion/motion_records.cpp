// Motion publication and the entity records behind it.
//
// One MotionAuthorityRecord per entity and pair of scope words 0 and 1 holds
// the entity's current handle, one snapshot reference on it, its continuity
// id and the guest RAM ranges it watches. The records live in one array
// (512 on first use, doubled when a publication finds no free one). Beside
// it, counters per 4 KiB page and per 64-byte line of the 2 MiB RAM window
// count the watched ranges touching them, so that a guest write that no
// record watches is rejected with two counter reads.
//
// An index beside the array finds an entity's record by its key and scope
// words 0 and 1 (a live record is unique for them): open addressing with
// linear probing, twice as many slots as records, each holding a record's
// index + 1 (0 empty). Every live record sits in it exactly once.
//
// Guest thread only, no lock: the repository serialises itself.
#include <stdlib.h>
#include <string.h>

#include "game/producers/motion/motion_records.h"

#include "game/native_render/resources/resource_import_prehashed.h"

namespace {

constexpr uint32_t kRamBytes = 0x200000;
constexpr uint32_t kPages = kRamBytes >> 12;
constexpr uint32_t kLines = kRamBytes >> 6;
constexpr uint32_t kFirstCapacity = 512;
// Resources of motion records: lifetime class 3 under scope word 1.
constexpr uint32_t kLifetimeClass = 3;
// "ODMOTION", most significant character first.
constexpr uint64_t kIdentityTag = 0x4F444D4F54494F4Eull;

struct Records {
  MotionAuthorityRecord* records;  // capacity of them, or null
  uint32_t capacity;
  uint32_t* entity_index;  // 2 * capacity slots, or null
  uint32_t last_published; // index + 1 of the record publication last set, or 0
  uint32_t page_watch[kPages];
  uint32_t line_watch[kLines];
  uint64_t continuity_counter;  // never reset
  uint64_t publication_serial;
  MotionDiagnostics diagnostics;  // survives reset
};
Records g;

uint32_t physical(uint32_t address) { return address & 0x1FFFFFFFu; }

// Adds delta to every page and line counter that [address, address + length)
// touches; the range lies inside the window.
void count_range(uint32_t address, uint32_t length, int32_t delta) {
  const uint32_t last = address + length - 1;
  for (uint32_t p = address >> 12; p <= last >> 12; ++p) g.page_watch[p] += uint32_t(delta);
  for (uint32_t l = address >> 6; l <= last >> 6; ++l) g.line_watch[l] += uint32_t(delta);
}

bool live(const MotionAuthorityRecord& r) { return r.resource_id != 0; }

// ---- the entity index ----------------------------------------------------

uint32_t index_slots() { return 2 * g.capacity; }

uint32_t entity_home(uint64_t key, uint64_t word0, uint64_t word1) {
  uint64_t h = key * 0x9E3779B97F4A7C15ull;
  h = (h ^ (h >> 29) ^ word0) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 32) ^ word1) * 0x94D049BB133111EBull;
  return uint32_t(h >> 32) & (index_slots() - 1);
}

uint32_t home_of(const MotionAuthorityRecord& r) { return entity_home(r.entity_key, r.scope_word0, r.scope_word1); }

void index_insert(uint32_t record) {
  const uint32_t mask = index_slots() - 1;
  uint32_t at = home_of(g.records[record]);
  while (g.entity_index[at]) at = (at + 1) & mask;
  g.entity_index[at] = record + 1;
}

// Takes the record out and shifts later entries of its probe run back, so
// that the table needs no tombstones.
void index_remove(uint32_t record) {
  const uint32_t mask = index_slots() - 1;
  uint32_t at = home_of(g.records[record]);
  while (g.entity_index[at] != record + 1) at = (at + 1) & mask;
  for (uint32_t next = (at + 1) & mask; g.entity_index[next]; next = (next + 1) & mask) {
    const uint32_t home = home_of(g.records[g.entity_index[next] - 1]);
    // The entry at next may move to the hole when its home does not lie
    // in the cyclic range (at, next].
    if (((next - home) & mask) >= ((next - at) & mask)) {
      g.entity_index[at] = g.entity_index[next];
      at = next;
    }
  }
  g.entity_index[at] = 0;
}

// The array's new capacity with an index of its size holding every live
// record; false (capacity and index as they were) when out of memory.
bool set_capacity(uint32_t capacity) {
  uint32_t* slots = static_cast<uint32_t*>(calloc(size_t(2) * capacity, sizeof(uint32_t)));
  if (!slots) return false;
  free(g.entity_index);
  g.entity_index = slots;
  g.capacity = capacity;
  for (uint32_t i = 0; i < capacity; ++i)
    if (live(g.records[i])) index_insert(i);
  return true;
}

uint32_t index_of(const MotionAuthorityRecord& r) { return uint32_t(&r - g.records); }

// Retires the record: its resource stops being current (it stays readable
// while others reference it), its reference goes, its ranges leave the
// counters and the slot is free.
void motion_record_retire(MotionAuthorityRecord& r) {
  if (!live(r)) return;
  od_render_resource_retire_current(r.resource_id, r.resource_serial);
  od_render_resource_release(r.resource_id, r.resource_serial);
  for (uint32_t i = 0; i < r.range_count; ++i) count_range(r.range_address[i], r.range_length[i], -1);
  index_remove(index_of(r));
  if (g.last_published == index_of(r) + 1) g.last_published = 0;
  memset(&r, 0, sizeof r);
  --g.diagnostics.live_records;
}

// Retiring for staleness also ends the commands that bind to the record.
void retire_with_commands(MotionAuthorityRecord& r) {
  motion_commands_destroy_resource(r.resource_id);
  motion_record_retire(r);
}

od_render_motion_handle handle_of(const MotionAuthorityRecord& r) {
  return od_render_motion_handle{{r.resource_id, r.resource_serial}, r.content_digest};
}

MotionAuthorityRecord* find_entity(uint64_t key, uint64_t word0, uint64_t word1) {
  if (!g.capacity) return nullptr;
  const uint32_t mask = index_slots() - 1;
  for (uint32_t at = entity_home(key, word0, word1); g.entity_index[at]; at = (at + 1) & mask) {
    MotionAuthorityRecord& r = g.records[g.entity_index[at] - 1];
    if (r.entity_key == key && r.scope_word0 == word0 && r.scope_word1 == word1) return &r;
  }
  return nullptr;
}

MotionAuthorityRecord* free_record() {
  for (uint32_t i = 0; i < g.capacity; ++i)
    if (!live(g.records[i])) return &g.records[i];
  const uint32_t grown = g.capacity ? g.capacity * 2 : kFirstCapacity;
  void* p = realloc(g.records, size_t(grown) * sizeof(MotionAuthorityRecord));
  if (!p) return nullptr;
  g.records = static_cast<MotionAuthorityRecord*>(p);
  memset(g.records + g.capacity, 0, size_t(grown - g.capacity) * sizeof(MotionAuthorityRecord));
  const uint32_t first = g.capacity;
  // Without an index of the new size the new records stay unused (the
  // array keeps its old capacity).
  if (!set_capacity(grown)) return nullptr;
  return &g.records[first];
}

// The bytes of a record up to the end of its counted entries: the rest of
// a built record is zero.
size_t used_bytes(uint32_t entry_count) { return offsetof(MotionRecord, entries) + entry_count * sizeof(MotionEntry); }

// The source's fields into a zeroed block; the guest matrices only for
// bindable entries, so that every byte of the block is determined. The
// block is zero past its first dirty_entries entries, which are cleared
// with the header; *dirty_entries becomes the count written.
bool build(const MotionScope& scope, const MotionRecord& s, MotionRecord* r, uint32_t* dirty_entries) {
  if (s.entry_count > OD_RENDER_MOTION_MAX_ENTRIES) return false;
  memset(r, 0, used_bytes(s.entry_count > *dirty_entries ? s.entry_count : *dirty_entries));
  *dirty_entries = s.entry_count;
  r->format = OD_RENDER_MOTION_FORMAT;
  r->entry_count = s.entry_count;
  memcpy(r->scope_words, scope.words, sizeof r->scope_words);
  r->entity_key = s.entity_key;
  memcpy(r->source_words, s.source_words, sizeof r->source_words);
  r->discrete = scope.discrete ? 1 : (s.discrete != 0);
  r->chain = s.chain;
  r->mode = s.mode;
  r->camera_pose = s.camera_pose;
  r->screen_offset_x = s.screen_offset_x;
  r->screen_offset_y = s.screen_offset_y;
  r->projection_distance = s.projection_distance;
  memcpy(r->wrap_anchor, s.wrap_anchor, sizeof r->wrap_anchor);
  memcpy(r->wrap_period, s.wrap_period, sizeof r->wrap_period);
  r->unit_scale = s.unit_scale;
  r->depth_slope = s.depth_slope;
  for (uint32_t i = 0; i < s.entry_count; ++i) {
    const MotionEntry& from = s.entries[i];
    MotionEntry& to = r->entries[i];
    to.part_id = from.part_id;
    to.parent_index = from.parent_index;
    to.parent_scale_compensation = from.parent_scale_compensation;
    to.s16_translation = from.s16_translation;
    to.local_pose = from.local_pose;
    to.bindable = from.bindable;
    if (from.bindable) {
      memcpy(to.guest_rotation, from.guest_rotation, sizeof to.guest_rotation);
      memcpy(to.guest_translation, from.guest_translation, sizeof to.guest_translation);
    }
  }
  return motion_record_validate(r) != 0;
}

uint64_t digest_words(const uint64_t* words, uint32_t count) {
  return od_render_resource_digest(words, uint64_t(count) * sizeof *words);
}

void put_word(ResourceIdentity* id, int index, uint64_t w) {
  for (int b = 0; b < 8; ++b) id->bytes[index * 8 + b] = uint8_t(w >> (8 * b));
}

// A new committed resource for the record, with the publication's reference
// on it; false (nothing left behind) when the repository refuses.
bool import_record(const MotionScope& scope, const MotionRecord& r, uint64_t digest, od_render_motion_handle* out) {
  const uint64_t head[4] = {kIdentityTag, r.scope_words[0], r.scope_words[1], r.entity_key};
  ResourceImport in{};
  put_word(&in.identity, 0, digest_words(head, 4));
  put_word(&in.identity, 1, r.scope_words[0]);
  put_word(&in.identity, 2, r.scope_words[1]);
  put_word(&in.identity, 3, r.entity_key);
  in.identity_id = od_render_resource_identity_id(&in.identity);
  in.kind = OD_RENDER_RESOURCE_NATIVE;
  in.lifetime_class = kLifetimeClass;
  in.owner_scope = r.scope_words[1];
  in.mode = OD_RENDER_IMPORT_NATIVE;
  in.capability = scope.capability;
  in.expected_digest = digest;
  in.data = &r;
  in.size = sizeof r;
  ResourceRef ref{};
  // The digest was taken from these very bytes a moment ago on this thread,
  // so the import need not hash them again.
  if (const int code = in.identity_id ? od_render_resources::import_native_prehashed(in, &ref) : 1) {
    od_render_motion_note(OD_RENDER_MOTION_NOTE_IMPORT_FAILED, uint32_t(code));
    return false;
  }
  if (od_render_resource_acquire_snapshot(ref.identity_id, ref.generation, digest)) {
    od_render_resource_retire_current(ref.identity_id, ref.generation);
    return false;
  }
  *out = od_render_motion_handle{ref, digest};
  return true;
}

// A republication of unchanged content keeps the current record.
bool unchanged(const MotionAuthorityRecord& a, const MotionRecord& r, uint64_t digest) {
  const MotionRecord* current = nullptr;
  if (!od_render_motion_view(&current, handle_of(a))) return false;
  return current->scope_words[0] == r.scope_words[0] && current->scope_words[1] == r.scope_words[1] &&
         current->scope_words[3] == r.scope_words[3] && a.content_digest == digest;
}

bool in_window(uint32_t address, uint32_t length) {
  return length && address < kRamBytes && uint64_t(address) + length <= kRamBytes;
}

bool any_watch(uint32_t address, uint32_t length) {
  const uint64_t end = uint64_t(address) + length;
  const uint32_t last = end > kRamBytes ? kRamBytes - 1 : uint32_t(end - 1);
  bool page = false, line = false;
  for (uint32_t p = address >> 12; p <= last >> 12 && !page; ++p) page = g.page_watch[p] != 0;
  if (!page) return false;
  for (uint32_t l = address >> 6; l <= last >> 6 && !line; ++l) line = g.line_watch[l] != 0;
  return line;
}

bool overlaps(const MotionAuthorityRecord& r, uint32_t address, uint32_t length) {
  const uint64_t lo = address, hi = uint64_t(address) + length;
  for (uint32_t i = 0; i < r.range_count; ++i)
    if (r.range_address[i] < hi && lo < uint64_t(r.range_address[i]) + r.range_length[i]) return true;
  return false;
}

// Retires (with commands) every live record of the entity.
void retire_entity(uint64_t key) {
  for (uint32_t i = 0; i < g.capacity; ++i)
    if (live(g.records[i]) && g.records[i].entity_key == key) retire_with_commands(g.records[i]);
}

}  // namespace

uint8_t od_render_motion_publish(const MotionScope* scope, const MotionRecord* source, od_render_motion_handle* out) {
  od_render_motion_note(OD_RENDER_MOTION_NOTE_PUBLISH_ATTEMPT, source ? uint32_t(source->entity_key) : 0);
  if (!scope || !source || !out || scope->capability.ambient) return 0;
  if (od_render_resource_capability_validate(&scope->capability, kLifetimeClass, scope->words[1], nullptr)) return 0;
  // Guest thread only; too large for every stack. Zero past its first
  // dirty entries.
  static MotionRecord record;
  static uint32_t dirty_entries = OD_RENDER_MOTION_MAX_ENTRIES;
  if (!build(*scope, *source, &record, &dirty_entries)) return 0;

  MotionAuthorityRecord* a = find_entity(record.entity_key, record.scope_words[0], record.scope_words[1]);
  const bool continuing = a != nullptr;
  if (!a && !(a = free_record())) return 0;
  const uint64_t continuity = continuing ? a->continuity_id : ++g.continuity_counter;
  // Records of different continuity never count as continuous.
  const uint64_t tie[2] = {record.source_words[1], continuity};
  record.source_words[1] = digest_words(tie, 2);
  const uint64_t digest = od_render_resource_digest_zero_tail(&record, sizeof record, used_bytes(record.entry_count));
  if (!digest) return 0;

  if (continuing && unchanged(*a, record, digest)) {
    a->publication_serial = ++g.publication_serial;
    g.last_published = index_of(*a) + 1;
    *out = handle_of(*a);
    od_render_motion_note(OD_RENDER_MOTION_NOTE_PUBLISHED, uint32_t(record.entity_key));
    return 1;
  }
  od_render_motion_handle h{};
  if (!import_record(*scope, record, digest, &h)) return 0;

  MotionAuthorityRecord carried{};
  if (continuing) {
    carried.range_count = a->range_count;
    memcpy(carried.range_address, a->range_address, sizeof carried.range_address);
    memcpy(carried.range_length, a->range_length, sizeof carried.range_length);
  }
  motion_record_retire(*a);
  *a = carried;
  a->resource_id = h.ref.identity_id;
  a->resource_serial = h.ref.generation;
  a->content_digest = h.digest;
  a->entity_key = record.entity_key;
  a->scope_word0 = record.scope_words[0];
  a->scope_word1 = record.scope_words[1];
  a->publication_serial = ++g.publication_serial;
  a->continuity_id = continuity;
  for (uint32_t i = 0; i < a->range_count; ++i) count_range(a->range_address[i], a->range_length[i], +1);
  index_insert(index_of(*a));
  g.last_published = index_of(*a) + 1;
  ++g.diagnostics.live_records;
  *out = h;
  od_render_motion_note(OD_RENDER_MOTION_NOTE_PUBLISHED, uint32_t(record.entity_key));
  return 1;
}

uint8_t od_render_motion_watch(uint32_t address, uint32_t length, od_render_motion_handle h) {
  address = physical(address);
  if (!in_window(address, length)) return 0;
  // A handle names at most one live record; a producer watches the one it
  // has just published, so that record is looked at first.
  const auto owns = [&](const MotionAuthorityRecord& r) {
    return live(r) && r.resource_id == h.ref.identity_id && r.resource_serial == h.ref.generation &&
           r.content_digest == h.digest;
  };
  MotionAuthorityRecord* a = nullptr;
  if (g.last_published && owns(g.records[g.last_published - 1])) a = &g.records[g.last_published - 1];
  for (uint32_t i = 0; i < g.capacity && !a; ++i)
    if (owns(g.records[i])) a = &g.records[i];
  if (!a) return 0;
  for (uint32_t i = 0; i < a->range_count; ++i)
    if (a->range_address[i] == address && a->range_length[i] == length) return 1;
  if (a->range_count == OD_RENDER_MOTION_WATCHES) return 0;
  a->range_address[a->range_count] = address;
  a->range_length[a->range_count] = length;
  ++a->range_count;
  count_range(address, length, +1);
  return 1;
}

void od_render_motion_invalidate_range(uint32_t address, uint32_t length) {
  od_render_motion_note(OD_RENDER_MOTION_NOTE_INVALIDATE, address);
  const uint32_t phys = physical(address);
  if (!length || phys >= kRamBytes || !g.diagnostics.live_records || !any_watch(phys, length)) {
    od_render_motion_note(OD_RENDER_MOTION_NOTE_INVALIDATE_MISS, address);
    return;
  }
  for (uint32_t i = 0; i < g.capacity; ++i)
    if (live(g.records[i]) && overlaps(g.records[i], phys, length)) retire_with_commands(g.records[i]);
}

void od_render_motion_forget_entity(uint64_t entity_key) {
  if (entity_key) retire_entity(entity_key);
}

void od_render_motion_prune_authority(void) {
  for (uint32_t i = 0; i < g.capacity; ++i) {
    MotionAuthorityRecord& r = g.records[i];
    if (!live(r)) continue;
    ResourceView v;
    if (od_render_resource_view(r.resource_id, r.resource_serial, &v) == 0 &&
        od_render_resource_capability_validate(&v.capability, kLifetimeClass, r.scope_word1, nullptr) == 0)
      continue;
    if (r.entity_key)
      retire_entity(r.entity_key);
    else
      retire_with_commands(r);
  }
}

void od_render_motion_reset(void) {
  motion_commands_reset();
  for (uint32_t i = 0; i < g.capacity; ++i) motion_record_retire(g.records[i]);
  free(g.records);
  free(g.entity_index);
  g.records = nullptr;
  g.entity_index = nullptr;
  g.capacity = 0;
  g.last_published = 0;
  g.publication_serial = 0;
}

uint64_t od_render_motion_note(uint32_t slot, uint32_t value) {
  if (slot >= OD_RENDER_MOTION_NOTE_SLOTS) return 0;
  uint64_t& c = g.diagnostics.counters[slot];
  if (c != UINT64_MAX) ++c;
  g.diagnostics.last_values[slot] = value;
  return c;
}

void od_render_motion_diagnostics(MotionDiagnostics* out) {
  if (out) *out = g.diagnostics;
}

void motion_records_set_live_commands(uint32_t count) { g.diagnostics.live_commands = count; }

uint8_t motion_records_authority_copy(uint32_t index, MotionAuthorityRecord* out) {
  if (index >= g.capacity || !out) return 0;
  *out = g.records[index];
  return 1;
}

uint32_t motion_records_authority_capacity(void) { return g.capacity; }
