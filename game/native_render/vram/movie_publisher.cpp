// The movie publisher's frames: the strip interface, the whole-frame
// transactions, hold, discontinuities and diagnostics. A frame open by
// begin owns a frame buffer and a coverage buffer of frame_bytes each; the
// published frame's bytes are owned as well, so hold and savestates can
// import them again. The frame token names the open frame and moves on
// (all ones wrapping to 1) whenever a frame ends, so a stale token or a
// transaction prepared before a strip frame came and went is refused.
#include <cstdlib>
#include <cstring>

#include "game/native_render/vram/movie_publisher_internal.h"

namespace od_render_movie {

// The token starts at 1 because 0 never names a frame: begin replaces a zero token with 1 before
// handing it out.
Publisher g_movie = [] {
  Publisher p{};
  p.s.frame_token = 1;
  return p;
}();

// Height is tested for zero before the modulus, so the division cannot trap. The bytes must divide
// evenly into rows, and the row size must fit 32 bits because frame_import narrows it to uint32_t:
// 153600 bytes over 240 rows gives 640 a row, while 153601 is refused.
bool request_valid(const MovieFrameRequest& r) {
  if (!r.resource_id || !r.holder || !r.capability_id || !r.owner_scope || !r.width || !r.height || !r.frame_bytes ||
      (r.owner_kind != 1 && r.owner_kind != 2) || r.strip_count < 1 || r.strip_count > OD_RENDER_MOVIE_MAX_STRIPS ||
      r.frame_bytes % r.height || r.frame_bytes / r.height > UINT32_MAX)
    return false;
  // The capability is looked up last, once the plain fields have passed, and its access must equal
  // the importer's exactly.
  const CapabilityRef cap = importer(r);
  ResourceCapabilityDesc desc{};
  return od_render_resource_capability_validate(&cap, kFrameClass, r.owner_scope, &desc) == 0 &&
         desc.access == kImporterAccess;
}

// Diagnostics read this copy instead of the live fields, so whatever changes the serial, mask,
// open, published or discontinuity state must call this afterwards. Hold skips it because it
// changes only the stored reference and a counter.
void observe(State& s) {
  s.observed = Observation{s.serial, s.strip_mask, s.open, s.published, s.discontinuity,
                           s.discontinuity ? s.reason : 0u};
}

ResourceImport frame_import(const MovieFrameRequest& r, const uint8_t* bytes, uint32_t mode) {
  ResourceImport in{};
  in.identity_id = r.resource_id;
  in.kind = kFrameKind;
  in.lifetime_class = kFrameClass;
  in.owner_scope = r.owner_scope;
  in.mode = mode;
  in.capability = importer(r);
  in.data = bytes;
  in.size = r.frame_bytes;
  // The digest covers the whole frame, so each import, a hold included, reads every byte again.
  in.expected_digest = od_render_resource_digest(bytes, r.frame_bytes);
  // The id is stored low byte first: 0x0102 puts 2 in byte 0 and 1 in byte 1.
  for (int i = 0; i < 8; ++i) in.identity.bytes[i] = uint8_t(r.resource_id >> (8 * i));
  in.descriptor = ResourceDescriptor{1,
                                     r.rgb24 ? OD_RENDER_DESCRIPTOR_RGB8 : OD_RENDER_DESCRIPTOR_16BIT,
                                     r.width,
                                     r.height,
                                     uint32_t(r.frame_bytes / r.height),
                                     0,
                                     0,
                                     0,
                                     0,
                                     1,
                                     1,
                                     1,
                                     0};
  return in;
}

// An open frame counts twice, once for its pixels and once for its coverage: head 780, 1000
// pending and 500 published give 3280. On overflow the result is false and no output is written.
bool payload_size(uint64_t head, uint64_t* out_total, uint64_t* out_pending, uint64_t* out_published) {
  const Publisher& m = g_movie;
  const uint64_t pending = m.s.open ? m.s.pending.frame_bytes : 0;
  const uint64_t published = m.s.published ? m.published_size : 0;
  // The first test must come first: it proves that twice the pending size fits above head, so the
  // subtraction in the second cannot wrap.
  if (pending > (UINT64_MAX - head) / 2 || published > UINT64_MAX - head - 2 * pending) return false;
  *out_total = head + 2 * pending + published;
  if (out_pending) *out_pending = pending;
  if (out_published) *out_published = published;
  return true;
}

// The order is frame, coverage, published bytes, and the destination must hold the total that
// payload_size gives for a head of 0. Parts that do not exist take no room, so the published bytes
// come first when no frame is open.
void write_payload(uint8_t* at) {
  const Publisher& m = g_movie;
  uint64_t total = 0, pending = 0, published = 0;
  payload_size(0, &total, &pending, &published);
  if (pending) {
    std::memcpy(at, m.frame, pending);
    std::memcpy(at + pending, m.coverage, pending);
  }
  if (published) std::memcpy(at + 2 * pending, m.published_bytes, published);
}

}  // namespace od_render_movie

using namespace od_render_movie;

// Owns its copy of the pixels until commit passes them to the publisher or cancel frees them. The
// token is the publisher's at prepare time and serves to detect that a frame has ended since.
struct MovieFrameTransaction {
  MovieFrameRequest request;
  MovieFramePublication publication;
  uint8_t* bytes;
  uint32_t token;
  bool own_commit;  // the staged import is not the current entry
};

namespace {

// The token alone is not enough: after a frame ends, the current token is already the one the next
// begin will hand out, so the open flag must be tested too.
bool open_with(uint32_t token) { return g_movie.s.open && g_movie.s.frame_token == token; }

// Frees the open frame's buffers and ends it.
void drop_frame() {
  Publisher& m = g_movie;
  std::free(m.frame);
  std::free(m.coverage);
  m.frame = m.coverage = nullptr;
  m.s.open = 0;
  m.s.strip_mask = 0;
  m.s.frame_token = next_token(m.s.frame_token);
}

// The discontinuity a publication carries: the pending one, else a change
// of pixel format (reason 4, which install_publication counts).
void discontinuity_of(const MovieFrameRequest& r, MovieFramePublication* p) {
  // Only reads the state. The pending mark is cleared by install_publication, so a prepare that is
  // later cancelled does not use it up. A format change needs an earlier publication to compare
  // with, so the very first frame cannot report one.
  const State& s = g_movie.s;
  p->discontinuity = 0;
  p->reason = 0;
  if (s.discontinuity) {
    p->discontinuity = 1;
    p->reason = s.reason;
  } else if (s.published && s.publication.rgb24 != r.rgb24) {
    p->discontinuity = 1;
    p->reason = OD_RENDER_MOVIE_REASON_FORMAT;
  }
}

MovieFramePublication publication_of(const MovieFrameRequest& r, ResourceRef ref, uint32_t strip_mask) {
  MovieFramePublication p{};
  p.ref = ref;
  p.owner_kind = r.owner_kind;
  p.holder = r.holder;
  p.capability_id = r.capability_id;
  // The next serial is computed but not stored, so a failed or cancelled frame leaves no gap. Two
  // transactions prepared in a row both carry, say, serial 8; committing one moves the token and
  // the other is then refused.
  p.serial = next_serial(g_movie.s.serial);
  p.source_tag = r.source_tag;
  p.strip_mask = strip_mask;
  p.width = r.width;
  p.height = r.height;
  p.rgb24 = r.rgb24;
  p.extra_flag = r.extra_flag;
  return p;
}

// The publication becomes current with bytes the publisher now owns.
void install_publication(const MovieFrameRequest& r, const MovieFramePublication& p, uint8_t* bytes) {
  // Takes ownership of bytes, which must come from malloc or calloc and must have no other owner
  // left, since the next installation or a reset frees them.
  State& s = g_movie.s;
  std::free(g_movie.published_bytes);
  g_movie.published_bytes = bytes;
  g_movie.published_size = r.frame_bytes;
  s.published_request = r;
  s.publication = p;
  s.serial = p.serial;
  s.published = 1;
  s.discontinuity = 0;
  s.reason = 0;
  ++s.counters.frames_published;
  if (p.discontinuity && p.reason == OD_RENDER_MOVIE_REASON_FORMAT) ++s.counters.discontinuities;
  // Moving the token here also invalidates transactions prepared before this publication.
  s.frame_token = next_token(s.frame_token);
}

}  // namespace

void od_render_movie_publisher_reset(void) {
  Publisher& m = g_movie;
  std::free(m.frame);
  std::free(m.coverage);
  std::free(m.published_bytes);
  // The token is saved across the zeroing so that it moves on instead of restarting, and tokens
  // handed out before the reset stay stale.
  const uint32_t token = m.s.frame_token;
  m = Publisher{};
  m.s.frame_token = next_token(token);
  observe(m.s);
}

// Unlike cancel and note_discontinuity, this drops the frame without counting it as cancelled.
void od_render_movie_publisher_scene_boundary(void) {
  if (g_movie.s.open) drop_frame();
  g_movie.s.pending = MovieFrameRequest{};
  observe(g_movie.s);
}

int od_render_movie_frame_begin(const MovieFrameRequest* request, uint32_t* out_token) {
  if (!request || !out_token || !request_valid(*request)) return 1;
  Publisher& m = g_movie;
  if (m.s.open) return 2;
  // Zeroed, so snapshots and sections of a half-written frame are
  // reproducible.
  auto* frame = static_cast<uint8_t*>(std::calloc(1, request->frame_bytes));
  auto* coverage = static_cast<uint8_t*>(std::calloc(1, request->frame_bytes));
  if (!frame || !coverage) {
    std::free(frame);
    std::free(coverage);
    return 6;
  }
  m.frame = frame;
  m.coverage = coverage;
  if (!m.s.frame_token) m.s.frame_token = 1;
  m.s.pending = *request;
  m.s.open = 1;
  m.s.strip_mask = 0;
  observe(m.s);
  *out_token = m.s.frame_token;
  return 0;
}

int od_render_movie_frame_write_strip(uint32_t token, uint32_t strip_index, uint64_t offset, const void* bytes,
                                      uint64_t length) {
  if (!open_with(token)) return 3;
  Publisher& m = g_movie;
  const uint64_t size = m.s.pending.frame_bytes;
  // Testing offset against size first keeps size - offset from wrapping. With 1000 bytes, offset
  // 900 and length 200 fail because only 100 remain.
  if (!bytes || !length || strip_index >= m.s.pending.strip_count || offset > size || length > size - offset)
    return 1;
  // The shift is defined because the index is below strip_count, which is at most 32.
  if (m.s.strip_mask & (1u << strip_index)) return 4;
  // Strips may have any length and position, so overlap is found by looking for a byte already
  // marked. Strip 0 over bytes 0 to 99 makes a strip 1 starting at 50 fail, before anything is
  // copied.
  if (std::memchr(m.coverage + offset, 1, length)) return 4;
  std::memcpy(m.frame + offset, bytes, length);
  std::memset(m.coverage + offset, 1, length);
  m.s.strip_mask |= 1u << strip_index;
  observe(m.s);
  return 0;
}

int od_render_movie_frame_publish(uint32_t token, MovieFramePublication* out) {
  if (!open_with(token)) return 3;
  if (!out) return 1;
  Publisher& m = g_movie;
  const MovieFrameRequest r = m.s.pending;
  // Both tests are needed: all strips may have arrived and still leave a gap, or the bytes may be
  // complete with a strip missing. The frame stays open, so the caller can send the rest and
  // publish again.
  if (m.s.strip_mask != full_mask(r.strip_count) || std::memchr(m.coverage, 0, r.frame_bytes)) {
    ++m.s.counters.incomplete;
    return 5;
  }
  const ResourceImport in = frame_import(r, m.frame, OD_RENDER_IMPORT_NATIVE);
  ResourceRef ref{};
  // Nothing has changed yet, so a refused import leaves the frame open under the same token.
  if (od_render_resource_import_native(&in, &ref)) return 7;
  MovieFramePublication p = publication_of(r, ref, m.s.strip_mask);
  discontinuity_of(r, &p);
  // The pixel buffer is detached rather than copied and becomes the published bytes. drop_frame
  // cannot be used here, as it would free that buffer; install_publication moves the token
  // instead.
  uint8_t* bytes = m.frame;
  std::free(m.coverage);
  m.frame = m.coverage = nullptr;
  m.s.open = 0;
  m.s.strip_mask = 0;
  install_publication(r, p, bytes);
  observe(m.s);
  *out = p;
  return 0;
}

int od_render_movie_frame_cancel(uint32_t token) {
  if (!open_with(token)) return 3;
  ++g_movie.s.counters.cancelled;
  drop_frame();
  observe(g_movie.s);
  return 0;
}

// Neither the serial nor the token moves, so a hold disturbs no open frame or prepared
// transaction.
int od_render_movie_frame_hold(MovieFramePublication* out) {
  if (!out) return 1;
  Publisher& m = g_movie;
  if (!m.s.published || !m.published_bytes) return 8;
  const ResourceImport in = frame_import(m.s.published_request, m.published_bytes, OD_RENDER_IMPORT_NATIVE);
  ResourceRef ref{};
  if (od_render_resource_import_native(&in, &ref)) return 7;
  m.s.publication.ref = ref;
  MovieFramePublication p = m.s.publication;
  // Set on the returned copy only; the stored publication stays unheld.
  p.held = 1;
  // A pending discontinuity is reported but not cleared, so the next real publication still
  // carries it.
  if (m.s.discontinuity) {
    p.discontinuity = 1;
    p.reason = m.s.reason;
  }
  ++m.s.counters.holds;
  *out = p;
  return 0;
}

int od_render_movie_publisher_note_discontinuity(uint32_t reason) {
  if (reason < 1 || reason > OD_RENDER_MOVIE_REASON_RESTORED) return 1;
  State& s = g_movie.s;
  if (s.open) {
    ++s.counters.cancelled;
    drop_frame();
  }
  // A later reason replaces an earlier one that no publication has carried yet.
  s.discontinuity = 1;
  s.reason = reason;
  ++s.counters.discontinuities;
  observe(s);
  return 0;
}

MovieFramePrepareResult od_render_movie_frame_transaction_prepare(const MovieFrameRequest* request, const void* bytes,
                                                                  uint64_t length,
                                                                  MovieFrameTransaction** out_transaction,
                                                                  MovieFramePublication* out_publication) {
  if (!out_transaction) return {1, 0};
  *out_transaction = nullptr;
  // Exactly one strip is required because the publication is built with strip mask 1.
  if (!request || !request_valid(*request) || request->strip_count != 1 || !bytes ||
      length != request->frame_bytes || !out_publication)
    return {1, 0};
  if (g_movie.s.open) return {2, 0};
  auto* t = static_cast<MovieFrameTransaction*>(std::calloc(1, sizeof(MovieFrameTransaction)));
  auto* copy = static_cast<uint8_t*>(std::malloc(length));
  if (!t || !copy) {
    std::free(t);
    std::free(copy);
    return {6, 0};
  }
  std::memcpy(copy, bytes, length);
  const ResourceImport in = frame_import(*request, copy, OD_RENDER_IMPORT_STAGED);
  ResourceRef ref{};
  ResourceView view{};
  // The view is asked for only when the import began. If the view then fails, the id in ref shows
  // that there is an import to cancel.
  if (od_render_resource_import_begin(&in, &ref) || od_render_resource_view(ref.identity_id, ref.generation, &view)) {
    if (ref.identity_id) od_render_resource_import_cancel(ref.identity_id, ref.generation);
    std::free(t);
    std::free(copy);
    return {7, 0};
  }
  t->request = *request;
  t->bytes = copy;
  t->token = g_movie.s.frame_token;
  // Only an entry that is still staged and not current is this transaction's to commit or cancel;
  // otherwise both leave the repository alone.
  t->own_commit = view.state == OD_RENDER_RESOURCE_STAGED && !view.current;
  t->publication = publication_of(*request, ref, 1);
  discontinuity_of(*request, &t->publication);
  *out_transaction = t;
  *out_publication = t->publication;
  return {0, t->publication.serial};
}

void od_render_movie_frame_transaction_cancel(MovieFrameTransaction* t) {
  if (!t) return;
  if (t->own_commit) od_render_resource_import_cancel(t->publication.ref.identity_id, t->publication.ref.generation);
  std::free(t->bytes);
  std::free(t);
}

// The caller's pointer is dead after this call, even when it fails.
int od_render_movie_frame_transaction_commit(MovieFrameTransaction* t) {
  if (!t) return 1;
  int code = 0;
  // The repository commit comes last, so a transaction refused for an open frame or a moved token
  // never changes the current generation.
  if (g_movie.s.open)
    code = 2;
  else if (g_movie.s.frame_token != t->token)
    code = 3;
  else if (t->own_commit &&
           od_render_resource_import_commit(t->publication.ref.identity_id, t->publication.ref.generation))
    code = 7;
  if (code) {
    od_render_movie_frame_transaction_cancel(t);
    return code;
  }
  // The pixel copy now belongs to the publisher, so only the transaction itself is freed below.
  install_publication(t->request, t->publication, t->bytes);
  observe(g_movie.s);
  std::free(t);
  return 0;
}

void od_render_movie_publisher_diagnostics(MoviePublisherDiagnostics* out) {
  if (!out) return;
  // Counters are read live, the remaining fields from the copy that observe last took.
  const State& s = g_movie.s;
  *out = MoviePublisherDiagnostics{s.counters.frames_published,
                                   s.observed.serial,
                                   s.counters.incomplete,
                                   s.counters.cancelled,
                                   s.counters.holds,
                                   s.counters.discontinuities,
                                   s.observed.strip_mask,
                                   s.observed.open,
                                   s.observed.published,
                                   s.observed.discontinuity,
                                   s.observed.reason};
}
