// The timing ring of the last 8,192 compiles and the phase ring of motion
// projection, and the two CSV files they are written to at shutdown and at
// process exit (PSX_NATIVE_TIMING_OUT, then PSX_NATIVE_PHASE_OUT).
#pragma once

#include <stdint.h>

constexpr uint32_t kNativeTimingRing = 8192;
constexpr uint32_t kNativePhaseRing = 65536;

// One compile; the *_ns stamps named in the writer are SDL tick stamps
// (0 = none), the rest durations.
struct NativeTimingRecord {
  uint64_t epoch, sequence, vblank;
  uint32_t gpu, scale, width, height, commands, phases;
  uint64_t digest;
  uint64_t begin_ns, compile_cpu_ns, queued_ns, dispatch_begin_ns, dispatch_end_ns, ready_ns, hash_begin_ns,
      hash_end_ns, hash_cpu_ns, end_ns, service_ns, service_cpu_ns, copy_ns, deadline_ns;
  uint64_t previous_vblank, previous_cycle;
  uint32_t temporal_status, fresh, operations, reserved0;
  uint64_t native_cpu_ns, phase_cpu_ns, phase_begin_ns;
  uint64_t reference_digest;
  uint64_t reserved[2];
};
static_assert(sizeof(NativeTimingRecord) == 248, "31 words");

struct NativePhaseRecord {
  uint64_t epoch, sequence, vblank;
  uint32_t phase, producer, draws, moved_draws, moved_vertices;
};

// Record number count mod 8,192 written (the compile path, services mutex
// held).
void native_timing_append(const NativeTimingRecord& record);
// Appended while phase recording is on, from any thread; dropped once the
// ring is full.
void native_phase_append(const NativePhaseRecord& record);
void native_timing_reset(void);
uint64_t native_timing_count(void);
// Record number `n` (counting from 0), or null when it was not written yet
// or the ring has moved past it.
const NativeTimingRecord* native_timing_record(uint64_t n);
// Writes both files (an unusable timing path writes neither); tick stamps
// get `clock_offset_ns` added unless they are 0.
void native_timing_write_files(int64_t clock_offset_ns);
// The exit handler and shutdown's call: the files with the services' clock
// offset.
void gl_renderer_native_timing_write(void);
