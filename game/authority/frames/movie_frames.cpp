// The displayed frame: published as a frame-buffer surface with an edge
// from every MDEC upload whose pixels it shows, and, for a movie frame the
// uploads cover exactly, rebuilt natively through the movie publisher and
// made the native target resource. A failure leaves the surface graph, the
// fragment runtime and the movie publisher as they were.
#include <cstring>
#include <new>
#include <vector>

#include "game/authority/proofs/artifact_candidates.h"
#include "game/authority/frames/movie_owner.h"
#include "game/authority/render_authority_state.h"
#include "game/authority/proofs/static_auth.h"
#include "game/native_render/frame/fragment_runtime.h"
#include "game/native_render/resources/surface_graph.h"
#include "game/native_render/vram/movie_publisher.h"

namespace {

// Carries one display event from raw pixels to published surfaces. A candidate movie frame first
// gets its capability and a placeholder fragment; then, under the authority lock, a graph
// transaction opens the frame-buffer surface and gains the upload edges. For a movie frame the
// publisher commits before the graph does, and the attachment comes after both. Work collects the
// handles along the way. The steps return 0 or a stage number, which fail() records before
// take_back() unwinds what was begun.
constexpr uint32_t kDepth24 = 2, kDepth15 = 3;
constexpr uint32_t kSceneMovie = 6;
constexpr uint64_t kMovieFrameKeyStart = 0x4D4F56494546524Dull;  // "MOVIEFRM"

OdRenderAuthState& st() { return od_render_auth_state(); }

// Clears the reference afterwards, so a second call on it does nothing; a zero holder marks an
// empty reference.
void revoke(CapabilityRef& c) {
  if (c.holder) od_render_resource_capability_revoke(c.kind, c.holder, c.capability_id, c.ambient);
  c = CapabilityRef{};
}

// Called on the success path, for the capability of a publication that the new one has displaced.
void retire(const CapabilityRef& c) {
  if (c.holder) od_render_resource_capability_retire(c.kind, c.holder, c.capability_id, c.ambient);
}

// Guards the retire calls: if the earlier publication carries the same capability as the new one,
// retiring it would hit the surface just published.
bool same_capability(const CapabilityRef& a, const CapabilityRef& b) {
  return a.kind == b.kind && a.holder == b.holder && a.capability_id == b.capability_id && a.ambient == b.ambient;
}

// The displayed picture as the path reads it.
struct Frame {
  // The horizontal size is kept in 16-bit VRAM units beside the pixel width: at 24 bits, 480
  // halfwords are 960 bytes or 320 pixels.
  uint16_t x, y, halfwords, height;
  uint32_t width;  // pixels
  uint32_t depth;
  uint32_t owner;
  uint64_t receipt;
  bool movie;  // a candidate movie frame
  std::vector<uint8_t> bytes;
  uint64_t digest;  // of bytes
};

// Everything a failure must take back.
struct Work {
  // A null handle, a zero identity or an empty capability means there is nothing to undo. Handles
  // are cleared once their transaction is committed or handed to its commit.
  FragmentRuntimeTransaction* fragments = nullptr;
  SurfacePublicationToken* target = nullptr;
  SurfaceGraphTransaction* graph = nullptr;
  MovieFrameTransaction* movie = nullptr;
  // Publisher state from before the commit; take_back uses it only when publisher_changed is set.
  std::vector<uint8_t> publisher_snapshot;
  bool publisher_changed = false;
  ResourceRef acquired{};
  CapabilityRef frame_capability{};
  CapabilityRef movie_frame_capability{};
  MovieFramePublication movie_publication{};
  // Filled in by publish_movie_frame but used by the caller, after the graph has committed.
  SurfaceAttachment attachment{};
  SurfaceEdge attachment_edge{};
  bool locked = false;
};

}  // namespace

ArtifactIdentity od_render_auth_selected_artifact() {
  const OdRenderAuthState& s = st();
  ResourceCapabilityDesc d{};
  // The stored capability is validated again for the current epoch on each call; a failed check
  // yields a zeroed identity, not an error.
  if (s.selected_valid && od_render_resource_capability_validate(&s.selected_capability, 3, s.epoch, &d) == 0)
    return d.artifact;
  return ArtifactIdentity{};
}

namespace {

bool movie_candidate_authenticated() {
  const OdRenderAuthState& s = st();
  return s.movie_candidate_valid && od_render_auth_movie_image_authenticated(s.movie_candidate);
}

// Rectangle and depth fix the key, so showing the same area again finds its earlier surface. The
// caller also copies these 12 bytes to identity byte 8 onward, which puts the depth at byte 16 and
// the tag at 17, the same places mdec_publication inspects.
uint64_t frame_buffer_key(const Frame& f, uint8_t out_bytes[12]) {
  const uint16_t rect[4] = {f.x, f.y, f.halfwords, f.height};
  std::memcpy(out_bytes, rect, 8);
  out_bytes[8] = uint8_t(f.depth);
  std::memcpy(out_bytes + 9, "FB1", 3);
  return od_render_auth_fnv_key(kOdRenderKeyStart, out_bytes, 12);
}

// Hashes the receipt and then mixes in the owner with one more FNV-1a step. The pixels take no
// part, so frames with the same receipt and owner share a key. A hash of 0 becomes 1, so the key
// is never zero.
uint64_t movie_frame_key(const Frame& f) {
  uint8_t receipt[8];
  std::memcpy(receipt, &f.receipt, 8);
  uint64_t h = od_render_auth_fnv_key(kMovieFrameKeyStart, receipt, 8);
  h = (h ^ f.owner) * 0x100000001B3ull;
  return h ? h : 1;
}

SourceFrameDescriptor movie_descriptor(const Frame& f, uint32_t profile) {
  const OdRenderArtifactCandidate& c = st().movie_candidate;
  SourceFrameDescriptor d{};
  d.source_key.profile = profile;
  d.source_key.identity_words[0] = od_render_auth_digest_prefix(c.identity.game_sha256);
  d.source_key.identity_words[1] = od_render_auth_digest_prefix(c.image_code_digest);
  d.source_key.key_words[0] = f.receipt;
  d.source_key.key_words[1] = f.owner;
  d.source_key.kind = kSceneMovie;
  d.display.width = uint16_t(f.width);
  d.display.height = f.height;
  d.display.vram_x = f.x;
  d.display.vram_y = f.y;
  d.display.aspect_x = 4;
  d.display.aspect_y = 3;
  d.display.is_24bit = f.depth == kDepth24;
  // The cast drops the high half of the epoch; begin_movie_frame has refused larger epochs before
  // a movie frame gets further.
  d.scene_generation = uint32_t(st().epoch);
  return d;
}

// Step 3: the movie capability and the production fragment of a candidate
// movie frame. 0, or the failed stage.
uint32_t begin_movie_frame(const Frame& f, Work& w) {
  OdRenderAuthState& s = st();
  if (!movie_candidate_authenticated()) return kMovieCapability;
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_OWNER;
  desc.holder = f.receipt;
  desc.authority_level = 4;
  desc.lifetime_class = 3;
  desc.owner_scope = s.epoch;
  desc.artifact = od_render_auth_candidate_artifact(s.movie_candidate);
  uint8_t created = 0;
  if (od_render_resource_capability_register_tracked(&desc, &s.movie_capability, &created) != 0) {
    // The reference is emptied on failure so that take_back has nothing to revoke here.
    s.movie_capability = CapabilityRef{};
    return kMovieCapability;
  }
  StaticAuthProfile profile{};
  od_render_static_auth_profile_from_metadata(&profile);
  const SourceFrameDescriptor descriptor = movie_descriptor(f, profile.version[0]);
  // The epoch bounds keep the 32-bit casts of scene_generation and r.epoch lossless, and both
  // digest prefixes must be nonzero to identify the source.
  if (!f.height || s.mode != 2 || s.epoch < 1 || s.epoch > 0xFFFFFFFFull || !descriptor.source_key.identity_words[0] ||
      !descriptor.source_key.identity_words[1])
    return kMovieNotProductionFrame;
  // The transaction opens before the fragment goes in, so a later failure can roll the fragment
  // back.
  if (od_render_fragment_runtime_transaction_begin(&w.fragments) != 0) return kMovieProductionFragment;
  OdRenderTargetRequest r{};
  r.profile_id = profile.version[0];
  r.game_identity_prefix = descriptor.source_key.identity_words[0];
  r.code_digest_prefix = descriptor.source_key.identity_words[1];
  r.scene_kind = kSceneMovie;
  r.width = uint16_t(f.width);
  r.height = f.height;
  r.x = f.x;
  r.y = f.y;
  r.rgb24 = f.depth == kDepth24;
  r.epoch = uint32_t(s.epoch);
  if (od_render_auth_publish_render_target(r, nullptr, &w.target) != 0) return kMovieProductionFragment;
  const FragmentContents empty{};
  if (od_render_fragment_runtime_ingress_production_fragment(&descriptor, &empty) != 0) return kMovieProductionFragment;
  return 0;
}

SurfacePublishRequest surface_request(const Frame& f, const ResourceIdentity& identity, const CapabilityRef& capability) {
  // A shared surface: the movie frame attaches to it.
  SurfacePublishRequest r{};
  r.identity = identity;
  r.kind = OD_RENDER_RESOURCE_SURFACE_SHARED;
  r.format = f.depth == kDepth24 ? OD_RENDER_SURFACE_RGB8 : OD_RENDER_SURFACE_16BIT;
  r.capability = capability;
  r.owner_scope = st().epoch;
  r.width = f.width;
  r.height = f.height;
  r.descriptor.version = 1;
  r.descriptor.kind = f.depth == kDepth24 ? OD_RENDER_DESCRIPTOR_RGB8 : OD_RENDER_DESCRIPTOR_16BIT;
  r.descriptor.width = f.width;
  r.descriptor.height = f.height;
  // Bytes per row: 320 pixels make 960 at 24 bits and 640 at 16 bits.
  r.descriptor.pitch = f.width * (f.depth == kDepth24 ? 3 : 2);
  r.descriptor.vram_x = f.x;
  r.descriptor.vram_y = f.y;
  r.descriptor.vram_width = f.width;
  r.descriptor.vram_height = f.height;
  r.descriptor.flags = OD_RENDER_DESCRIPTOR_VRAM_BACKED;
  // The request points into the frame's own buffer, so f.bytes must stay alive and unchanged while
  // the request is in use.
  r.data = f.bytes.data();
  r.size = f.bytes.size();
  return r;
}

// An MDEC upload's publication of the frame's depth.
bool mdec_publication(const SurfacePublication& p, uint32_t depth) {
  const uint8_t* id = p.identity.bytes;
  // Byte 16 holds the depth and bytes 17 to 19 the tag. Frame-buffer surfaces carry FB1 there, so
  // an earlier surface of the displayed frame is not taken for an upload.
  return p.kind == OD_RENDER_RESOURCE_SURFACE && p.capability.kind != OD_RENDER_CAPABILITY_OWNER &&
         std::memcmp(id + 17, "MD1", 3) == 0 && id[16] == depth && p.resource.identity_id && p.resource.generation;
}

// Step 5: an edge from every MDEC upload whose pixels the frame shows; for
// a movie frame the covered pixels, each at most once. 0, or the failed
// stage.
uint32_t add_upload_edges(const Frame& f, const SurfacePublication& frame, Work& w, bool* covered_exactly) {
  OdRenderAuthMovieOwnerDiagnostics& d = od_render_auth_movie_diagnostics();
  // Being static, the array is shared between calls; the caller holds the authority lock at this
  // point.
  static SurfacePublication publications[OD_RENDER_SURFACE_PUBLICATIONS];
  uint32_t count = 0;
  if (int code = od_render_surface_graph_copy_publications(publications, OD_RENDER_SURFACE_PUBLICATIONS, &count)) {
    // The high bits tell this failure (0x30000) from one in opening the graph transaction
    // (0x10000), which reports under the same stage.
    d.publication_blocker_detail = uint32_t(code) | 0x30000u;
    return kMovieSurfaceTransaction;
  }
  // Two 24-bit pixels fill six bytes, which is three halfwords, the shortest run that both starts
  // and ends on a halfword boundary.
  const uint32_t unit = f.depth == kDepth24 ? 3 : 1;  // halfwords of a whole pixel group
  const uint32_t group = f.depth == kDepth24 ? 2 : 1;  // pixels of that group
  std::vector<uint8_t> cover(f.movie ? size_t(f.halfwords) * f.height : 0, 0);
  bool twice = false;
  for (uint32_t i = 0; i < count; ++i) {
    const SurfacePublication& p = publications[i];
    if (!mdec_publication(p, f.depth)) continue;
    // The upload's rectangle in halfwords (its descriptor counts pixels).
    const ResourceDescriptor& u = p.descriptor;
    // A 24-bit upload 16 pixels wide spans 16 / 2 * 3 = 24 halfwords.
    const uint32_t uw = u.vram_width / group * unit;
    // The overlap of upload and frame as a half-open rectangle in VRAM halfwords. For a frame over
    // 0..480 and an upload over 456..504 it runs from 456 to 480; rectangles that merely touch
    // give x0 == x1 and are skipped.
    const uint32_t x0 = u.vram_x > f.x ? u.vram_x : f.x, y0 = u.vram_y > f.y ? u.vram_y : f.y;
    const uint32_t ux1 = u.vram_x + uw, uy1 = u.vram_y + u.vram_height;
    const uint32_t x1 = ux1 < uint32_t(f.x) + f.halfwords ? ux1 : uint32_t(f.x) + f.halfwords;
    const uint32_t y1 = uy1 < uint32_t(f.y) + f.height ? uy1 : uint32_t(f.y) + f.height;
    if (x0 >= x1 || y0 >= y1) continue;
    // Counts overlapping uploads before the checks below, so it can exceed the edge count.
    ++d.event_publication_count;
    // At 24 bits an overlap that cuts through a pixel pair cannot be given in whole pixels. With
    // the frame at x 0, an upload at 24 passes and one at 25 is skipped.
    if ((x0 - u.vram_x) % unit || (x0 - f.x) % unit || (x1 - x0) % unit) continue;
    ResourceView view{};
    // The exact size match keeps the row comparison below inside the upload's data.
    if (od_render_resource_view(p.resource.identity_id, p.resource.generation, &view) != 0 || !view.data ||
        view.size != uint64_t(uw) * u.vram_height * 2)
      continue;
    bool equal = true;
    // The overlap must match byte for byte. An upload whose pixels were since overwritten, even in
    // one row, gets no edge and adds nothing to the coverage.
    for (uint32_t row = y0; equal && row < y1; ++row)
      equal = std::memcmp(view.data + (uint64_t(row - u.vram_y) * uw + (x0 - u.vram_x)) * 2,
                          f.bytes.data() + (uint64_t(row - f.y) * f.halfwords + (x0 - f.x)) * 2,
                          uint64_t(x1 - x0) * 2) == 0;
    if (!equal) continue;
    SurfaceEdge e{};
    e.source = p.resource;
    e.destination = frame.resource;
    // Edges count pixels, so halfword offsets are converted back: 24 halfwords at 24 bits become
    // 24 / 3 * 2 = 16 pixels.
    e.source_x = (x0 - u.vram_x) / unit * group;
    e.source_y = y0 - u.vram_y;
    e.source_width = e.destination_width = (x1 - x0) / unit * group;
    e.source_height = e.destination_height = y1 - y0;
    e.destination_x = int32_t((x0 - f.x) / unit * group);
    e.destination_y = int32_t(y0 - f.y);
    e.layout[0] = e.layout[1] = e.layout[2] = 1;
    if (f.movie)
      for (uint32_t row = y0; row < y1; ++row)
        for (uint32_t col = x0; col < x1; ++col) {
          // One cell per halfword of the frame; a cell already set means two uploads claim it,
          // which rules out exact coverage.
          uint8_t& c = cover[size_t(row - f.y) * f.halfwords + (col - f.x)];
          twice |= c != 0;
          c = 1;
        }
    if (od_render_surface_graph_transaction_append_edge(w.graph, &e) != 0) return kMovieEdge;
    ++d.event_edge_count;
    d.event_coverage_bytes += uint64_t(x1 - x0) * (y1 - y0) * 2;
  }
  // Exact means no cell twice and no cell left out. For a frame that is not a movie the cover is
  // empty, so the result is true and the caller does not look at it.
  bool all = !twice;
  for (uint8_t c : cover) all = all && c;
  *covered_exactly = all;
  return 0;
}

// Step 6: the movie frame through the movie publisher, and the attachment
// to the frame-buffer surface that follows the graph's commit. 0, or the
// failed stage.
uint32_t publish_movie_frame(const Frame& f, const SurfacePublication& frame, Work& w) {
  OdRenderAuthState& s = st();
  const uint64_t key = movie_frame_key(f);
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  desc.holder = f.receipt;
  desc.authority_level = 4;
  desc.lifetime_class = 4;
  desc.owner_scope = s.epoch;
  desc.access = 4;
  std::memcpy(desc.resource_identity.bytes, &key, 8);
  desc.resource_size = f.bytes.size();
  desc.resource_digest = f.digest;
  // The candidate's artifact is named when its image has a row; otherwise the selected artifact
  // stands in, which may be a zeroed identity.
  desc.importer_artifact = od_render_auth_movie_image_row(s.movie_candidate) >= 0
                               ? od_render_auth_candidate_artifact(s.movie_candidate)
                               : od_render_auth_selected_artifact();
  uint8_t created = 0;
  if (od_render_resource_capability_register_tracked(&desc, &w.movie_frame_capability, &created) != 0) {
    w.movie_frame_capability = CapabilityRef{};
    return kMovieFrameResourceCapability;
  }
  MovieFrameRequest r{};
  r.resource_id = key;
  r.owner_kind = f.owner;
  r.holder = f.receipt;
  r.capability_id = w.movie_frame_capability.capability_id;
  r.owner_scope = s.epoch;
  r.source_tag = f.receipt;
  r.width = f.width;
  r.height = f.height;
  r.strip_count = 1;
  r.frame_bytes = f.bytes.size();
  r.rgb24 = f.depth == kDepth24;
  // Preparing hands back both the transaction and the publication's reference; the view read from
  // it supplies the digest and size that the attachment and the acquire need.
  const MovieFramePrepareResult prepared = od_render_movie_frame_transaction_prepare(
      &r, f.bytes.data(), f.bytes.size(), &w.movie, &w.movie_publication);
  ResourceView view{};
  if (prepared.code != 0 || od_render_resource_view(w.movie_publication.ref.identity_id,
                                                     w.movie_publication.ref.generation, &view) != 0)
    return kMovieFrameTransaction;
  if (f.width >= 65536) return kMovieAttach;  // the height is a halfword already
  SurfaceAttachment a{};
  a.resource = w.movie_publication.ref;
  a.kind = OD_RENDER_RESOURCE_SURFACE_ATTACHED;
  a.lifetime_class = 4;
  a.format = f.depth == kDepth24 ? OD_RENDER_SURFACE_RGB8 : OD_RENDER_SURFACE_16BIT;
  a.capability = w.movie_frame_capability;
  a.owner_scope = s.epoch;
  a.digest = view.digest;
  a.width = f.width;
  a.height = f.height;
  a.size = view.size;
  SurfaceEdge e{};
  e.source = frame.resource;
  e.destination = w.movie_publication.ref;
  e.mode = 3;
  e.source_width = e.destination_width = f.width;
  e.source_height = e.destination_height = f.height;
  e.layout[0] = e.layout[1] = e.layout[2] = 1;
  w.attachment = a;
  w.attachment_edge = e;
  uint64_t size = 0;
  // The snapshot has to be taken before the commit, since it is what take_back restores the
  // publisher from.
  if (od_render_movie_publisher_snapshot_size(&size) != 0) return kMoviePublisherCommit;
  try {
    w.publisher_snapshot.resize(size);
  } catch (const std::bad_alloc&) {
    return kMoviePublisherCommit;
  }
  if (od_render_movie_publisher_snapshot(w.publisher_snapshot.data(), size) != 0) return kMoviePublisherCommit;
  MovieFrameTransaction* movie = w.movie;
  // Cleared before the commit, so take_back does not cancel a transaction that has already been
  // handed over, whether or not the commit succeeds.
  w.movie = nullptr;
  if (od_render_movie_frame_transaction_commit(movie) != 0) return kMoviePublisherCommit;
  // Set straight after the commit, so that a failure from here on, starting with the acquire,
  // rolls the publisher back.
  w.publisher_changed = true;
  if (od_render_resource_acquire_current(w.movie_publication.ref.identity_id, w.movie_publication.ref.generation,
                                         view.digest, nullptr) != 0)
    return kMovieAcquire;
  // Recorded only once the acquire has succeeded, which keeps the release in take_back paired with
  // it.
  w.acquired = w.movie_publication.ref;
  const SourceFrameDescriptor descriptor = movie_descriptor(f, 0);
  SourceFrameDescriptor d = descriptor;
  StaticAuthProfile profile{};
  od_render_static_auth_profile_from_metadata(&profile);
  d.source_key.profile = profile.version[0];
  const FragmentKey fragment_key{kSceneMovie, 5, {key, f.receipt}};
  // Ties the fragment to this scene generation and to the exact generation of the acquired
  // resource.
  const FragmentResourceBinding binding{d.scene_generation, {w.acquired.identity_id, w.acquired.generation}};
  const ResourceSnapshotRef resource{w.acquired, view.digest};
  FragmentContents contents{};
  contents.resources = &resource;
  contents.resource_count = 1;
  // The fragment runtime takes one intake mode per frame: the authenticated
  // fragment of the published frame replaces the production fragment that
  // held its place.
  if (w.fragments) {
    od_render_fragment_runtime_transaction_rollback(w.fragments);
    // Cleared before the new begin, so that if it fails the handle already rolled back is not
    // rolled back again.
    w.fragments = nullptr;
    if (od_render_fragment_runtime_transaction_begin(&w.fragments) != 0) return kMovieAuthenticatedFragment;
  }
  if (od_render_fragment_runtime_ingress_authenticated_fragment(&d, &fragment_key, &binding, &contents) != 0)
    return kMovieAuthenticatedFragment;
  return 0;
}

// Undoes a Work left at any stage, since each part is tested before it is touched. The acquired
// reference is released before the publisher is rolled back, and the capabilities go last, after
// the publications made under them.
void take_back(Work& w) {
  OdRenderAuthState& s = st();
  if (w.fragments) od_render_fragment_runtime_transaction_rollback(w.fragments);
  // If this single publication cannot be rolled back, the whole surface graph is reset.
  if (w.target && od_render_surface_graph_publication_rollback(w.target) != 0) od_render_surface_graph_reset();
  if (w.acquired.identity_id) od_render_resource_release(w.acquired.identity_id, w.acquired.generation);
  if (w.movie) od_render_movie_frame_transaction_cancel(w.movie);
  if (w.graph) od_render_surface_graph_transaction_cancel(w.graph);
  if (w.publisher_changed) {
    ResourceRef previous{};
    uint64_t digest = 0;
    // The rollback is also given the current native target. The new frame is adopted as target
    // only after the last step that can fail, so this is still the previous one.
    od_render_auth_native_target_resource(&previous, &digest);
    const ResourceRef& ref = w.movie_publication.ref;
    if (od_render_movie_publisher_transaction_rollback(w.publisher_snapshot.data(), w.publisher_snapshot.size(),
                                                       ref.identity_id, ref.generation, previous.identity_id,
                                                       previous.generation, 1) != 0) {
      // When the rollback is refused, the new resource is retired and the publisher starts over
      // empty.
      od_render_resource_retire_current(ref.identity_id, ref.generation);
      od_render_movie_publisher_reset();
    }
  }
  revoke(w.frame_capability);
  revoke(w.movie_frame_capability);
  revoke(s.movie_capability);
}

// The detail code survives only for kMovieSurfaceTransaction, whose callers set it beforehand. The
// lock is released after the unwinding, and the constant false lets callers return the call
// directly.
bool fail(Work& w, uint32_t stage) {
  OdRenderAuthMovieOwnerDiagnostics& d = od_render_auth_movie_diagnostics();
  d.publication_blocker = stage;
  if (stage != kMovieSurfaceTransaction) d.publication_blocker_detail = 0;
  take_back(w);
  if (w.locked) od_render_auth_unlock();
  return false;
}

}  // namespace

bool od_render_auth_movie_frame_path(const GpuVramEvent& e, uint64_t) {
  OdRenderAuthState& s = st();
  OdRenderAuthMovieOwnerDiagnostics& d = od_render_auth_movie_diagnostics();
  // Unusable events leave here without a recorded blocker, as nothing has been begun yet.
  if (!e.pixels || (e.pixel_format != kDepth24 && e.pixel_format != kDepth15)) return false;
  Frame f{};
  f.x = e.x;
  f.y = e.y;
  f.halfwords = e.w;
  f.height = e.h;
  f.depth = e.pixel_format;
  f.width = e.w;
  if (f.depth == kDepth24) {
    // The row must hold whole 24-bit pixels: 480 halfwords give 320, while 481 give 962 bytes,
    // which three does not divide.
    if ((uint32_t(e.w) * 2) % 3) return false;
    f.width = uint32_t(e.w) * 2 / 3;
  }
  d.scanout_rect[0] = f.x;
  d.scanout_rect[1] = f.y;
  d.scanout_rect[2] = int32_t(f.width);
  d.scanout_rect[3] = f.height;
  try {
    // Digest, comparison and publication all work from this one copy of the pixels.
    f.bytes.assign(reinterpret_cast<const uint8_t*>(e.pixels), reinterpret_cast<const uint8_t*>(e.pixels + e.count));
  } catch (const std::bad_alloc&) {
    return false;
  }
  f.digest = od_render_resource_digest(f.bytes.data(), f.bytes.size());
  // Owner kinds other than 1 and 2 become 0, which also keeps the frame from counting as a movie
  // frame below.
  f.owner = e.owner_kind == 1 || e.owner_kind == 2 ? e.owner_kind : 0;
  f.receipt = e.owner_receipt;
  f.movie = e.movie_info && e.movie_frame_width == f.width && e.movie_frame_height == f.height && f.owner && f.receipt;

  Work w;
  if (f.movie) {
    // This runs before the lock is taken; w.locked is still false, so fail does not unlock.
    if (uint32_t stage = begin_movie_frame(f, w)) return fail(w, stage);
    // An interim mark, replaced by the failed stage or by kMovieFramePublished.
    d.publication_blocker = kMovieProductionIngested;
  }

  // Step 4: the frame-buffer surface, under its own capability.
  uint8_t key_bytes[12];
  const uint64_t key = frame_buffer_key(f, key_bytes);
  od_render_auth_lock();
  w.locked = true;
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  // The buffer's address serves as a number here; null was refused above, so it is not zero.
  desc.holder = uint64_t(reinterpret_cast<uintptr_t>(e.pixels));
  desc.authority_level = 4;
  desc.lifetime_class = 3;
  desc.owner_scope = s.epoch;
  desc.access = 3;
  std::memcpy(desc.resource_identity.bytes, &key, 8);
  std::memcpy(desc.resource_identity.bytes + 8, key_bytes, sizeof key_bytes);
  desc.resource_size = f.bytes.size();
  desc.resource_digest = f.digest;
  desc.importer_artifact = movie_candidate_authenticated() ? od_render_auth_candidate_artifact(s.movie_candidate)
                                                           : od_render_auth_selected_artifact();
  uint8_t created = 0;
  if (od_render_resource_capability_register_tracked(&desc, &w.frame_capability, &created) != 0) {
    w.frame_capability = CapabilityRef{};
    return fail(w, kMovieFrameCapability);
  }
  SurfacePublication earlier_own{};
  // Looked up before the transaction, because after the commit this key would lead to the new
  // surface and the old capability could not be found for retiring.
  const bool had_own = od_render_surface_graph_lookup(key, &earlier_own) == 0;
  const SurfacePublishRequest request = surface_request(f, desc.resource_identity, w.frame_capability);
  SurfacePublication frame{};
  if (!s.epoch) {
    d.publication_blocker_detail = 0x10000u;
    return fail(w, kMovieSurfaceTransaction);
  }
  if (int code = od_render_surface_graph_transaction_begin(&request, &w.graph, &frame)) {
    d.publication_blocker_detail = uint32_t(code) | 0x10000u;
    return fail(w, kMovieSurfaceTransaction);
  }

  bool covered = false;
  if (uint32_t stage = add_upload_edges(f, frame, w, &covered)) return fail(w, stage);
  SurfacePublication replaced{};
  bool had_replaced = false;
  if (f.movie) {
    // A gap or double cover fails the whole event: the graph is not yet committed, so the
    // frame-buffer surface is not published either.
    if (!covered) return fail(w, kMovieNotCovered);
    // Also read before publishing, as the new frame may take over the same key.
    had_replaced = od_render_surface_graph_lookup(movie_frame_key(f), &replaced) == 0 &&
                   replaced.kind == OD_RENDER_RESOURCE_SURFACE_ATTACHED;
    if (uint32_t stage = publish_movie_frame(f, frame, w)) return fail(w, stage);
  }
  SurfaceGraphTransaction* graph = w.graph;
  // As with the movie transaction, the handle is given up before the commit so that take_back will
  // not cancel it.
  w.graph = nullptr;
  if (od_render_surface_graph_transaction_commit(graph) != 0) return fail(w, kMovieSurfaceCommit);

  if (f.movie) {
    // The graph attaches only to a live surface: the movie frame joins the
    // frame-buffer surface once that is committed. A refusal leaves the
    // frame-buffer surface and takes the movie frame back.
    SurfacePublication attached{};
    if (od_render_surface_graph_attach_resource_with_edge(&w.attachment, &w.attachment_edge, &attached) != 0)
      return fail(w, kMovieAttach);
    // No step from here on can fail. Committing the fragments and accepting the target give up the
    // means to roll them back, so both wait until the attachment has succeeded.
    od_render_fragment_runtime_transaction_commit(w.fragments);
    w.fragments = nullptr;
    od_render_surface_graph_publication_accept(w.target);
    w.target = nullptr;
    // The acquired reference is passed on with the native target and is not released on this path.
    od_render_auth_adopt_native_target_resource(w.acquired, f.digest);
    FragmentRuntimeDiagnostics fragments{};
    od_render_fragment_runtime_diagnostics(&fragments);
    d.source_after_publication[0] = uint32_t(fragments.words[0]);
    d.source_after_publication[1] = uint32_t(fragments.words[1]);
    s.movie_diagnostics_pending = 1;
    d.publication_blocker = kMovieFramePublished;
    d.publication_blocker_detail = 0;
    // The displaced frame's capability is retired only now, when its replacement is attached; a
    // failure before this point leaves it untouched.
    if (had_replaced && !same_capability(replaced.capability, w.movie_frame_capability)) retire(replaced.capability);
  }
  // Applies to both kinds of frame, once the new surface is committed.
  if (had_own && !same_capability(earlier_own.capability, w.frame_capability)) retire(earlier_own.capability);
  od_render_auth_unlock();
  return true;
}
