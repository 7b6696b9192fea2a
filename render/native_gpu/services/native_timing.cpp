// Timing and phase rings and their files (see native_timing.h).
#include "render/native_gpu/services/native_timing.h"

#include <stdio.h>
#include <stdlib.h>

#include <mutex>

#include "render/native_gpu/services/native_services_state.h"

namespace {

// Record n sits in slot n % 8192, so record 8,192 overwrites record 0. The counter beside it holds
// the total appended since the last reset, not a slot number.
NativeTimingRecord s_timing[kNativeTimingRing];
uint64_t s_timing_count;
// The phase jobs append from the pool's threads, so the ring guards itself
// rather than relying on a caller's lock.
std::mutex s_phase_mutex;
NativePhaseRecord s_phase[kNativePhaseRing];
// Never exceeds the ring size: it is both the number of valid entries and the next free slot.
uint32_t s_phase_count;

// A variable set to an empty string counts as unset, so callers need just one null test.
const char* env_path(const char* name) {
  const char* v = getenv(name);
  return v && *v ? v : nullptr;
}

// Keeps 0 as the mark for no stamp instead of turning it into the bare offset. A negative offset
// works through unsigned wraparound: stamp(100, -5) gives 95.
unsigned long long stamp(uint64_t ns, int64_t offset) {
  return ns ? (unsigned long long)(ns + uint64_t(offset)) : 0ull;
}

}  // namespace

void native_timing_append(const NativeTimingRecord& record) {
  s_timing[s_timing_count % kNativeTimingRing] = record;
  ++s_timing_count;
}

void native_phase_append(const NativePhaseRecord& record) {
  std::lock_guard<std::mutex> lock(s_phase_mutex);
  // A full ring keeps its first 65,536 entries and drops newer ones, the opposite of the timing
  // ring, which overwrites its oldest.
  if (s_phase_count < kNativePhaseRing) s_phase[s_phase_count++] = record;
}

// Old records stay in memory; the zero counts alone make them unreachable.
void native_timing_reset(void) {
  s_timing_count = 0;
  std::lock_guard<std::mutex> lock(s_phase_mutex);
  s_phase_count = 0;
}
uint64_t native_timing_count(void) { return s_timing_count; }
const NativeTimingRecord* native_timing_record(uint64_t n) {
  // With 10,000 written, record 1808 is the oldest left (10,000 - 1808 = 8192) and 1807 gives
  // null. The first test also keeps the subtraction from wrapping.
  if (n >= s_timing_count || s_timing_count - n > kNativeTimingRing) return nullptr;
  return &s_timing[n % kNativeTimingRing];
}

void native_timing_write_files(int64_t offset) {
  const char* timing = env_path("PSX_NATIVE_TIMING_OUT");
  if (!timing) return;
  FILE* f = fopen(timing, "w");
  if (!f) return;
  // The 33 column names must stay in the order of the format and arguments below; a new field
  // needs a change in all three.
  fputs("epoch,sequence,vblank,gpu,scale,width,height,commands,phases,digest,begin_ns,compile_cpu_ns,queued_ns,"
        "dispatch_begin_ns,dispatch_end_ns,ready_ns,hash_begin_ns,hash_end_ns,hash_cpu_ns,end_ns,service_ns,"
        "service_cpu_ns,copy_ns,deadline_ns,previous_vblank,previous_cycle,temporal_status,fresh,operations,"
        "native_cpu_ns,phase_cpu_ns,phase_begin_ns,reference_digest\n",
        f);
  // Rows go out oldest first: a count of 10,000 writes records 1808 to 9999.
  const uint64_t first = s_timing_count > kNativeTimingRing ? s_timing_count - kNativeTimingRing : 0;
  for (uint64_t n = first; n < s_timing_count; ++n) {
    const NativeTimingRecord& r = s_timing[n % kNativeTimingRing];
    fprintf(f,
            "%llu,%llu,%llu,%u,%u,%u,%u,%u,%u,%016llx,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,%llu,"
            "%llu,%llu,%llu,%llu,%u,%u,%u,%llu,%llu,%llu,%016llx\n",
            (unsigned long long)r.epoch, (unsigned long long)r.sequence, (unsigned long long)r.vblank, r.gpu, r.scale,
            r.width, r.height, r.commands, r.phases, (unsigned long long)r.digest, stamp(r.begin_ns, offset),
            (unsigned long long)r.compile_cpu_ns, stamp(r.queued_ns, offset), stamp(r.dispatch_begin_ns, offset),
            stamp(r.dispatch_end_ns, offset), stamp(r.ready_ns, offset), stamp(r.hash_begin_ns, offset),
            stamp(r.hash_end_ns, offset), (unsigned long long)r.hash_cpu_ns, stamp(r.end_ns, offset),
            (unsigned long long)r.service_ns, (unsigned long long)r.service_cpu_ns, (unsigned long long)r.copy_ns,
            stamp(r.deadline_ns, offset), (unsigned long long)r.previous_vblank,
            (unsigned long long)r.previous_cycle, r.temporal_status, r.fresh, r.operations,
            (unsigned long long)r.native_cpu_ns, (unsigned long long)r.phase_cpu_ns, stamp(r.phase_begin_ns, offset),
            (unsigned long long)r.reference_digest);
  }
  fclose(f);
  const char* phase = env_path("PSX_NATIVE_PHASE_OUT");
  if (!phase) return;
  f = fopen(phase, "w");
  if (!f) return;
  fputs("epoch,sequence,vblank,phase,producer,draws,moved_draws,moved_vertices\n", f);
  // Held over the whole loop, so appending threads wait until the rows are written.
  std::lock_guard<std::mutex> lock(s_phase_mutex);
  for (uint32_t i = 0; i < s_phase_count; ++i) {
    const NativePhaseRecord& r = s_phase[i];
    fprintf(f, "%llu,%llu,%llu,%u,%u,%u,%u,%u\n", (unsigned long long)r.epoch, (unsigned long long)r.sequence,
            (unsigned long long)r.vblank, r.phase, r.producer, r.draws, r.moved_draws, r.moved_vertices);
  }
  fclose(f);
}

void gl_renderer_native_timing_write(void) { native_timing_write_files(g_nsv.clock_offset_ns); }
