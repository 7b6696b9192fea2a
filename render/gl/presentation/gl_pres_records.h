// Presentation records of the OpenGL renderer: one GlPresEvent per present
// in a ring of 8,192 (record n at n % 8,192), written after drawing and
// before the swap, so diagnostics, the debug server and the replay evidence
// see what was presented, on which path, where, and whether it reached the
// screen. Two aids, each switched on once per process by an environment
// variable whose value begins with '1':
//
// - PSX_GL_PRESENT_PROBE: each record also samples the GL error state and
//   the centre pixels of the window picture and of the VRAM source;
// - PSX_GL_PRESENT_HASH: presents queue read-backs of presented pixels into
//   a ring of 32 pixel-pack buffers with fences; finished ones are hashed
//   into their record later, so hashing never waits on the GPU.
//
// The native fields are written by the native presents (midpoint frames
// and the native GPU services); this module only keeps their places.
//
// Used on the thread that owns presentation; the native presenter's digest
// comparison counters are kept under its own mutex.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

constexpr uint32_t kGlPresRing = 8192;
constexpr int kGlPresentHashSlots = 32;

// Present kinds of the records (and the names diagnostics print).
enum GlPresentKind : uint8_t {
  kPresVram = 0,
  kPresWide = 1,
  kPresCpu = 2,
  kPresBlank = 3,
  kPresInterp = 4,
  kPresNativeCurrent = 5,
  kPresNativeMidpoint = 6,
};

// Digest kinds: 0 the presented picture, 1 a native endpoint's source
// picture, 2 a phase surface, 3 a phase's VRAM target.
enum GlPresentHashKind : uint8_t {
  kHashPresent = 0,
  kHashSource = 1,
  kHashPhaseSurface = 2,
  kHashPhaseVram = 3,
};

// The native endpoint of a native present: its identity, the source and
// key words, the services' markers and the expected source digest.
struct GlPresNativeEndpoint {
  uint8_t native_present, uploaded, result, completion, endpoint;
  uint8_t swap_attempted, swap_failed, discarded;
  uint64_t identity[4];
  uint64_t scene;
  uint64_t result_source, endpoint_source, endpoint_key;
  uint32_t handle, generation, format, reserved;
  uint64_t expected_source_hash;
  uint64_t upload_ns, compose_ns, swap_ns;
};

struct GlPresEvent {
  uint32_t frame;    // low 32 bits of the host frame counter
  uint32_t time_ms;  // since start, window system clock
  uint8_t kind;      // GlPresentKind
  uint8_t centre_rgb[3];  // probe: the window pixel at the picture's centre
  uint16_t gl_error;      // probe: glGetError after drawing
  int16_t src_x, src_y, src_w, src_h;  // VRAM pixels, or frame pixels
  int16_t vp_x, vp_y, vp_w, vp_h;      // picture rectangle in the window
  uint8_t vram_centre_rgb[3];  // probe, VRAM presents: the source centre
  uint8_t vram_centre_valid;
  uint8_t swapped;
  // Native path and status codes; the midpoint present's phase and phase
  // count, present and eligibility codes.
  uint8_t native_path, native_status;
  uint8_t phase, phase_count;
  uint8_t native_event, native_flags;  // native_event: listed as a native pipeline event
  uint8_t present_code, eligibility_code;
  uint8_t present_hash_valid;
  uint8_t native_reserved[7];
  uint64_t present_hash;
  uint64_t native_sequence;
  uint8_t source_hash_valid, source_compared, source_match;
  uint8_t expected_hash_present;
  uint32_t native_status_word;
  uint64_t source_hash;
  GlPresNativeEndpoint endpoint;
  uint8_t phase_digest_valid;
  uint64_t phase_digest;
  uint8_t phase_surface_hash_valid;
  uint64_t phase_surface_hash;
  uint8_t phase_vram_hash_valid;
  uint64_t phase_vram_hash;
  int16_t native_x, native_y, native_w, native_h;  // native present's display rectangle
};

struct GlPresentationDiagnostics {
  uint64_t hash[4][3];  // per digest kind: requested, completed, dropped
  uint64_t feedback_requested, feedback_presented, feedback_discarded, feedback_pending;
  uint32_t clock_id;
  int32_t hash_enabled;
  int32_t window_flags[2];
};

// The native presenter's comparison of source digests (kind 1) with the
// digest it expected, updated by the hash drain under its mutex.
struct GlSourceComparison {
  uint64_t compared, matched, mismatched;
  uint64_t record, digest, expected;
  int32_t match;
  uint64_t identity[4];
};

// ---- Records ---------------------------------------------------------------

// Writes the next record after a present drew (the probe samples when on);
// returns its sequence number.
uint64_t gl_present_probe_note(int kind, int src_x, int src_y, int src_w, int src_h, int vp_x, int vp_y, int vp_w,
                               int vp_h);
// The record of a sequence number while it is in the ring (null outside),
// for the present that wrote it to mark the swap and the native fields.
GlPresEvent* gl_present_record(uint64_t sequence);
// Appends a record drawn earlier (a render transaction's frame) as swapped
// now: frame, time, swapped 1 and GL error 0 stamped. Returns its number.
uint64_t gl_present_append_swapped(const GlPresEvent* event);
// 1 when PSX_GL_PRESENT_PROBE turns the probe on (read once).
int gl_present_probe_enabled(void);

PSX_API uint64_t gl_renderer_pres_total(void);
// 1 and a copy while the record is below the total and at most 8,192
// behind it.
PSX_API int gl_renderer_pres_get(uint64_t sequence, GlPresEvent* out);

// ---- Frame hashes ----------------------------------------------------------

// Queues a read-back of a rectangle of a framebuffer (0: the window's back
// buffer) whose digest of the given kind goes into the record.
void gl_present_hash_note(uint64_t record, uint32_t framebuffer, int x, int y, int w, int h, int kind);
// Hashes the read-backs that have finished; never waits.
void gl_present_hash_drain(void);
// The last drain, then the buffers and fences deleted (renderer shutdown).
void gl_present_hash_shutdown(void);
// Kinds 0, 2 and 3 fold 8-byte words then bytes; kind 1 runs four lanes
// over 32-byte blocks first.
uint64_t gl_present_digest(int kind, const uint8_t* bytes, size_t size);

PSX_API void gl_renderer_presentation_diagnostics(GlPresentationDiagnostics* out);
// The comparison counters of kind-1 digests; the mutex the native presenter
// guards them with (null: none, the counters are then plain).
void gl_present_source_comparison(GlSourceComparison* out);
void gl_present_set_comparison_mutex(struct SDL_Mutex* mutex);

// ---- Present counters ------------------------------------------------------

PSX_API void gl_renderer_present_probe_reset(void);
// Each non-null pointer gets its value; skipped, presented and dirty marks
// are reset as they are taken, forced presents only read.
PSX_API void gl_renderer_present_probe_take(uint64_t* skipped, uint64_t* presented, uint64_t* dirty_marks,
                                            int32_t* forced);
// 1 when a present dirty tile lies in the rectangle (VRAM pixels).
PSX_API int gl_renderer_present_rect_dirty(int x, int y, int w, int h);

// Back to a fresh process (with no renderer): empty ring, counters zero,
// switches unread.
void gl_pres_records_reset(void);
