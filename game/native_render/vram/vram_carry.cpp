// VRAM resource carry and mutations over the VRAM resources' state (see
// vram_resources.h): the scene boundary with the carry of every carry record
// into the new scope under a capability derived from what is carried, the
// mutation notes that retire what a VRAM change overwrote, and the move
// carry, which re-derives the resources a proven VRAM-to-VRAM move wrote
// into (the moved texels patched in) instead of retiring them.
//
// Mutation rectangles wrap at column 1024 and row 512 (a width of 1024 or a
// height of 512 covers everything); resource rectangles never wrap. Guest
// thread only.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/native_render/frame/semantic_compositor.h"
#include "game/native_render/vram/vram_resources_internal.h"
#include "runtime/core/util/checksum.h"

namespace {

using namespace od_render_vram;

// Keeps g_resources in step with VRAM as scenes change and texels are overwritten. A scene
// boundary retires every live resident and then publishes the surviving carry records again
// through carry. A mutation note fills a Mutation and hands it to note_mutation, which tries
// derive and then publish_derived for a move, and otherwise retires the residents and carry
// records that were hit. derive only reads the shared state, so a refusal there needs no undoing;
// publish_derived changes it only after the repository has committed the new imports together.
constexpr char kCarryDomain[] = "od-vram-carry-v1";        // hashed with its terminating zero
constexpr char kTransferDomain[] = "od-vram-transfer-v1";  // 19 bytes
constexpr uint32_t kCarryAccess = 6, kMoveAccess = 7, kDerivedAuthority = 4;

// One VRAM write as noted. The pointers are borrowed and serve only for the length of the call;
// param_count is at most 4, and 0 when the caller gave no params.
struct Mutation {
  uint16_t source_x, source_y, x, y, width, height;
  uint64_t previous_generation, generation, payload_digest;
  uint32_t kind, mutation_class;
  uint32_t attribution[5];
  uint8_t opcode;
  uint32_t params[4];
  uint8_t param_count;
  uint8_t attributed;
  const ResourceIdentity* source_identity;
  const CapabilityRef* capability;
  const uint16_t* texels;
  uint64_t texel_count;
  uint8_t upload;
};

class Sha {
 public:
  Sha() { psx_sha256_init(&ctx_); }
  void bytes(const void* p, uint64_t n) { psx_sha256_update(&ctx_, p, n); }
  template <typename T>
  void field(T v) {
    // The field's type decides how many bytes are hashed, low byte first: a uint16_t 5 gives 05
    // 00, a uint8_t 5 just 05. Changing the type of a hashed field therefore changes the digest.
    uint8_t b[sizeof v];
    for (size_t i = 0; i < sizeof v; ++i) b[i] = uint8_t(uint64_t(v) >> (8 * i));
    bytes(b, sizeof b);
  }
  ResourceIdentity finish() {
    ResourceIdentity out;
    psx_sha256_final(&ctx_, out.bytes);
    return out;
  }

 private:
  PsxSha256Context ctx_;
};

// Whether [start, start + length) meets the wrap-aware span [at, at + span)
// of an axis of size n.
bool axis_overlaps(uint32_t start, uint32_t length, uint32_t at, uint32_t span, uint32_t n) {
  // A span as long as the axis covers it from any start. Otherwise a span past the end splits in
  // two: 40 columns at 1000 of 1024 give end 1040, so [1000, 1024) and [0, 16), and a resource at
  // column 8 is hit by the second part.
  if (span >= n) return true;
  const uint32_t end = at + span;
  const auto meets = [&](uint32_t lo, uint32_t hi) { return start < hi && lo < start + length; };
  return end <= n ? meets(at, end) : meets(at, n) || meets(0, end - n);
}

bool overlaps(uint16_t x, uint16_t y, uint16_t w, uint16_t h, const Mutation& m) {
  return axis_overlaps(x, w, m.x, m.width, 1024) && axis_overlaps(y, h, m.y, m.height, 512);
}

// An upload that rewrote a resource's own rectangle with its own bytes.
bool unchanged(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint64_t digest, const Mutation& m) {
  // The rectangle must be the same one. An upload that covers more than the resource counts as an
  // overwrite even if it leaves the texels equal.
  return m.upload && m.x == x && m.y == y && m.width == w && m.height == h && m.payload_digest == digest;
}

VramResourceRetirement mutation_retirement(const Mutation& m, uint32_t reason) {
  VramResourceRetirement r{};
  r.mutation_generation = m.generation;
  r.mutation_digest = m.payload_digest;
  r.mutation_x = m.x;
  r.mutation_y = m.y;
  r.mutation_width = m.width;
  r.mutation_height = m.height;
  r.mutation_source_x = m.source_x;
  r.mutation_source_y = m.source_y;
  r.mutation_kind = m.kind;
  r.mutation_class = m.mutation_class;
  std::memcpy(r.attribution, m.attribution, sizeof r.attribution);
  std::memcpy(r.params, m.params, sizeof r.params);
  r.opcode = m.opcode;
  r.param_count = m.param_count;
  r.attributed = m.attributed;
  r.reason = reason;
  r.upload = m.upload;
  return r;
}

const ArtifactIdentity& artifact_of(const ResourceCapabilityDesc& d) {
  return d.kind == OD_RENDER_CAPABILITY_OWNER ? d.artifact : d.importer_artifact;
}

bool same_artifact(const ArtifactIdentity& a, const ArtifactIdentity& b) {
  return a.image_base == b.image_base && a.image_size == b.image_size && a.reserved == b.reserved &&
         std::memcmp(a.image_digest, b.image_digest, 32) == 0;
}

void revoke_if_created(const CapabilityRef& c, uint8_t created) {
  // created is 0 when registration made nothing new; such a capability is not this caller's to
  // revoke.
  if (created) od_render_resource_capability_revoke(c.kind, c.holder, c.capability_id, c.ambient);
}

void carry(uint64_t scope) {
  Resources& r = g_resources;
  VramResourcesSnapshot& n = r.counters;
  if (scope == 0 || r.capture.open) {
    ++n.carries_failed;
    return;
  }
  Sha sha;
  sha.bytes(kCarryDomain, sizeof kCarryDomain);
  ArtifactIdentity common{};
  bool first = true, any = false;
  uint64_t total = 0;
  for (const VramCarryRecord& c : r.carry) {
    if (!c.live) continue;
    const ArtifactIdentity& a = artifact_of(c.provenance);
    if (first) common = a;
    else if (!same_artifact(common, a)) common = ArtifactIdentity{};
    first = false;
    any = true;
    sha.field(c.kind);
    for (uint16_t v : {c.x, c.y, c.width, c.height}) sha.field(v);
    sha.field(c.digest);
    sha.bytes(c.identity.bytes, 32);
    sha.field(a.image_base);
    sha.field(a.image_size);
    sha.field(a.reserved);
    sha.bytes(a.image_digest, 32);
    // Checked before adding, since total becomes the capability's resource_size and must not wrap.
    if (c.size > UINT64_MAX - total) {
      ++n.carries_failed;
      return;
    }
    total += c.size;
  }
  if (!any) return;
  const ResourceIdentity d = sha.finish();
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  // The holder comes from the digest, so the same carried content gives the same holder; an id of
  // 0 is replaced by 1.
  desc.holder = od_render_resource_identity_id(&d) ? od_render_resource_identity_id(&d) : 1;
  desc.authority_level = kDerivedAuthority;
  desc.lifetime_class = kResourceClass;
  desc.owner_scope = scope;
  desc.access = kCarryAccess;
  desc.resource_identity = d;
  desc.resource_size = total;
  // The digest of the 32 identity bytes, not of the texels; those are bound in through each
  // record's own digest and identity hashed above.
  desc.resource_digest = od_render_resource_digest(d.bytes, 32);
  desc.importer_artifact = common;
  CapabilityRef cap{};
  uint8_t created = 0;
  if (od_render_resource_capability_register_tracked(&desc, &cap, &created)) {
    ++n.carries_failed;
    return;
  }
  if (od_render_vram_image_begin(2, scope)) {
    revoke_if_created(cap, created);
    ++r.counters.carries_failed;
    return;
  }
  r.capture.capability = cap;
  for (const VramCarryRecord& c : r.carry) {
    if (!c.live) continue;
    // One unusable record fails the whole carry: uploads already added are dropped with the
    // capture, and no part of the set is published.
    const bool bad = c.kind > 1 || !c.data;
    if (bad) refuse(2);
    if (bad || add_upload(c.kind, scope, c.x, c.y, c.width, c.height, c.data, c.size)) {
      abandon_capture();
      revoke_if_created(cap, created);
      ++r.counters.carries_failed;
      return;
    }
  }
  if (commit(scope) == 0) {
    ++r.counters.carries_done;
  } else {
    revoke_if_created(cap, created);
    ++r.counters.carries_failed;
  }
}

// One resource the move re-derives.
struct Derived {
  uint32_t slot;
  int carry;  // the carry record it takes
  std::vector<uint8_t> bytes;
  uint64_t digest;
  ResourceIdentity old_identity, identity;
  ResourceRef ref;
};

bool copy_words_match(const Mutation& m) {
  return od_render_vram_move_command_matches(m.source_x, m.source_y, m.x, m.y, m.width, m.height, m.opcode,
                                             m.param_count ? m.params : nullptr, m.param_count, m.attributed) != 0;
}

// Steps 1 to 9: what the move re-derives; false when it is not handled.
// *overlap tells whether the move wrote into a resource or carry record.
bool derive(const Mutation& m, std::vector<Derived>& out, ResourceCapabilityDesc* move_desc, bool* overlap) {
  Resources& r = g_resources;
  *overlap = false;
  // Leaves *overlap false for a write that is not a move, so note_mutation counts no carry fault
  // for ordinary overwrites.
  if (m.kind != 2 || m.mutation_class != 2) return false;
  for (const VramResourcePublication& p : r.resident) *overlap |= p.live && overlaps(p.x, p.y, p.width, p.height, m);
  for (const VramCarryRecord& c : r.carry) *overlap |= c.live && overlaps(c.x, c.y, c.width, c.height, m);
  if (!*overlap) return false;
  // The move must follow the previous generation directly: 7 is followed by 8, and UINT64_MAX by 1
  // because 0 stands for no generation.
  const uint64_t expected = m.previous_generation == UINT64_MAX ? 1 : m.previous_generation + 1;
  if (!m.generation || !r.counters.scope || m.generation != expected) return false;
  if (!m.texels || !m.texel_count || !m.capability || !m.source_identity ||
      m.texel_count != uint64_t(m.width) * m.height)
    return false;
  // Also fills move_desc, from which publish_derived takes the importer artifact for the derived
  // capability.
  if (od_render_resource_capability_validate(m.capability, kResourceClass, r.counters.scope, move_desc) ||
      move_desc->kind != OD_RENDER_CAPABILITY_IMPORTER ||
      std::memcmp(&move_desc->resource_identity, m.source_identity, sizeof(ResourceIdentity)) != 0)
    return false;
  if (!m.attributed || !copy_words_match(m)) return false;
  // Ties the texels that are about to be patched in to the digest the mutation reported;
  // texel_count is in 16-bit units, the digest length in bytes.
  if (od_render_resource_digest(m.texels, m.texel_count * 2) != m.payload_digest) return false;
  // Carry slots promised to earlier resources of this move. An empty slot is not live until
  // publish_derived fills it, so without this two resources could be given the same one.
  std::vector<bool> claimed(kSlots, false);
  for (uint32_t s = 0; s < kSlots; ++s) {
    const VramResourcePublication& p = r.resident[s];
    if (!p.live || !overlaps(p.x, p.y, p.width, p.height, m)) continue;
    ResourceView v;
    // The publication is only a note of what was imported; the repository's view must agree with
    // it in each of these points before its bytes serve as the base of the patch.
    if (od_render_resource_view(p.ref.identity_id, p.ref.generation, &v) || !v.current || !v.has_identity ||
        v.kind != p.kind || v.lifetime_class != kResourceClass || v.owner_scope != r.counters.scope ||
        v.state != OD_RENDER_RESOURCE_PUBLISHED || v.digest != p.digest || !v.data ||
        v.size != uint64_t(p.width) * p.height * 2 || v.capability.kind != p.capability.kind ||
        v.capability.holder != p.capability.holder || v.capability.capability_id != p.capability.capability_id)
      return false;
    if (od_render_resource_capability_validate(&v.capability, kResourceClass, r.counters.scope, nullptr)) return false;
    ResourceIdentity check{};
    if (!content_identity(p.kind, p.x, p.y, p.width, p.height, v.data, v.size, &check) ||
        std::memcmp(&check, &v.identity, sizeof check) != 0)
      return false;
    int carry = -1;
    for (uint32_t k = 0; k < kSlots; ++k) {
      const VramCarryRecord& c = r.carry[k];
      if (!c.live || c.kind != p.kind || c.x != p.x || c.y != p.y || c.width != p.width || c.height != p.height)
        continue;
      // A carry record over the same rectangle must be the only one and hold the same bytes as the
      // resident, because one patched copy is going to replace both.
      if (carry >= 0 || c.size != v.size || c.digest != v.digest ||
          std::memcmp(&c.identity, &v.identity, sizeof c.identity) != 0 || std::memcmp(c.data, v.data, v.size) != 0)
        return false;
      carry = int(k);
    }
    for (uint32_t k = 0; k < kSlots && carry < 0; ++k)
      if (!r.carry[k].live && !claimed[k]) carry = int(k);
    if (carry < 0) return false;
    claimed[carry] = true;
    Derived d{};
    d.slot = s;
    d.carry = carry;
    d.bytes.assign(v.data, v.data + v.size);
    for (uint32_t b = 0; b < p.height; ++b) {
      // Row of the move that lands on resource row b, wrapping at 512. With the resource at row
      // 500 and the move at 510, b = 10 gives 512 % 512 = 0, the move's first row, while b = 9
      // gives 511 and is skipped unless the move is 512 high.
      const uint32_t j = (p.y + b + 512 - m.y % 512) % 512;
      if (j >= m.height) continue;
      for (uint32_t a = 0; a < p.width; ++a) {
        // The same for columns at 1024: for a resource at 0 and a 16-wide move at 1020, a = 4
        // gives (0 + 4 + 1024 - 1020) % 1024 = 8, the move's ninth column.
        const uint32_t k = (p.x + a + 1024 - m.x % 1024) % 1024;
        if (k >= m.width) continue;
        std::memcpy(&d.bytes[2 * (uint64_t(b) * p.width + a)], &m.texels[uint64_t(j) * m.width + k], 2);
      }
    }
    d.digest = od_render_resource_digest(d.bytes.data(), d.bytes.size());
    d.old_identity = v.identity;
    if (!d.digest || !content_identity(p.kind, p.x, p.y, p.width, p.height, d.bytes.data(), d.bytes.size(), &d.identity))
      return false;
    out.push_back(std::move(d));
  }
  for (uint32_t k = 0; k < kSlots; ++k) {
    // A carry record that was hit but belongs to no derived resident would go stale, so the move
    // is refused. This also means that success yields at least one entry.
    const VramCarryRecord& c = r.carry[k];
    if (c.live && overlaps(c.x, c.y, c.width, c.height, m) && !claimed[k]) return false;
  }
  return true;
}

ResourceIdentity transfer_digest(const Mutation& m, const std::vector<Derived>& derived) {
  const Resources& r = g_resources;
  Sha sha;
  // Without the terminating zero, unlike kCarryDomain. The order and widths below make up the
  // digest, and it must be taken while the residents still hold their old digests.
  sha.bytes(kTransferDomain, 19);
  sha.field(m.previous_generation);
  sha.field(m.generation);
  sha.field(uint32_t(2));
  sha.field(uint32_t(2));
  for (uint16_t v : {m.source_x, m.source_y, m.x, m.y, m.width, m.height}) sha.field(v);
  sha.field(m.payload_digest);
  sha.bytes(m.source_identity->bytes, 32);
  for (uint32_t a : m.attribution) sha.field(a);
  sha.field(m.opcode);
  sha.field(m.param_count);
  for (uint8_t i = 0; i < m.param_count; ++i) sha.field(m.params[i]);
  sha.bytes(m.texels, m.texel_count * 2);
  for (const Derived& d : derived) {
    const VramResourcePublication& p = r.resident[d.slot];
    sha.field(p.kind);
    for (uint16_t v : {p.x, p.y, p.width, p.height}) sha.field(v);
    sha.field(p.digest);
    sha.bytes(d.old_identity.bytes, 32);
  }
  return sha.finish();
}

// Steps 10 to 13; false (with everything undone) when the move is refused.
bool publish_derived(const Mutation& m, std::vector<Derived>& derived, const ResourceCapabilityDesc& move_desc) {
  Resources& r = g_resources;
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  desc.holder = m.generation;
  desc.authority_level = kDerivedAuthority;
  desc.lifetime_class = kResourceClass;
  desc.owner_scope = r.counters.scope;
  desc.access = kMoveAccess;
  desc.resource_identity = transfer_digest(m, derived);
  // The source corner as a linear texel index: (64, 2) gives 64 + 2 * 1024 = 2112.
  desc.locator = m.source_x + uint64_t(m.source_y) * 1024;
  desc.resource_size = m.texel_count * 2;
  desc.resource_digest = m.payload_digest;
  desc.importer_artifact = move_desc.importer_artifact;
  CapabilityRef cap{};
  uint8_t created = 0;
  if (od_render_resource_capability_register_tracked(&desc, &cap, &created)) return false;
  std::vector<ResourceRef> refs;
  bool ok = true;
  for (Derived& d : derived) {
    const VramResourcePublication& p = r.resident[d.slot];
    ResourceImport in{};
    in.identity = d.identity;
    in.identity_id = od_render_resource_identity_id(&d.identity);
    in.kind = p.kind;
    in.lifetime_class = kResourceClass;
    in.owner_scope = r.counters.scope;
    in.mode = OD_RENDER_IMPORT_STAGED;
    in.capability = cap;
    in.expected_digest = d.digest;
    in.data = d.bytes.data();
    in.size = d.bytes.size();
    in.descriptor = vram_descriptor(p.kind, p.x, p.y, p.width, p.height);
    if (od_render_resource_import_begin(&in, &d.ref)) {
      ok = false;
      break;
    }
    refs.push_back(d.ref);
  }
  // The turning point: before it everything can be taken back, after it the loop below only counts
  // or skips what fails.
  if (ok) ok = od_render_resource_import_commit_many(refs.data(), refs.size()) == 0;
  if (!ok) {
    for (const ResourceRef& ref : refs) od_render_resource_import_cancel(ref.identity_id, ref.generation);
    revoke_if_created(cap, created);
    return false;
  }
  for (Derived& d : derived) {
    VramResourcePublication& p = r.resident[d.slot];
    // The compositor is moved to the new ref before the old one is retired. Both calls need the
    // old ref, so p is updated after them.
    if (od_render_semantic_compositor_rebind_mutated_resource(ResourceSnapshotRef{p.ref, p.digest},
                                                              ResourceSnapshotRef{d.ref, d.digest}, nullptr))
      ++r.counters.carry_faults;
    if (d.ref.identity_id != p.ref.identity_id) od_render_resource_retire_current(p.ref.identity_id, p.ref.generation);
    p.ref = d.ref;
    p.digest = d.digest;
    p.capability = cap;
    VramCarryRecord& c = r.carry[d.carry];
    auto* data = static_cast<uint8_t*>(std::malloc(d.bytes.size()));
    if (!data) continue;  // the carry record keeps what it had
    std::memcpy(data, d.bytes.data(), d.bytes.size());
    if (!c.live) ++r.counters.carry_count;
    std::free(c.data);
    c = VramCarryRecord{d.identity, desc, d.digest, data, d.bytes.size(), p.x, p.y, p.width, p.height, p.kind, 1};
  }
  return true;
}

void note_mutation(const Mutation& m) {
  Resources& r = g_resources;
  // A rectangle must start inside VRAM but may run past its edge and wrap. Anything outside these
  // ranges, or without a generation, is dropped and last_mutation_generation stays as it was.
  if (m.x > 1023 || m.y > 511 || m.width < 1 || m.width > 1024 || m.height < 1 || m.height > 512 || !m.generation)
    return;
  std::vector<Derived> derived;
  ResourceCapabilityDesc move_desc{};
  bool overlap = false;
  if (derive(m, derived, &move_desc, &overlap) && publish_derived(m, derived, move_desc)) {
    ++r.counters.mutations_carried;
    r.counters.last_mutation_generation = m.generation;
    return;
  }
  // Only a move can set overlap, so this counts moves that hit something and could not be carried.
  if (overlap) ++r.counters.carry_faults;
  for (VramResourcePublication& p : r.resident) {
    if (!p.live || !overlaps(p.x, p.y, p.width, p.height, m) || unchanged(p.x, p.y, p.width, p.height, p.digest, m))
      continue;
    VramResourceRetirement rec = mutation_retirement(m, OD_RENDER_VRAM_RETIRED_OVERWRITTEN);
    rec.ref = p.ref;
    rec.digest = p.digest;
    rec.x = p.x;
    rec.y = p.y;
    rec.width = p.width;
    rec.height = p.height;
    rec.kind = p.kind;
    note_retirement(rec);
    od_render_resource_retire_current(p.ref.identity_id, p.ref.generation);
    p = VramResourcePublication{};
    if (r.counters.resident_count) --r.counters.resident_count;
  }
  // Carry records are judged on their own, since one can outlive its resident across a scene
  // boundary. Their retirement has no ref, just the carry mark.
  for (VramCarryRecord& c : r.carry) {
    if (!c.live || !overlaps(c.x, c.y, c.width, c.height, m) || unchanged(c.x, c.y, c.width, c.height, c.digest, m))
      continue;
    VramResourceRetirement rec = mutation_retirement(m, OD_RENDER_VRAM_RETIRED_CARRY_OVERWRITTEN);
    rec.digest = c.digest;
    rec.x = c.x;
    rec.y = c.y;
    rec.width = c.width;
    rec.height = c.height;
    rec.kind = c.kind;
    rec.carry_record = 1;
    note_retirement(rec);
    free_carry(c);
    if (r.counters.carry_count) --r.counters.carry_count;
  }
  r.counters.last_mutation_generation = m.generation;
}

}  // namespace

void od_render_vram_resources_scene_boundary(uint64_t scope) {
  Resources& r = g_resources;
  // Saved because the counters are cleared below while the carry records themselves live on.
  const uint32_t carried = r.counters.carry_count;
  const uint64_t generation = r.counters.last_mutation_generation;
  release_pending();
  // Must come before r.capture is overwritten, or the stream's pointer is lost. The cleared
  // capture is also what lets carry start.
  std::free(r.capture.stream);
  for (VramResourcePublication& p : r.resident)
    if (p.live) retire_resident(p, OD_RENDER_VRAM_RETIRED_RESET);
  r.capture = Capture{};
  std::memset(r.pending, 0, sizeof r.pending);
  r.pending_count = 0;
  r.next_serial = 1;
  r.counters = VramResourcesSnapshot{};
  r.counters.carry_count = carried;
  r.counters.last_mutation_generation = generation;
  // With scope 0 nothing is published: the carry records are kept and can go into a later scope.
  if (scope) carry(scope);
}

void od_render_vram_resources_note_vram_mutation_context(
    uint16_t source_x, uint16_t source_y, uint16_t x, uint16_t y, uint16_t width, uint16_t height,
    uint64_t previous_generation, uint64_t generation, uint64_t payload_digest, uint32_t mutation_kind,
    uint32_t mutation_class, const uint32_t attribution[5], uint8_t opcode, const uint32_t* params,
    uint8_t param_count, uint8_t attributed, const ResourceIdentity* source_identity,
    const CapabilityRef* move_capability, const uint16_t* texels, uint64_t texel_count, uint8_t upload) {
  Mutation m{};
  m.source_x = source_x;
  m.source_y = source_y;
  m.x = x;
  m.y = y;
  m.width = width;
  m.height = height;
  m.previous_generation = previous_generation;
  m.generation = generation;
  m.payload_digest = payload_digest;
  m.kind = mutation_kind;
  m.mutation_class = mutation_class;
  if (attribution) std::memcpy(m.attribution, attribution, sizeof m.attribution);
  m.opcode = opcode;
  // At most four words are kept: a count of 6 becomes 4, and a null params makes it 0 whatever the
  // count.
  m.param_count = params ? (param_count > 4 ? 4 : param_count) : 0;
  for (uint8_t i = 0; i < m.param_count; ++i) m.params[i] = params[i];
  m.attributed = attributed;
  m.source_identity = source_identity;
  m.capability = move_capability;
  m.texels = texels;
  m.texel_count = texel_count;
  m.upload = upload;
  note_mutation(m);
}

void od_render_vram_resources_note_vram_mutation(uint16_t x, uint16_t y, uint16_t width, uint16_t height,
                                                 uint64_t generation, uint64_t payload_digest, uint8_t upload) {
  // No attribution, no command and nothing that could prove a move.
  const uint32_t attribution[5] = {UINT32_MAX, 0, 0, 0, UINT32_MAX};
  // With these kinds derive returns at once, so a valid note from here leads to retirement or, for
  // an unchanged upload, leaves the resource in place.
  od_render_vram_resources_note_vram_mutation_context(0, 0, x, y, width, height, 0, generation, payload_digest,
                                                      UINT32_MAX, UINT32_MAX, attribution, 0, nullptr, 0, 0,
                                                      nullptr, nullptr, nullptr, 0, upload);
}

int od_render_vram_move_command_matches(uint16_t source_x, uint16_t source_y, uint16_t x, uint16_t y, uint16_t width,
                                        uint16_t height, uint8_t opcode, const uint32_t* params, uint8_t param_count,
                                        uint8_t attributed) {
  if (attributed != 1 || !params || opcode < 0x80 || opcode > 0x9F || param_count != 4) return 0;
  // The four words the command must consist of, compared bit for bit. A copy from (64, 2) to (640,
  // 256) of 256 by 16 with opcode 0x80 gives 0x80000000, 0x00020040, 0x01000280, 0x00100100. Full
  // width or height is written as 0, so 1024 by 512 gives a last word of 0.
  const uint32_t words[4] = {uint32_t(opcode) << 24, uint32_t(source_y) << 16 | source_x, uint32_t(y) << 16 | x,
                             uint32_t(height == 512 ? 0 : height) << 16 | (width == 1024 ? 0 : width)};
  return std::memcmp(words, params, sizeof words) == 0;
}
