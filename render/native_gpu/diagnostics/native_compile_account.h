// The compile diagnostics: every call of the compile entry counted by its
// result, the last compile and the last published native commit kept, and
// the running totals the diagnostics readers report. Any thread; the
// counters live under the services mutex.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_source_copy.h"

#define NATIVE_TEMPORAL_STATUSES 19u

// The last compile call, whatever it returned.
struct NativeCompileLast {
  SourceCommitIdentity identity;
  uint64_t content_key, seal_digest, running_digest;
  NativeBlocker blocker;
  uint32_t passes, draws, resources, surface_edges, ui_nodes, glyph_runs, glyph_placements, operations;
  uint32_t motion_resources;
  uint32_t passes_run, passes_stored, clears, loads, history_loads;
  // The history-surface draws of a native-work compile: surfaces drawn
  // into, those of marked draws, the draws run on the CPU and the depth
  // compare modes counted while the history carries depth planes.
  uint32_t history_surfaces, history_marked_surfaces, history_cpu_draws;
  uint32_t history_depth_modes[3];
  uint32_t display_width, display_height, vram_x, vram_y, target_width, target_height;
  int64_t first_edge_pass;  // -1 without edges
  uint32_t result;
  uint32_t published;
};

// The last native commit published (with or without an endpoint).
struct NativeCompileLastNative {
  SourceCommitIdentity identity;
  uint32_t temporal_status, phase_count, vblank_distance;
  uint64_t interval_ns;
};

struct NativeCompileCounters {
  uint64_t calls, failures, pendings, endpoints, unpresented, native_compiles, duplicates;
  uint64_t lookahead_compiles, lookahead_hits;
  uint64_t temporal[NATIVE_TEMPORAL_STATUSES];
  uint64_t phases, motion_ns;
  uint64_t work_ops, work_bytes;
  uint64_t depth_figure[2];  // log2 of the smallest and largest depth keys x 256, smoothed
  uint32_t depth_figures_valid;
  uint32_t last_depth_plane;
  NativeCompileLast last;
  NativeCompileLastNative last_native;
};

// One call's outcome (0 failed, 1 an endpoint, 2 published without one, 3
// pending) added to the counters; `work_ops` and `work_bytes` are the work
// item's sizes (0 without one).
void native_compile_account(const NativeSourceCopy* copy, int result, uint64_t work_ops, uint64_t work_bytes);
// A failure that has no copy to account (the copy could not be allocated).
void native_compile_account_failure(uint32_t blocker);
void native_compile_count_lookahead(bool hit);
// A copy of the counters (zeros while the services are stopped).
NativeCompileCounters native_compile_counters(void);
// The smoothed depth figures a new work item records.
void native_compile_depth_figures(double out[2]);
void native_compile_account_reset(void);

// The calling thread's CPU time, 0 when the clock cannot be read.
uint64_t native_thread_cpu_ns(void);
