// The movie publisher's state as its files share it (frames and
// transactions, the snapshot image, the "ODMW" section): the fields an
// image or section carries, the one live instance with its three buffers,
// and a read image whose byte ranges point into the caller's data. C++
// only, internal to the VRAM group; guest thread only.
#pragma once

#include <cstdint>

#include "game/native_render/vram/movie_publisher.h"

namespace od_render_movie {

constexpr uint32_t kFrameClass = 4;  // lifetime class of movie frames
constexpr uint32_t kFrameKind = 6;   // repository kind of movie frames
constexpr uint32_t kImporterAccess = 4;

struct Counters {
  uint64_t frames_published, incomplete, cancelled, holds, discontinuities;
};

// What diagnostics show: a copy refreshed at every change of state.
struct Observation {
  uint64_t serial;
  uint32_t strip_mask;
  uint8_t open, published, discontinuity;
  uint32_t reason;  // 0 unless a discontinuity is pending
};

// Every field of the publisher but its buffers.
struct State {
  MovieFrameRequest pending, published_request;
  MovieFramePublication publication;
  uint64_t serial;
  uint32_t frame_token;  // never 0 once used
  uint32_t strip_mask;
  uint32_t reason;
  uint8_t open, published, discontinuity;
  Counters counters;
  Observation observed;
};

struct Publisher {
  State s;
  uint8_t* frame;     // frame_bytes of the open frame
  uint8_t* coverage;  // 1 where a frame byte arrived
  uint8_t* published_bytes;
  uint64_t published_size;
};

extern Publisher g_movie;

// A state with the byte ranges it carries, not owned.
struct Image {
  State s;
  const uint8_t* frame;
  const uint8_t* coverage;
  uint64_t pending_size;  // of each of frame and coverage
  const uint8_t* published;
  uint64_t published_size;
};

inline uint32_t next_token(uint32_t t) { return t == UINT32_MAX ? 1 : t + 1; }
inline uint64_t next_serial(uint64_t s) { return s == UINT64_MAX ? 1 : s + 1; }
inline uint32_t full_mask(uint32_t strips) { return strips >= 32 ? UINT32_MAX : (1u << strips) - 1; }
inline CapabilityRef importer(const MovieFrameRequest& r) {
  return CapabilityRef{OD_RENDER_CAPABILITY_IMPORTER, r.holder, r.capability_id, 0};
}

bool request_valid(const MovieFrameRequest& r);
// The rules every snapshot image and restored section obeys.
bool image_valid(const Image& image);
void observe(State& s);
// The frame's import (bytes kept alive by the caller).
ResourceImport frame_import(const MovieFrameRequest& r, const uint8_t* bytes, uint32_t mode);
// The checkpoint records of the capabilities the state names (zeros where
// none): 0, or 9 when one cannot be checkpointed.
int capability_records(const State& s, CapabilityCheckpointRecord* pending, CapabilityCheckpointRecord* published);

// The byte ranges after a snapshot image's or section's fixed part of
// `head` bytes: the open frame's bytes and coverage, then the published
// bytes. payload_size is false on overflow.
bool payload_size(uint64_t head, uint64_t* out_total, uint64_t* out_pending, uint64_t* out_published);
void write_payload(uint8_t* at);

// Stages the capabilities an image names from their checkpoint records
// (pending, published; zeros where absent, which must be so) into
// new_scope, or each request's own scope when it is 0, and makes the
// requests and the publication name the staged ones. 0, or 9.
int stage_capabilities(Image& image, const CapabilityCheckpointRecord records[2], uint64_t new_scope);

// Stages an image whose requests name their restored capabilities: copies
// of its bytes, the published bytes restore-staged, the capabilities staged
// live, the token moved on and a discontinuity of reason 5. 6 or 7 on
// failure, nothing kept.
int stage_image(const Image& image, MoviePublisherStaging** out);

}  // namespace od_render_movie

struct MoviePublisherStaging {
  od_render_movie::Publisher p;  // owns its buffers until installed
};
