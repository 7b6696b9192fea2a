// Compile accounting (see native_compile_account.h).
#include "render/native_gpu/diagnostics/native_compile_account.h"

#include <SDL3/SDL.h>
#include <math.h>
#include <time.h>

#include "render/native_gpu/services/native_services_state.h"

namespace {

// Gathers the outcome of each compile call into one static record, guarded by the services mutex.
// Writers add to running totals and overwrite the last-call part, while readers take copies, so
// nobody holds a pointer into it. The reset takes no lock of its own, so its caller must keep
// other threads out.
NativeCompileCounters s_counters;

// Holds the services mutex for a scope. With no mutex the body still runs, unlocked, and the
// pointer must not change before the scope ends.
struct Locked {
  Locked() {
    if (g_nsv.mutex) SDL_LockMutex(g_nsv.mutex);
  }
  ~Locked() {
    if (g_nsv.mutex) SDL_UnlockMutex(g_nsv.mutex);
  }
};

// log2(v) x 256 moved a quarter of the way from the previous figure.
void smooth(uint64_t* figure, uint32_t v, bool first) {
  // v must not be 0, which has no finite logarithm. From 2,048 (v = 256), a v of 1,024 gives next
  // = 2,560 and moves the figure by 512 / 4 to 2,176. The signed arithmetic lets it fall as well.
  const int64_t next = int64_t(log2(double(v)) * 256.0);
  if (first) *figure = uint64_t(next);
  else *figure = uint64_t(int64_t(*figure) + (next - int64_t(*figure)) / 4);
}

}  // namespace

void native_compile_account(const NativeSourceCopy* copy, int result, uint64_t work_ops, uint64_t work_bytes) {
  if (!copy) return;
  Locked lock;
  NativeCompileCounters& c = s_counters;
  const SourceCommitHeader& h = copy->header;
  const bool native = h.native_work != 0;
  const bool published = result == 1 || result == 2;
  ++c.calls;
  if (result == 0) ++c.failures;
  else if (result == 3) ++c.pendings;
  else if (result == 1) ++c.endpoints;
  else ++c.unpresented;
  if (native && published) {
    ++c.native_compiles;
    c.work_ops += work_ops, c.work_bytes += work_bytes;
    // An out-of-range status is counted in slot 0, but last_native keeps the raw value.
    const uint32_t status = copy->temporal_status < NATIVE_TEMPORAL_STATUSES ? copy->temporal_status : 0;
    ++c.temporal[status];
    c.last_native = NativeCompileLastNative{h.identity, copy->temporal_status, copy->phase_count,
                                            copy->vblank_distance, copy->motion_interval_ns};
    c.phases += copy->phase_count;
    c.motion_ns += copy->motion_cpu_ns;
    const uint32_t lo = copy->reference.depth_min, hi = copy->reference.depth_max;
    if (lo > 0 && hi >= lo) {
      // Both calls must see the same flag, so it is set only after the pair; otherwise the largest
      // key would be smoothed from zero.
      smooth(&c.depth_figure[0], lo, !c.depth_figures_valid);
      smooth(&c.depth_figure[1], hi, !c.depth_figures_valid);
      c.depth_figures_valid = 1;
    }
    if (result == 2 && h.source_boundary) ++c.duplicates;
  }
  if (native) c.last_depth_plane = h.display.depth_plane;
  // Overwritten for every result, so after a failure it describes the failed call, while
  // last_native still holds the last published one.
  NativeCompileLast& l = c.last;
  l.identity = h.identity;
  l.content_key = copy->content_key;
  l.seal_digest = h.semantic_digest;
  l.running_digest = copy->running_digest;
  l.blocker = copy->blocker;
  l.passes = copy->passes, l.draws = copy->draws, l.resources = copy->resources;
  l.surface_edges = copy->surface_edges, l.ui_nodes = copy->ui_nodes, l.glyph_runs = copy->glyph_runs;
  l.glyph_placements = copy->glyph_placements, l.operations = h.native_operation_count;
  l.motion_resources = copy->motion_refs;
  l.passes_run = copy->passes_run, l.passes_stored = copy->passes_stored, l.clears = copy->clears;
  l.loads = copy->loads, l.history_loads = copy->history_loads;
  l.history_surfaces = copy->history_surfaces, l.history_marked_surfaces = copy->history_marked_surfaces;
  l.history_cpu_draws = copy->history_cpu_draws;
  for (int k = 0; k < 3; ++k) l.history_depth_modes[k] = copy->history_depth_modes[k];
  l.display_width = h.display.width, l.display_height = h.display.height;
  l.vram_x = h.display.vram_x, l.vram_y = h.display.vram_y;
  l.target_width = copy->target_width, l.target_height = copy->target_height;
  l.first_edge_pass = copy->surface_edges ? int64_t(copy->surface_edge[0].pass_id) : -1;
  l.result = uint32_t(result);
  l.published = published;
}

void native_compile_account_failure(uint32_t blocker) {
  Locked lock;
  ++s_counters.calls;
  ++s_counters.failures;
  // Clearing the record first keeps an earlier compile's identity and counts from appearing beside
  // this blocker; the zero result reads as failed.
  s_counters.last = NativeCompileLast{};
  s_counters.last.blocker.code = blocker;
  s_counters.last.first_edge_pass = -1;
}

void native_compile_count_lookahead(bool hit) {
  Locked lock;
  ++(hit ? s_counters.lookahead_hits : s_counters.lookahead_compiles);
}

NativeCompileCounters native_compile_counters(void) {
  Locked lock;
  // The returned copy is made before the lock's destructor runs, so its fields belong together.
  return s_counters;
}

void native_compile_depth_figures(double out[2]) {
  Locked lock;
  // Still on the log2 x 256 scale, and zero until a first valid pair of depths arrives.
  out[0] = double(s_counters.depth_figure[0]);
  out[1] = double(s_counters.depth_figure[1]);
}

void native_compile_account_reset(void) { s_counters = NativeCompileCounters{}; }

// Each thread has its own clock, so a difference means something only between two readings on the
// same thread.
uint64_t native_thread_cpu_ns(void) {
  timespec t{};
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return 0;
  return uint64_t(t.tv_sec) * 1000000000ull + uint64_t(t.tv_nsec);
}
