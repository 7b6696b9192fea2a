// The resource repository (see resource_repository.h).
//
// Module state lives in the store it shares with the capabilities
// (resource_store.h): a growable entry array and identity table (16 at first
// use, doubling when full, free slots reused first), an index of the
// identity rows by id with each row's entries linked from it, a 1024-slot
// lookup cache from (identity id, generation) to an entry, fifteen counters, the
// restore fault injection, and the process-wide generation counter, which
// no reset restarts. Entry data is one allocation per entry, so growing the
// entry array never moves bytes a ResourceView points at. Every public
// function takes the repository lock after its argument checks; the helpers
// below run with it held.
#include <cstdlib>
#include <cstring>

#include "game/native_render/resources/resource_import_prehashed.h"
#include "game/native_render/resources/resource_store.h"

using namespace od_render_resources;
using od_render::SpinGuard;

namespace {

// The order is a layout: the diagnostics call copies the whole counter array over
// RepositoryDiagnostics, so these names must stay in step with that struct's fields. kInUse,
// kWithUses, kActiveCaps and kCapsInUse are not kept up as events happen but worked out when
// diagnostics are asked for.
enum Counter : int {
  kStaged, kCommits, kCancels, kPublications, kRetirements, kFreed, kStale, kOverReleases, kRowsCreated,
  kCollisions, kInUse, kWithUses, kActiveCaps, kCapsInUse, kRefFailures,
};

constexpr uint32_t kMaxClass = 5;
// Bounds ResourceImport's kind, which runs 0..6; the descriptor's own kind is a separate numbering
// that goes up to 7.
constexpr uint32_t kMaxKind = 6;
// A use count at this value takes no more uses: one more would wrap it to 0, and the entry would
// look unheld while its bytes are still being read.
constexpr uint32_t kMaxUses = 0xFFFFFFFFu;

// The generation counter: starts at 1 and is never reset, so a generation
// is never met twice in a process.
uint64_t s_next_generation = 1;

Store& st() { return g_store; }
void count(Counter c) { ++st().counters[c]; }

// A use asked of an entry that is not there: a stale access and a failed
// reference.
int missing_use() {
  count(kStale);
  count(kRefFailures);
  return 5;
}

// ---- lookup -----------------------------------------------------------------

uint32_t cache_slot(uint64_t id, uint64_t generation) {
  // Mixes both halves of the key, since generations are small consecutive numbers and ids may
  // share their low bits; the fold brings the high bits down to where the remainder can see them.
  const uint64_t x = id ^ (generation * 0x9E3779B97F4A7C15ull);
  return uint32_t((x ^ (x >> 32)) % kCacheSlots);
}

// Finds the entry of an exact (id, generation) pair, in whatever state it is: staged, current, or
// replaced but still held. Callers check the state themselves. Zero in either half means no
// reference and finds nothing.
Entry* find_entry(uint64_t id, uint64_t generation) {
  Store& s = st();
  if (id == 0 || generation == 0) return nullptr;
  uint32_t& slot = s.cache[cache_slot(id, generation)];
  // Cache slots hold the entry index plus one, so 0 means empty. Freeing an entry does not clear
  // its slot; a slot may also name an entry since reused, which is why the id and generation are
  // compared again before it is believed.
  if (slot && slot - 1 < s.entry_capacity) {
    Entry& e = s.entries[slot - 1];
    if (e.in_use && e.identity_id == id && e.generation == generation) return &e;
  }
  // A cache miss costs a walk over the whole entry array. A hit refills the slot, displacing any
  // other pair that shares it; a pair that does not exist pays for the walk each time.
  for (size_t i = 0; i < s.entry_capacity; ++i) {
    Entry& e = s.entries[i];
    if (e.in_use && e.identity_id == id && e.generation == generation) {
      slot = uint32_t(i + 1);
      return &e;
    }
  }
  return nullptr;
}

// ---- the identity index ------------------------------------------------------

size_t index_mask() { return 2 * st().row_index_capacity - 1; }

// The index has two slots per row and row capacities are 16 doubled some number of times, so its
// size is a power of two and the mask does the work of a remainder: 16 rows give 32 slots and mask
// 31.
size_t row_home(uint64_t id) { return size_t((id * 0x9E3779B97F4A7C15ull) >> 32) & index_mask(); }

IdentityRow* row_of(uint64_t id) {
  Store& s = st();
  if (!s.row_index) return nullptr;
  // Linear probing from the home slot up to the first empty one. At least half of the slots are
  // empty because the index is twice the row capacity, so the walk ends for an unknown id too.
  for (size_t at = row_home(id); s.row_index[at]; at = (at + 1) & index_mask()) {
    IdentityRow& row = s.rows[s.row_index[at] - 1];
    if (row.identity_id == id) return &row;
  }
  return nullptr;
}

// Does not look for an existing slot of the row: calling it twice for one row would leave a second
// slot behind after clear_row. The row's identity_id must be set first, as it decides the home.
void index_row(const IdentityRow& row) {
  Store& s = st();
  size_t at = row_home(row.identity_id);
  while (s.row_index[at]) at = (at + 1) & index_mask();
  s.row_index[at] = uint32_t(&row - s.rows + 1);
}

// Takes the row out of the index, shifting later entries of its probe run
// back so that the index needs no tombstones, and clears it.
void clear_row(IdentityRow& row) {
  Store& s = st();
  const uint32_t value = uint32_t(&row - s.rows + 1);
  const size_t mask = index_mask();
  // The row must be in the index, or this walk would not stop. It starts at the home computed from
  // identity_id, so the row is zeroed last.
  size_t at = row_home(row.identity_id);
  while (s.row_index[at] != value) at = (at + 1) & mask;
  // Example with mask 31: slots 5, 6, 7 hold rows with homes 5, 5, 7, and the one in 5 goes. The
  // row in 6 is 1 from its home and 1 from the hole, so it moves to 5 and 6 becomes the hole. The
  // row in 7 is 0 from home, less than 1, so it stays. Slot 6 is then emptied.
  for (size_t next = (at + 1) & mask; s.row_index[next]; next = (next + 1) & mask) {
    const size_t home = row_home(s.rows[s.row_index[next] - 1].identity_id);
    // The entry at next may fill the hole when its home does not lie in
    // the cyclic range (at, next].
    if (((next - home) & mask) >= ((next - at) & mask)) {
      s.row_index[at] = s.row_index[next];
      at = next;
    }
  }
  s.row_index[at] = 0;
  std::memset(&row, 0, sizeof row);
}

// An index for the row capacity when it has grown; false (the index as it
// was) when out of memory.
bool index_fits_rows() {
  Store& s = st();
  if (s.row_index_capacity == s.row_capacity) return true;
  // The new index is allocated before the old one is freed, so a failure leaves lookups working on
  // the old index, which still covers the rows in use.
  uint32_t* index = static_cast<uint32_t*>(std::calloc(2 * s.row_capacity, sizeof(uint32_t)));
  if (!index) return false;
  std::free(s.row_index);
  s.row_index = index;
  s.row_index_capacity = s.row_capacity;
  // Positions depend on the mask, so growing means placing each used row afresh; copying the old
  // slots would put rows where a probe does not look. The row about to be filled is not in use
  // yet, so its maker indexes it.
  for (size_t i = 0; i < s.row_capacity; ++i)
    if (s.rows[i].in_use) index_row(s.rows[i]);
  return true;
}

// Entries are linked and cached by index plus one rather than by pointer, because growing the
// array may move it; 0 is left free to mean none.
uint32_t entry_number(const Entry& e) { return uint32_t(&e - st().entries + 1); }

// Puts the entry at the head, so a walk over an identity meets its newest entry first.
void link_entry(Entry& e, IdentityRow& row) {
  e.next_of_identity = row.first_entry;
  row.first_entry = entry_number(e);
}

void unlink_entry(Entry& e) {
  Store& s = st();
  // Needs the entry's identity_id and next_of_identity intact, so it must run before the entry is
  // zeroed.
  IdentityRow* row = row_of(e.identity_id);
  if (!row) return;
  // Walks the links themselves rather than the entries, so removing the first entry (the link is
  // in the row) and a later one (the link is in the entry before it) are the same assignment.
  uint32_t* link = &row->first_entry;
  while (*link && *link != entry_number(e)) link = &s.entries[*link - 1].next_of_identity;
  if (*link) *link = e.next_of_identity;
  e.next_of_identity = 0;
}

// Calls f on each entry in use of the identity until it answers true; the
// entry it stopped at, or null.
template <typename F>
Entry* find_of_identity(uint64_t id, F f) {
  Store& s = st();
  const IdentityRow* row = row_of(id);
  for (uint32_t at = row ? row->first_entry : 0; at; at = s.entries[at - 1].next_of_identity)
    if (f(s.entries[at - 1])) return &s.entries[at - 1];
  return nullptr;
}

Entry* current_of(uint64_t id) {
  return find_of_identity(id, [](const Entry& e) { return e.current; });
}

bool any_entry_of(uint64_t id) {
  const IdentityRow* row = row_of(id);
  return row && row->first_entry;
}

// A free slot of a growable array (16 at first, doubling); null when it
// cannot grow. The new part is zeroed.
template <typename T>
T* free_in(T*& array, size_t& capacity, bool grow = true) {
  // The slot is handed out unmarked: until the caller sets in_use, a second call returns the same
  // one.
  for (size_t i = 0; i < capacity; ++i)
    if (!array[i].in_use) return &array[i];
  if (!grow) return nullptr;
  const size_t grown = capacity ? capacity * 2 : 16;
  // May move the array, so pointers into it taken before the call are stale afterwards. On failure
  // the old array and capacity stand unchanged.
  void* p = std::realloc(array, grown * sizeof(T));
  if (!p) return nullptr;
  array = static_cast<T*>(p);
  std::memset(array + capacity, 0, (grown - capacity) * sizeof(T));
  T* first_new = array + capacity;
  capacity = grown;
  return first_new;
}

// ---- entry lifetime -------------------------------------------------------

void free_entry(Entry& e) {
  // The id and capability id are read out first because the entry is zeroed before they are
  // needed.
  const uint64_t id = e.identity_id;
  const uint64_t capability_id = e.capability.capability_id;
  std::free(e.data);
  unlink_entry(e);
  std::memset(&e, 0, sizeof e);
  count(kFreed);
  // Runs after the entry is zeroed, so that repository_names_capability no longer finds this entry
  // when it asks whether the capability is still named. Id 0 is the ambient reference and has
  // nothing to reclaim.
  if (capability_id) capability_reclaim();
  // A row lives as long as its identity has an entry. Once the last one goes the id is unbound,
  // and a later import may bring it with a different 32-byte identity.
  if (!any_entry_of(id))
    if (IdentityRow* row = row_of(id)) clear_row(*row);
}

// The entry stops being current (replaced, or ended when counted) and goes
// when nobody holds it.
void end_current(Entry& e, bool counted) {
  e.current = false;
  if (counted) count(kRetirements);
  // A held entry stays findable by its generation, with its bytes in place; the release that
  // brings its count to 0 frees it.
  if (e.use_count == 0) free_entry(e);
}

void make_current(Entry& e) {
  // The old entry must be looked up before the new one is flagged: the new one usually stands
  // earlier in the list, so current_of would answer it and the old one would stay current.
  // Replacement is not counted as a retirement.
  if (Entry* old = current_of(e.identity_id); old && old != &e) end_current(*old, false);
  e.current = true;
  e.state = OD_RENDER_RESOURCE_PUBLISHED;
  count(kCommits);
  count(kPublications);
}

// ---- imports --------------------------------------------------------------

bool all_zero(const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i]) return false;
  return true;
}

bool descriptor_fits(const ResourceImport& in) {
  const ResourceDescriptor& d = in.descriptor;
  if (!od_render_resource_descriptor_validate(&d)) return false;
  // An import without a descriptor passes under the ambient reference whatever its kind; under a
  // named capability only kinds 2 to 5 may leave it out.
  if (descriptor_empty(d))
    return in.capability.kind == OD_RENDER_CAPABILITY_AMBIENT || (in.kind >= 2 && in.kind <= 5);
  switch (in.kind) {
    case OD_RENDER_RESOURCE_VRAM_IMAGE:
      if (d.kind < 2 || d.kind > 6) return false;
      break;
    case OD_RENDER_RESOURCE_VRAM_PALETTE:
      if (d.kind != OD_RENDER_DESCRIPTOR_PALETTE) return false;
      break;
    case OD_RENDER_RESOURCE_SURFACE_ATTACHED:
      if (d.kind < 2 || d.kind > 4) return false;
      break;
    default: break;
  }
  if (d.kind == OD_RENDER_DESCRIPTOR_NO_IMAGE) return true;
  // Data longer than the image is accepted, shorter is not: pitch 256 and height 32 need at least
  // 8192 bytes.
  return in.size >= uint64_t(d.pitch) * d.height;  // both 32-bit: the product fits
}

// Step 1 of every import, outside the lock (mode checked by the caller).
bool import_arguments_ok(const ResourceImport* in) {
  if (!in || in->identity_id == 0 || in->kind > kMaxKind || in->lifetime_class > kMaxClass) return false;
  if (!capability_well_formed(in->capability) || in->owner_scope == 0 || !in->data || in->size == 0) return false;
  if (!descriptor_fits(*in)) return false;
  // The 32-byte identity is optional, but when given its first 8 bytes, little-endian, must equal
  // identity_id: bytes 01 02 followed by zeros belong to id 0x0201.
  if (!all_zero(&in->identity, sizeof in->identity) && od_render_resource_identity_id(&in->identity) != in->identity_id)
    return false;
  return true;
}

bool same_content(const Entry& e, const ResourceImport& in, uint32_t state) {
  // Equality of the bytes rests on the digest; the data is not compared. The 32-byte identity is
  // left out because admit has already matched it against the row.
  return e.digest == in.expected_digest && e.kind == in.kind && e.lifetime_class == in.lifetime_class &&
         e.owner_scope == in.owner_scope && same_capability(e.capability, in.capability) &&
         same_descriptor(e.descriptor, in.descriptor) && e.state == state;
}

// Steps 3 and 4: the capability and the identity row. 0 with *row set (or
// null when a row must be made), else the code.
int admit(const ResourceImport& in, bool restore, IdentityRow** row) {
  if (!capability_matches(in.capability, in.lifetime_class, in.owner_scope, restore, nullptr)) return 1;
  const bool has_identity = !all_zero(&in.identity, sizeof in.identity);
  *row = row_of(in.identity_id);
  if (*row) {
    // An id is bound to one 32-byte identity, or to having none, while its row exists. An import
    // without the identity also collides with a row that has one, and the other way round.
    const bool same = (*row)->has_identity == has_identity &&
                      (!has_identity || std::memcmp(&(*row)->identity, &in.identity, sizeof in.identity) == 0);
    if (!same) {
      count(kCollisions);
      return 8;
    }
  }
  return 0;
}

// Fills a free entry with a copy of the data and a new generation. 0 with
// *out, else the code.
int make_entry(const ResourceImport& in, Entry* slot, IdentityRow* row, uint32_t state, bool restore, Entry** out) {
  Store& s = st();
  // The counter reaches 0 only by wrapping. Zero is not a usable generation, and going on would
  // hand out old ones again.
  if (s_next_generation == 0) return 3;
  if (!row) {
    row = free_in(s.rows, s.row_capacity);
    if (!row || !index_fits_rows()) return 4;  // a row not filled in stays free
    row->identity_id = in.identity_id;
    row->identity = in.identity;
    row->has_identity = !all_zero(&in.identity, sizeof in.identity);
    // Set only after index_fits_rows: a rebuild there indexes the rows in use, and a row marked
    // earlier would be put in twice.
    row->in_use = true;
    index_row(*row);
    count(kRowsCreated);
  }
  if (!slot) slot = free_in(s.entries, s.entry_capacity);
  // The copy is allocated before the slot is touched, so running out of memory leaves an entry
  // that was to be overwritten as it was.
  uint8_t* copy = slot ? static_cast<uint8_t*>(std::malloc(in.size)) : nullptr;
  if (!copy) {
    // No entry on the row means it was made just above; it is taken back so that no row is left
    // without an entry.
    if (!any_entry_of(in.identity_id)) clear_row(*row);
    return 4;
  }
  std::memcpy(copy, in.data, in.size);
  Entry& e = *slot;
  // A slot given up by an entry of the identity leaves its list first.
  if (e.in_use) unlink_entry(e);
  // For a slot that was in use this drops the pointer to its old data without freeing it; the
  // caller must have kept that pointer.
  std::memset(&e, 0, sizeof e);
  e.identity_id = in.identity_id;
  e.generation = s_next_generation++;
  e.kind = in.kind;
  e.lifetime_class = in.lifetime_class;
  e.owner_scope = in.owner_scope;
  e.state = state;
  e.capability = in.capability;
  e.digest = in.expected_digest;
  e.data = copy;
  e.size = in.size;
  e.has_identity = row->has_identity;
  e.identity = in.identity;
  e.descriptor = in.descriptor;
  e.in_use = true;
  e.restore_staged = restore;
  link_entry(e, *row);
  // Primes the cache, so the commit or retain that follows finds the entry without a walk.
  s.cache[cache_slot(e.identity_id, e.generation)] = uint32_t(&e - s.entries + 1);
  *out = &e;
  return 0;
}

// Steps 2 to 6 of a staged import (the arguments are checked).
int staged_import(const ResourceImport& in, bool restore, ResourceRef* out) {
  Entry* e = nullptr;
  IdentityRow* row = nullptr;
  if (int code = admit(in, restore, &row)) return code;
  // The identity's current entry of the same content answers first,
  // wherever it lies; else a staged entry of the identity refuses.
  bool staged = false;
  // The walk stops at a match, so a repeated import gets the published generation back even if a
  // staged entry exists as well. A restore does not accept a match: it gets a generation of its
  // own, which can be cancelled without touching the current one.
  const Entry* same = find_of_identity(in.identity_id, [&](const Entry& other) {
    if (!other.current && other.state == OD_RENDER_RESOURCE_STAGED) staged = true;
    return !restore && other.current && same_content(other, in, OD_RENDER_RESOURCE_PUBLISHED);
  });
  if (same) {
    *out = ResourceRef{same->identity_id, same->generation};
    return 0;
  }
  // One staged entry per identity at a time: it must be committed or cancelled before the next is
  // staged.
  if (staged) return 7;
  if (int code = make_entry(in, nullptr, row, OD_RENDER_RESOURCE_STAGED, restore, &e)) return code;
  count(kStaged);
  *out = ResourceRef{e->identity_id, e->generation};
  return 0;
}

// 0 when the data digests to the expected value, else 2.
int digest_ok(const ResourceImport& in) {
  const uint64_t d = od_render_resource_digest(in.data, in.size);
  // Zero is the digest's answer for a null pointer, so it does not count as a match even when the
  // caller expects 0.
  return d != 0 && d == in.expected_digest ? 0 : 2;
}

int commit_entry(Entry* e) {
  if (!e) return 5;
  // Committing a published current entry again succeeds and changes nothing, so a caller may
  // repeat the call.
  if (e->current) return e->state == OD_RENDER_RESOURCE_PUBLISHED ? 0 : 7;
  if (e->state != OD_RENDER_RESOURCE_STAGED) return 7;
  make_current(*e);
  return 0;
}

int cancel_entry(Entry* e) {
  if (!e) return 5;
  // A staged entry that someone has retained cannot be cancelled, as that would free bytes in use.
  if (e->current || e->state != OD_RENDER_RESOURCE_STAGED || e->use_count) return 7;
  free_entry(*e);
  count(kCancels);
  return 0;
}

// ---- invalidation -----------------------------------------------------------

template <typename Match>
void end_entries(Match match) {
  Store& s = st();
  for (size_t i = 0; i < s.entry_capacity; ++i) {
    Entry& e = s.entries[i];
    // Entries staged by a restore are passed over, so an invalidation in the middle of a restore
    // does not take away what its commit will look for.
    if (!e.in_use || e.restore_staged || !match(e)) continue;
    // Current and staged entries count as retirements. A replaced entry that is still held is left
    // alone and goes with its last release.
    const bool live = e.current || e.state == OD_RENDER_RESOURCE_STAGED;
    if (live) end_current(e, true);
    else if (e.use_count == 0) free_entry(e);
  }
}

}  // namespace

namespace od_render_resources {

// Held entries that are no longer current count too, so a capability stays named until the last
// entry imported under it is freed.
bool repository_names_capability(uint64_t capability_id) {
  const Store& s = st();
  for (size_t i = 0; i < s.entry_capacity; ++i)
    if (s.entries[i].in_use && s.entries[i].capability.capability_id == capability_id) return true;
  return false;
}

void repository_drop_capability(uint64_t capability_id) {
  // First the current entries end, counted as retirements. The loop below then frees those that
  // are staged or replaced and held by nobody, without counting them as retired; held ones wait
  // for their release.
  end_entries([&](const Entry& e) { return e.capability.capability_id == capability_id && e.current; });
  Store& s = st();
  for (size_t i = 0; i < s.entry_capacity; ++i) {
    Entry& e = s.entries[i];
    if (e.in_use && !e.restore_staged && e.capability.capability_id == capability_id && !e.current &&
        e.use_count == 0)
      free_entry(e);
  }
}

}  // namespace od_render_resources

void od_render_resource_repository_reset(void) {
  SpinGuard guard(st().lock);
  Store& s = st();
  // Bytes are freed whatever the use counts say, so data pointers from earlier views end here.
  // Free slots are zeroed and hold a null pointer, which free accepts.
  for (size_t i = 0; i < s.entry_capacity; ++i) std::free(s.entries[i].data);
  std::free(s.entries);
  std::free(s.rows);
  std::free(s.row_index);
  s.entries = nullptr;
  s.rows = nullptr;
  s.row_index = nullptr;
  s.entry_capacity = s.row_capacity = s.row_index_capacity = 0;
  std::memset(s.cache, 0, sizeof s.cache);
  std::memset(s.counters, 0, sizeof s.counters);
  s.fault_armed = false;
  s.fault_mode = s.fault_countdown = 0;
  capability_store_clear();
}

int od_render_resource_import_begin(const ResourceImport* in, ResourceRef* out) {
  if (!out || !import_arguments_ok(in) || in->mode != OD_RENDER_IMPORT_STAGED) return 1;
  if (int code = digest_ok(*in)) return code;
  SpinGuard guard(st().lock);
  return staged_import(*in, false, out);
}

// The native import's steps after the digest check.
static int import_native_digested(const ResourceImport* in, ResourceRef* out) {
  // Staging and committing happen under one hold of the lock, so no other thread can see, cancel
  // or replace the entry in between.
  SpinGuard guard(st().lock);
  ResourceRef ref{};
  if (int code = staged_import(*in, false, &ref)) return code;
  Entry* e = find_entry(ref.identity_id, ref.generation);
  if (int code = commit_entry(e)) {
    cancel_entry(e);
    return code;
  }
  *out = ref;
  return 0;
}

int od_render_resource_import_native(const ResourceImport* in, ResourceRef* out) {
  if (!out || !import_arguments_ok(in) || in->mode != OD_RENDER_IMPORT_NATIVE) return 1;
  if (int code = digest_ok(*in)) return code;
  return import_native_digested(in, out);
}

int od_render_resources::import_native_prehashed(const ResourceImport& in, ResourceRef* out) {
  if (!out || !import_arguments_ok(&in) || in.mode != OD_RENDER_IMPORT_NATIVE) return 1;
  // Keeps the answer digest_ok gives for a zero digest, the one part of that check that needs no
  // hashing.
  if (!in.expected_digest) return 2;
  return import_native_digested(&in, out);
}

int od_render_resource_import(const ResourceImport* in, ResourceRef* out) {
  if (!out || !import_arguments_ok(in) || in->mode < 2 || in->mode > 4) return 1;
  if (int code = digest_ok(*in)) return code;
  SpinGuard guard(st().lock);
  IdentityRow* row = nullptr;
  if (int code = admit(*in, false, &row)) return code;
  Entry* replaced = current_of(in->identity_id);
  // The mode itself is stored as the entry's state here, so the same bytes imported under another
  // mode make a new generation.
  if (replaced && same_content(*replaced, *in, in->mode)) {
    *out = ResourceRef{replaced->identity_id, replaced->generation};
    return 0;
  }
  Store& s = st();
  Entry* e = nullptr;
  // Asks for a slot without growing. With 16 of 16 entries taken and the old generation unheld,
  // the new one takes over its slot and the array stays at 16; it grows only when there is no old
  // entry or it is still held.
  Entry* slot = free_in(s.entries, s.entry_capacity, false);
  if (!slot && replaced && replaced->use_count == 0) {
    // The replaced generation gives up its slot to the new one (its row
    // stays: the new entry has the same identity).
    uint8_t* old_data = replaced->data;
    // The old bytes are freed only after make_entry has succeeded: on failure the replaced entry
    // stays current with its data.
    if (int code = make_entry(*in, replaced, row, in->mode, false, &e)) return code;
    std::free(old_data);
    count(kFreed);
    capability_reclaim();
  } else {
    const ptrdiff_t at = replaced ? replaced - s.entries : -1;  // growing moves the entries
    if (int code = make_entry(*in, slot, row, in->mode, false, &e)) return code;
    // The old generation ends after the new entry is linked. The other way round, freeing it could
    // clear the identity row that make_entry was given, and a failed import would have lost the
    // old content.
    if (at >= 0) end_current(s.entries[at], false);
  }
  // Not done through make_current, which would overwrite the state with PUBLISHED.
  e->current = true;
  count(kCommits);
  count(kPublications);
  *out = ResourceRef{e->identity_id, e->generation};
  return 0;
}

int od_render_resource_import_commit(uint64_t id, uint64_t generation) {
  SpinGuard guard(st().lock);
  return commit_entry(find_entry(id, generation));
}

int od_render_resource_import_commit_many(const ResourceRef* refs, uint64_t n) {
  if (!refs && n) return 1;
  SpinGuard guard(st().lock);
  // The first pass only checks and the second only commits, so a refused batch publishes nothing.
  // The same reference twice is fine, as the second pass skips an entry already current; two
  // generations of one identity are refused because just one can be current.
  for (uint64_t i = 0; i < n; ++i) {
    const Entry* e = find_entry(refs[i].identity_id, refs[i].generation);
    if (!e) return 5;
    for (uint64_t j = 0; j < i; ++j)
      if (refs[j].identity_id == refs[i].identity_id && refs[j].generation != refs[i].generation) return 7;
    const bool state_fits = e->state == (e->current ? OD_RENDER_RESOURCE_PUBLISHED : OD_RENDER_RESOURCE_STAGED);
    // The capability is checked again because it may have ended since the import was staged.
    if (!capability_matches(e->capability, e->lifetime_class, e->owner_scope, false, nullptr) || !state_fits) return 7;
  }
  for (uint64_t i = 0; i < n; ++i) {
    Entry* e = find_entry(refs[i].identity_id, refs[i].generation);
    if (e && !e->current) make_current(*e);
  }
  return 0;
}

int od_render_resource_import_cancel(uint64_t id, uint64_t generation) {
  SpinGuard guard(st().lock);
  return cancel_entry(find_entry(id, generation));
}

int od_render_resource_restore_stage(const ResourceImport* in, ResourceRef* out) {
  if (!in || in->mode != OD_RENDER_IMPORT_NATIVE) return 1;
  {
    SpinGuard guard(st().lock);
    Store& s = st();
    if (s.fault_armed) {
      // The countdown is the number of calls let through first: with 2, the third call fails and
      // disarms the fault. Mode 1 answers 4 and other modes 3. Calls that are refused later for
      // their arguments or digest use up the countdown too.
      if (s.fault_countdown == 0) {
        s.fault_armed = false;
        return s.fault_mode == 1 ? 4 : 3;
      }
      --s.fault_countdown;
    }
  }
  if (!out || !import_arguments_ok(in)) return 1;
  if (int code = digest_ok(*in)) return code;
  SpinGuard guard(st().lock);
  return staged_import(*in, true, out);
}

int od_render_resource_restore_commit(uint64_t id, uint64_t generation) {
  SpinGuard guard(st().lock);
  Entry* e = find_entry(id, generation);
  if (!e) return 5;
  if (e->current && e->state == OD_RENDER_RESOURCE_PUBLISHED) return 0;
  if (!e->restore_staged || e->current || e->state != OD_RENDER_RESOURCE_STAGED) return 7;
  // The current generation is replaced only now; until this point a restore can be cancelled with
  // the old content still in place.
  make_current(*e);
  e->restore_staged = false;
  return 0;
}

void od_render_resource_restore_cancel(uint64_t id, uint64_t generation) {
  SpinGuard guard(st().lock);
  Entry* e = find_entry(id, generation);
  // Does nothing for an entry already committed, held or gone, so a caller may cancel its whole
  // list without tracking which ones got through.
  if (!e || !e->restore_staged || e->current || e->state != OD_RENDER_RESOURCE_STAGED || e->use_count) return;
  free_entry(*e);
  count(kCancels);
}

void od_render_resource_restore_fault_inject(uint32_t mode, uint32_t countdown) {
  SpinGuard guard(st().lock);
  st().fault_armed = mode != 0;
  st().fault_mode = mode;
  st().fault_countdown = countdown;
}

int od_render_resource_retire_current(uint64_t id, uint64_t generation) {
  if (id == 0 || generation == 0) return 1;
  SpinGuard guard(st().lock);
  Entry* e = find_entry(id, generation);
  if (!e || !e->current) {
    count(kStale);
    return e ? 6 : 5;
  }
  end_current(*e, true);
  return 0;
}

int od_render_resource_rollback_current(uint64_t cur_id, uint64_t cur_gen, uint64_t prev_id, uint64_t prev_gen) {
  if (!cur_id || !cur_gen || !prev_id || !prev_gen || cur_id != prev_id) return 1;
  SpinGuard guard(st().lock);
  Entry* cur = find_entry(cur_id, cur_gen);
  Entry* prev = find_entry(prev_id, prev_gen);
  // A missing entry answers 5, a cur that is no longer current 6; both count as one stale access.
  if (!cur || !prev || !cur->current) {
    count(kStale);
    return cur && prev ? 6 : 5;
  }
  if (cur == prev)
    return cur->use_count && cur->state == OD_RENDER_RESOURCE_PUBLISHED && !cur->restore_staged ? 0 : 7;
  const bool same_identity = cur->has_identity && prev->has_identity &&
                             std::memcmp(&cur->identity, &prev->identity, sizeof cur->identity) == 0;
  // prev must still be held: that use is what kept it alive after it was replaced. Both
  // generations need the full 32-byte identity, since sharing the id alone is not enough here.
  if (prev->current || !prev->use_count || cur->state != OD_RENDER_RESOURCE_PUBLISHED ||
      prev->state != OD_RENDER_RESOURCE_PUBLISHED || cur->restore_staged || prev->restore_staged || !same_identity)
    return 7;
  prev->current = true;
  // Rolling back counts a retirement but no commit or publication. The current generation may now
  // be lower than one already handed out, so a higher generation does not mean newer current
  // content.
  end_current(*cur, true);
  return 0;
}

int od_render_resource_retain(uint64_t id, uint64_t generation) {
  SpinGuard guard(st().lock);
  Entry* e = find_entry(id, generation);
  if (!e) return missing_use();
  if (e->use_count == kMaxUses) {
    count(kRefFailures);
    return 3;
  }
  ++e->use_count;
  return 0;
}

int od_render_resource_acquire_current(uint64_t id, uint64_t generation, uint64_t expected_digest,
                                       uint32_t* out_use_count) {
  // The lock comes before the argument check because a bad argument is counted, and the counters
  // are shared.
  SpinGuard guard(st().lock);
  if (!id || !generation || !expected_digest) {
    count(kRefFailures);
    return 1;
  }
  Entry* e = find_entry(id, generation);
  if (!e || !e->current) {
    count(kStale);
    return e ? 6 : 5;
  }
  if (e->digest != expected_digest || e->use_count == kMaxUses) {
    count(kRefFailures);
    return e->digest != expected_digest ? 2 : 3;
  }
  ++e->use_count;
  if (out_use_count) *out_use_count = e->use_count;
  return 0;
}

int od_render_resource_acquire_snapshot(uint64_t id, uint64_t generation, uint64_t expected_digest) {
  SpinGuard guard(st().lock);
  int code = 0;
  Entry* e = nullptr;
  if (!id || !generation || !expected_digest) {
    code = 1;
  } else if (!(e = find_entry(id, generation))) {
    // A later test relies on the earlier ones: the entry exists from here on. Unlike
    // acquire_current this accepts a replaced generation, provided somebody still holds it.
    code = 5;
  } else if (!e->current && e->use_count == 0) {
    code = 6;
  } else if (e->state != OD_RENDER_RESOURCE_PUBLISHED || e->restore_staged) {
    code = 7;
  } else if (e->digest != expected_digest) {
    code = 2;
  } else if (e->use_count == kMaxUses) {
    code = 3;
  }
  if (code) {
    if (code == 5 || code == 6) count(kStale);
    count(kRefFailures);
    return code;
  }
  ++e->use_count;
  return 0;
}

int od_render_resource_release(uint64_t id, uint64_t generation) {
  SpinGuard guard(st().lock);
  Entry* e = find_entry(id, generation);
  if (!e) return missing_use();
  if (e->use_count == 0) {
    count(kOverReleases);
    count(kRefFailures);
    return 7;
  }
  // A current entry stays at zero uses, ready to be acquired again; one no longer current is freed
  // with its last use.
  if (--e->use_count == 0 && !e->current) free_entry(*e);
  return 0;
}

int od_render_resource_acquire_snapshots(uint64_t id, uint64_t generation, uint64_t expected_digest, uint32_t n) {
  SpinGuard guard(st().lock);
  Entry* e = nullptr;
  if (!id || !generation || !expected_digest) return 1;
  if (!(e = find_entry(id, generation))) return 5;
  if (!e->current && e->use_count == 0) return 6;
  if (e->state != OD_RENDER_RESOURCE_PUBLISHED || e->restore_staged) return 7;
  if (e->digest != expected_digest) return 2;
  // Written as a subtraction so that it cannot overflow: with 0xFFFFFFFE uses and n 2, the room is
  // 1 and the call is refused whole, with no uses taken.
  if (n > kMaxUses - e->use_count) return 3;
  e->use_count += n;
  return 0;
}

void od_render_resource_release_many(uint64_t id, uint64_t generation, uint32_t n) {
  if (!n) return;
  {
    SpinGuard guard(st().lock);
    Entry* e = find_entry(id, generation);
    if (e && e->use_count >= n) {
      e->use_count -= n;
      if (e->use_count == 0 && !e->current) free_entry(*e);
      return;
    }
  }
  // Reached when the entry is missing or has fewer than n uses; single releases then take what
  // there is and count each one too many. With 3 uses and n 5 on a current entry, three succeed
  // and two count as over-releases. The lock was let go above because each release takes it
  // itself.
  for (uint32_t i = 0; i < n; ++i) od_render_resource_release(id, generation);
}

int od_render_resource_view(uint64_t id, uint64_t generation, ResourceView* out) {
  if (!out || !id || !generation) return 1;
  SpinGuard guard(st().lock);
  // A view takes no use. Its data pointer lasts as long as the entry, so a caller that reads the
  // bytes later must hold a use meanwhile.
  const Entry* e = find_entry(id, generation);
  if (!e) {
    count(kStale);
    return 5;
  }
  *out = ResourceView{e->identity_id, e->generation, e->kind, e->lifetime_class, e->owner_scope,
                      e->state,       e->capability, e->digest, e->data,         e->size,
                      e->use_count,   e->current,    e->has_identity, e->identity, e->descriptor};
  return 0;
}

void od_render_resource_invalidate_from_owner(uint32_t lifetime_class) {
  if (lifetime_class > kMaxClass) return;
  SpinGuard guard(st().lock);
  // Higher classes go with lower ones: class 3 ends classes 3, 4 and 5 in all owner scopes,
  // entries and capabilities under one hold of the lock.
  end_entries([&](const Entry& e) { return e.lifetime_class >= lifetime_class; });
  capabilities_retire_from(lifetime_class);
}

void od_render_resource_invalidate_transient(void) { od_render_resource_invalidate_from_owner(2); }

void od_render_resource_invalidate_scene_boundary(void) { od_render_resource_invalidate_from_owner(3); }

void od_render_resource_invalidate_owner(uint32_t lifetime_class, uint64_t owner_scope) {
  if (lifetime_class > kMaxClass || owner_scope == 0) return;
  SpinGuard guard(st().lock);
  // Unlike the call by class alone, this matches the one class exactly and leaves higher classes
  // of the same scope alone.
  end_entries([&](const Entry& e) { return e.lifetime_class == lifetime_class && e.owner_scope == owner_scope; });
  capabilities_retire_owner(lifetime_class, owner_scope);
}

void od_render_resource_repository_diagnostics(RepositoryDiagnostics* out) {
  if (!out) return;
  SpinGuard guard(st().lock);
  Store& s = st();
  uint64_t c[OD_RENDER_REPOSITORY_COUNTERS];
  std::memcpy(c, s.counters, sizeof c);
  // Worked out on a local copy, so asking for diagnostics does not change the stored counters.
  c[kInUse] = c[kWithUses] = 0;
  for (size_t i = 0; i < s.entry_capacity; ++i) {
    c[kInUse] += s.entries[i].in_use;
    c[kWithUses] += s.entries[i].in_use && s.entries[i].use_count;
  }
  capability_counts(&c[kActiveCaps], &c[kCapsInUse]);
  std::memcpy(out, c, sizeof c);
}
