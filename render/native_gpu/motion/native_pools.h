// The worker pools of motion continuity: the "native-phase" pool that
// evaluates, projects and records GPU work for each phase, the
// "native-rows" bands that split a phase picture by rows, and the
// "native-endpoint" threads of the recipe audit. Threads work on private
// copies and hand results back; the caller merges them.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_source_copy.h"
#include "render/native_gpu/motion/native_phase_render.h"

// One phase's job (built by the continuity for GPU phases).
struct NativePhaseJob {
  const NativeRecipe* recipe;
  const NativeCorrespondence* tables;
  NativeMotionEntity* main_entities;
  NativeMotionEntity* entities;   // the job's own, one per motion binding
  NativeProjectedDraw* projected;  // one per draw
  NativeSharedVertices* shared;
  uint32_t first_draw, end_draw;   // the band of mode 2
  const uint16_t* vram_copy;       // the work item's VRAM copy
  const NativeWorkItem* source_item;  // render parameters, scale and op limits
  uint32_t phase, phases;          // b and n
  uint32_t evaluations;
  uint32_t motion_draws;           // mode 1: draws moved by motion or offsets
  int16_t dy;
  uint16_t display_height;
  NativeWorkItem* item;            // the phase work item (mode 1)
  NativeVertexPhase* vertex_phases;
  uint8_t* vertex_phase_state;
  int32_t status;
  int32_t result;
  uint32_t done;
};

// 1 when the pool took the jobs (wait with native_phase_pool_wait), 0 when
// they already ran on the calling thread (also for count 0).
int native_phase_pool_run(NativePhaseJob* jobs, uint32_t count, uint32_t mode);
void native_phase_pool_wait(void);
// Waits until one published job is done.
void native_phase_pool_wait_job(NativePhaseJob* job);
// Stops and joins the pool (the native GPU worker stops); later requests
// run on the calling thread.
void native_phase_pool_shutdown(void);
// Whether the pool's threads run (tests).
bool native_phase_pool_running(void);
// Tests: forgets that the pool was tried (it is not running).
void native_phase_pool_forget(void);
// Mode 0: entity copy, evaluation and projection; 1: phase GPU work; 2:
// shared endpoints.
void native_phase_job_run(NativePhaseJob* job, uint32_t mode);
// Tests: called on the running thread before each job runs (null: none).
void native_phase_set_job_observer(void (*observer)(const NativePhaseJob* job, uint32_t mode));
void native_phase_job_free(NativePhaseJob* job);

// The bands of a picture of `rows` rows for a core count.
uint32_t native_rows_band_count(uint32_t rows, int cores);
// One phase picture drawn in row bands; with a commit copy the bands'
// counters and failure codes reach it. 1 with *picture (width x rows), 0
// without.
int native_rows_render(const NativeRecipe* r, NativeMotionEntity* entities, const NativeCorrespondence* tables,
                       uint32_t phase, bool wide, NativeSourceCopy* copy, int16_t dy, uint16_t rows,
                       uint32_t** picture);
// Tests: the next n band or endpoint threads fail to start.
void native_pools_fail_threads(uint32_t n);
// Bands the last native_rows_render drew (tests).
uint32_t native_rows_last_bands(void);

struct NativeEndpointJob {
  const NativeRecipe* recipe;
  uint32_t* picture;
  int16_t dy;
  uint16_t rows;
  int32_t wide;
  int32_t result;
  struct SDL_Thread* thread;
};
// Starts the job on a "native-endpoint" thread, or runs it at once when
// the thread cannot be created.
void native_endpoint_job_start(NativeEndpointJob* job);
void native_endpoint_job_join(NativeEndpointJob* job);
