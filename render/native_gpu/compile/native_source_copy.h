// The compiler's private copy of one sealed source commit: copied whole out of
// the commit lanes before a compile starts, so compiling never holds the
// lanes' lock and the commit can be released on its own. One allocation of
// fixed capacity per compile; the compile thread owns it.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/resources/resource_repository.h"
#include "render/native_gpu/compile/native_blockers.h"

#define NATIVE_COPY_PASSES 32u
#define NATIVE_COPY_DRAWS 4096u
#define NATIVE_COPY_RESOURCES 256u
#define NATIVE_COPY_SURFACE_EDGES 64u
#define NATIVE_COPY_UI_NODES 256u
#define NATIVE_COPY_GLYPH_RUNS 256u
#define NATIVE_COPY_GLYPH_PLACEMENTS 4096u
#define NATIVE_COPY_NATIVE_OPERATIONS 16384u
#define NATIVE_COPY_REFERENCES 256u

// One pinned resource with the view the compile reads it through.
struct NativeResourceEntry {
  ResourceSnapshotRef ref;  // reference and expected digest
  ResourceView view;
  uint32_t view_valid;
};

// What the reference renderer counts while it draws.
struct NativeReferenceCounters {
  uint32_t draws;
  uint64_t pixels;
  uint64_t depth_tests, depth_failures, depth_writes, depth_clears;
  uint32_t depth_min, depth_max;  // written keys; min 0 = none yet
};

struct NativeSourceCopy {
  SourceCommitHeader header;
  uint64_t running_digest;  // 0 unless the record audit is on
  NativeBlocker blocker;
  uint32_t passes, draws, resources, surface_edges, ui_nodes, glyph_runs, glyph_placements;
  uint32_t motion_refs, coverage_refs, publications;
  uint32_t target_width, target_height;
  NativeReferenceCounters reference;
  uint32_t complete;
  // What the native work compile reports.
  uint32_t operations_seen, coverage_applied, wave_rows, wave_tables_dropped, surface_copies;
  // The history-surface draws: surfaces drawn into, those of marked draws,
  // draws run on the CPU, and the depth compare modes of the draws queued
  // while the history carries depth planes (0: any mode but 1 and 2, then
  // modes 1, 2).
  uint32_t history_surfaces, history_marked_surfaces, history_cpu_draws;
  uint32_t history_depth_modes[3];
  uint32_t endpoint_width;
  uint64_t endpoint_coverage, endpoint_digest;
  uint32_t work_complete;
  uint8_t display_24bit;
  // What the compile entry, the compositor and motion record: the picture's
  // content key and non-black pixels, the temporal outcome, and the
  // compositor's pass counters.
  uint64_t content_key, non_black;
  uint32_t temporal_status, no_temporal_result, phase_count, vblank_distance;
  uint64_t motion_interval_ns, motion_cpu_ns;
  uint32_t motion_evaluations, motion_draws, endpoint_match, wide_match, audited;
  uint64_t motion_phase_cpu_ns, phases_produced;
  uint32_t passes_run, passes_stored, clears, loads, history_loads;
  uint32_t edges_run, ui_draws, glyphs_drawn, movie;
  SourceCommitPass pass[NATIVE_COPY_PASSES];
  SourceCommitDraw draw[NATIVE_COPY_DRAWS];
  NativeResourceEntry resource[NATIVE_COPY_RESOURCES];
  ResourceSnapshotRef motion_ref[NATIVE_COPY_REFERENCES];
  ResourceSnapshotRef coverage_ref[NATIVE_COPY_REFERENCES];
  TemporalPublication publication[NATIVE_COPY_REFERENCES];
  SurfaceEdge surface_edge[NATIVE_COPY_SURFACE_EDGES];
  UiNode ui_node[NATIVE_COPY_UI_NODES];
  UiGlyphRun glyph_run[NATIVE_COPY_GLYPH_RUNS];
  SourceCommitUiGlyphPlacement glyph_placement[NATIVE_COPY_GLYPH_PLACEMENTS];
};
