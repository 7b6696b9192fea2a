// VRAM events through the journal, the VRAM resources and the surface graph
// (see vram_events.h). The GPU's event record maps onto the transfer as
// follows: a copy's source corner rides in detail32 (x | y << 16) and its
// command words in detail64 and data0; a fill's command word in data1; an
// upload's decoder-output flag (detail32) is the MDEC origin, its provenance
// receipt (detail64) the upload serial and its provenance format (data0) the
// colour depth; a readback's content digest is data0; a displayed frame's
// depth is pixel_format, its movie-frame flag movie_info, its display size
// movie_frame_width and movie_frame_height.
#include "game/authority/observation/vram_events.h"

#include <cstring>
#include <vector>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/frames/movie_owner.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/boundaries/boundaries.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/vram/vram_journal.h"
#include "game/native_render/vram/vram_resources.h"

namespace {

// Indexed by the GPU's event kind, 0 to 6. The entry point refuses larger kinds before indexing,
// so a new kind needs both an element here and a higher bound there.
constexpr uint32_t kOperationOfKind[7] = {OD_RENDER_VRAM_UPLOAD, OD_RENDER_VRAM_READBACK,    OD_RENDER_VRAM_MOVE,
                                          OD_RENDER_VRAM_FILL,   OD_RENDER_VRAM_OTHER_WRITE, OD_RENDER_VRAM_REPLACEMENT,
                                          OD_RENDER_VRAM_MOVIE_FRAME};
// In texels: a full chunk is 2048 bytes.
constexpr uint32_t kChunkTexels = 1024;
constexpr uint32_t kCommandSourceGp0 = 2;
constexpr uint64_t kCarryIdentity = 0x6F642D7672616D31ull;  // "od-vram1"
constexpr uint32_t kDepth24 = 2, kDepth15 = 3;

OdRenderAuthState& st() { return od_render_auth_state(); }

// A GPU event, or a bare transfer, as the authority reads it.
struct Transfer {
  uint32_t operation;
  uint16_t source_x, source_y, x, y, width, height;
  const uint16_t* pixels;
  uint64_t count;
  uint64_t source_ref;
  uint32_t attribution[5];
  uint32_t params[4];
  uint8_t param_count;
  uint8_t opcode;
  uint8_t command_source;
  uint8_t attributed;
  uint32_t upload_origin;
  uint32_t depth;
  uint64_t upload_serial;
  // Null for a bare transfer, which rules out authority for fills and moves. Like the pixels, it
  // is borrowed from the caller and must not be kept after the call.
  const GpuVramEvent* event;
};

Transfer transfer_of(const GpuVramEvent& e, uint32_t operation) {
  Transfer t{};
  t.operation = operation;
  t.x = e.x;
  t.y = e.y;
  t.source_x = e.x;
  t.source_y = e.y;
  t.width = e.w;
  t.height = e.h;
  t.pixels = e.pixels;
  t.count = e.count;
  t.source_ref = uint64_t(reinterpret_cast<uintptr_t>(e.pixels));
  t.attributed = e.attributed;
  // Without attribution these words stay zero. The opcode set here is replaced below for copies
  // and fills, which carry it in their own command.
  if (e.attributed) {
    t.attribution[0] = e.source_address;
    t.attribution[1] = e.store_pc;
    t.attribution[2] = e.function;
    t.attribution[3] = e.return_address;
    t.attribution[4] = e.producer;
    t.opcode = e.command;
  }
  t.event = &e;
  switch (e.kind) {
    case GPU_VRAM_EVENT_UPLOAD:
      t.upload_origin = e.detail32 ? 1 : 0;
      t.upload_serial = e.detail64;
      t.depth = uint32_t(e.data0);
      break;
    case GPU_VRAM_EVENT_COPY:
      // For detail32 = 0x01000040 the source corner is x 64, y 256.
      t.source_x = uint16_t(e.detail32 & 0xFFFF);
      t.source_y = uint16_t(e.detail32 >> 16);
      // Only the opcode byte of the first command word is carried, in the upper half of data0, and
      // it is shifted back to the top. A data0 of 0x0000008000100020 gives a first word of
      // 0x80000000, a last word of 0x00100020 and opcode 0x80.
      t.params[0] = uint32_t(e.data0 >> 32) << 24;
      t.params[1] = uint32_t(e.detail64);
      t.params[2] = uint32_t(e.detail64 >> 32);
      t.params[3] = uint32_t(e.data0);
      t.param_count = 4;
      t.opcode = uint8_t(e.data0 >> 32);
      t.command_source = kCommandSourceGp0;
      break;
    case GPU_VRAM_EVENT_FILL:
      // This first word holds the colour that the authority check compares with the filled texels.
      t.params[0] = uint32_t(e.data1);
      t.params[1] = uint32_t(e.detail64);
      t.params[2] = uint32_t(e.detail64 >> 32);
      t.param_count = 3;
      t.opcode = uint8_t(e.data0);
      t.command_source = kCommandSourceGp0;
      break;
    case GPU_VRAM_EVENT_DISPLAY_FRAME: t.depth = e.pixel_format; break;
    default: break;
  }
  return t;
}

VramTransferDescriptor descriptor_of(const Transfer& t, uint64_t vblank_count, uint64_t cycle_count) {
  VramTransferDescriptor d{};
  d.kind = t.operation;
  d.cycle_count = cycle_count;
  d.vblank_count = vblank_count;
  d.source_ref = t.source_ref;
  d.source_x = t.source_x;
  d.source_y = t.source_y;
  d.x = t.x;
  d.y = t.y;
  d.width = t.width;
  d.height = t.height;
  // Counts are in 16-bit texels, while the journal takes sizes and offsets in bytes.
  d.size = t.count * 2;
  d.upload_serial = t.upload_serial;
  d.upload_origin = t.upload_origin;
  d.upload_depth = t.depth;
  d.source_address = t.attribution[0];
  d.store_pc = t.attribution[1];
  d.function = t.attribution[2];
  d.return_address = t.attribution[3];
  d.producer = t.attribution[4];
  std::memcpy(d.params, t.params, sizeof d.params);
  d.opcode = t.opcode;
  d.param_count = t.param_count;
  d.attributed = t.attributed;
  return d;
}

bool all_equal(const uint16_t* pixels, uint64_t count, uint16_t value) {
  // An empty run would count as equal; general_transfer turns away empty transfers before this is
  // reached.
  for (uint64_t i = 0; i < count; ++i)
    if (pixels[i] != value) return false;
  return true;
}

// The 15-bit form of a GP0 command's 24-bit BGR colour.
uint16_t fill_colour(uint32_t word) {
  const uint32_t c = word & 0xFFFFFF;
  // Each 8-bit channel keeps its top five bits and bit 15 stays clear. For 0xFF8040, red 0x40
  // gives 8, green 0x80 gives 0x200 and blue 0xFF gives 0x7C00, together 0x7E08.
  return uint16_t(((c >> 3) & 0x1F) | ((c >> 6) & 0x3E0) | ((c >> 9) & 0x7C00));
}

bool capability_current(const CapabilityRef& ref) {
  // Checking against the current epoch means that a capability from an earlier one no longer
  // vouches for a resource.
  return od_render_resource_capability_validate(&ref, 3, st().epoch, nullptr) == 0;
}

// An upload equal to a valid, authoritative resource at its destination.
bool upload_matches_resource(const Transfer& t) {
  // The same rectangle may be held as an image or as a CLUT, so both are tried and one match is
  // enough.
  for (uint32_t kind : {OD_RENDER_VRAM_IMAGE, OD_RENDER_VRAM_CLUT}) {
    VramResourcePublication p{};
    if (!od_render_vram_resources_lookup(kind, t.x, t.y, t.width, t.height, &p)) continue;
    // Only a publication of exactly this rectangle is compared, since the bytes are matched as one
    // block with no row stepping.
    if (p.x != t.x || p.y != t.y || p.width != t.width || p.height != t.height) continue;
    ResourceView view{};
    // The size test is also what bounds the memcmp below on both sides. A view that is stale,
    // unpublished or without data moves on to the next kind.
    if (od_render_resource_view(p.ref.identity_id, p.ref.generation, &view) != 0 || !view.current ||
        view.state != OD_RENDER_RESOURCE_PUBLISHED || !view.data || view.size != t.count * 2 ||
        !capability_current(p.capability))
      continue;
    if (std::memcmp(view.data, t.pixels, view.size) == 0) return true;
  }
  return false;
}

// The source rectangle's rows out of a published, ownerless resource
// surface covering it; false when none does.
bool copy_from_publication(const Transfer& t, std::vector<uint16_t>& out) {
  // One static buffer serves all calls, so this must run under the authority lock, which
  // general_transfer holds around the whole decision.
  static SurfacePublication publications[OD_RENDER_SURFACE_PUBLICATIONS];
  uint32_t count = 0;
  if (od_render_surface_graph_copy_publications(publications, OD_RENDER_SURFACE_PUBLICATIONS, &count) != 0)
    return false;
  for (uint32_t i = 0; i < count; ++i) {
    const SurfacePublication& p = publications[i];
    const ResourceDescriptor& d = p.descriptor;
    // Rows are copied as 16-bit texels addressed by VRAM position, so the surface must have that
    // format and be backed by VRAM.
    if (p.kind != OD_RENDER_RESOURCE_SURFACE || p.capability.kind == OD_RENDER_CAPABILITY_OWNER ||
        p.format != OD_RENDER_SURFACE_16BIT || !(d.flags & OD_RENDER_DESCRIPTOR_VRAM_BACKED))
      continue;
    // The surface must hold the whole source rectangle; parts from several surfaces are not
    // joined.
    if (t.source_x < d.vram_x || t.source_y < d.vram_y || t.source_x + t.width > d.vram_x + d.vram_width ||
        t.source_y + t.height > d.vram_y + d.vram_height)
      continue;
    ResourceView view{};
    if (od_render_resource_view(p.resource.identity_id, p.resource.generation, &view) != 0 || !view.current ||
        !view.data || view.owner_scope != st().epoch || !capability_current(p.capability))
      continue;
    // A pitch of 0 means tightly packed rows of two bytes per texel.
    const uint64_t pitch = d.pitch ? d.pitch : uint64_t(d.vram_width) * 2;
    // The end of the last byte that will be read. A 16 by 2 source at the surface's corner with a
    // pitch of 64 needs 1 * 64 + 32 = 96 bytes. A shorter view is passed over rather than read in
    // part.
    const uint64_t last = (uint64_t(t.source_y - d.vram_y) + t.height - 1) * pitch +
                          (uint64_t(t.source_x - d.vram_x) + t.width) * 2;
    if (last > view.size) continue;
    out.resize(t.count);
    for (uint32_t row = 0; row < t.height; ++row)
      std::memcpy(&out[uint64_t(row) * t.width],
                  view.data + (uint64_t(t.source_y - d.vram_y) + row) * pitch + uint64_t(t.source_x - d.vram_x) * 2,
                  uint64_t(t.width) * 2);
    return true;
  }
  return false;
}

struct Carry {
  ResourceIdentity identity;
  CapabilityRef capability;
  // Set only when the capability was really registered; general_transfer then has to revoke it.
  bool registered;
};

// A copy is authoritative when its source texels are known (from the
// journal, or a published surface covering the source) and equal what it
// wrote; the carry names the source for the VRAM resources.
bool copy_authoritative(const Transfer& t, Carry* carry) {
  // The command words must describe this same copy before any texels are compared. A bare transfer
  // has no words and passes null.
  if (!od_render_vram_move_command_matches(t.source_x, t.source_y, t.x, t.y, t.width, t.height, t.opcode,
                                           t.param_count ? t.params : nullptr, t.param_count, t.attributed))
    return false;
  // A source that runs over the right or bottom edge of the 1024 by 512 VRAM would wrap, and it is
  // not treated as known.
  if (t.source_x + t.width > 1024 || t.source_y + t.height > 512) return false;
  std::vector<uint16_t> texels;
  uint64_t handle = 0;
  // The authority lock is held by hand here, so an exception leaving this function would skip the
  // unlock. Running out of memory therefore just makes the copy not authoritative.
  try {
    texels.resize(t.count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The journal is asked first because it also yields a handle to name the source by. The
  // published surface is the fallback and gives no handle.
  if (!od_render_vram_journal_copy_authoritative_rect(t.source_x, t.source_y, t.width, t.height, texels.data(),
                                                      t.count, &handle)) {
    if (!copy_from_publication(t, texels)) return false;
    handle = 0;
  }
  // Knowing the source is not enough: the texels the copy wrote must equal it byte for byte.
  if (std::memcmp(texels.data(), t.pixels, t.count * 2) != 0) return false;
  // Without a handle the copy is still authoritative, but the carry stays empty and no source is
  // named to the VRAM resources.
  if (!handle) return true;
  const uint64_t digest = od_render_resource_digest(texels.data(), t.count * 2);
  // The identity is 32 bytes: the tag at 0, the journal handle at 8, the source rectangle at 16
  // and the content digest at 24. The same texels from another place or handle therefore get a
  // different identity.
  uint8_t* b = carry->identity.bytes;
  std::memcpy(b, &kCarryIdentity, 8);
  std::memcpy(b + 8, &handle, 8);
  const uint16_t rect[4] = {t.source_x, t.source_y, t.width, t.height};
  std::memcpy(b + 16, rect, 8);
  std::memcpy(b + 24, &digest, 8);
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  desc.holder = handle;
  desc.authority_level = 4;
  desc.lifetime_class = 3;
  desc.owner_scope = st().epoch;
  desc.access = 7;
  desc.resource_identity = carry->identity;
  // The source corner as a texel index into VRAM: (64, 256) gives 256 * 1024 + 64 = 262208.
  desc.locator = uint64_t(t.source_y) * 1024 + t.source_x;
  desc.resource_size = t.count * 2;
  desc.resource_digest = digest;
  uint8_t created = 0;
  // A refused registration does not undo the authority of the copy; it only leaves the carry
  // unregistered, so the source is not named later.
  carry->registered = od_render_resource_capability_register_tracked(&desc, &carry->capability, &created) == 0;
  return true;
}

bool decide_authoritative(const Transfer& t, Carry* carry) {
  switch (t.operation) {
    case OD_RENDER_VRAM_FILL:
      // A fill proves itself: its command gives the colour, and every texel must have the 15-bit
      // form of it.
      return t.event && t.attributed && t.command_source == kCommandSourceGp0 && t.param_count >= 3 &&
             all_equal(t.pixels, t.count, fill_colour(t.params[0]));
    case OD_RENDER_VRAM_UPLOAD:
      // A decoded picture with a serial and a known depth is accepted on its provenance. Any other
      // upload must equal a resource already published at its destination.
      if (t.event && t.upload_origin == 1 && t.upload_serial && (t.depth == kDepth24 || t.depth == kDepth15))
        return true;
      return upload_matches_resource(t);
    case OD_RENDER_VRAM_MOVE: return t.event && copy_authoritative(t, carry);
    default: return false;
  }
}

bool general_transfer(const Transfer& t, uint64_t vblank_count, uint64_t cycle_count) {
  // The count must agree with the rectangle, because the later comparisons and copies size their
  // reads from one or the other.
  if (!t.width || !t.height || !t.pixels || t.count != uint64_t(t.width) * t.height) return false;
  VramTransferDescriptor d = descriptor_of(t, vblank_count, cycle_count);
  od_render_auth_lock();
  Carry carry{};
  // Decided before the transfer begins, since the descriptor carries the answer, and a copy's
  // source has to be looked up before the journal records what this transfer overwrites.
  d.authoritative = decide_authoritative(t, &carry) ? 1 : 0;
  uint64_t handle = 0;
  VramMutationRecord record{};
  bool done = od_render_vram_transfer_begin(&d, &handle) == OD_RENDER_VRAM_OK;
  if (done) {
    // 2500 texels go out as 1024, 1024 and 452, at byte offsets 0, 2048 and 4096. The first
    // refused write ends the loop.
    for (uint64_t offset = 0; done && offset < t.count; offset += kChunkTexels) {
      const uint64_t n = t.count - offset < kChunkTexels ? t.count - offset : kChunkTexels;
      done = od_render_vram_transfer_write(handle, offset * 2, t.pixels + offset, n * 2) == OD_RENDER_VRAM_OK;
    }
    done = done && od_render_vram_transfer_complete(handle, &record) == OD_RENDER_VRAM_OK;
    // A transfer that began but did not complete must be cancelled, or its handle would stay open.
    if (!done) od_render_vram_transfer_cancel(handle);
  }
  // A readback changes nothing in VRAM, so the resources are told only of the other operations,
  // and only once the journal has completed them.
  if (done && t.operation != OD_RENDER_VRAM_READBACK) {
    const bool proven = d.authoritative && carry.registered;
    od_render_vram_resources_note_vram_mutation_context(
        t.source_x, t.source_y, t.x, t.y, t.width, t.height, record.generation_before, record.generation_after,
        record.payload_digest, record.kind, record.mutation_class, t.attribution, t.opcode,
        t.param_count ? t.params : nullptr, t.param_count, t.attributed, proven ? &carry.identity : nullptr,
        proven ? &carry.capability : nullptr, t.pixels, t.count, t.operation == OD_RENDER_VRAM_UPLOAD);
  }
  // The capability lives only for this call. It is revoked after the resources have been told, and
  // also when the transfer failed.
  if (carry.registered)
    od_render_resource_capability_revoke(carry.capability.kind, carry.capability.holder,
                                         carry.capability.capability_id, carry.capability.ambient);
  od_render_auth_unlock();
  return done;
}

// The MDEC picture of a taken upload, published into the surface graph
// under its "MD1" key for the movie frames to be rebuilt from.
bool publish_mdec_upload(const Transfer& t) {
  // True here means there was nothing to publish, not that a picture went out.
  if (!t.upload_serial || !t.pixels || (t.depth != kDepth24 && t.depth != kDepth15)) return true;
  uint32_t width = t.width;
  if (t.depth == kDepth24) {
    // At 24 bits three bytes make a pixel, so the row's bytes must divide by 3: 480 texels are 960
    // bytes and 320 pixels. A row that does not divide is left unpublished.
    if ((uint32_t(t.width) * 2) % 3) return true;
    width = uint32_t(t.width) * 2 / 3;
  }
  uint8_t key_bytes[12];
  const uint16_t rect[4] = {t.x, t.y, t.width, t.height};
  // The key covers the rectangle in VRAM texels, the depth and the tag. A later picture of the
  // same place and depth thus gets the same key and takes over from the earlier one.
  std::memcpy(key_bytes, rect, 8);
  key_bytes[8] = uint8_t(t.depth);
  std::memcpy(key_bytes + 9, "MD1", 3);
  const uint64_t key = od_render_auth_fnv_key(kOdRenderKeyStart, key_bytes, sizeof key_bytes);
  const uint64_t size = t.count * 2;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(t.pixels);

  OdRenderAuthState& s = st();
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  desc.holder = t.upload_serial;
  desc.authority_level = 4;
  desc.lifetime_class = 3;
  desc.access = 2;
  std::memcpy(desc.resource_identity.bytes, &key, 8);
  // The identity holds the hashed key followed by the raw bytes it was made from, so it does not
  // rest on the hash alone.
  std::memcpy(desc.resource_identity.bytes + 8, key_bytes, sizeof key_bytes);
  desc.resource_size = size;
  desc.resource_digest = od_render_resource_digest(bytes, size);
  SurfacePublishRequest request{};
  request.identity = desc.resource_identity;
  request.kind = OD_RENDER_RESOURCE_SURFACE;
  request.format = t.depth == kDepth24 ? OD_RENDER_SURFACE_RGB8 : OD_RENDER_SURFACE_16BIT;
  request.width = width;
  request.height = t.height;
  request.descriptor.version = 1;
  request.descriptor.kind = t.depth == kDepth24 ? OD_RENDER_DESCRIPTOR_RGB8 : OD_RENDER_DESCRIPTOR_16BIT;
  request.descriptor.width = width;
  request.descriptor.height = t.height;
  // Rows are packed: 320 pixels take 960 bytes at 24 bits and 640 at 16.
  request.descriptor.pitch = width * (t.depth == kDepth24 ? 3 : 2);
  request.descriptor.vram_x = t.x;
  request.descriptor.vram_y = t.y;
  request.descriptor.vram_width = width;
  request.descriptor.vram_height = t.height;
  request.descriptor.flags = OD_RENDER_DESCRIPTOR_VRAM_BACKED;
  request.data = bytes;
  request.size = size;

  od_render_auth_lock();
  // The epoch and the selected artifact are read under the lock, so they belong to the same moment
  // as the publication.
  desc.owner_scope = s.epoch;
  desc.importer_artifact = od_render_auth_selected_artifact();
  CapabilityRef capability{};
  uint8_t created = 0;
  bool published = false;
  SurfacePublication earlier{};
  bool had_earlier = false;
  // With epoch 0 nothing is registered, and the function reports the picture as unpublished.
  if (s.epoch && od_render_resource_capability_register_tracked(&desc, &capability, &created) == 0) {
    // The earlier publication has to be fetched before publishing, because the new one goes under
    // the same key.
    had_earlier = od_render_surface_graph_lookup(key, &earlier) == 0;
    request.capability = capability;
    request.owner_scope = s.epoch;
    SurfacePublication publication{};
    published = od_render_surface_graph_publish(&request, &publication) == 0;
    // A failed publish takes back the new capability. A successful one retires the capability it
    // replaced, unless both are the same one, which must stay alive.
    if (!published)
      od_render_resource_capability_revoke(capability.kind, capability.holder, capability.capability_id,
                                           capability.ambient);
    else if (had_earlier && earlier.capability.capability_id != capability.capability_id)
      od_render_resource_capability_retire(earlier.capability.kind, earlier.capability.holder,
                                           earlier.capability.capability_id, earlier.capability.ambient);
  }
  od_render_auth_unlock();
  // The movie side is told of failures as well as successes, after the lock is released, and gets
  // the width in pixels.
  od_render_auth_movie_note_mdec_publication(published, t.x, t.y, width, t.height);
  return published;
}

// A whole-VRAM restore ends what the authority knew of VRAM (under the
// authority lock), unless a boot restore already did and asked the next
// restore to leave it. True when the invalidation ran. With native work on
// the scene ends too; without it the movie candidate goes.
bool restore_invalidation(bool native_work) {
  OdRenderAuthState& s = st();
  // The flag is used up by the restore it spares, so the one after that invalidates again.
  if (s.skip_next_restore_invalidation) {
    s.skip_next_restore_invalidation = 0;
    return false;
  }
  od_render_auth_candidates_drop_all();
  if (!native_work) od_render_auth_movie_candidate_clear();
  // An entry authenticated before the restore must not vouch for anything drawn after it.
  s.authenticated_entry_pc = 0;
  s.authenticated_entry_epoch = 0;
  od_render_auth_timeline_invalidate_locked(OD_RENDER_TIMELINE_VRAM_RESTORE);
  if (native_work) od_render_auth_scene_boundary_core();
  return true;
}

bool native_work_event(const GpuVramEvent* event, uint64_t cycle_count) {
  if (!event) return false;
  // Only a whole-VRAM event touches the authority here. Its owner is recorded even when the
  // invalidation was skipped, and the event still goes on to native work.
  if (event->kind == GPU_VRAM_EVENT_WHOLE) {
    od_render_auth_lock();
    restore_invalidation(true);
    st().movie_owner = event->owner_kind;
    od_render_auth_unlock();
  }
  return od_render_native_work_vram_event(event, cycle_count) != 0;
}

bool digest_event(const Transfer& t, const GpuVramEvent& e, uint64_t vblank_count, uint64_t cycle_count) {
  VramTransferDescriptor d = descriptor_of(t, vblank_count, cycle_count);
  if (t.operation == OD_RENDER_VRAM_READBACK || t.operation == OD_RENDER_VRAM_MOVIE_FRAME) {
    d.x = d.source_x;
    d.y = d.source_y;
  }
  // A readback brings its own digest. Other events are hashed from their texels, and one without
  // texels is published with digest 0.
  const uint64_t digest = e.kind == GPU_VRAM_EVENT_READBACK ? e.data0
                          : e.pixels                        ? od_render_resource_digest(e.pixels, e.count * 2)
                                                            : 0;
  VramMutationRecord record{};
  OdRenderAuthState& s = st();
  od_render_auth_lock();
  if (t.operation == OD_RENDER_VRAM_REPLACEMENT) {
    s.movie_owner = e.owner_kind;
    // A spared restore returns true with nothing published; only the movie owner has changed.
    if (!restore_invalidation(false)) {
      od_render_auth_unlock();
      return true;
    }
    const bool published = od_render_vram_publish_digest(&d, digest, &record) == OD_RENDER_VRAM_OK;
    od_render_auth_unlock();
    return published;
  }
  if (od_render_vram_publish_digest(&d, digest, &record) != OD_RENDER_VRAM_OK) {
    od_render_auth_unlock();
    return false;
  }
  // The journal has just a digest for this kind of write, so the resources get the rectangle and
  // the generations but no texels and no source identity.
  if (t.operation == OD_RENDER_VRAM_OTHER_WRITE) {
    od_render_vram_resources_note_vram_mutation_context(
        t.source_x, t.source_y, t.x, t.y, t.width, t.height, record.generation_before, record.generation_after,
        record.payload_digest, record.kind, record.mutation_class, t.attribution, t.opcode, nullptr, 0, t.attributed,
        nullptr, nullptr, nullptr, 0, 0);
    od_render_auth_unlock();
    return true;
  }
  // The lock is released before the movie path is entered. Readbacks and events without texels end
  // here as successes.
  od_render_auth_unlock();
  if (t.operation == OD_RENDER_VRAM_READBACK || !e.pixels) return true;
  const bool movie_frame = e.movie_info != 0;
  // The attempt is noted before the frame is tried and the result after it. Without a valid
  // candidate the attempt is noted with address and size 0.
  if (movie_frame)
    od_render_auth_movie_note_frame_attempt(s.movie_candidate_valid ? s.movie_candidate.image_load_address : 0,
                                            s.movie_candidate_valid ? s.movie_candidate.image_size : 0);
  const bool taken = od_render_auth_movie_frame_path(e, cycle_count);
  if (movie_frame) {
    od_render_auth_movie_note_frame_result(taken);
    // A candidate serves one movie frame, whether that frame was taken or not.
    od_render_auth_movie_candidate_clear();
  }
  return taken;
}

bool bare_transfer(uint32_t operation, uint64_t vblank_count, uint64_t cycle_count, uint16_t a, uint16_t b, uint16_t c,
                   uint16_t d, const uint16_t* pixels, uint64_t count) {
  // The event, the command words and the attribution stay empty, so a bare fill or move is never
  // authoritative. A bare upload still can be, when it equals a published resource.
  Transfer t{};
  t.operation = operation;
  t.x = a;
  t.y = b;
  t.width = c;
  t.height = d;
  // Only a readback names its rectangle as a source too; for the others the source corner stays
  // (0, 0).
  if (operation == OD_RENDER_VRAM_READBACK) {
    t.source_x = a;
    t.source_y = b;
  }
  t.pixels = pixels;
  t.count = count;
  return general_transfer(t, vblank_count, cycle_count);
}

}  // namespace

bool psx_od_render_auth_note_vram_event(uint64_t vblank_count, uint64_t cycle_count, const GpuVramEvent* event) {
  // Native work takes the event before the checks below, so a null or an odd-sized event reaches
  // its handler unfiltered.
  if (od_render_native_work_enabled()) return native_work_event(event, cycle_count);
  // The last test keeps the kind within the operation table.
  if (!event || !event->w || !event->h || event->count != uint64_t(event->w) * event->h || event->kind > 6)
    return false;
  const uint32_t operation = kOperationOfKind[event->kind];
  const Transfer t = transfer_of(*event, operation);
  switch (operation) {
    case OD_RENDER_VRAM_UPLOAD:
      if (!general_transfer(t, vblank_count, cycle_count)) return false;
      // The upload is already in the journal at this point, so a failed picture publication does
      // not change the result.
      if (t.upload_origin == 1) publish_mdec_upload(t);
      return true;
    case OD_RENDER_VRAM_MOVE:
    case OD_RENDER_VRAM_FILL: return general_transfer(t, vblank_count, cycle_count);
    // Readbacks, other writes, whole-VRAM replacements and displayed frames are published by
    // digest instead of being streamed in chunks.
    default: return digest_event(t, *event, vblank_count, cycle_count);
  }
}

bool psx_od_render_auth_note_vram_upload(uint64_t vblank_count, uint64_t cycle_count, uint16_t a, uint16_t b,
                                         uint16_t c, uint16_t d, const uint16_t* pixels, uint64_t count) {
  // The four short arguments are x, y, width and height, in that order.
  return bare_transfer(OD_RENDER_VRAM_UPLOAD, vblank_count, cycle_count, a, b, c, d, pixels, count);
}

bool psx_od_render_auth_note_vram_readback(uint64_t vblank_count, uint64_t cycle_count, uint16_t a, uint16_t b,
                                           uint16_t c, uint16_t d, const uint16_t* pixels, uint64_t count) {
  return bare_transfer(OD_RENDER_VRAM_READBACK, vblank_count, cycle_count, a, b, c, d, pixels, count);
}

bool psx_od_render_auth_note_vram_move(uint64_t vblank_count, uint64_t cycle_count, uint16_t a, uint16_t b, uint16_t c,
                                       uint16_t d, const uint16_t* pixels, uint64_t count) {
  return bare_transfer(OD_RENDER_VRAM_MOVE, vblank_count, cycle_count, a, b, c, d, pixels, count);
}

bool psx_od_render_auth_note_vram_clear(uint64_t vblank_count, uint64_t cycle_count, uint16_t a, uint16_t b,
                                        uint16_t c, uint16_t d, const uint16_t* pixels, uint64_t count) {
  return bare_transfer(OD_RENDER_VRAM_FILL, vblank_count, cycle_count, a, b, c, d, pixels, count);
}

bool psx_od_render_auth_note_vram_readback_digest(uint64_t vblank_count, uint64_t cycle_count, uint16_t x, uint16_t y,
                                                  uint16_t width, uint16_t height, uint64_t count, uint64_t digest) {
  // No texels come with this call, so the count is checked against the rectangle before it becomes
  // the byte size.
  if (!width || !height || count != uint64_t(width) * height) return false;
  VramTransferDescriptor d{};
  d.kind = OD_RENDER_VRAM_READBACK;
  d.cycle_count = cycle_count;
  d.vblank_count = vblank_count;
  d.x = x;
  d.y = y;
  d.width = width;
  d.height = height;
  d.size = count * 2;
  VramMutationRecord record{};
  od_render_auth_lock();
  // The caller's digest is published as given, and the VRAM resources are not told, since a
  // readback leaves VRAM unchanged.
  const bool published = od_render_vram_publish_digest(&d, digest, &record) == OD_RENDER_VRAM_OK;
  od_render_auth_unlock();
  return published;
}
