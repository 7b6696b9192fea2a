// The module state that the capability store and the resource repository
// share (one lock, the restore flag, the capability slots, the entries) and
// the steps each offers the other. Every function here runs with the
// repository lock held, except the pure helpers at the top. C++ only,
// internal to the resources group.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/native_render/resources/resource_identity.h"
#include "game/native_render/resources/resource_repository.h"
#include "game/native_render/resources/spin_lock.h"

namespace od_render_resources {

// FNV-1a 64.
constexpr uint64_t kFnvBasis = 0x14650FB0739D0383ull;  // the digest's start value
constexpr uint64_t kFnvPrime = 0x100000001B3ull;
inline uint64_t fnv_step(uint64_t h, uint8_t byte) { return (h ^ byte) * kFnvPrime; }
inline uint64_t fnv_word(uint64_t h, uint64_t v) {
  for (int i = 0; i < 8; ++i) h = fnv_step(h, uint8_t(v >> (8 * i)));
  return h;
}

bool capability_well_formed(const CapabilityRef& ref);
bool same_capability(const CapabilityRef& a, const CapabilityRef& b);
bool descriptor_empty(const ResourceDescriptor& d);
// Bytes per row of image kinds 2..6 for a width (0 for other kinds).
uint64_t descriptor_row_bytes(uint32_t kind, uint32_t width);
bool same_descriptor(const ResourceDescriptor& a, const ResourceDescriptor& b);

struct CapabilitySlot {
  ResourceCapabilityDesc desc;
  uint64_t id;
  uint32_t staged_class;   // while restore-staged
  uint64_t staged_scope;
  uint64_t restored_from_id;  // the id in the savestate it was restored from
  bool in_use, active, retiring, restore_staged, created_by_restore;
};

struct Entry {
  uint64_t identity_id;
  uint64_t generation;
  uint32_t kind;
  uint32_t lifetime_class;
  uint64_t owner_scope;
  uint32_t state;  // 1 staged, 2 published; the immediate import stores its mode
  CapabilityRef capability;
  uint64_t digest;
  uint8_t* data;  // the entry's own copy, one allocation per entry
  uint64_t size;
  uint32_t use_count;
  bool current;
  bool has_identity;
  ResourceIdentity identity;
  ResourceDescriptor descriptor;
  bool in_use;
  bool restore_staged;
  uint32_t next_of_identity;  // 1 + the index of the identity's next entry, 0 at the end
};

struct IdentityRow {
  uint64_t identity_id;
  ResourceIdentity identity;
  bool has_identity;
  bool in_use;
  uint32_t first_entry;  // 1 + the index of the identity's first entry, 0 for none
};

constexpr uint32_t kCacheSlots = 1024;

struct Store {
  od_render::SpinLock lock{0};
  bool restoring = false;
  // Capabilities.
  CapabilitySlot* caps = nullptr;
  size_t cap_capacity = 0;
  bool seeded = false;
  uint64_t id_seed = 0, id_key = 0, id_counter = 1;
  // Repository.
  Entry* entries = nullptr;
  size_t entry_capacity = 0;
  IdentityRow* rows = nullptr;
  size_t row_capacity = 0;
  // The rows by identity id: open addressing over twice the row capacity,
  // 1 + a row index, 0 empty. Every row in use sits in it once, and the
  // entries in use of its identity are linked from it.
  uint32_t* row_index = nullptr;
  size_t row_index_capacity = 0;  // the row capacity the index was made for
  uint32_t cache[kCacheSlots] = {};  // 1 + entry index, 0 empty
  uint64_t counters[OD_RENDER_REPOSITORY_COUNTERS] = {};
  bool fault_armed = false;
  uint32_t fault_mode = 0, fault_countdown = 0;
};
extern Store g_store;

// Capability side.
// Matching for an import or a validation; a restore-staged capability counts
// only while a restore runs and allow_staged is set.
bool capability_matches(const CapabilityRef& ref, uint32_t lifetime_class, uint64_t owner_scope, bool allow_staged,
                        ResourceCapabilityDesc* out_desc);
// Clears retiring capabilities that no entry names any more.
void capability_reclaim();
// Marks retiring (and reclaims) the active, unstaged capabilities of a class
// range or of one class and scope.
void capabilities_retire_from(uint32_t lifetime_class);
void capabilities_retire_owner(uint32_t lifetime_class, uint64_t owner_scope);
void capability_store_clear();
void capability_counts(uint64_t* active, uint64_t* in_use);

// Repository side.
bool repository_names_capability(uint64_t capability_id);
// Revocation's entry step: every unstaged entry under the capability stops
// being current and is freed when nobody holds it.
void repository_drop_capability(uint64_t capability_id);

}  // namespace od_render_resources
