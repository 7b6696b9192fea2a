// The phase jobs of GPU phases: one per phase with its own entity copies,
// the shared-vertex tables they fill, the draws cut into one band of
// corners per job. The pool runs the shared endpoints (mode 2), then each
// job's evaluation and projection (mode 0), waiting for each; then every
// job records its phase's GPU work (mode 1) while the compile thread hands
// the finished phases to the work item in order, without waiting for the
// rest. Jobs only record operations: the GL work is issued by the worker.
#pragma once

#include <stdint.h>

#include <memory>
#include <vector>

#include "render/native_gpu/motion/native_pools.h"

struct NativePhaseJobSet {
  std::vector<uint32_t> draw_corner;
  std::vector<MotionVertexEndpoints> corner_endpoints, vertex_endpoints;
  std::vector<uint32_t> corner_vertex;
  std::vector<NativeSharedKey> keys;
  std::vector<uint32_t> job_range;  // [first, end) per job
  NativeSharedVertices shared{};
  std::vector<std::unique_ptr<NativeMotionEntity[]>> entities;
  std::vector<NativePhaseJob> jobs;
  bool recording = false;  // mode 1 runs on the pool's threads
  ~NativePhaseJobSet();    // waits for jobs still recording
};

// Builds the jobs of `phases` phases over the recipe's draws (`projected`
// holds phases x draws records) and runs modes 2 and 0 on the pool. The
// main entities hold phase 0's evaluation; afterwards each is ok only when
// every job's copy stayed ok, and the jobs' evaluations are added to
// *evaluations. False when a table cannot be had (a corner count past 32
// bits or no memory).
bool native_phase_jobs_prepare(NativePhaseJobSet* set, const NativeRecipe* r, const NativeCorrespondence* tables,
                               NativeMotionEntity* entities, NativeProjectedDraw* projected, size_t draws,
                               uint32_t phases, uint32_t* evaluations);

// Starts mode 1 for every job over the display rows (dy, rows) of the
// work item `item`, whose render parameters the jobs copy: on the pool
// without waiting, or at once on this thread.
void native_phase_jobs_record(NativePhaseJobSet* set, const NativeWorkItem* item, int16_t dy, uint16_t rows);
// Waits until job k's GPU work is recorded (at once when it ran here).
NativePhaseJob* native_phase_jobs_recorded(NativePhaseJobSet* set, uint32_t k);
