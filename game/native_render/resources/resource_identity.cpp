// Resource identity and the capability store (see resource_identity.h).
//
// The store is a growable array of slots (16 at first use, doubling when no
// slot is free, free slots reused first) in the module state it shares with
// the repository (resource_store.h); every operation after its argument
// checks runs under the repository lock. Capability ids come from an FNV-1a
// keyed counter over a seed drawn from the real-time clock, so ids differ
// between runs and are never reused while a slot holds them.
#include <time.h>

#include <cstdlib>
#include <cstring>

#include "game/native_render/resources/resource_store.h"
#include "game/native_render/resources/section_bytes.h"

using namespace od_render_resources;
using namespace od_render_sections;
using od_render::SpinGuard;

namespace od_render_resources {

// Registers, checks, retires and restores capabilities, each a slot found by id, and computes the
// digests and descriptor checks that go with resources. Retiring is deferred: a slot is marked and
// cleared once the repository no longer names it, while revoking drops it at once. A checkpoint
// turns a slot into a record protected by checksums. A restore runs as begin, any number of
// stages, then commit or cancel; staged changes wait beside the live fields until commit.
Store g_store;

// An ambient reference has exactly one valid form, with holder and id 0. Owner and importer
// references need both to be nonzero and the ambient flag clear.
bool capability_well_formed(const CapabilityRef& r) {
  if (r.kind == OD_RENDER_CAPABILITY_AMBIENT) return r.ambient == 1 && r.holder == 0 && r.capability_id == 0;
  return (r.kind == OD_RENDER_CAPABILITY_OWNER || r.kind == OD_RENDER_CAPABILITY_IMPORTER) && r.ambient == 0 &&
         r.holder != 0 && r.capability_id != 0;
}

bool same_capability(const CapabilityRef& a, const CapabilityRef& b) {
  return a.kind == b.kind && a.holder == b.holder && a.capability_id == b.capability_id && a.ambient == b.ambient;
}

// A bytewise comparison, so one nonzero byte anywhere makes the descriptor count as non-empty.
bool descriptor_empty(const ResourceDescriptor& d) {
  static const ResourceDescriptor kZero{};
  return std::memcmp(&d, &kZero, sizeof d) == 0;
}

bool same_descriptor(const ResourceDescriptor& a, const ResourceDescriptor& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Bytes in one row, without padding. Widening first keeps width * 4 from wrapping. Two 4-bit
// pixels share a byte and an odd one takes its own, so width 5 needs 3 bytes. Kinds with no row
// size give 0.
uint64_t descriptor_row_bytes(uint32_t kind, uint32_t width) {
  switch (kind) {
    case OD_RENDER_DESCRIPTOR_RGBA8: return uint64_t(width) * 4;
    case OD_RENDER_DESCRIPTOR_RGB8: return uint64_t(width) * 3;
    case OD_RENDER_DESCRIPTOR_16BIT: return uint64_t(width) * 2;
    case OD_RENDER_DESCRIPTOR_4BIT: return (uint64_t(width) + 1) / 2;
    case OD_RENDER_DESCRIPTOR_8BIT: return width;
    default: return 0;
  }
}

}  // namespace od_render_resources

namespace {

constexpr uint64_t kPrimeToTheEighth = 0x1EFAC7090AEF4A21ull;  // a zero word: eight FNV steps at once
constexpr uint32_t kMaxClass = 5;
constexpr uint32_t kRecordVersion = 1;
// Different starting values let the same FNV steps give four separate 64-bit checksums over one
// record.
constexpr uint64_t kLaneBasis[4] = {0x14650FB0739D0383ull, 0x6C62272E07BB0142ull, 0x85EBCA77C2B2AE63ull,
                                    0x27D4EB2F165667C5ull};

Store& st() { return g_store; }

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Leaves out the reserved word, although records do store it.
bool same_artifact(const ArtifactIdentity& a, const ArtifactIdentity& b) {
  return a.image_base == b.image_base && a.image_size == b.image_size &&
         std::memcmp(a.image_digest, b.image_digest, sizeof a.image_digest) == 0;
}

// Equal in every field but the artifacts' reserved words.
bool same_desc(const ResourceCapabilityDesc& a, const ResourceCapabilityDesc& b) {
  return a.kind == b.kind && a.holder == b.holder && a.authority_level == b.authority_level &&
         a.lifetime_class == b.lifetime_class && a.owner_scope == b.owner_scope && same_artifact(a.artifact, b.artifact) &&
         a.access == b.access && std::memcmp(&a.resource_identity, &b.resource_identity, sizeof a.resource_identity) == 0 &&
         a.locator == b.locator && a.resource_size == b.resource_size && a.resource_digest == b.resource_digest &&
         same_artifact(a.importer_artifact, b.importer_artifact);
}

// Owners must name an image with a nonzero size and digest and may use access 0 or 1; importers
// need access 1 to 7, and their artifacts are not checked here. An accepted class is 0 to 5 and an
// accepted level 1 to 5.
bool desc_valid(const ResourceCapabilityDesc& d) {
  if (d.holder == 0 || d.owner_scope == 0 || d.lifetime_class > kMaxClass) return false;
  if (d.authority_level < 1 || d.authority_level > 5) return false;
  if (d.kind == OD_RENDER_CAPABILITY_OWNER)
    return d.artifact.image_size != 0 && !all_zero(d.artifact.image_digest, 32) && d.access <= 1;
  if (d.kind == OD_RENDER_CAPABILITY_IMPORTER) return d.access >= 1 && d.access <= 7;
  return false;
}

// The pointer holds only while the lock is held and the store does not grow, since growing may
// move the array. Inactive slots are found too, so callers check active themselves.
CapabilitySlot* find_slot(uint64_t id) {
  Store& s = st();
  for (size_t i = 0; i < s.cap_capacity; ++i)
    if (s.caps[i].in_use && s.caps[i].id == id) return &s.caps[i];
  return nullptr;
}

// A free slot, growing the store; null when it cannot grow.
CapabilitySlot* free_slot() {
  Store& s = st();
  for (size_t i = 0; i < s.cap_capacity; ++i)
    if (!s.caps[i].in_use) return &s.caps[i];
  const size_t grown = s.cap_capacity ? s.cap_capacity * 2 : 16;
  // On failure realloc leaves the old array in place, and s.caps is not overwritten, so the store
  // stays usable.
  void* p = std::realloc(s.caps, grown * sizeof(CapabilitySlot));
  if (!p) return nullptr;
  s.caps = static_cast<CapabilitySlot*>(p);
  std::memset(s.caps + s.cap_capacity, 0, (grown - s.cap_capacity) * sizeof(CapabilitySlot));
  // With 16 full slots the array grows to 32 and slot 16 is returned. It is not marked in use yet:
  // if the caller gives up, it is simply free again.
  CapabilitySlot* first_new = s.caps + s.cap_capacity;
  s.cap_capacity = grown;
  return first_new;
}

void draw_seed() {
  Store& s = st();
  timespec now{};
  timespec_get(&now, TIME_UTC);
  // The previous seed goes into the mix, so clearing the store twice within one clock tick still
  // does not start from the same input.
  const uint64_t mixed = s.id_seed ^ uint64_t(uintptr_t(&s.id_seed)) ^ uint64_t(now.tv_sec) ^
                         (uint64_t(now.tv_nsec) << 32);
  uint64_t seed = fnv_word(kFnvBasis, mixed);
  if (seed == 0) seed = 1;
  s.id_seed = seed;
  s.id_key = fnv_word(kFnvPrime, seed);
  // Counting starts at 1 because a counter of 0 means that it has wrapped and the supply is used
  // up.
  s.id_counter = 1;
  s.seeded = true;
}

// A fresh id, never 0 and never one a slot holds; 0 when the supply is
// exhausted (the counter wrapped).
uint64_t next_id(uint64_t avoid = 0) {
  Store& s = st();
  if (!s.seeded) draw_seed();
  while (s.id_counter != 0) {
    const uint64_t id = fnv_word(s.id_key, s.id_counter++);
    // The linear search rejects an id that a slot still holds, so a hash collision cannot make two
    // capabilities share one id.
    if (id != 0 && id != avoid && !find_slot(id)) return id;
  }
  return 0;
}

CapabilityRef ref_of(const CapabilitySlot& slot) {
  return CapabilityRef{slot.desc.kind, slot.desc.holder, slot.id, 0};
}

// Guards the narrowing: a kind of 0x100000001 would otherwise be cut to 1 and could pass for a
// real kind.
CapabilityRef ref_from_words(uint64_t kind, uint64_t holder, uint64_t id, uint64_t ambient) {
  // Words that do not fit their fields make a malformed reference.
  if (kind > 0xFFFFFFFFu || ambient > 0xFF) return CapabilityRef{0xFFFFFFFFu, 0, 0, 0};
  return CapabilityRef{uint32_t(kind), holder, id, uint8_t(ambient)};
}

// An all-zero slot is a free slot, as in_use is then false.
void clear_slot(CapabilitySlot& slot) { std::memset(&slot, 0, sizeof slot); }

// Retire and revoke: 0 with the slot, else the code.
int find_for_holder(const CapabilityRef& r, CapabilitySlot** out) {
  if (!capability_well_formed(r) || r.kind == OD_RENDER_CAPABILITY_AMBIENT) return 1;
  CapabilitySlot* slot = find_slot(r.capability_id);
  if (!slot) return 4;
  if (!slot->active || slot->desc.kind != r.kind || slot->desc.holder != r.holder) return 5;
  *out = slot;
  return 0;
}

// Takes 44 bytes: three 32-bit words and the 32-byte digest. get_artifact must mirror it.
void put_artifact(uint8_t* p, const ArtifactIdentity& a) {
  put32(p, a.image_base);
  put32(p + 4, a.image_size);
  put32(p + 8, a.reserved);
  std::memcpy(p + 12, a.image_digest, 32);
}
ArtifactIdentity get_artifact(const uint8_t* p) {
  ArtifactIdentity a{get32(p), get32(p + 4), get32(p + 8), {}};
  std::memcpy(a.image_digest, p + 12, 32);
  return a;
}

// Covers only the first 192 bytes. The lanes themselves are stored right after them and must stay
// out of the sum.
void lanes(const uint8_t* record, uint64_t out[4]) {
  for (int lane = 0; lane < 4; ++lane) {
    uint64_t h = kLaneBasis[lane];
    for (int i = 0; i < 192; ++i) h = fnv_step(h, record[i]);
    out[lane] = h;
  }
}

// The offsets are the stored format and read_record uses the same ones, so a change to either
// needs the other and a new kRecordVersion. Clearing first gives bytes that no field writes a
// fixed value in the checksums.
void write_record(const CapabilitySlot& slot, uint8_t* r) {
  const ResourceCapabilityDesc& d = slot.desc;
  std::memset(r, 0, OD_RENDER_CAPABILITY_RECORD_BYTES);
  std::memcpy(r, "ODCA", 4);
  put32(r + 4, kRecordVersion);
  put64(r + 8, slot.id);
  put32(r + 16, d.kind);
  put64(r + 20, d.holder);
  put32(r + 28, d.authority_level);
  put32(r + 32, d.lifetime_class);
  put64(r + 36, d.owner_scope);
  put_artifact(r + 44, d.artifact);
  put32(r + 88, d.access);
  std::memcpy(r + 92, d.resource_identity.bytes, 32);
  put64(r + 124, d.locator);
  put64(r + 132, d.resource_size);
  put64(r + 140, d.resource_digest);
  put_artifact(r + 148, d.importer_artifact);
  uint64_t l[4];
  // Must come after the last field is written, or validation of the record would fail.
  lanes(r, l);
  for (int i = 0; i < 4; ++i) put64(r + 192 + 8 * i, l[i]);
}

// Checks nothing itself; the caller has already compared the checksums, tag and version.
ResourceCapabilityDesc read_record(const uint8_t* r, uint64_t* out_id) {
  ResourceCapabilityDesc d{};
  *out_id = get64(r + 8);
  d.kind = get32(r + 16);
  d.holder = get64(r + 20);
  d.authority_level = get32(r + 28);
  d.lifetime_class = get32(r + 32);
  d.owner_scope = get64(r + 36);
  d.artifact = get_artifact(r + 44);
  d.access = get32(r + 88);
  std::memcpy(d.resource_identity.bytes, r + 92, 32);
  d.locator = get64(r + 124);
  d.resource_size = get64(r + 132);
  d.resource_digest = get64(r + 140);
  d.importer_artifact = get_artifact(r + 148);
  return d;
}

}  // namespace

namespace od_render_resources {

bool capability_matches(const CapabilityRef& ref, uint32_t lifetime_class, uint64_t owner_scope, bool allow_staged,
                        ResourceCapabilityDesc* out_desc) {
  // An ambient reference has no slot behind it, so it matches any class and scope and out_desc is
  // left untouched.
  if (ref.kind == OD_RENDER_CAPABILITY_AMBIENT && capability_well_formed(ref)) return true;
  const CapabilitySlot* slot = find_slot(ref.capability_id);
  if (!slot) return false;
  // During a restore a staged slot counts even if it is not active yet, so that resources can be
  // matched to it before commit.
  const bool staged_counts = allow_staged && st().restoring && slot->restore_staged;
  if (!slot->active && !staged_counts) return false;
  if (slot->desc.kind != ref.kind || slot->desc.holder != ref.holder) return false;
  if (slot->desc.lifetime_class != lifetime_class || slot->desc.owner_scope != owner_scope) {
    // A staged slot answers to its present class and scope as well as to the staged ones. The
    // description handed out still has the present ones until commit.
    if (!staged_counts || slot->staged_class != lifetime_class || slot->staged_scope != owner_scope) return false;
  }
  if (out_desc) *out_desc = slot->desc;
  return true;
}

// Frees a retiring slot only when no resource in the repository names it. Staged slots are passed
// over, since commit may bring them back into use.
void capability_reclaim() {
  Store& s = st();
  for (size_t i = 0; i < s.cap_capacity; ++i) {
    CapabilitySlot& slot = s.caps[i];
    if (slot.in_use && slot.active && slot.retiring && !slot.restore_staged && !repository_names_capability(slot.id))
      clear_slot(slot);
  }
}

// Takes the given class and those above it: 3 retires classes 3, 4 and 5. Slots staged in a
// running restore are spared.
void capabilities_retire_from(uint32_t lifetime_class) {
  Store& s = st();
  for (size_t i = 0; i < s.cap_capacity; ++i) {
    CapabilitySlot& slot = s.caps[i];
    if (slot.in_use && slot.active && !slot.restore_staged && slot.desc.lifetime_class >= lifetime_class)
      slot.retiring = true;
  }
  capability_reclaim();
}

// Unlike the class-wide retirement, this takes one exact class in one owner scope.
void capabilities_retire_owner(uint32_t lifetime_class, uint64_t owner_scope) {
  Store& s = st();
  for (size_t i = 0; i < s.cap_capacity; ++i) {
    CapabilitySlot& slot = s.caps[i];
    if (slot.in_use && slot.active && !slot.restore_staged && slot.desc.lifetime_class == lifetime_class &&
        slot.desc.owner_scope == owner_scope)
      slot.retiring = true;
  }
  capability_reclaim();
}

// Drops every capability and ends a running restore without commit or cancel. Pointers into the
// array are dead afterwards, and the new seed starts another id sequence.
void capability_store_clear() {
  Store& s = st();
  std::free(s.caps);
  s.caps = nullptr;
  s.cap_capacity = 0;
  s.restoring = false;
  draw_seed();
}

// The two differ by the slots that a restore has created but not yet activated.
void capability_counts(uint64_t* active, uint64_t* in_use) {
  const Store& s = st();
  *active = *in_use = 0;
  for (size_t i = 0; i < s.cap_capacity; ++i) {
    *in_use += s.caps[i].in_use;
    *active += s.caps[i].in_use && s.caps[i].active;
  }
}

}  // namespace od_render_resources

namespace {

// prime^(8 n): n zero words' FNV steps in one multiply (the powers are
// squared beside the digest's chain, not on it).
uint64_t zero_words(uint64_t n) {
  uint64_t r = 1;
  for (uint64_t b = kPrimeToTheEighth; n; n >>= 1, b *= b)
    if (n & 1) r *= b;
  return r;
}

}  // namespace

// Gives the same value as hashing byte by byte; only the handling of zeros is shortened. Empty
// input gives the basis, and null data with a nonzero size gives 0.
uint64_t od_render_resource_digest(const void* data, uint64_t size) {
  uint64_t h = kFnvBasis;
  if (size == 0) return h;
  if (!data) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // A run of zero words is owed and paid at once: records are often mostly
  // zero (unused entries past a count).
  uint64_t zeros = 0;
  for (uint64_t words = size / 8; words; --words, p += 8) {
    uint64_t w[4];
    if (words >= 4) {
      std::memcpy(w, p, sizeof w);
      if (!(w[0] | w[1] | w[2] | w[3])) {
        // Skips four words together: 3 words and 24 bytes here, and the loop's own step adds the
        // last word and 8 bytes.
        zeros += 4, words -= 3, p += 24;
        continue;
      }
    }
    // Copied rather than read through a cast pointer, because the data need not be aligned.
    std::memcpy(w, p, 8);
    if (w[0] == 0) {
      ++zeros;
      continue;
    }
    // Owed zeros must be paid before the next nonzero byte is mixed in, since the xor depends on
    // the value reached so far.
    if (zeros) h *= zero_words(zeros), zeros = 0;
    for (int i = 0; i < 8; ++i) h = fnv_step(h, p[i]);
  }
  // Zeros at the end of the whole words are paid before the last size % 8 bytes, which go in one
  // at a time.
  if (zeros) h *= zero_words(zeros);
  for (uint64_t i = 0; i < size % 8; ++i) h = fnv_step(h, p[i]);
  return h;
}

// The digest the data would have if the bytes from used to size were all zero, without reading
// them. With size 29 and used 10 there are 19 such bytes: two words paid by one multiply and 3
// single steps.
uint64_t od_render_resource_digest_zero_tail(const void* data, uint64_t size, uint64_t used) {
  if (used > size) used = size;
  if (size && !data) return 0;
  // A zero byte's FNV step is a multiply by the prime.
  const uint64_t zero_bytes = size - used;
  uint64_t h = od_render_resource_digest(data, used) * zero_words(zero_bytes / 8);
  for (uint64_t i = 0; i < zero_bytes % 8; ++i) h = fnv_step(h, 0);
  return h;
}

uint64_t od_render_resource_identity_id(const ResourceIdentity* identity) {
  // The id is just the first 8 bytes of the identity, and null gives 0.
  return identity ? get64(identity->bytes) : 0;
}

int od_render_resource_descriptor_validate(const ResourceDescriptor* d) {
  if (!d) return 0;
  // An all-zero descriptor is valid and stands for none given, so it must pass before the version
  // check would refuse it.
  if (descriptor_empty(*d)) return 1;
  if (d->version != 1 || d->kind < 1 || d->kind > 7 || d->depth > 2 || d->code_a > 3 || d->code_b > 3) return 0;
  if (d->flags & ~OD_RENDER_DESCRIPTOR_VRAM_BACKED) return 0;
  if (d->kind == OD_RENDER_DESCRIPTOR_NO_IMAGE) {
    // Walks 11 consecutive 32-bit words starting at width, so the count has to follow the struct's
    // layout.
    const uint32_t* w = &d->width;  // every word after the kind
    for (int i = 0; i < 11; ++i)
      if (w[i]) return 0;
    return 1;
  }
  if (!d->width || !d->height || !d->pitch) return 0;
  // Depth 0 requires both codes to be 0, and any other depth requires at least one nonzero code.
  if ((d->depth == 0) != (d->code_a == 0 && d->code_b == 0)) return 0;
  if (d->flags & OD_RENDER_DESCRIPTOR_VRAM_BACKED) {
    if (d->vram_x >= 1024 || d->vram_y >= 512 || !d->vram_width || !d->vram_height) return 0;
    // The rectangle must end inside the 1024 by 512 area: x 1000 with width 24 just fits, 25 does
    // not. Adding in 64 bits keeps a huge width from wrapping into range.
    if (uint64_t(d->vram_x) + d->vram_width > 1024 || uint64_t(d->vram_y) + d->vram_height > 512) return 0;
  } else if (d->vram_x || d->vram_y || d->vram_width || d->vram_height) {
    return 0;
  }
  return 1;
}

// Equal descriptions share one capability, and out_created tells the caller whether this call made
// it. Code 1 is bad input, 3 no memory or no ids left.
int od_render_resource_capability_register_tracked(const ResourceCapabilityDesc* desc, CapabilityRef* out_ref,
                                                   uint8_t* out_created) {
  if (!desc || !out_ref || !out_created || !desc_valid(*desc)) return 1;
  SpinGuard guard(st().lock);
  Store& s = st();
  // A retiring capability lives only for what was imported under it, so it
  // is not handed out again: an equal registration after it makes a new one.
  for (size_t i = 0; i < s.cap_capacity; ++i) {
    const CapabilitySlot& slot = s.caps[i];
    if (slot.in_use && slot.active && !slot.retiring && same_desc(slot.desc, *desc)) {
      *out_ref = ref_of(slot);
      *out_created = 0;
      return 0;
    }
  }
  CapabilitySlot* slot = free_slot();
  if (!slot) return 3;
  // Safe after free_slot because drawing an id does not grow the array, so the slot pointer stays
  // valid. If it fails, the slot has not been marked in use.
  const uint64_t id = next_id();
  if (id == 0) return 3;
  clear_slot(*slot);
  slot->desc = *desc;
  slot->id = id;
  slot->in_use = slot->active = true;
  *out_ref = ref_of(*slot);
  *out_created = 1;
  return 0;
}

int od_render_resource_capability_register(const ResourceCapabilityDesc* desc, CapabilityRef* out_ref) {
  uint8_t created;
  return od_render_resource_capability_register_tracked(desc, out_ref, &created);
}

int od_render_resource_capability_validate(const CapabilityRef* ref, uint32_t lifetime_class, uint64_t owner_scope,
                                           ResourceCapabilityDesc* out_desc) {
  if (!ref || lifetime_class > kMaxClass || owner_scope == 0) return 1;
  if (ref->kind == OD_RENDER_CAPABILITY_AMBIENT && capability_well_formed(*ref)) return 0;
  SpinGuard guard(st().lock);
  // Staged slots are accepted here, so a restore can check references against the class and scope
  // they are about to get.
  if (capability_well_formed(*ref) && capability_matches(*ref, lifetime_class, owner_scope, true, out_desc)) return 0;
  // Code 5 means that the id exists but the rest does not fit; 4 means that no slot has it.
  return find_slot(ref->capability_id) ? 5 : 4;
}

int od_render_resource_capability_retire(uint64_t kind, uint64_t holder, uint64_t capability_id, uint64_t ambient) {
  const CapabilityRef r = ref_from_words(kind, holder, capability_id, ambient);
  if (!capability_well_formed(r) || r.kind == OD_RENDER_CAPABILITY_AMBIENT) return 1;
  SpinGuard guard(st().lock);
  CapabilitySlot* slot = nullptr;
  if (int code = find_for_holder(r, &slot)) return code;
  // A retiring capability still matches and validates while resources name it. If none do, the
  // reclaim clears it now, and a second retire then returns 4.
  slot->retiring = true;
  capability_reclaim();
  return 0;
}

int od_render_resource_capability_revoke(uint64_t kind, uint64_t holder, uint64_t capability_id, uint64_t ambient) {
  const CapabilityRef r = ref_from_words(kind, holder, capability_id, ambient);
  if (!capability_well_formed(r) || r.kind == OD_RENDER_CAPABILITY_AMBIENT) return 1;
  SpinGuard guard(st().lock);
  CapabilitySlot* slot = nullptr;
  if (int code = find_for_holder(r, &slot)) return code;
  // Switched off before the repository drops what was held under it, so the capability no longer
  // matches during the drop.
  slot->active = false;
  slot->restore_staged = false;
  repository_drop_capability(r.capability_id);
  // Looked up again by id instead of through the old pointer, in case the slot is already gone
  // after the drop.
  if (CapabilitySlot* still = find_slot(r.capability_id)) clear_slot(*still);
  return 0;
}

int od_render_resource_capability_checkpoint(const CapabilityRef* ref, uint32_t lifetime_class, uint64_t owner_scope,
                                             CapabilityCheckpointRecord* out_record) {
  if (!ref || !out_record || lifetime_class > kMaxClass || owner_scope == 0) return 1;
  SpinGuard guard(st().lock);
  const CapabilitySlot* slot = find_slot(ref->capability_id);
  if (!slot) return 4;
  // Compares with the live class and scope only; staged values are not written to a record before
  // commit.
  if (!slot->active || slot->desc.kind != ref->kind || slot->desc.holder != ref->holder ||
      slot->desc.lifetime_class != lifetime_class || slot->desc.owner_scope != owner_scope)
    return 5;
  write_record(*slot, out_record->bytes);
  return 0;
}

// Works on the record alone and needs no lock. Code 1 is a bad argument or a damaged or unknown
// record, 2 an intact record that belongs to another reference, class or scope.
int od_render_resource_capability_checkpoint_validate(const CapabilityCheckpointRecord* record,
                                                      const CapabilityRef* ref, uint32_t lifetime_class,
                                                      uint64_t owner_scope, ResourceCapabilityDesc* out_desc) {
  if (!record || !ref || !capability_well_formed(*ref) || ref->kind == OD_RENDER_CAPABILITY_AMBIENT ||
      lifetime_class > kMaxClass || owner_scope == 0)
    return 1;
  const uint8_t* r = record->bytes;
  uint64_t l[4];
  // The checksums are compared before a field is interpreted, so a damaged record is refused
  // without relying on its contents.
  lanes(r, l);
  for (int i = 0; i < 4; ++i)
    if (get64(r + 192 + 8 * i) != l[i]) return 1;
  if (std::memcmp(r, "ODCA", 4) != 0 || get32(r + 4) != kRecordVersion) return 1;
  uint64_t id = 0;
  const ResourceCapabilityDesc d = read_record(r, &id);
  if (id == 0 || !desc_valid(d)) return 1;
  if (id != ref->capability_id || d.kind != ref->kind || d.holder != ref->holder || d.lifetime_class != lifetime_class ||
      d.owner_scope != owner_scope)
    return 2;
  if (out_desc) *out_desc = d;
  return 0;
}

// Returns 1 when it opens a restore and 0 when one is already running; restores do not nest.
int od_render_resource_capability_restore_begin(void) {
  SpinGuard guard(st().lock);
  if (st().restoring) return 0;
  st().restoring = true;
  return 1;
}

int od_render_resource_capability_restore_stage(uint32_t lifetime_class, uint64_t owner_scope, uint64_t kind,
                                                uint64_t holder, uint64_t capability_id, uint64_t ambient) {
  const CapabilityRef r = ref_from_words(kind, holder, capability_id, ambient);
  if (!capability_well_formed(r) || r.kind == OD_RENDER_CAPABILITY_AMBIENT || lifetime_class > kMaxClass ||
      owner_scope == 0)
    return 1;
  SpinGuard guard(st().lock);
  if (!st().restoring) return 6;
  CapabilitySlot* slot = find_slot(r.capability_id);
  if (!slot) return 4;
  if (slot->desc.kind != r.kind || slot->desc.holder != r.holder) return 5;
  // Staging the same target twice is harmless and returns 0, while a different class or scope for
  // the same slot is a conflict, 2.
  if (slot->restore_staged) return slot->staged_class == lifetime_class && slot->staged_scope == owner_scope ? 0 : 2;
  slot->restore_staged = true;
  slot->staged_class = lifetime_class;
  slot->staged_scope = owner_scope;
  return 0;
}

// Looks for a target in three steps: the slot still living under the saved id, a slot staged
// earlier from the same record, or a new one. A new slot gets another id, so the caller must go on
// with out_ref and not with the saved reference.
int od_render_resource_capability_checkpoint_restore_stage(const CapabilityCheckpointRecord* record,
                                                           const CapabilityRef* saved_ref, uint32_t lifetime_class,
                                                           uint64_t saved_scope, uint64_t new_scope,
                                                           CapabilityRef* out_ref) {
  if (!out_ref || new_scope == 0) return 1;
  ResourceCapabilityDesc d{};
  if (od_render_resource_capability_checkpoint_validate(record, saved_ref, lifetime_class, saved_scope, &d)) return 1;
  const uint64_t saved_id = saved_ref->capability_id;
  SpinGuard guard(st().lock);
  Store& s = st();
  if (!s.restoring) return 6;
  CapabilitySlot* target = find_slot(saved_id);
  if (target) {
    // The saved id is taken by a slot that is inactive or described differently, so it cannot
    // stand for the record.
    if (!target->active || !same_desc(target->desc, d)) return 5;
  } else {
    for (size_t i = 0; i < s.cap_capacity && !target; ++i) {
      CapabilitySlot& slot = s.caps[i];
      // Makes repeated records converge: if id 7 was first restored as a new slot, staging its
      // record again returns that slot instead of making a second.
      if (slot.in_use && slot.restore_staged && slot.restored_from_id == saved_id && same_desc(slot.desc, d))
        target = &slot;
    }
  }
  if (target && target->restore_staged &&
      (target->staged_class != lifetime_class || target->staged_scope != new_scope))
    return 2;
  if (!target) {
    CapabilitySlot* slot = free_slot();
    if (!slot) return 3;
    // The saved id is ruled out, so old references cannot silently match the new slot.
    const uint64_t id = next_id(saved_id);
    if (id == 0) return 3;
    clear_slot(*slot);
    slot->desc = d;
    slot->id = id;
    slot->restored_from_id = saved_id;
    // Left inactive on purpose: until commit the slot counts only as a staged one, and
    // created_by_restore lets cancel remove it.
    slot->in_use = slot->created_by_restore = true;
    target = slot;
  }
  target->restore_staged = true;
  target->staged_class = lifetime_class;
  target->staged_scope = new_scope;
  *out_ref = ref_of(*target);
  return 0;
}

void od_render_resource_capability_restore_commit(void) {
  SpinGuard guard(st().lock);
  Store& s = st();
  for (size_t i = 0; i < s.cap_capacity; ++i) {
    CapabilitySlot& slot = s.caps[i];
    if (!slot.in_use || !slot.restore_staged) continue;
    // Only here do the staged class and scope replace the live ones, for all staged slots under
    // one hold of the lock.
    slot.desc.lifetime_class = slot.staged_class;
    slot.desc.owner_scope = slot.staged_scope;
    slot.active = true;
    // A slot that was retiring when it was staged is kept alive by the commit.
    slot.retiring = slot.restore_staged = slot.created_by_restore = false;
    slot.restored_from_id = 0;
  }
  s.restoring = false;
}

void od_render_resource_capability_restore_cancel(void) {
  SpinGuard guard(st().lock);
  Store& s = st();
  for (size_t i = 0; i < s.cap_capacity; ++i) {
    CapabilitySlot& slot = s.caps[i];
    if (!slot.in_use) continue;
    // Slots made by this restore vanish; those that existed before only lose their staged values
    // and stay as they were.
    if (slot.created_by_restore) {
      clear_slot(slot);
      continue;
    }
    slot.restore_staged = false;
    slot.staged_class = 0;
    slot.staged_scope = 0;
  }
  s.restoring = false;
  // Being staged held back the reclaim of retiring slots, so those that nothing names are cleared
  // now.
  capability_reclaim();
}
