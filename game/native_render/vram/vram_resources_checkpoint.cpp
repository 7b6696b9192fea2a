// The VRAM resources' "ODTO" savestate section: the resident set with each
// resource's bytes and capability. Head (40 bytes): magic, version 5, the
// count n, a zero word, the resident set's scope, the journal generation at
// write time, the next publication serial; then n records of 332 bytes
// (identity, digest, serial, rectangle, kind, class, scope, state, the
// capability reference, the byte size and the capability's checkpoint
// record), each followed by its bytes. Every sum and product read from a
// section is checked before it is used, so a length near 2^64 cannot wrap a
// bounds test.
//
// Validation stages nothing; prepare stages the capabilities and resources
// into the restore scope and returns a staged object that commit installs
// or cancel drops.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/native_render/resources/section_bytes.h"
#include "game/native_render/vram/vram_resources_internal.h"

// Turns the resident set into one flat byte section and back again. Writing re-reads each live
// resident through its repository view, puts down the records and fills in the head last. Reading
// goes through parse, which checks the whole section before anything is staged; prepare then
// stages a capability and an import per record and keeps its own copy of the bytes for the carry
// table. A staged object must end in exactly one of commit, which moves it into g_resources, or
// cancel, and both free it. Prepare needs a capability restore already open, which
// checkpoint_restore wraps around it.
struct VramResourcesStaging {
  VramResourcePublication resident[od_render_vram::kSlots];
  VramCarryRecord carry[od_render_vram::kSlots];
  uint32_t count;
  uint64_t scope;
  uint64_t generation;
  uint64_t next_serial;
};

namespace {

using namespace od_render_vram;
using namespace od_render_sections;

constexpr uint32_t kVersion = 5;
// The fixed fields of a record end at offset 108, which leaves 332 - 108 = 224 bytes for the
// capability's checkpoint record. The offsets in write and parse must change together, along with
// kVersion.
constexpr uint64_t kHead = 40, kRecord = 332;
constexpr uint8_t kMagic[4] = {'O', 'D', 'T', 'O'};


bool same_descriptor(const ResourceDescriptor& a, const ResourceDescriptor& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Compared field by field, so padding bytes in the struct cannot make equal references differ.
bool same_cap(const CapabilityRef& a, const CapabilityRef& b) {
  return a.kind == b.kind && a.holder == b.holder && a.capability_id == b.capability_id && a.ambient == b.ambient;
}

// The view of a live resident, when it still agrees with its slot.
bool agreeing_view(const VramResourcePublication& p, ResourceView* v) {
  const Resources& r = g_resources;
  // A current view is not enough here: kind, scope, state, capability, digest, descriptor and size
  // must all match what the slot claims, or the section would pair one resource's head fields with
  // another's bytes. The size is two bytes a texel, so a 16 by 1 CLUT must have 32.
  return od_render_resource_view(p.ref.identity_id, p.ref.generation, v) == 0 && v->current && v->has_identity &&
         v->kind == p.kind && v->lifetime_class == kResourceClass && v->owner_scope == r.counters.scope &&
         v->state == OD_RENDER_RESOURCE_PUBLISHED && same_cap(v->capability, p.capability) && v->digest == p.digest &&
         v->data && same_descriptor(v->descriptor, vram_descriptor(p.kind, p.x, p.y, p.width, p.height)) &&
         v->size == uint64_t(p.width) * p.height * 2;
}

// One record of a section as read, before anything is staged.
struct Parsed {
  ResourceIdentity identity;
  uint64_t digest, serial, scope, size;
  uint16_t x, y, width, height;
  uint32_t kind;
  CapabilityRef capability;
  CapabilityCheckpointRecord capability_record;
  // Points into the section itself, so the section must outlive the parsed records.
  const uint8_t* bytes;
};

// Checks a section's form and content: 0, 1 malformed, 5 content.
int parse(const uint8_t* s, uint64_t length, std::vector<Parsed>& out, uint64_t* head_scope, uint64_t* next_serial,
          std::vector<ResourceCapabilityDesc>* descriptions) {
  // The length test comes before the first read of the head.
  if (!s || length < kHead || std::memcmp(s, kMagic, 4) != 0 || get32(s + 4) != kVersion || get32(s + 12) != 0)
    return 1;
  const uint32_t n = get32(s + 8);
  const uint64_t scope = get64(s + 16), next = get64(s + 32);
  // At most kSlots records keeps the later copies into the fixed staging arrays in bounds. Only an
  // empty set may have scope 0.
  if (n > kSlots || next == 0 || (n && scope == 0)) return 1;
  uint64_t at = kHead, highest = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // at never passes length, since each step below is checked first, so this subtraction cannot
    // wrap.
    if (length - at < kRecord) return 1;
    const uint8_t* r = s + at;
    Parsed p{};
    std::memcpy(p.identity.bytes, r, 32);
    p.digest = get64(r + 32);
    p.serial = get64(r + 40);
    p.x = get16(r + 48);
    p.y = get16(r + 50);
    p.width = get16(r + 52);
    p.height = get16(r + 54);
    p.kind = get32(r + 56);
    p.scope = get64(r + 64);
    p.capability = CapabilityRef{get32(r + 76), get64(r + 80), get64(r + 88), r[96]};
    p.size = get64(r + 100);
    std::memcpy(p.capability_record.bytes, r + 108, sizeof p.capability_record.bytes);
    // The sums are taken in 32 bits: x 1008 with width 16 gives 1024 and passes, width 17 does
    // not. Reading four bytes at offset 96 also demands that the three after the ambient flag are
    // zero. The last test may subtract kRecord because the loop's first check proved that it fits.
    if (p.kind > 1 || !p.width || !p.height || uint32_t(p.x) + p.width > 1024 || uint32_t(p.y) + p.height > 512 ||
        !p.serial || get32(r + 96) > 1 || get32(r + 60) != kResourceClass || p.scope != scope ||
        get32(r + 72) != OD_RENDER_RESOURCE_PUBLISHED || p.size != uint64_t(p.width) * p.height * 2 ||
        length - at - kRecord < p.size)
      return 1;
    // Serials must be unique, and so must the pair of kind and rectangle; an image and a CLUT may
    // share a rectangle.
    for (const Parsed& q : out)
      if (q.serial == p.serial || (q.kind == p.kind && q.x == p.x && q.y == p.y && q.width == p.width &&
                                   q.height == p.height))
        return 1;
    p.bytes = r + kRecord;
    highest = p.serial > highest ? p.serial : highest;
    at += kRecord + p.size;
    out.push_back(p);
  }
  // The next serial must lie above each one in use, or a later publication would repeat a serial.
  // The second test refuses trailing bytes.
  if (highest >= next || at != length) return 1;
  // Capabilities are checked against the section's own scope, not the scope being restored into.
  for (const Parsed& p : out) {
    ResourceCapabilityDesc desc{};
    if (od_render_resource_capability_checkpoint_validate(&p.capability_record, &p.capability, kResourceClass, scope,
                                                          &desc))
      return 1;
    if (descriptions) descriptions->push_back(desc);
  }
  // Hashing comes last, so a section that is also malformed reports 1 rather than 5. The identity
  // is derived again from the rectangle and bytes, so a record cannot carry valid bytes under
  // another identity.
  for (const Parsed& p : out) {
    ResourceIdentity identity{};
    if (od_render_resource_digest(p.bytes, p.size) != p.digest ||
        !content_identity(p.kind, p.x, p.y, p.width, p.height, p.bytes, p.size, &identity) ||
        std::memcmp(&identity, &p.identity, sizeof identity) != 0)
      return 5;
  }
  *head_scope = scope;
  *next_serial = next;
  return 0;
}

// Touches only the first count entries, so count must cover complete entries alone. Staged
// capabilities are left to the capability restore's own cancel.
void drop_staging(VramResourcesStaging* staged) {
  for (uint32_t i = 0; i < staged->count; ++i) {
    od_render_resource_restore_cancel(staged->resident[i].ref.identity_id, staged->resident[i].ref.generation);
    std::free(staged->carry[i].data);
  }
  std::free(staged);
}

}  // namespace

uint64_t od_render_vram_resources_checkpoint_size(void) {
  const Resources& r = g_resources;
  // An empty set still gives 40, so 0 is free to mean failure. One 16 by 1 CLUT gives 40 + 332 +
  // 32 = 404.
  uint64_t total = kHead;
  uint32_t live = 0;
  for (const VramResourcePublication& p : r.resident) {
    if (!p.live) continue;
    ResourceView v;
    if (od_render_resource_view(p.ref.identity_id, p.ref.generation, &v) || !v.current) return 0;
    // The first test keeps the subtraction in the second from wrapping.
    if (v.size > UINT64_MAX - kRecord || total > UINT64_MAX - kRecord - v.size) return 0;
    total += kRecord + v.size;
    ++live;
  }
  // A count that disagrees with the slots means the module state is inconsistent, and no size is
  // given.
  return live == r.counters.resident_count ? total : 0;
}

int od_render_vram_resources_checkpoint_write(uint64_t journal_generation, void* destination, uint64_t length) {
  const Resources& r = g_resources;
  const uint64_t size = od_render_vram_resources_checkpoint_size();
  // The length must be exact, not merely large enough. A resident whose view is not current
  // already ends here with 1, through a size of 0.
  if (!size || !destination || length != size) return 1;
  if (r.capture.open || r.pending_count) return 2;
  uint8_t* d = static_cast<uint8_t*>(destination);
  uint64_t at = kHead;
  uint32_t n = 0;
  for (const VramResourcePublication& p : r.resident) {
    if (!p.live) continue;
    ResourceView v;
    CapabilityCheckpointRecord record;
    // A refusal here leaves the destination partly filled, so its contents count only when the
    // result is 0.
    if (!agreeing_view(p, &v) ||
        od_render_resource_capability_checkpoint(&p.capability, kResourceClass, r.counters.scope, &record))
      return 5;
    uint8_t* o = d + at;
    // Clears the gaps between fields; parse refuses a record whose bytes 97 to 99 are not zero.
    std::memset(o, 0, kRecord);
    std::memcpy(o, v.identity.bytes, 32);
    put64(o + 32, p.digest);
    put64(o + 40, p.serial);
    put16(o + 48, p.x);
    put16(o + 50, p.y);
    put16(o + 52, p.width);
    put16(o + 54, p.height);
    put32(o + 56, p.kind);
    put32(o + 60, kResourceClass);
    put64(o + 64, r.counters.scope);
    put32(o + 72, OD_RENDER_RESOURCE_PUBLISHED);
    put32(o + 76, p.capability.kind);
    put64(o + 80, p.capability.holder);
    put64(o + 88, p.capability.capability_id);
    o[96] = p.capability.ambient;
    put64(o + 100, v.size);
    std::memcpy(o + 108, record.bytes, sizeof record.bytes);
    std::memcpy(o + kRecord, v.data, v.size);
    at += kRecord + v.size;
    ++n;
  }
  // The count is known only after the loop, so the head is written last.
  std::memcpy(d, kMagic, 4);
  put32(d + 4, kVersion);
  put32(d + 8, n);
  put32(d + 12, 0);
  put64(d + 16, r.counters.scope);
  put64(d + 24, journal_generation);
  put64(d + 32, r.next_serial);
  return 0;
}

// Here 1 is success and 0 is failure, unlike the calls around it. Only the head is looked at, so a
// 1 says nothing about the records.
int od_render_vram_resources_checkpoint_source_generation(const void* section, uint64_t length, uint64_t* out) {
  const uint8_t* s = static_cast<const uint8_t*>(section);
  if (!s || !out || length < kHead || std::memcmp(s, kMagic, 4) != 0 || get32(s + 4) != kVersion || get32(s + 12))
    return 0;
  *out = get64(s + 24);
  return 1;
}

int od_render_vram_resources_checkpoint_validate(const void* section, uint64_t length, uint64_t generation,
                                                 uint64_t scope) {
  // Beyond this test the generation and scope play no part in validation.
  if (!generation || !scope) return 1;
  std::vector<Parsed> parsed;
  uint64_t head_scope = 0, next = 0;
  return parse(static_cast<const uint8_t*>(section), length, parsed, &head_scope, &next, nullptr);
}

int od_render_vram_resources_checkpoint_prepare(const void* section, uint64_t length, uint64_t generation,
                                                uint64_t scope, VramResourcesStaging** out_staged) {
  // Cleared first, so the caller holds null after each failure.
  if (out_staged) *out_staged = nullptr;
  if (!generation || !scope || !out_staged) return 1;
  std::vector<Parsed> parsed;
  std::vector<ResourceCapabilityDesc> descriptions;
  uint64_t head_scope = 0, next = 0;
  if (int code = parse(static_cast<const uint8_t*>(section), length, parsed, &head_scope, &next, &descriptions))
    return code;
  // Zeroed memory starts count at 0, so drop_staging works from the first record on.
  auto* staged = static_cast<VramResourcesStaging*>(std::calloc(1, sizeof(VramResourcesStaging)));
  if (!staged) return 5;
  for (size_t i = 0; i < parsed.size(); ++i) {
    const Parsed& p = parsed[i];
    CapabilityRef cap{};
    // Moves the capability from the section's scope to the restore scope, which yields a new
    // reference in cap. Only owner and importer capabilities that are not ambient go on.
    const bool staged_capability =
        od_render_resource_capability_checkpoint_restore_stage(&p.capability_record, &p.capability, kResourceClass,
                                                               head_scope, scope, &cap) == 0 &&
        (cap.kind == OD_RENDER_CAPABILITY_OWNER || cap.kind == OD_RENDER_CAPABILITY_IMPORTER) && !cap.ambient &&
        od_render_resource_capability_restore_stage(kResourceClass, scope, cap.kind, cap.holder, cap.capability_id,
                                                    cap.ambient) == 0;
    // Allocated only once the capability is staged, so a null copy stands for either failure and
    // one error path serves both.
    auto* copy = static_cast<uint8_t*>(staged_capability ? std::malloc(p.size) : nullptr);
    ResourceImport in{};
    in.identity = p.identity;
    in.identity_id = od_render_resource_identity_id(&p.identity);
    in.kind = p.kind;
    in.lifetime_class = kResourceClass;
    in.owner_scope = scope;
    in.mode = OD_RENDER_IMPORT_NATIVE;
    in.capability = cap;
    in.expected_digest = p.digest;
    in.data = p.bytes;
    in.size = p.size;
    in.descriptor = vram_descriptor(p.kind, p.x, p.y, p.width, p.height);
    ResourceRef ref{};
    // The failing record is not yet in count, so its copy is freed by hand before the earlier ones
    // are dropped.
    if (!copy || od_render_resource_restore_stage(&in, &ref)) {
      std::free(copy);
      drop_staging(staged);
      return 5;
    }
    std::memcpy(copy, p.bytes, p.size);
    // The serial is kept from the section, while the reference and capability are the newly staged
    // ones.
    staged->resident[i] = VramResourcePublication{ref, p.digest, p.serial, p.x, p.y, p.width, p.height, p.kind, cap, 1};
    // The carry record keeps the description read from the section as its provenance, not the
    // capability made for this restore. It owns copy from here on.
    staged->carry[i] = VramCarryRecord{p.identity, descriptions[i], p.digest, copy, p.size,
                                       p.x,        p.y,             p.width,  p.height, p.kind, 1};
    // Raised only after both entries are filled, as drop_staging relies on it.
    staged->count = uint32_t(i + 1);
  }
  staged->scope = scope;
  staged->generation = generation;
  staged->next_serial = next;
  *out_staged = staged;
  return 0;
}

void od_render_vram_resources_checkpoint_commit(VramResourcesStaging* staged) {
  if (!staged) return;
  Resources& r = g_resources;
  for (uint32_t i = 0; i < staged->count; ++i)
    od_render_resource_restore_commit(staged->resident[i].ref.identity_id, staged->resident[i].ref.generation);
  // Must run before the pending set is zeroed, since that erases the references needed to cancel
  // its staged imports.
  release_pending();
  // Freed before the capture is reset, which would lose the pointer.
  std::free(r.capture.stream);
  r.capture = Capture{};
  std::memset(r.pending, 0, sizeof r.pending);
  r.pending_count = 0;
  r.counters = VramResourcesSnapshot{};
  r.counters.scope = staged->scope;
  // Mutations are counted on from the restore generation, not from the one stored in the head.
  r.counters.last_mutation_generation = staged->generation;
  r.counters.resident_count = r.counters.carry_count = staged->count;
  std::memset(r.resident, 0, sizeof r.resident);
  // The old records own their bytes, so they are released before the new ones overwrite them.
  for (VramCarryRecord& c : r.carry) free_carry(c);
  for (uint32_t i = 0; i < staged->count; ++i) {
    r.resident[i] = staged->resident[i];
    r.carry[i] = staged->carry[i];
  }
  r.next_serial = staged->next_serial;
  // Frees the struct alone: the carry bytes now belong to r.carry, so drop_staging must not be
  // used here.
  std::free(staged);
}

void od_render_vram_resources_checkpoint_cancel(VramResourcesStaging* staged) {
  if (staged) drop_staging(staged);
}

int od_render_vram_resources_checkpoint_restore(const void* section, uint64_t length, uint64_t generation,
                                                uint64_t scope) {
  // This call returns nonzero on success, unlike the stage and validate calls.
  if (!od_render_resource_capability_restore_begin()) return 2;
  VramResourcesStaging* staged = nullptr;
  const int code = od_render_vram_resources_checkpoint_prepare(section, length, generation, scope, &staged);
  if (code) {
    // Prepare has already dropped its resources when it fails, so only the capabilities are left
    // to undo.
    od_render_resource_capability_restore_cancel();
    return code;
  }
  // The capabilities are committed before the resources that were imported under them.
  od_render_resource_capability_restore_commit();
  od_render_vram_resources_checkpoint_commit(staged);
  return 0;
}
