// The audio trace: statistics of four audio taps and the last audio event.
//
// Taps: 0 the mixer's final output, 1 CD audio pushed into the SPU, 2 the
// host's output stream, 3 the voices-only mix. Tap statistics are atomics:
// they are written from the emulation thread and (tap 2) from the host's
// audio thread, and read by diagnostics on any thread. The event record is
// guarded by its own byte spin lock.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define AUDIO_TRACE_TAPS 4
#define AUDIO_TRACE_DEFAULT_RATE 44100u

// Event kinds used in the system.
#define AUDIO_EVENT_SPU_WRITE 1   // address, value
#define AUDIO_EVENT_PUMP_CHUNK 2  // frames, queued output
#define AUDIO_EVENT_CD_PUSH 7     // cycle count, ring fill
#define AUDIO_EVENT_DMA_TO_SPU 8  // words, start address
#define AUDIO_EVENT_CD_SILENCE 9
#define AUDIO_EVENT_DMA_FROM_SPU 11

typedef struct AudioTraceEvent {
  uint64_t number;      // from 1
  uint64_t tap0_frames; // frames seen by tap 0 at the event
  uint32_t host_frame;  // set by audio_trace_note_frame
  uint16_t kind;
  uint16_t zero;
  int32_t a;
  int32_t b;
} AudioTraceEvent;
PSX_STATIC_ASSERT(sizeof(AudioTraceEvent) == 32, "audio event record is 32 bytes");

typedef struct AudioTraceTapStats {
  uint64_t frames;
  uint64_t nonzero_frames;
  uint64_t loud_frames;  // larger magnitude above 256
  uint32_t peak;
  uint32_t crc;  // CRC-32 of every frame seen, as little-endian 16-bit samples
} AudioTraceTapStats;

typedef struct AudioTraceStats {
  AudioTraceTapStats taps[AUDIO_TRACE_TAPS];
  uint64_t kind2_count, kind3_count, kind4_count;
  uint32_t kind2_max, kind2_min;  // of the second value; 0 when none
  uint64_t kind5_count, kind6_count;
  uint64_t events;
} AudioTraceStats;

PSX_API void audio_trace_init(void);
// Interleaved stereo frames seen by a tap (0..3); nothing for other taps or a
// count of 0 or less.
PSX_API void audio_trace_pcm(int tap, const int16_t* frames, int32_t count);
PSX_API void audio_trace_event(int kind, int32_t a, int32_t b);
PSX_API void audio_trace_note_frame(uint32_t frame);
PSX_API void audio_trace_set_tap_rate(int tap, uint32_t rate);
PSX_API uint32_t audio_trace_tap_rate(int tap);
PSX_API uint64_t audio_trace_tap_total(int tap);
PSX_API uint64_t audio_trace_events_total(void);
// Copies the last event: 1, or 0 for a null out, a zero flag or no event yet.
PSX_API int audio_trace_events_get(AudioTraceEvent* out, int flag);
PSX_API void audio_trace_get_stats(AudioTraceStats* out);
// Writes the tap's most recent frame as a 16-bit stereo WAV file (the taps
// keep no history). Returns the frames written, or -1 for a tap outside
// 0..3, a null or empty path, a tap without frames, a start at or beyond the
// tap's frame count, or a file that cannot be created or written.
PSX_API int64_t audio_trace_dump_wav(int tap, const char* path, int64_t start, uint64_t max_frames);
// Writes count interleaved stereo frames as a 16-bit PCM WAV file at rate:
// 1, or 0 when the file cannot be created or written.
PSX_API int audio_trace_write_wav(const char* path, uint32_t rate, const int16_t* frames, uint32_t count);
