// State the native stream shares with its diagnostics
// (native_stream.cpp, native_stream_diagnostics.cpp). Guest thread only.
#pragma once

#include <stdint.h>

#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/bridge/native_stream_diagnostics.h"

namespace native_stream {

// The SplitMix64 finaliser: the hash of the stream's and the transactions'
// command-id tables.
inline uint64_t hash_command(uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// The stream's own counters; every one saturates.
struct Counters {
  uint64_t staged, consumed, consumed_flagged, consumed_unflagged;
  uint64_t rasterized_flagged, rasterized_unflagged, consume_misses;
  uint64_t visual_switches, dropped, staging_failures;
};

struct StagingFailure {
  uint64_t command_id;
  GuestRenderNativeStreamVisualId visual;
  uint32_t status;
  bool set;
};

struct Shared {
  bool enabled;
  bool saturated;  // never cleared
  Counters counters;
  StagingFailure first_failure;
  GuestRenderNativeStreamVisualId last_staged_visual;
  uint64_t last_command;  // last staged or consumed
  uint32_t last_status, last_staging_status, last_operation_status;
  GuestRenderNativeStreamReserveDiagnostic reserve;
  GuestRenderSourceWriterObserver source_writer;
};
extern Shared g_shared;

// Saturating increment of a stream counter: reaching (or staying at) the
// top puts the stream into the saturated state.
void count(uint64_t& counter);
// Counts a diagnostic event kind from this module (payload may be null).
void note_event(uint32_t kind, const GuestRenderDiagnosticRecord* payload);

// The diagnostics' event counters and whether each kind has its first
// payload yet, for note_event_counted().
struct EventCounts {
  uint64_t* counts;
  const bool* seen;
};
extern const EventCounts g_events;

// note_event() without a payload for a kind the enabled stream counts: once
// the kind has its first payload, and short of saturation, it only counts.
inline void note_event_counted(uint32_t kind) {
  uint64_t& n = g_events.counts[kind];
  if (g_events.seen[kind] && n != UINT64_MAX) {
    ++n;
    return;
  }
  note_event(kind, nullptr);
}
// Counts a saturation of a counter that is not an event counter.
void note_saturation(void);
// Forgets every note of the diagnostics (the test seam's reset).
void reset_notes(void);

// The stream's draw validity with another limit for the drawing area's
// bottom (the render transactions allow all of VRAM's rows).
bool draw_valid(const GpuSemanticDraw* draw, uint32_t bottom_limit);

// Live sizes for the snapshot.
uint64_t staged_entries(void);
uint64_t command_map_entries(void);

}  // namespace native_stream
