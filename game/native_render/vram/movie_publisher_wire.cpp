// The movie publisher's "ODMW" savestate section (version 5, little-endian):
// magic, version, length L, frame token, flags (frame open, published,
// discontinuity pending), serial, strip mask, reason, the pending and
// published requests packed field by field (68 bytes each), the
// publication without its ref, the byte counts P (pending) and Q
// (published) with the content digests of the three byte ranges, the
// counters and the observation copy, two capability checkpoint records,
// then P frame bytes, P coverage bytes and Q published bytes:
// L = 780 + 2P + Q, computed so that no P or Q can wrap it.
//
// Reading a section replaces the requests' owner scopes with the new scope
// and stages their capabilities there; the state then obeys the snapshot
// image's rules. A restore imports the published bytes again (a new ref)
// and marks a discontinuity of reason 5.
#include <cstring>

#include "game/native_render/resources/section_bytes.h"
#include "game/native_render/vram/movie_publisher_internal.h"

using namespace od_render_movie;
using namespace od_render_sections;

namespace {

constexpr uint32_t kVersion = 5;
constexpr uint64_t kHead = OD_RENDER_MOVIE_WIRE_HEAD;
constexpr uint64_t kRecordBytes = OD_RENDER_CAPABILITY_RECORD_BYTES;
constexpr uint8_t kMagic[4] = {'O', 'D', 'M', 'W'};

uint32_t flags_of(uint8_t a, uint8_t b, uint8_t c) { return uint32_t(a) | uint32_t(b) << 1 | uint32_t(c) << 2; }

void write_request(uint8_t* o, const MovieFrameRequest& r) {
  put64(o, r.resource_id);
  put32(o + 8, r.owner_kind);
  put64(o + 12, r.holder);
  put64(o + 20, r.capability_id);
  put64(o + 28, r.owner_scope);
  put64(o + 36, r.source_tag);
  put32(o + 44, r.width);
  put32(o + 48, r.height);
  put32(o + 52, r.strip_count);
  put64(o + 56, r.frame_bytes);
  put32(o + 64, uint32_t(r.rgb24 != 0) | uint32_t(r.extra_flag != 0) << 1);
}

bool read_request(const uint8_t* i, MovieFrameRequest* r) {
  r->resource_id = get64(i);
  r->owner_kind = get32(i + 8);
  r->holder = get64(i + 12);
  r->capability_id = get64(i + 20);
  r->owner_scope = get64(i + 28);
  r->source_tag = get64(i + 36);
  r->width = get32(i + 44);
  r->height = get32(i + 48);
  r->strip_count = get32(i + 52);
  r->frame_bytes = get64(i + 56);
  const uint32_t flags = get32(i + 64);
  r->rgb24 = flags & 1;
  r->extra_flag = flags >> 1 & 1;
  return flags <= 3;
}

// Reads a section's fields and byte ranges and checks its form; 0 or 9.
int parse(const uint8_t* b, uint64_t length, Image* im, CapabilityCheckpointRecord records[2]) {
  if (!b || length < kHead || std::memcmp(b, kMagic, 4) != 0 || get32(b + 4) != kVersion || get64(b + 8) != length)
    return 9;
  State& s = im->s;
  s = State{};
  s.frame_token = get32(b + 16);
  const uint32_t flags = get32(b + 20);
  s.open = flags & 1;
  s.published = flags >> 1 & 1;
  s.discontinuity = flags >> 2 & 1;
  s.serial = get64(b + 24);
  s.strip_mask = get32(b + 32);
  s.reason = get32(b + 36);
  if (flags > 7 || !read_request(b + 40, &s.pending) || !read_request(b + 108, &s.published_request)) return 9;
  MovieFramePublication& p = s.publication;
  p.owner_kind = get32(b + 176);
  p.holder = get64(b + 180);
  p.capability_id = get64(b + 188);
  p.serial = get64(b + 196);
  p.source_tag = get64(b + 204);
  p.strip_mask = get32(b + 212);
  p.width = get32(b + 216);
  p.height = get32(b + 220);
  const uint32_t pflags = get32(b + 224);
  p.rgb24 = pflags & 1;
  p.extra_flag = pflags >> 1 & 1;
  p.held = pflags >> 2 & 1;
  p.discontinuity = pflags >> 3 & 1;
  p.reason = get32(b + 228);
  if (pflags > 15 || p.reason > 5 || (p.reason != 0) != (p.discontinuity != 0)) return 9;
  const uint64_t pending = get64(b + 232), published = get64(b + 240);
  const uint64_t digests[3] = {get64(b + 248), get64(b + 256), get64(b + 264)};
  s.counters = Counters{get64(b + 272), get64(b + 288), get64(b + 296), get64(b + 304), get64(b + 312)};
  const uint32_t oflags = get32(b + 324);
  s.observed = Observation{get64(b + 280), get32(b + 320), uint8_t(oflags & 1), uint8_t(oflags >> 1 & 1),
                           uint8_t(oflags >> 2 & 1), get32(b + 328)};
  if (oflags > 7 || s.observed.reason > 5 || (s.observed.reason != 0) != (s.observed.discontinuity != 0)) return 9;
  if ((!s.open && (pending || digests[0] || digests[1])) || (!s.published && (published || digests[2]))) return 9;
  const uint64_t left = length - kHead;
  if (pending > left / 2 || published != left - 2 * pending) return 9;
  std::memcpy(records[0].bytes, b + 332, kRecordBytes);
  std::memcpy(records[1].bytes, b + 332 + kRecordBytes, kRecordBytes);
  im->frame = b + kHead;
  im->coverage = b + kHead + pending;
  im->pending_size = pending;
  im->published = b + kHead + 2 * pending;
  im->published_size = published;
  if ((pending && (od_render_resource_digest(im->frame, pending) != digests[0] ||
                   od_render_resource_digest(im->coverage, pending) != digests[1])) ||
      (published && od_render_resource_digest(im->published, published) != digests[2]))
    return 9;
  if (s.published_request.capability_id != p.capability_id) return 9;
  if (s.published) p.ref.identity_id = s.published_request.resource_id;
  return 0;
}

// Parses, stages the capabilities into new_scope and applies the image
// rules; the caller's capability restore is in progress.
int read_section(const void* section, uint64_t length, uint64_t new_scope, Image* im) {
  CapabilityCheckpointRecord records[2];
  if (!new_scope || parse(static_cast<const uint8_t*>(section), length, im, records) ||
      stage_capabilities(*im, records, new_scope) || !image_valid(*im))
    return 9;
  return 0;
}

}  // namespace

int od_render_movie_publisher_wire_size(uint64_t* out_size) {
  if (!out_size) return 1;
  return payload_size(kHead, out_size, nullptr, nullptr) ? 0 : 9;
}

int od_render_movie_publisher_wire_write(void* destination, uint64_t length) {
  uint64_t size = 0;
  if (!destination || od_render_movie_publisher_wire_size(&size) || length != size) return 1;
  const Publisher& m = g_movie;
  const State& s = m.s;
  CapabilityCheckpointRecord records[2];
  if (capability_records(s, &records[0], &records[1])) return 9;
  auto* b = static_cast<uint8_t*>(destination);
  std::memset(b, 0, kHead);
  const uint64_t pending = s.open ? s.pending.frame_bytes : 0, published = s.published ? m.published_size : 0;
  std::memcpy(b, kMagic, 4);
  put32(b + 4, kVersion);
  put64(b + 8, size);
  put32(b + 16, s.frame_token);
  put32(b + 20, flags_of(s.open, s.published, s.discontinuity));
  put64(b + 24, s.serial);
  put32(b + 32, s.strip_mask);
  put32(b + 36, s.reason);
  write_request(b + 40, s.pending);
  write_request(b + 108, s.published_request);
  const MovieFramePublication& p = s.publication;
  put32(b + 176, p.owner_kind);
  put64(b + 180, p.holder);
  put64(b + 188, p.capability_id);
  put64(b + 196, p.serial);
  put64(b + 204, p.source_tag);
  put32(b + 212, p.strip_mask);
  put32(b + 216, p.width);
  put32(b + 220, p.height);
  put32(b + 224, flags_of(p.rgb24 != 0, p.extra_flag != 0, p.held != 0) | uint32_t(p.discontinuity != 0) << 3);
  put32(b + 228, p.reason);
  put64(b + 232, pending);
  put64(b + 240, published);
  if (pending) {
    put64(b + 248, od_render_resource_digest(m.frame, pending));
    put64(b + 256, od_render_resource_digest(m.coverage, pending));
  }
  if (published) put64(b + 264, od_render_resource_digest(m.published_bytes, published));
  put64(b + 272, s.counters.frames_published);
  put64(b + 280, s.observed.serial);
  put64(b + 288, s.counters.incomplete);
  put64(b + 296, s.counters.cancelled);
  put64(b + 304, s.counters.holds);
  put64(b + 312, s.counters.discontinuities);
  put32(b + 320, s.observed.strip_mask);
  put32(b + 324, flags_of(s.observed.open, s.observed.published, s.observed.discontinuity));
  put32(b + 328, s.observed.reason);
  std::memcpy(b + 332, records[0].bytes, kRecordBytes);
  std::memcpy(b + 332 + kRecordBytes, records[1].bytes, kRecordBytes);
  write_payload(b + kHead);
  return 0;
}

int od_render_movie_publisher_wire_validate(const void* section, uint64_t length, uint64_t new_scope) {
  if (!od_render_resource_capability_restore_begin()) return 9;
  Image im{};
  const int code = read_section(section, length, new_scope, &im);
  od_render_resource_capability_restore_cancel();
  return code;
}

int od_render_movie_publisher_wire_prepare(const void* section, uint64_t length, uint64_t new_scope,
                                           MoviePublisherStaging** out_staged) {
  if (!out_staged) return 1;
  *out_staged = nullptr;
  Image im{};
  if (int code = read_section(section, length, new_scope, &im)) return code;
  return stage_image(im, out_staged);
}

int od_render_movie_publisher_wire_restore(const void* section, uint64_t length, uint64_t new_scope,
                                           uint32_t* out_token) {
  if (!od_render_resource_capability_restore_begin()) return 9;
  MoviePublisherStaging* staged = nullptr;
  if (int code = od_render_movie_publisher_wire_prepare(section, length, new_scope, &staged)) {
    od_render_resource_capability_restore_cancel();
    return code;
  }
  od_render_resource_capability_restore_commit();
  od_render_movie_publisher_wire_commit(staged, out_token);
  return 0;
}
