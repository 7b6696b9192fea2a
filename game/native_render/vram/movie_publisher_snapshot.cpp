// The movie publisher's in-memory snapshot image (version 5), what render
// transactions keep to take a movie frame back, and the staged restores
// that snapshot images and "ODMW" sections share. Image (little-endian):
// version, frame token, image length, serial, the pending and published
// requests (80 bytes each), the publication (80), six counters, the
// observation copy, the pending and published byte counts, the live strip
// mask, flags and reason, two capability checkpoint records, then the
// pending frame and coverage bytes and the published bytes. An image is
// at least 816 bytes; every count read from one is compared with what is
// left before it is used.
#include <cstdlib>
#include <cstring>

#include "game/native_render/resources/section_bytes.h"
#include "game/native_render/vram/movie_publisher_internal.h"

using namespace od_render_movie;
using namespace od_render_sections;

namespace {

// Turns the live publisher, g_movie, into one flat image and back, and holds the staging that both
// restore paths use. Writing asks for the size, checkpoints the capabilities, then lays fields and
// buffers at fixed offsets. Reading goes through parse_image, which only points into the caller's
// bytes, and image_valid, which holds the fields against each other. A full restore stages
// capabilities, copies and the import, and touches g_movie only in the commit; a rollback switches
// the repository's ref and then the state. Buffers belong to the staging object until the commit
// and to g_movie after it.
constexpr uint32_t kVersion = 5;
// The fixed part is 364 bytes of fields plus two capability records of 224 bytes each, 364 + 448 =
// 812. Moving a field or changing the record size moves this too, and another layout needs another
// kVersion.
constexpr uint64_t kDataAt = 812;
constexpr uint64_t kRecordBytes = OD_RENDER_CAPABILITY_RECORD_BYTES;

void write_request(uint8_t* o, const MovieFrameRequest& r) {
  std::memset(o, 0, 80);
  put64(o, r.resource_id);
  put32(o + 8, r.owner_kind);
  put64(o + 16, r.holder);
  put64(o + 24, r.capability_id);
  put64(o + 32, r.owner_scope);
  put64(o + 40, r.source_tag);
  put32(o + 48, r.width);
  put32(o + 52, r.height);
  put32(o + 56, r.strip_count);
  put64(o + 64, r.frame_bytes);
  o[72] = r.rgb24;
  o[73] = r.extra_flag;
}

MovieFrameRequest read_request(const uint8_t* i) {
  MovieFrameRequest r{};
  r.resource_id = get64(i);
  r.owner_kind = get32(i + 8);
  r.holder = get64(i + 16);
  r.capability_id = get64(i + 24);
  r.owner_scope = get64(i + 32);
  r.source_tag = get64(i + 40);
  r.width = get32(i + 48);
  r.height = get32(i + 52);
  r.strip_count = get32(i + 56);
  r.frame_bytes = get64(i + 64);
  r.rgb24 = i[72];
  r.extra_flag = i[73];
  return r;
}

void write_publication(uint8_t* o, const MovieFramePublication& p) {
  std::memset(o, 0, 80);
  // Unlike the section, the image keeps the ref with its generation, because a rollback must name
  // the exact import that was current when the image was taken.
  put64(o, p.ref.identity_id);
  put64(o + 8, p.ref.generation);
  put32(o + 16, p.owner_kind);
  put64(o + 24, p.holder);
  put64(o + 32, p.capability_id);
  put64(o + 40, p.serial);
  put64(o + 48, p.source_tag);
  put32(o + 56, p.strip_mask);
  put32(o + 60, p.width);
  put32(o + 64, p.height);
  o[68] = p.rgb24;
  o[69] = p.extra_flag;
  o[70] = p.held;
  o[71] = p.discontinuity;
  put32(o + 72, p.reason);
}

MovieFramePublication read_publication(const uint8_t* i) {
  MovieFramePublication p{};
  p.ref = ResourceRef{get64(i), get64(i + 8)};
  p.owner_kind = get32(i + 16);
  p.holder = get64(i + 24);
  p.capability_id = get64(i + 32);
  p.serial = get64(i + 40);
  p.source_tag = get64(i + 48);
  p.strip_mask = get32(i + 56);
  p.width = get32(i + 60);
  p.height = get32(i + 64);
  p.rgb24 = i[68];
  p.extra_flag = i[69];
  p.held = i[70];
  p.discontinuity = i[71];
  p.reason = get32(i + 72);
  return p;
}

// Reads an image's fields and byte ranges; 0 or 9. Nothing is checked
// against the capability store yet.
int parse_image(const uint8_t* b, uint64_t length, Image* im, CapabilityCheckpointRecord records[2]) {
  // The stored length must equal the length passed in, so a caller with a larger buffer passes the
  // image's size, not the buffer's capacity.
  if (!b || length < kDataAt || get32(b) != kVersion || get64(b + 8) != length) return 9;
  State& s = im->s;
  s = State{};
  s.frame_token = get32(b + 4);
  s.serial = get64(b + 16);
  s.pending = read_request(b + 24);
  s.published_request = read_request(b + 104);
  s.publication = read_publication(b + 184);
  s.counters = Counters{get64(b + 264), get64(b + 280), get64(b + 288), get64(b + 296), get64(b + 304)};
  s.observed = Observation{get64(b + 272), get32(b + 312), b[316], b[317], b[318], get32(b + 320)};
  const uint64_t frame = get64(b + 328), coverage = get64(b + 336), published = get64(b + 344);
  s.strip_mask = get32(b + 352);
  s.open = b[356];
  s.published = b[357];
  s.discontinuity = b[358];
  s.reason = get32(b + 360);
  std::memcpy(records[0].bytes, b + 364, kRecordBytes);
  std::memcpy(records[1].bytes, b + 364 + kRecordBytes, kRecordBytes);
  if (s.open > 1 || s.published > 1 || s.discontinuity > 1 || frame != coverage) return 9;
  uint64_t left = length - kDataAt;
  // Dividing before multiplying keeps 2 * frame from wrapping. With 2600 bytes left, a frame of
  // 1000 passes (at most 1300) and leaves room for up to 600 published bytes.
  if (frame > left / 2 || published > left - 2 * frame) return 9;
  left -= 2 * frame + published;
  const uint64_t used = kDataAt + 2 * frame + published;
  // Slack is allowed only where the writer pads a short image to the minimum: with no frame and
  // nothing published 812 bytes are used, the length is 816 and 4 are left over. Any other
  // remainder is refused.
  if (left != 0 && !(used < OD_RENDER_MOVIE_SNAPSHOT_MIN && length == OD_RENDER_MOVIE_SNAPSHOT_MIN)) return 9;
  im->pending_size = frame;
  im->frame = b + kDataAt;
  im->coverage = b + kDataAt + frame;
  im->published = b + kDataAt + 2 * frame;
  im->published_size = published;
  return 0;
}

bool all_zero(const CapabilityCheckpointRecord& r) {
  for (uint8_t b : r.bytes)
    if (b) return false;
  return true;
}

void free_buffers(Publisher& p) {
  std::free(p.frame);
  std::free(p.coverage);
  std::free(p.published_bytes);
  p.frame = p.coverage = p.published_bytes = nullptr;
}

uint8_t* copy_of(const uint8_t* bytes, uint64_t size) {
  // Asks for at least one byte, so that null means out of memory and never an empty range.
  auto* c = static_cast<uint8_t*>(std::malloc(size ? size : 1));
  if (c && size) std::memcpy(c, bytes, size);
  return c;
}

}  // namespace

namespace od_render_movie {

bool image_valid(const Image& im) {
  const State& s = im.s;
  if (!s.frame_token) return false;
  if (s.open) {
    // An open frame may lack strips but may not have ones outside its count: with 8 strips the
    // full mask is 0xFF, so 0x0F passes and 0x100 is refused.
    if (!request_valid(s.pending) || im.pending_size != s.pending.frame_bytes ||
        (s.strip_mask & ~full_mask(s.pending.strip_count)))
      return false;
    for (uint64_t i = 0; i < im.pending_size; ++i)
      if (im.coverage[i] > 1) return false;
  } else if (im.pending_size || s.strip_mask) {
    return false;
  }
  // A publication is complete or absent: its mask is full, its size is the request's frame_bytes,
  // and its serial is nonzero and the state's own. With nothing published the serial must be 0.
  if (s.published) {
    const MovieFrameRequest& r = s.published_request;
    const MovieFramePublication& p = s.publication;
    if (!request_valid(r) || im.published_size != r.frame_bytes || p.ref.identity_id != r.resource_id ||
        p.owner_kind != r.owner_kind || p.holder != r.holder || p.capability_id != r.capability_id ||
        p.width != r.width || p.height != r.height || p.rgb24 != r.rgb24 || p.extra_flag != r.extra_flag ||
        p.strip_mask != full_mask(r.strip_count) || !p.serial || p.serial != s.serial)
      return false;
  } else if (im.published_size || s.serial) {
    return false;
  }
  if (s.discontinuity ? s.reason < 1 || s.reason > OD_RENDER_MOVIE_REASON_RESTORED : s.reason != 0) return false;
  // The observation must already agree with the state, which lets the rollback install an image
  // without calling observe.
  const Observation& o = s.observed;
  return o.serial == s.serial && o.strip_mask == s.strip_mask && o.open == s.open && o.published == s.published &&
         o.discontinuity == s.discontinuity && o.reason == (s.discontinuity ? s.reason : 0u);
}

int capability_records(const State& s, CapabilityCheckpointRecord* pending, CapabilityCheckpointRecord* published) {
  // Cleared first, because stage_capabilities requires an all-zero record for a request that is
  // not live.
  std::memset(pending, 0, sizeof *pending);
  std::memset(published, 0, sizeof *published);
  const CapabilityRef p = importer(s.pending), q = importer(s.published_request);
  if (s.open && od_render_resource_capability_checkpoint(&p, kFrameClass, s.pending.owner_scope, pending)) return 9;
  if (s.published &&
      od_render_resource_capability_checkpoint(&q, kFrameClass, s.published_request.owner_scope, published))
    return 9;
  return 0;
}

int stage_capabilities(Image& im, const CapabilityCheckpointRecord records[2], uint64_t new_scope) {
  State& s = im.s;
  MovieFrameRequest* requests[2] = {&s.pending, &s.published_request};
  const bool present[2] = {s.open != 0, s.published != 0};
  for (int i = 0; i < 2; ++i) {
    if (!present[i]) {
      if (!all_zero(records[i])) return 9;
      continue;
    }
    MovieFrameRequest& r = *requests[i];
    const CapabilityRef saved = importer(r);
    // Zero keeps each request in the scope it was saved under, as a snapshot restore does; a
    // section passes the scope it is restored into.
    const uint64_t scope = new_scope ? new_scope : r.owner_scope;
    CapabilityRef staged{};
    if (od_render_resource_capability_checkpoint_restore_stage(&records[i], &saved, kFrameClass, r.owner_scope, scope,
                                                               &staged) ||
        staged.kind != OD_RENDER_CAPABILITY_IMPORTER || staged.holder != r.holder)
      return 9;
    r.owner_scope = scope;
    r.capability_id = staged.capability_id;
  }
  // The publication repeats the request's capability id, and image_valid, which the restores run
  // after this, requires the two to match.
  if (s.published) s.publication.capability_id = s.published_request.capability_id;
  return 0;
}

int stage_image(const Image& im, MoviePublisherStaging** out) {
  *out = nullptr;
  // Everything is allocated before the repository is touched, so that running out of memory needs
  // no more undoing than freeing the buffers. The capability restore must be in progress already;
  // cancelling it on failure is the caller's part.
  auto* staged = static_cast<MoviePublisherStaging*>(std::calloc(1, sizeof(MoviePublisherStaging)));
  if (!staged) return 6;
  Publisher& p = staged->p;
  p.s = im.s;
  // The saved generation belongs to the old import. The cancel takes a nonzero generation as an
  // import that is staged, so it stays 0 until there is one.
  p.s.publication.ref.generation = 0;
  bool ok = true;
  if (p.s.open) {
    p.frame = copy_of(im.frame, im.pending_size);
    p.coverage = copy_of(im.coverage, im.pending_size);
    ok = p.frame && p.coverage;
  }
  if (ok && p.s.published) {
    p.published_bytes = copy_of(im.published, im.published_size);
    p.published_size = im.published_size;
    ok = p.published_bytes != nullptr;
  }
  if (!ok) {
    free_buffers(p);
    std::free(staged);
    return 6;
  }
  if (p.s.published) {
    // The import is given the staging's own copy. The commit hands over the pointer without
    // copying, so the address stays good once g_movie owns it.
    const ResourceImport in = frame_import(p.s.published_request, p.published_bytes, OD_RENDER_IMPORT_NATIVE);
    ResourceRef ref{};
    if (od_render_resource_restore_stage(&in, &ref)) {
      free_buffers(p);
      std::free(staged);
      return 7;
    }
    p.s.publication.ref = ref;
  }
  const MovieFrameRequest* live[2] = {p.s.open ? &p.s.pending : nullptr,
                                      p.s.published ? &p.s.published_request : nullptr};
  for (const MovieFrameRequest* r : live)
    if (r && od_render_resource_capability_restore_stage(kFrameClass, r->owner_scope, OD_RENDER_CAPABILITY_IMPORTER,
                                                         r->holder, r->capability_id, 0)) {
      od_render_movie_publisher_wire_cancel(staged);
      return 7;
    }
  // Taken from the live publisher and not from the image: with 41 live and 7 saved the new token
  // is 42, so a token handed out just before the restore does not match the restored frame.
  p.s.frame_token = next_token(g_movie.s.frame_token);
  p.s.discontinuity = 1;
  p.s.reason = OD_RENDER_MOVIE_REASON_RESTORED;
  ++p.s.counters.discontinuities;
  observe(p.s);
  *out = staged;
  return 0;
}

}  // namespace od_render_movie

int od_render_movie_publisher_snapshot_size(uint64_t* out_size) {
  if (!out_size) return 1;
  uint64_t total = 0;
  if (!payload_size(kDataAt, &total, nullptr, nullptr)) return 9;
  *out_size = total < OD_RENDER_MOVIE_SNAPSHOT_MIN ? OD_RENDER_MOVIE_SNAPSHOT_MIN : total;
  return 0;
}

int od_render_movie_publisher_snapshot(void* buffer, uint64_t capacity) {
  uint64_t size = 0;
  if (!buffer || od_render_movie_publisher_snapshot_size(&size) || capacity < size) return 1;
  const Publisher& m = g_movie;
  const State& s = m.s;
  CapabilityCheckpointRecord records[2];
  if (capability_records(s, &records[0], &records[1])) return 9;
  auto* b = static_cast<uint8_t*>(buffer);
  std::memset(b, 0, size);
  const uint64_t pending = s.open ? s.pending.frame_bytes : 0, published = s.published ? m.published_size : 0;
  put32(b, kVersion);
  put32(b + 4, s.frame_token);
  put64(b + 8, size);
  put64(b + 16, s.serial);
  write_request(b + 24, s.pending);
  write_request(b + 104, s.published_request);
  write_publication(b + 184, s.publication);
  const uint64_t counters[6] = {s.counters.frames_published, s.observed.serial, s.counters.incomplete,
                                s.counters.cancelled,        s.counters.holds,  s.counters.discontinuities};
  for (int i = 0; i < 6; ++i) put64(b + 264 + 8 * i, counters[i]);
  put32(b + 312, s.observed.strip_mask);
  b[316] = s.observed.open;
  b[317] = s.observed.published;
  b[318] = s.observed.discontinuity;
  put32(b + 320, s.observed.reason);
  put64(b + 328, pending);
  put64(b + 336, pending);
  put64(b + 344, published);
  put32(b + 352, s.strip_mask);
  b[356] = s.open;
  b[357] = s.published;
  b[358] = s.discontinuity;
  put32(b + 360, s.reason);
  std::memcpy(b + 364, records[0].bytes, kRecordBytes);
  std::memcpy(b + 364 + kRecordBytes, records[1].bytes, kRecordBytes);
  write_payload(b + kDataAt);
  return 0;
}

// Takes back one publication: the current ref must be the one the caller wants undone, and the
// previous ref the one in the image (0 and 0 when nothing was published then). An image with an
// open frame is refused.
int od_render_movie_publisher_transaction_rollback(const void* snapshot, uint64_t length, uint64_t ref_id,
                                                   uint64_t ref_generation, uint64_t previous_id,
                                                   uint64_t previous_generation, uint32_t retire) {
  Image im{};
  CapabilityCheckpointRecord records[2];
  if (parse_image(static_cast<const uint8_t*>(snapshot), length, &im, records) || !image_valid(im) || im.s.open ||
      !ref_id || !ref_generation)
    return 9;
  const State& now = g_movie.s;
  if (!now.published || now.publication.ref.identity_id != ref_id || now.publication.ref.generation != ref_generation)
    return 9;
  const ResourceRef before = im.s.published ? im.s.publication.ref : ResourceRef{0, 0};
  if (previous_id != before.identity_id || previous_generation != before.generation) return 9;
  // Copied before the repository changes, since a failed allocation after the switch would leave a
  // current ref with no bytes in the publisher.
  uint8_t* bytes = im.s.published ? copy_of(im.published, im.published_size) : nullptr;
  if (im.s.published && !bytes) return 6;
  // Three cases: an earlier publication becomes current again; without one the ref is retired if
  // asked; otherwise the repository is left as it is.
  const int refused = im.s.published ? od_render_resource_rollback_current(ref_id, ref_generation, previous_id,
                                                                           previous_generation)
                      : retire       ? od_render_resource_retire_current(ref_id, ref_generation)
                                     : 0;
  if (refused) {
    std::free(bytes);
    return 7;
  }
  Publisher& m = g_movie;
  free_buffers(m);
  m.s = im.s;
  m.s.open = 0;
  m.published_bytes = bytes;
  m.published_size = im.s.published ? im.published_size : 0;
  return 0;
}

int od_render_movie_publisher_restore(const void* snapshot, uint64_t length, uint32_t* out_token) {
  Image im{};
  CapabilityCheckpointRecord records[2];
  if (parse_image(static_cast<const uint8_t*>(snapshot), length, &im, records)) return 9;
  // Capability staging happens between begin and either cancel or commit, so each failure after
  // this point must cancel. stage_image has by then undone its own part.
  if (!od_render_resource_capability_restore_begin()) return 9;
  MoviePublisherStaging* staged = nullptr;
  int code = stage_capabilities(im, records, 0);
  if (!code && !image_valid(im)) code = 9;
  if (!code) code = stage_image(im, &staged);
  if (code) {
    od_render_resource_capability_restore_cancel();
    return code;
  }
  od_render_resource_capability_restore_commit();
  od_render_movie_publisher_wire_commit(staged, out_token);
  return 0;
}

void od_render_movie_publisher_wire_commit(MoviePublisherStaging* staged, uint32_t* out_token) {
  if (!staged) return;
  Publisher& p = staged->p;
  if (p.s.published) od_render_resource_restore_commit(p.s.publication.ref.identity_id, p.s.publication.ref.generation);
  free_buffers(g_movie);
  // Copies the pointers, so ownership of the buffers moves to g_movie and only the staging shell
  // is freed below. The old buffers had to go first, or their pointers would be lost.
  g_movie = p;
  observe(g_movie.s);
  // A used token is never 0, so 0 tells the caller that no frame is open to continue.
  if (out_token) *out_token = g_movie.s.open ? g_movie.s.frame_token : 0;
  std::free(staged);
}

void od_render_movie_publisher_wire_cancel(MoviePublisherStaging* staged) {
  if (!staged) return;
  Publisher& p = staged->p;
  // The import is cancelled before free_buffers, because it refers to published_bytes.
  if (p.s.published && p.s.publication.ref.generation)
    od_render_resource_restore_cancel(p.s.publication.ref.identity_id, p.s.publication.ref.generation);
  free_buffers(p);
  std::free(staged);
}

int od_render_movie_publisher_checkpoint_resource(const MoviePublisherStaging* staged, ResourceRef* out_ref) {
  // The ref can be asked for before the commit installs the staged state; 8 means that this state
  // has no publication.
  if (!staged || !out_ref) return 1;
  if (!staged->p.s.published) return 8;
  *out_ref = staged->p.s.publication.ref;
  return 0;
}
