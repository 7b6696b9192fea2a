// VRAM resources (see vram_resources.h): scopes, captures with their pending
// set, streamed captures, the commit into the resident set and the carry
// table, and the queries (lookup, draw resolution, publications,
// retirements). The 64-entry tables are searched linearly: they are small
// and touched once per upload or lookup.
#include "game/native_render/vram/vram_resources.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_resources_internal.h"
#include "runtime/core/util/checksum.h"

namespace od_render_vram {

// Turns guest uploads into published VRAM resources, one capture at a time. A begin call opens the
// capture, uploads stage imports in the pending table, and a commit publishes them together into
// the resident table, copies their bytes into the carry table and has the journal authenticate
// their rectangles. Queries then search the residents by kind and rectangle and use serials to
// tell newer content from older. Everything shares g_resources, and a refusal during an open
// capture marks it failed, so a later commit discards it. Serials start at 1, because 0 marks an
// exhausted counter.
Resources g_resources = [] {
  Resources r{};
  r.next_serial = 1;
  return r;
}();

namespace {

// Hashed in front of the content. The string has 24 characters, and content_identity copies
// exactly those, without the terminator.
constexpr char kIdentityDomain[] = "od-scene-vram-content-v2";

Resources& st() { return g_resources; }

void put16(std::vector<uint8_t>& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
// Low byte first, whatever the host order, so the identity hash does not depend on the machine.
void put32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

bool same_ref(const CapabilityRef& a, const CapabilityRef& b) {
  return a.kind == b.kind && a.holder == b.holder && a.capability_id == b.capability_id && a.ambient == b.ambient;
}

// Exact match of kind and rectangle on a live entry. A cleared entry has live 0 and so cannot
// match.
bool same_rect(const VramResourcePublication& p, uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  return p.live && p.kind == kind && p.x == x && p.y == y && p.width == w && p.height == h;
}


// Residents belong to one scope. Entering another retires them and restarts the serials, while the
// carry table is left alone and outlives the change. Entering the current scope again does
// nothing.
void enter_scope(uint64_t scope) {
  Resources& r = st();
  if (scope == r.counters.scope) return;
  for (VramResourcePublication& p : r.resident)
    if (p.live) retire_resident(p, OD_RENDER_VRAM_RETIRED_SCOPE_CHANGE);
  r.counters.resident_count = 0;
  r.counters.scope = scope;
  r.next_serial = 1;
}

// Callers must have checked that no capture is open: the pending table is wiped here without
// cancelling its imports. A null pinned capability leaves the choice to the first upload.
void open_capture(uint64_t scope, uint8_t kind, bool streaming, const CapabilityRef* pinned) {
  Resources& r = st();
  enter_scope(scope);
  std::free(r.capture.stream);
  r.capture = Capture{};
  r.capture.scope = scope;
  // Taken after enter_scope, which may reset the serial, so that abandoning the capture rolls back
  // to a value of the new scope.
  r.capture.saved_serial = r.next_serial;
  r.capture.kind = kind;
  r.capture.streaming = streaming;
  r.capture.open = true;
  if (pinned) r.capture.capability = *pinned;
  std::memset(r.pending, 0, sizeof r.pending);
  r.pending_count = 0;
  r.counters.capture_active = 1;
  r.counters.capture_failed = 0;
}

bool capability_shape(const CapabilityRef& c) {
  return (c.kind == OD_RENDER_CAPABILITY_OWNER || c.kind == OD_RENDER_CAPABILITY_IMPORTER) && c.holder &&
         c.capability_id && !c.ambient;
}

bool source_valid(const VramCaptureSource* s, uint64_t scope) {
  return s && s->check_range && capability_shape(s->capability) &&
         od_render_resource_capability_validate(&s->capability, kResourceClass, scope, nullptr) == 0;
}

// Kind 0 is free to mean "not pinned yet", because capability_shape accepts just the owner and
// importer kinds.
bool capture_pinned() { return st().capture.capability.kind != 0; }

// The source of an upload: valid, and the same capability as the first.
int accept_source(const VramCaptureSource* s) {
  // A capture carries a single capability: the first accepted source sets it when begin did not,
  // and a source with a different one is refused.
  Capture& c = st().capture;
  if (!source_valid(s, c.scope)) return 1;
  if (!capture_pinned()) c.capability = s->capability;
  else if (!same_ref(c.capability, s->capability)) return 1;
  return 0;
}

bool begin_arguments(uint32_t lifetime_class, uint64_t scope) { return lifetime_class == 2 && scope != 0; }

// Reads w x h texels at address through the record's 8-bit loads.
int read_pixels(const PsxCpuContext& ctx, const VramCaptureSource& s, uint32_t address, int32_t x, int32_t y,
                int32_t w, int32_t h, std::vector<uint8_t>& out) {
  // Negative and empty rectangles are refused before the size is computed, so the unsigned product
  // below cannot wrap. The rectangle may touch the VRAM edge but not cross it: x 1008 with w 16
  // passes, w 17 does not.
  if (x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > 1024 || y + h > 512) return 3;
  const uint64_t size = uint64_t(w) * uint64_t(h) * 2;
  // The whole range is checked before the first load, so a refused address causes no guest reads.
  if (size > kMaxUploadBytes || !ctx.load8 || !s.check_range(address, uint32_t(size), 2, 0)) return 3;
  out.resize(size);
  for (uint64_t i = 0; i < size; ++i) out[i] = uint8_t(ctx.load8(address + uint32_t(i)));
  return 0;
}

// The RECT at a0.
int read_rect(const PsxCpuContext& ctx, const VramCaptureSource& s, int32_t v[4]) {
  const uint32_t a0 = ctx.gpr[4];
  if (!ctx.load16 || !s.check_range(a0, 8, 2, 0)) return 3;
  // Sign extension keeps a guest value such as 0xFFFF as -1, which read_pixels then refuses,
  // instead of turning it into 65535.
  for (int i = 0; i < 4; ++i) v[i] = int16_t(ctx.load16(a0 + 2 * uint32_t(i)));
  return 0;
}

// Finds another pending entry whose staged import can serve this upload too. The shorter id
// selects candidates; the full identity and the capability must also agree before the import is
// shared. Returns the entry's index, or -1.
int shares_import(const ResourceImport& in, uint32_t except) {
  const Resources& r = st();
  for (uint32_t i = 0; i < r.pending_count; ++i) {
    const VramResourcePublication& p = r.pending[i];
    if (i == except || !p.live || p.ref.identity_id != in.identity_id) continue;
    ResourceView v;
    if (od_render_resource_view(p.ref.identity_id, p.ref.generation, &v) == 0 && v.state == OD_RENDER_RESOURCE_STAGED &&
        same_ref(v.capability, in.capability) && v.has_identity &&
        std::memcmp(&v.identity, &in.identity, sizeof v.identity) == 0)
      return int(i);
  }
  return -1;
}

// Tells whether another pending entry still uses this import, in which case it must not be
// cancelled.
bool ref_shared(const ResourceRef& ref, uint32_t except) {
  const Resources& r = st();
  for (uint32_t i = 0; i < r.pending_count; ++i)
    if (i != except && r.pending[i].live && r.pending[i].ref.identity_id == ref.identity_id &&
        r.pending[i].ref.generation == ref.generation)
      return true;
  return false;
}

}  // namespace

// A refusal: counted, and it fails an open capture.
int refuse(int code) {
  // The order against abandon_capture matters. Refusing while the capture is open leaves it open
  // but failed, so further uploads are refused until a commit discards it. Refusing after an
  // abandon just counts the failure, since no capture is left to mark.
  Resources& r = st();
  ++r.counters.failures;
  if (r.capture.open) {
    r.capture.failed = true;
    r.counters.capture_failed = 1;
  }
  return code;
}

// Adds one upload to the pending set.
int add_upload(uint32_t kind, uint64_t scope, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* bytes,
               uint64_t size) {
  // Uploading the same kind and rectangle twice in one capture replaces the earlier entry in its
  // slot, so the table holds one entry per rectangle and the last upload wins.
  Resources& r = st();
  Capture& c = r.capture;
  if (!c.open || c.failed || c.scope != scope) return refuse(2);
  uint32_t slot = 0;
  while (slot < r.pending_count && !same_rect(r.pending[slot], kind, x, y, w, h)) ++slot;
  const bool reused = slot < r.pending_count;
  // A full table refuses new rectangles but still takes a replacement for one it already holds.
  if (!reused && r.pending_count == kSlots) return refuse(4);
  // The serial has wrapped. Going on would give new content lower serials than old content and
  // break the newest-wins rule in covering.
  if (r.next_serial == 0) return refuse(4);
  ResourceImport in{};
  if (!content_identity(kind, x, y, w, h, bytes, size, &in.identity)) return refuse(5);
  in.identity_id = od_render_resource_identity_id(&in.identity);
  in.kind = kind;
  in.lifetime_class = kResourceClass;
  in.owner_scope = scope;
  in.mode = OD_RENDER_IMPORT_STAGED;
  in.capability = c.capability;
  in.expected_digest = od_render_resource_digest(bytes, size);
  in.data = bytes;
  in.size = size;
  in.descriptor = vram_descriptor(kind, x, y, w, h);
  ResourceRef ref{};
  // An import already staged for another entry is reused rather than begun a second time.
  const int shared = shares_import(in, slot);
  if (shared >= 0) ref = r.pending[shared].ref;
  else if (od_render_resource_import_begin(&in, &ref)) return refuse(5);
  VramResourcePublication& p = r.pending[slot];
  // The replaced import is cancelled unless another entry uses it or the new upload resolved to
  // the very same reference. In that last case, a cancel would drop the import just staged.
  if (reused && !ref_shared(p.ref, slot) && !(p.ref.identity_id == ref.identity_id && p.ref.generation == ref.generation))
    od_render_resource_import_cancel(p.ref.identity_id, p.ref.generation);
  p = VramResourcePublication{ref, in.expected_digest, r.next_serial++, x, y, w, h, kind, c.capability, 1};
  if (!reused) ++r.pending_count;
  // Counts uploads, not slots: sending one rectangle twice gives images 2 but pending_count 1.
  if (kind == OD_RENDER_VRAM_IMAGE) ++c.images;
  else ++c.cluts;
  return 0;
}

namespace {

// Step 7 of a commit: the bytes of a committed resource into the carry table.
void carry_committed(const VramResourcePublication& p) {
  // Keeps a private copy of the committed bytes, one record per kind and rectangle. Failure here
  // is silent and does not undo the commit: without a valid view, a record to use or memory, the
  // carry table stays as it was.
  Resources& r = st();
  ResourceView v;
  if (od_render_resource_view(p.ref.identity_id, p.ref.generation, &v) || !v.current || !v.has_identity || !v.data)
    return;
  ResourceCapabilityDesc desc{};
  if (od_render_resource_capability_validate(&v.capability, v.lifetime_class, v.owner_scope, &desc)) return;
  VramCarryRecord* record = nullptr;
  for (VramCarryRecord& c : r.carry)
    if (c.live && c.kind == p.kind && c.x == p.x && c.y == p.y && c.width == p.width && c.height == p.height)
      record = &c;
  // With no record for this rectangle, the first free one is taken. If the table is full, no older
  // record is evicted.
  if (!record)
    for (VramCarryRecord& c : r.carry)
      if (!c.live && !record) record = &c;
  if (!record) return;
  // Allocated before the old copy is freed, so running out of memory leaves the existing record
  // whole.
  auto* data = static_cast<uint8_t*>(std::malloc(v.size));
  if (!data) return;  // the record is skipped
  std::memcpy(data, v.data, v.size);
  const bool was_free = !record->live;
  // Content that came from a carry keeps the provenance it had before.
  const bool from_carry = desc.kind == OD_RENDER_CAPABILITY_IMPORTER && desc.access == 6;
  const ResourceCapabilityDesc provenance = from_carry && !was_free ? record->provenance : desc;
  std::free(record->data);
  *record = VramCarryRecord{v.identity, provenance, v.digest, data, v.size, p.x, p.y, p.width, p.height, p.kind, 1};
  if (was_free) ++r.counters.carry_count;
}

}  // namespace

int commit(uint64_t scope) {
  // Targets are chosen first, then the imports are committed as a batch, and the resident table
  // changes only after that succeeds. A failure in either early step therefore leaves the
  // residents untouched. Returns 0 on success.
  Resources& r = st();
  Capture& c = r.capture;
  if (!c.open) return refuse(2);
  if (c.streaming || scope == 0 || scope != c.scope) return refuse(2);
  // An image capture needs at least one image and a CLUT capture at least one CLUT; uploads of the
  // other kind may come along but do not count towards this.
  if (c.failed || (c.kind == OD_RENDER_VRAM_IMAGE && !c.images) || (c.kind == OD_RENDER_VRAM_CLUT && !c.cluts)) {
    abandon_capture();
    return refuse(5);
  }
  uint32_t target[kSlots];
  // Marks slots promised to earlier pending entries. Free slots are not filled until later, so
  // without it two new rectangles would pick the same one.
  bool taken[kSlots] = {};
  for (uint32_t i = 0; i < r.pending_count; ++i) {
    const VramResourcePublication& p = r.pending[i];
    uint32_t t = kSlots;
    // A resident with the same kind and rectangle is preferred, so new content takes over its
    // slot; a free slot is the second choice.
    for (uint32_t k = 0; k < kSlots && t == kSlots; ++k)
      if (same_rect(r.resident[k], p.kind, p.x, p.y, p.width, p.height)) t = k;
    for (uint32_t k = 0; k < kSlots && t == kSlots; ++k)
      if (!r.resident[k].live && !taken[k]) t = k;
    if (t == kSlots) {
      abandon_capture();
      return refuse(4);
    }
    taken[t] = true;
    target[i] = t;
  }
  // Entries may share an import, so each reference is passed to the batch once.
  std::vector<ResourceRef> refs;
  for (uint32_t i = 0; i < r.pending_count; ++i) {
    const ResourceRef& ref = r.pending[i].ref;
    if (std::none_of(refs.begin(), refs.end(), [&](const ResourceRef& q) {
          return q.identity_id == ref.identity_id && q.generation == ref.generation;
        }))
      refs.push_back(ref);
  }
  if (od_render_resource_import_commit_many(refs.data(), refs.size())) {
    abandon_capture();
    return refuse(5);
  }
  for (uint32_t i = 0; i < r.pending_count; ++i) {
    const VramResourcePublication& p = r.pending[i];
    // When the resident already holds the same reference, it is not retired, as that would retire
    // the resource just committed. The slot still takes the new entry and its higher serial.
    VramResourcePublication& slot = r.resident[target[i]];
    // A replaced resident keeps its place in the count; a free slot adds one.
    if (!slot.live) ++r.counters.resident_count;
    else if (!(slot.ref.identity_id == p.ref.identity_id && slot.ref.generation == p.ref.generation))
      retire_resident(slot, OD_RENDER_VRAM_RETIRED_REPLACED);
    slot = p;
    r.counters.last_x = p.x;
    r.counters.last_y = p.y;
    r.counters.last_width = p.width;
    r.counters.last_height = p.height;
    r.counters.last_kind = p.kind;
  }
  ++r.counters.commits;
  r.counters.images_committed += c.images;
  r.counters.cluts_committed += c.cluts;
  for (uint32_t i = 0; i < r.pending_count; ++i) carry_committed(r.pending[i]);
  // The bytes come from the registry's view of the committed resource, not from the guest, and go
  // to the journal under the descriptor's VRAM rectangle.
  for (uint32_t i = 0; i < r.pending_count; ++i) {
    const VramResourcePublication& p = r.pending[i];
    ResourceView v;
    if (od_render_resource_view(p.ref.identity_id, p.ref.generation, &v) == 0 && v.data &&
        (v.descriptor.flags & OD_RENDER_DESCRIPTOR_VRAM_BACKED))
      od_render_vram_journal_authenticate_rect(uint16_t(v.descriptor.vram_x), uint16_t(v.descriptor.vram_y),
                                               uint16_t(v.descriptor.vram_width), uint16_t(v.descriptor.vram_height),
                                               v.data, v.size);
  }
  // Runs before the table is cleared, because it reads the references from there.
  release_pending();
  std::free(c.stream);
  c = Capture{};
  std::memset(r.pending, 0, sizeof r.pending);
  r.pending_count = 0;
  r.counters.capture_active = 0;
  r.counters.capture_failed = 0;
  return 0;
}

namespace {

// The resident of that kind covering the rectangle, none newer overlapping.
const VramResourcePublication* covering(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  // Picks the newest resident that contains the whole rectangle, then gives up if a still newer
  // one of that kind overlaps it. Say serial 1 covers 64 x 64 at 0,0 and serial 2 covers 16 x 16
  // at 32,32. Asking for the full 64 x 64 finds nothing, 8 x 8 at 32,32 finds serial 2, and 8 x 8
  // at 0,0 finds serial 1.
  const Resources& r = st();
  const VramResourcePublication* best = nullptr;
  for (const VramResourcePublication& p : r.resident)
    if (p.live && p.kind == kind && p.x <= x && p.y <= y && p.x + p.width >= x + w && p.y + p.height >= y + h &&
        (!best || p.serial >= best->serial))
      best = &p;
  if (!best) return nullptr;
  // Rectangles that merely share an edge do not overlap, since the comparisons are strict.
  for (const VramResourcePublication& p : r.resident)
    if (p.live && p.kind == kind && p.serial > best->serial && p.x < x + w && x < p.x + p.width && p.y < y + h &&
        y < p.y + p.height)
      return nullptr;
  return best;
}

}  // namespace

bool content_identity(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h, const uint8_t* bytes,
                      uint64_t size, ResourceIdentity* out) {
  if (kind > 1 || !bytes || !size) return false;
  // The hash input is a 93-byte head followed by the pixel bytes. Field order and widths are part
  // of the identity: changing any of them gives the same content a new identity. Because kind and
  // position are included, equal pixels at two places differ.
  std::vector<uint8_t> head(kIdentityDomain, kIdentityDomain + 24);
  head.push_back(uint8_t(kind));
  for (uint16_t v : {x, y, w, h}) put16(head, v);
  put32(head, 1);
  put32(head, kind == OD_RENDER_VRAM_CLUT ? OD_RENDER_DESCRIPTOR_PALETTE : OD_RENDER_DESCRIPTOR_16BIT);
  // These words follow the field order of vram_descriptor, so a change to the descriptor's layout
  // needs a matching decision here.
  for (uint32_t v : {uint32_t(w), uint32_t(h), 2u * w, uint32_t(x), uint32_t(y), uint32_t(w), uint32_t(h), 1u, 1u, 1u, 1u})
    put32(head, v);
  for (int i = 0; i < 8; ++i) head.push_back(uint8_t(size >> (8 * i)));
  PsxSha256Context ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, head.data(), head.size());
  psx_sha256_update(&ctx, bytes, size);
  psx_sha256_final(&ctx, out->bytes);
  // An id of 0 counts as failure, so an identity without a usable id never reaches the import.
  return od_render_resource_identity_id(out) != 0;
}

ResourceDescriptor vram_descriptor(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h) {
  // The row stride is two bytes per texel: a 16 x 1 CLUT has a stride of 32.
  return ResourceDescriptor{1, kind == OD_RENDER_VRAM_CLUT ? OD_RENDER_DESCRIPTOR_PALETTE : OD_RENDER_DESCRIPTOR_16BIT,
                            w, h, 2u * w, x, y, w, h, 1, 1, 1, OD_RENDER_DESCRIPTOR_VRAM_BACKED};
}

void release_pending() {
  Resources& r = st();
  // Cancels each distinct import once by skipping references seen at a lower index. The table
  // itself is left filled; callers clear it.
  for (uint32_t i = 0; i < r.pending_count; ++i) {
    const ResourceRef& ref = r.pending[i].ref;
    bool earlier = false;
    for (uint32_t k = 0; k < i && !earlier; ++k)
      earlier = r.pending[k].ref.identity_id == ref.identity_id && r.pending[k].ref.generation == ref.generation;
    // Committed entries refuse the cancel and stay.
    if (!earlier && r.pending[i].live) od_render_resource_import_cancel(ref.identity_id, ref.generation);
  }
}

void abandon_capture() {
  Resources& r = st();
  release_pending();
  // Gives back the serials used by the dropped uploads. A saved value of 0 means no capture had
  // recorded one, so the counter is left as it is.
  if (r.capture.saved_serial) r.next_serial = r.capture.saved_serial;
  std::free(r.capture.stream);
  r.capture = Capture{};
  std::memset(r.pending, 0, sizeof r.pending);
  r.pending_count = 0;
  r.counters.capture_active = 0;
  r.counters.capture_failed = 0;
}

void note_retirement(VramResourceRetirement record) {
  Resources& r = st();
  // Serials start at 1 and the slot is (serial - 1) modulo the ring size, so a full ring
  // overwrites its oldest record.
  record.serial = ++r.retirement_total;
  r.ring[(record.serial - 1) % OD_RENDER_VRAM_RETIREMENTS] = record;
}

// Leaves resident_count alone. Commit refills the slot at once, and the scope change zeroes the
// count itself; a new caller has to keep the count in step.
void retire_resident(VramResourcePublication& slot, uint32_t reason) {
  Resources& r = st();
  VramResourceRetirement rec{};
  rec.ref = slot.ref;
  rec.digest = slot.digest;
  rec.mutation_generation = r.counters.last_mutation_generation;
  rec.x = slot.x;
  rec.y = slot.y;
  rec.width = slot.width;
  rec.height = slot.height;
  rec.kind = slot.kind;
  rec.reason = reason;
  // The record is complete before the slot is cleared, as the slot is the source of its fields.
  note_retirement(rec);
  od_render_resource_retire_current(slot.ref.identity_id, slot.ref.generation);
  slot = VramResourcePublication{};
}

void free_carry(VramCarryRecord& record) {
  std::free(record.data);
  record = VramCarryRecord{};
}

}  // namespace od_render_vram

using namespace od_render_vram;

void od_render_vram_resources_reset(void) {
  Resources& r = g_resources;
  // Imports and heap buffers are released first, because the assignment further down overwrites
  // the pointers and references to them.
  release_pending();
  std::free(r.capture.stream);
  for (VramResourcePublication& p : r.resident)
    if (p.live) retire_resident(p, OD_RENDER_VRAM_RETIRED_RESET);
  for (VramCarryRecord& c : r.carry) free_carry(c);
  r = Resources{};
  r.next_serial = 1;
}

int od_render_vram_resources_begin(const PsxCpuContext* ctx, uint32_t lifetime_class, uint64_t scope,
                                   const VramCaptureSource* source) {
  if (!ctx || !begin_arguments(lifetime_class, scope) || !source_valid(source, scope)) return refuse(1);
  // Beginning during an open capture does more than fail: refuse also marks that open capture as
  // failed.
  if (g_resources.capture.open) return refuse(2);
  if (!source->check_range(ctx->gpr[4], 8, 4, 0)) return refuse(3);
  // This form pins the capability at begin, so later uploads must present the same one.
  open_capture(scope, OD_RENDER_VRAM_IMAGE, false, &source->capability);
  g_resources.capture.rect_address = ctx->gpr[4];
  return 0;
}

int od_render_vram_image_begin(uint32_t lifetime_class, uint64_t scope) {
  if (!begin_arguments(lifetime_class, scope)) return refuse(1);
  if (g_resources.capture.open) return refuse(2);
  // No capability is pinned here; the first accepted upload supplies it.
  open_capture(scope, OD_RENDER_VRAM_IMAGE, false, nullptr);
  return 0;
}

int od_render_vram_clut_begin(uint32_t lifetime_class, uint64_t scope) {
  if (!begin_arguments(lifetime_class, scope)) return refuse(1);
  if (g_resources.capture.open) return refuse(2);
  open_capture(scope, OD_RENDER_VRAM_CLUT, false, nullptr);
  return 0;
}

int od_render_vram_stream_begin(uint32_t stream_kind, uint32_t lifetime_class, uint64_t scope) {
  if (stream_kind > 1 || !begin_arguments(lifetime_class, scope)) return refuse(1);
  if (g_resources.capture.open) return refuse(2);
  open_capture(scope, uint8_t(stream_kind), true, nullptr);
  return 0;
}

int od_render_vram_resources_upload(const PsxCpuContext* ctx, uint32_t kind, uint64_t scope,
                                    const VramCaptureSource* source) {
  // The kind belongs to the upload, not the capture, so one capture can mix images and CLUTs. A
  // missing capture or wrong scope is found by add_upload, after the pixels have been read.
  if (!ctx || kind > 1) return refuse(1);
  if (g_resources.capture.streaming) return refuse(2);
  if (accept_source(source)) return refuse(1);
  int32_t rect[4];
  std::vector<uint8_t> bytes;
  if (read_rect(*ctx, *source, rect) || read_pixels(*ctx, *source, ctx->gpr[5], rect[0], rect[1], rect[2], rect[3], bytes))
    return refuse(3);
  return add_upload(kind, scope, uint16_t(rect[0]), uint16_t(rect[1]), uint16_t(rect[2]), uint16_t(rect[3]),
                    bytes.data(), bytes.size());
}

int od_render_vram_resources_upload_region(const PsxCpuContext* ctx, uint32_t kind, uint64_t scope, uint16_t x,
                                           uint16_t y, uint16_t width, uint16_t height, uint32_t pixel_address,
                                           const VramCaptureSource* source) {
  if (!ctx || kind > 1) return refuse(1);
  if (g_resources.capture.streaming) return refuse(2);
  if (accept_source(source)) return refuse(1);
  std::vector<uint8_t> bytes;
  // Coordinates arrive unsigned and cannot be negative, but an empty or overhanging rectangle is
  // still refused by read_pixels.
  if (read_pixels(*ctx, *source, pixel_address, x, y, width, height, bytes)) return refuse(3);
  return add_upload(kind, scope, x, y, width, height, bytes.data(), bytes.size());
}

int od_render_vram_stream_upload(const PsxCpuContext* ctx, uint64_t scope, const VramCaptureSource* source) {
  Capture& c = g_resources.capture;
  if (!ctx) return refuse(1);
  if (!c.open || c.failed || !c.streaming || c.scope != scope) return refuse(2);
  if (accept_source(source)) return refuse(1);
  int32_t rect[4];
  std::vector<uint8_t> bytes;
  if (read_rect(*ctx, *source, rect) || read_pixels(*ctx, *source, ctx->gpr[5], rect[0], rect[1], rect[2], rect[3], bytes))
    return refuse(3);
  // The first chunk fixes the origin and width. Later chunks must have the same x and width and
  // start right below the rows so far: after 4 rows at y 256, the next must be at y 260.
  // read_pixels refuses empty rectangles, so size 0 reliably means no chunk yet.
  if (c.stream_size == 0) {
    c.stream_x = uint16_t(rect[0]);
    c.stream_y = uint16_t(rect[1]);
    c.stream_width = uint16_t(rect[2]);
  } else if (rect[0] != c.stream_x || rect[2] != c.stream_width || rect[1] != c.stream_y + c.stream_rows) {
    return refuse(3);
  }
  const uint32_t rows = uint32_t(c.stream_rows) + uint32_t(rect[3]);
  const uint64_t total = c.stream_size + bytes.size();
  if (rows > 65535 || c.stream_y + rows > 512 || total > kMaxUploadBytes) return refuse(3);
  // On failure realloc leaves the old block in c.stream, where abandon_capture can still free it.
  void* grown = std::realloc(c.stream, total);
  if (!grown) return refuse(5);
  c.stream = static_cast<uint8_t*>(grown);
  // Plain appending yields one valid image because each chunk holds full rows of the same width.
  std::memcpy(c.stream + c.stream_size, bytes.data(), bytes.size());
  c.stream_size = total;
  c.stream_rows = uint16_t(rows);
  return 0;
}

int od_render_vram_stream_finish(uint64_t scope) {
  Capture& c = g_resources.capture;
  // Any mismatch, even a wrong scope, discards an open capture, so the caller cannot retry the
  // finish.
  if (!c.open || c.failed || !c.streaming || c.scope != scope || !c.stream_size || !c.stream_rows) {
    if (c.open) abandon_capture();
    return refuse(2);
  }
  // add_upload does not look at this flag but commit refuses a streaming capture, so it must be
  // cleared before the hand-over.
  c.streaming = false;
  if (c.kind > 1) {
    abandon_capture();
    return refuse(1);
  }
  std::vector<uint8_t> bytes(c.stream, c.stream + c.stream_size);
  if (int code = add_upload(c.kind, scope, c.stream_x, c.stream_y, c.stream_width, c.stream_rows, bytes.data(),
                            bytes.size())) {
    abandon_capture();
    return code;
  }
  return commit(scope);
}

int od_render_vram_resources_commit(uint64_t scope) { return commit(scope); }

int od_render_vram_resources_commit_optional(uint64_t scope) {
  const Capture& c = g_resources.capture;
  if (!c.open || c.streaming || scope == 0 || c.scope != scope) return commit(scope);
  // An empty capture that has not failed is closed quietly with 0 and no failure counted. Anything
  // else goes through commit and gets its usual result.
  if (c.failed || g_resources.pending_count || c.images || c.cluts) return commit(scope);
  abandon_capture();
  return 0;
}

int od_render_vram_resources_lookup(uint32_t kind, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                                    VramResourcePublication* out) {
  // Queries answer 1 or 0 and do not go through refuse, so a miss neither counts as a failure nor
  // harms an open capture.
  if (!out || kind > 1 || !w || !h || uint32_t(y) + h > 512 || uint32_t(x) + w > 1024) return 0;
  const VramResourcePublication* p = covering(kind, x, y, w, h);
  if (!p) return 0;
  ResourceView v;
  // The table entry is trusted only while the registry agrees that the resource is current with
  // the same kind, digest and capability. On a miss the output is left unwritten.
  if (od_render_resource_view(p->ref.identity_id, p->ref.generation, &v) || !v.current || !v.has_identity ||
      v.kind != p->kind || v.digest != p->digest || !same_ref(v.capability, p->capability))
    return 0;
  *out = *p;
  return 1;
}

int od_render_vram_resources_resolve_draw(const RenderPrimitive* prim, VramDrawResources* out) {
  if (!out) return 0;
  *out = VramDrawResources{};
  if (!prim || (prim->triangle_count != 1 && prim->triangle_count != 2) || !prim->material.textured) return 0;
  const RenderMaterial& m = prim->material;
  if (m.color_depth > 2) return 0;
  int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
  for (uint8_t t = 0; t < prim->triangle_count; ++t)
    for (const RenderVertex& v : prim->triangles[t].vertices) {
      // Coordinates are 16.16 fixed point; the whole part must lie in 0 to 255 or the draw is not
      // resolved.
      const int32_t c[2] = {v.u >> 16, v.v >> 16};
      for (int k = 0; k < 2; ++k) {
        if (c[k] < 0 || c[k] > 255) return 0;
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
    }
  // The texture window over each range; its extremes.
  const uint32_t mask[2] = {m.window_mask_x, m.window_mask_y}, offset[2] = {m.window_offset_x, m.window_offset_y};
  for (int k = 0; k < 2; ++k) {
    int32_t wlo = INT32_MAX, whi = INT32_MIN;
    // Each coordinate is mapped, since the window can fold a range and the mapped ends need not be
    // its extremes. With mask 1 and offset 1, the range 0 to 15 maps to 8 to 15, although 0 and 8
    // both become 8.
    for (int32_t c = lo[k]; c <= hi[k]; ++c) {
      const int32_t w = int32_t((uint32_t(c) & ~(mask[k] * 8)) | ((offset[k] & mask[k]) * 8));
      wlo = std::min(wlo, w);
      whi = std::max(whi, w);
    }
    lo[k] = wlo;
    hi[k] = whi;
  }
  // Texture texels per 16-bit VRAM texel. At depth 0 with u from 10 to 37 on page_x 5, x is 10 / 4
  // + 320 = 322 and the width is 9 - 2 + 1 = 8.
  const int32_t per = m.color_depth == 0 ? 4 : m.color_depth == 1 ? 2 : 1;
  const int32_t x = lo[0] / per + m.page_x * 64, y = lo[1] + m.page_y * 256;
  int32_t w = hi[0] / per - lo[0] / per + 1, h = hi[1] - lo[1] + 1;
  VramResourcePublication found{};
  // If the full rectangle has no resident, a second try drops the last column and row. Vertices
  // may name the coordinate just past the edge: u from 0 to 64 at depth 2 gives width 65, which a
  // 64-wide image can cover only after the cut. A side of length 1 is not shortened.
  if (od_render_vram_resources_lookup(OD_RENDER_VRAM_IMAGE, uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h), &found) ||
      (w > 1 ? od_render_vram_resources_lookup(OD_RENDER_VRAM_IMAGE, uint16_t(x), uint16_t(y), uint16_t(w - 1),
                                               uint16_t(h > 1 ? h - 1 : h), &found)
             : h > 1 && od_render_vram_resources_lookup(OD_RENDER_VRAM_IMAGE, uint16_t(x), uint16_t(y), 1,
                                                        uint16_t(h - 1), &found))) {
    out->image = found.ref;
    out->image_digest = found.digest;
    out->image_found = 1;
  }
  // Depth 2 has no palette. The others look for a single row of 256 entries at depth 1 or 16 at
  // depth 0.
  if (m.color_depth != 2 &&
      od_render_vram_resources_lookup(OD_RENDER_VRAM_CLUT, m.clut_x, m.clut_y, m.color_depth == 1 ? 256 : 16, 1, &found)) {
    out->clut = found.ref;
    out->clut_digest = found.digest;
    out->clut_found = 1;
  }
  // One of the two is enough for a non-zero result, so callers have to check image_found and
  // clut_found separately.
  return out->image_found || out->clut_found;
}

void od_render_vram_resources_snapshot(VramResourcesSnapshot* out) {
  if (out) *out = g_resources.counters;
}

uint32_t od_render_vram_resources_pending_count(void) { return g_resources.pending_count; }

uint32_t od_render_vram_resources_publications(VramResourcePublicationInfo* out, uint32_t capacity) {
  uint32_t live = 0;
  for (const VramResourcePublication& p : g_resources.resident) {
    if (!p.live) continue;
    // Residents beyond the capacity are still counted, so a null output or a short buffer returns
    // the number needed.
    if (out && live < capacity) {
      VramResourcePublicationInfo info{};
      info.ref = p.ref;
      info.serial = p.serial;
      info.digest = p.digest;
      info.x = p.x;
      info.y = p.y;
      info.width = p.width;
      info.height = p.height;
      info.kind = p.kind;
      ResourceView v;
      if (od_render_resource_view(p.ref.identity_id, p.ref.generation, &v) == 0) {
        info.owner_scope = v.owner_scope;
        info.capability_holder = v.capability.holder;
        info.capability_id = v.capability.capability_id;
        info.capability_kind = v.capability.kind;
        for (uint64_t i = 0; v.data && i + 1 < v.size; i += 2) {
          // Texels are little-endian. The three counts are not a partition: 0x8000 adds to the
          // mask count alone, and 0x8001 to both mask and colour.
          const uint16_t t = uint16_t(v.data[i] | v.data[i + 1] << 8);
          info.zero_texels += t == 0;
          info.colour_texels += (t & 0x7FFF) != 0;
          info.mask_texels += (t & 0x8000) != 0;
        }
        ResourceCapabilityDesc desc{};
        if (v.capability.kind == OD_RENDER_CAPABILITY_IMPORTER &&
            od_render_resource_capability_validate(&v.capability, v.lifetime_class, v.owner_scope, &desc) == 0)
          info.importer_access = desc.access;
      }
      out[live] = info;
    }
    ++live;
  }
  return live;
}

uint64_t od_render_vram_resources_retirement_total(void) { return g_resources.retirement_total; }

uint32_t od_render_vram_resources_retirements(VramResourceRetirement* out, uint32_t capacity) {
  const Resources& r = g_resources;
  const uint32_t n = uint32_t(std::min<uint64_t>(r.retirement_total, OD_RENDER_VRAM_RETIREMENTS));
  // All or nothing: a buffer that is too small receives no records, but the needed count is
  // returned.
  if (out && capacity >= n)
    for (uint32_t k = 0; k < n; ++k) {
      // Oldest first: with a total of 10 and n of 4, the serials run from 7 to 10.
      const uint64_t serial = r.retirement_total - n + 1 + k;
      out[k] = r.ring[(serial - 1) % OD_RENDER_VRAM_RETIREMENTS];
    }
  return n;
}
