// The phase pool, row bands and endpoint threads (see native_pools.h).
#include "render/native_gpu/motion/native_pools.h"

#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_thread.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/raster/native_reference_pool.h"

namespace {

// Four workers, started only on machines with at least eight logical cores; pool_start leaves
// smaller ones to run jobs on the calling thread.
constexpr uint32_t kPhaseThreads = 4;

// Holds one published job array at a time. Everything except the thread handles is shared between
// the caller and the workers and changes under the mutex once workers exist. The jobs array
// belongs to the caller and must stay alive until native_phase_pool_wait returns.
struct PhasePool {
  SDL_Mutex* mutex;
  SDL_Condition* work;
  SDL_Condition* done_cond;
  SDL_Thread* threads[kPhaseThreads];
  NativePhaseJob* jobs;
  uint32_t count, next, done, mode;
  // initialised means a start was tried, running that it succeeded. Keeping them apart stops a
  // failed start from being repeated on each run.
  bool running, initialised;
} s_pool;

std::atomic<uint32_t> s_fail_threads{0};
std::atomic<void (*)(const NativePhaseJob*, uint32_t)> s_job_observer{nullptr};
std::atomic<uint32_t> s_last_bands{0};

// Takes one unit of the failure budget, if any is left. A failed exchange reloads n, so threads
// racing here never spend the same unit or take the count below zero: with a budget of 3, exactly
// three calls return true.
bool thread_fails() {
  uint32_t n = s_fail_threads.load();
  while (n && !s_fail_threads.compare_exchange_weak(n, n - 1)) {
  }
  return n != 0;
}

// Claims jobs one by one through next while holding the mutex, and releases it only for the job
// itself, so jobs run in parallel but no two workers get the same one. Since running is tested
// before each claim, shutdown lets a job in progress finish but starts no further one.
int phase_worker(void*) {
  PhasePool& p = s_pool;
  SDL_LockMutex(p.mutex);
  while (p.running) {
    if (!p.jobs || p.next == p.count) {
      SDL_WaitCondition(p.work, p.mutex);
      continue;
    }
    NativePhaseJob* job = &p.jobs[p.next++];
    // Copied before unlocking because the field is shared and may only be read under the mutex.
    const uint32_t mode = p.mode;
    SDL_UnlockMutex(p.mutex);
    native_phase_job_run(job, mode);
    SDL_LockMutex(p.mutex);
    // Set under the mutex and followed by a broadcast, not a signal: one waiter may want this job
    // while another waits for the whole count.
    job->done = 1;
    ++p.done;
    SDL_BroadcastCondition(p.done_cond);
  }
  SDL_UnlockMutex(p.mutex);
  return 0;
}

void pool_start() {
  PhasePool& p = s_pool;
  // Set before the first early return, so a machine with too few cores is also not tried again.
  p.initialised = true;
  if (native_logical_cores() <= 7) return;
  p.mutex = SDL_CreateMutex();
  p.work = SDL_CreateCondition();
  p.done_cond = SDL_CreateCondition();
  if (!p.mutex || !p.work || !p.done_cond) return native_phase_pool_shutdown();
  // Must precede thread creation, because a worker that finds running false exits at once.
  p.running = true;
  for (SDL_Thread*& t : p.threads) {
    t = SDL_CreateThread(phase_worker, "native-phase", nullptr);
    if (!t) return native_phase_pool_shutdown();
  }
}

}  // namespace

// A single job never starts or wakes the pool, as a hand-over would gain nothing. Publishing
// overwrites the previous batch's counters, so that batch must have been waited for first.
int native_phase_pool_run(NativePhaseJob* jobs, uint32_t count, uint32_t mode) {
  PhasePool& p = s_pool;
  if (count > 1 && !p.initialised) pool_start();
  if (count > 1 && p.running) {
    SDL_LockMutex(p.mutex);
    p.jobs = jobs, p.count = count, p.mode = mode, p.next = 0, p.done = 0;
    // Cleared before the mutex is released; afterwards a worker may already have set one of them.
    for (uint32_t i = 0; i < count; ++i) jobs[i].done = 0;
    SDL_BroadcastCondition(p.work);
    SDL_UnlockMutex(p.mutex);
    return 1;
  }
  for (uint32_t i = 0; i < count; ++i) {
    native_phase_job_run(&jobs[i], mode);
    // Marked done here too, so callers can read the flag whichever way the job ran.
    jobs[i].done = 1;
  }
  return 0;
}

// Returns at once when no pool exists, since the jobs then ran inside native_phase_pool_run.
void native_phase_pool_wait(void) {
  PhasePool& p = s_pool;
  if (!p.mutex) return;
  SDL_LockMutex(p.mutex);
  while (p.jobs && p.done < p.count) SDL_WaitCondition(p.done_cond, p.mutex);
  // Drops the pointer to the caller's array, so workers go back to sleep and the caller may free
  // or reuse its jobs.
  p.jobs = nullptr, p.count = 0, p.next = 0;
  SDL_UnlockMutex(p.mutex);
}

// Leaves the batch published; native_phase_pool_wait is still needed before the array is released
// or another batch is run.
void native_phase_pool_wait_job(NativePhaseJob* job) {
  PhasePool& p = s_pool;
  if (!p.mutex) return;
  SDL_LockMutex(p.mutex);
  while (!job->done) SDL_WaitCondition(p.done_cond, p.mutex);
  SDL_UnlockMutex(p.mutex);
}

// Also cleans up after a partial start, which is why each handle is tested before use.
void native_phase_pool_shutdown(void) {
  PhasePool& p = s_pool;
  if (p.mutex) {
    SDL_LockMutex(p.mutex);
    p.running = false;
    if (p.work) SDL_BroadcastCondition(p.work);
    // Released before the joins, since a worker needs the mutex to wake from its wait and see that
    // running is false.
    SDL_UnlockMutex(p.mutex);
  }
  for (SDL_Thread*& t : p.threads) {
    if (t) SDL_WaitThread(t, nullptr);
    t = nullptr;
  }
  if (p.work) SDL_DestroyCondition(p.work);
  if (p.done_cond) SDL_DestroyCondition(p.done_cond);
  if (p.mutex) SDL_DestroyMutex(p.mutex);
  const bool initialised = p.initialised;
  p = PhasePool{};
  p.initialised = initialised;  // never tried again in this process
}

bool native_phase_pool_running(void) { return s_pool.running; }

void native_phase_pool_forget(void) {
  // Does nothing while threads run; otherwise the next run with more than one job would try to
  // start the pool again.
  if (!s_pool.running) s_pool.initialised = false;
}

// ---- Jobs -------------------------------------------------------------------------

namespace {

uint64_t shared_slot(const NativeBatchCorner& c, uint32_t mask) {
  // The casts through uint16_t keep a negative coordinate from sign-extending over its neighbours:
  // -1 fills only its own 16 bits. The entry starts at bit 48.
  const uint64_t words = uint64_t(uint16_t(c.vertex[0])) | uint64_t(uint16_t(c.vertex[1])) << 16 |
                         uint64_t(uint16_t(c.vertex[2])) << 32 | uint64_t(c.entry) << 48;
  // The shift brings the well-mixed upper half of the product down before masking; mask must be a
  // power of two minus one.
  return ((((uint64_t(c.binding) * 0x9E3779B97F4A7C15ull) ^ words) * 0xBF58476D1CE4E5B9ull) >> 32) & mask;
}

// Compares the full key, so corners that merely hash to the same slot are not merged.
bool same_corner(const NativeSharedKey& k, const NativeBatchCorner& c) {
  return k.binding == c.binding && k.entry == c.entry && !memcmp(k.vertex, c.vertex, sizeof k.vertex);
}

// Mode 2: end positions of the band's motion corners, shared vertices of
// its batches.
void job_shared_endpoints(NativePhaseJob* j) {
  // Corners with equal binding, entry and vertex share one index, so their endpoints are computed
  // once. New indices start at the band's first corner and grow by at most one per corner, which
  // keeps them inside the band's own range; bands over disjoint draws can therefore fill the
  // shared arrays without locks.
  NativeSharedVertices* sv = j->shared;
  const NativeRecipe* r = j->recipe;
  if (!sv) return;
  const uint32_t first_corner = sv->draw_corner[j->first_draw];
  const uint32_t corners = sv->draw_corner[j->end_draw] - first_corner;
  // A power of two at least twice the corner count: 100 corners give 256 slots. The table stays at
  // most half full, so the linear probe always meets an empty slot.
  uint32_t size = 64;
  while (size < 2 * corners) size *= 2;
  uint32_t* table = sv->corner_vertex ? static_cast<uint32_t*>(malloc(size * sizeof(uint32_t))) : nullptr;
  // Filling with 0xFF bytes makes each slot 0xFFFFFFFF, the empty mark the probe tests as
  // NATIVE_NO_INDEX.
  if (table) memset(table, 0xFF, size * sizeof(uint32_t));
  uint32_t next = first_corner;
  for (uint32_t i = j->first_draw; i < j->end_draw; ++i) {
    const NativeRecipeDraw& d = r->draws[i];
    const uint32_t c0 = sv->draw_corner[i], c1 = sv->draw_corner[i + 1];
    // Cleared before any skip below, so a draw without usable motion does not keep endpoints from
    // earlier use.
    for (uint32_t c = c0; c < c1; ++c) sv->corner_endpoints[c].valid = 0;
    if (d.motion_index >= r->motion_count) continue;
    NativeMotionEntity* e = &j->main_entities[d.motion_index];
    if (!d.batch) {
      if (native_entity_ok(e) && e->context)
        od_render_motion_project_endpoints(e->context, &d.motion, &sv->corner_endpoints[c0]);
      continue;
    }
    if (!table) continue;
    for (uint32_t p = 0; p < d.batch->length && c0 + p * 3 + 2 < c1; ++p) {
      for (uint32_t k = 0; k < 3; ++k) {
        const uint32_t corner = c0 + p * 3 + k;
        sv->corner_vertex[corner] = NATIVE_NO_INDEX;
        NativeBatchCorner bc;
        if (!native_entity_ok(e) || !e->context || !native_batch_corner(r, d, p, k, &bc)) continue;
        uint64_t slot = shared_slot(bc, size - 1);
        while (table[slot] != NATIVE_NO_INDEX && !same_corner(sv->keys[table[slot]], bc)) slot = (slot + 1) & (size - 1);
        if (table[slot] == NATIVE_NO_INDEX) {
          const uint32_t index = next++;
          sv->keys[index] = NativeSharedKey{{bc.vertex[0], bc.vertex[1], bc.vertex[2]}, 0, bc.binding, bc.entry};
          od_render_motion_vertex_endpoints(e->context, bc.entry, bc.vertex, &sv->vertex_endpoints[index]);
          table[slot] = index;
        }
        sv->corner_vertex[corner] = table[slot];
      }
    }
  }
  // In mode 2 phase serves as the band's index. The recorded range is half-open and covers only
  // the indices really used.
  if (sv->job_range) sv->job_range[j->phase][0] = first_corner, sv->job_range[j->phase][1] = next;
  free(table);
}

// Mode 0: private entity copies, evaluated at the job's phase and projected.
void job_evaluate(NativePhaseJob* j) {
  // Copies what evaluation needs from the main entities, so jobs of different phases can pose the
  // same binding at once without touching each other's context.
  const NativeRecipe* r = j->recipe;
  for (uint32_t i = 0; i < r->motion_count; ++i) {
    const NativeMotionEntity& m = j->main_entities[i];
    NativeMotionEntity& e = j->entities[i];
    // The state is copied even for entities skipped below, so later native_entity_ok tests on the
    // copy agree with the main one.
    e.ok.store(m.ok.load(std::memory_order_acquire), std::memory_order_relaxed);
    if (!native_entity_ok(&m) || !m.context) continue;
    memcpy(e.previous, m.previous, sizeof e.previous);
    memcpy(e.current, m.current, sizeof e.current);
    e.previous_record = m.previous_record, e.current_record = m.current_record;
    e.binding.interpolation_id = m.binding.interpolation_id, e.binding.temporal_key = m.binding.temporal_key;
    e.binding.coverage_id = m.binding.coverage_id, e.binding.group = m.binding.group;
    // Allocated once and kept: a job run again with the same entities overwrites the existing
    // block.
    if (!e.context) e.context = static_cast<MotionEvaluation*>(malloc(sizeof(MotionEvaluation)));
    if (!e.context) {
      native_entity_switch_off(&e);
      continue;
    }
    *e.context = *m.context;
  }
  // Phase 0 keeps the poses copied from the main entities. Later phases are evaluated at (phase +
  // 1) / phases, so phase 1 of 4 uses 0.5.
  if (j->phase > 0)
    native_motion_evaluate_poses(r, j->entities, true, &j->evaluations, double(j->phase + 1) / j->phases);
  native_motion_project_entities(r, j->entities, j->projected, j->shared);
}

// Mode 1: the phase's GPU work.
void job_gpu_work(NativePhaseJob* j) {
  const NativeRecipe* r = j->recipe;
  NativeWorkItem* item = static_cast<NativeWorkItem*>(calloc(1, sizeof(NativeWorkItem)));
  j->item = item;
  // Set first, so each early return below reports failure. The partly built item stays on the job
  // for native_phase_job_free.
  j->result = 0;
  if (!item) return;
  if (j->source_item) {
    item->scale = j->source_item->scale;
    item->identity = j->source_item->identity;
    item->depth_plane = j->source_item->depth_plane;
    item->depth_view = j->source_item->depth_view, item->wireframe = j->source_item->wireframe;
  }
  // Doubles until it holds the draws plus 1024 further operations: 3000 draws need 4024 and get
  // 4096.
  uint32_t capacity = 16;
  while (capacity < r->draw_count + 1024) capacity *= 2;
  item->ops = static_cast<NativeWorkOp*>(calloc(capacity, sizeof(NativeWorkOp)));
  if (!item->ops) return;
  item->op_capacity = capacity;
  // Later phases begin by restoring the full 1024 x 512 VRAM; phase 0 records no restore.
  if (j->phase > 0) {
    NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_RESTORE_VRAM);
    if (!op) return;
    op->w = 1024, op->h = 512;
  }
  const NativeSharedVertices* sv = j->shared;
  // The highest end of any band's range, not a sum: each band starts at its own first corner, so
  // gaps lie between ranges and arrays indexed by vertex must span them.
  uint32_t shared_count = 0;
  if (sv && sv->job_range)
    for (uint32_t b = 0; b < sv->job_count; ++b) shared_count = std::max(shared_count, sv->job_range[b][1]);
  if (shared_count) {
    j->vertex_phases = static_cast<NativeVertexPhase*>(calloc(shared_count, sizeof(NativeVertexPhase)));
    j->vertex_phase_state = static_cast<uint8_t*>(calloc(shared_count, 1));
    if (!j->vertex_phases || !j->vertex_phase_state) return;
    for (uint32_t b = 0; b < sv->job_count; ++b)
      for (uint32_t v = sv->job_range[b][0]; v < sv->job_range[b][1]; ++v) {
        const NativeMotionEntity& e = j->entities[sv->keys[v].binding];
        // Skipped vertices keep state 0 from calloc, which differs from 2, a computation that was
        // tried and failed.
        if (!native_entity_ok(&e) || !e.context || !e.context->continuous) continue;
        double phase[3], reference[3], view[6];
        const bool ok = od_render_motion_vertex_phase(e.context, sv->keys[v].entry, sv->keys[v].vertex,
                                                      &sv->vertex_endpoints[v], phase, reference, view) != 0;
        j->vertex_phase_state[v] = ok ? 1 : 2;
        if (ok) j->vertex_phases[v] = NativeVertexPhase{phase[0], phase[1], phase[2], {view[0], view[1], view[2]}};
      }
  }
  const NativePhaseWork work{item, j->projected, j->entities, sv, j->vertex_phases, j->vertex_phase_state,
                             float(double(j->phase + 1) / j->phases)};
  NativePhaseStatus status{};
  j->result = native_phase_render(r, j->entities, j->tables, j->phase, r->full_width != 0, &status, j->dy,
                                  j->display_height, nullptr, 0, j->display_height, &work);
  j->status = status.code;
  j->motion_draws = status.counter;
}

}  // namespace

void native_phase_set_job_observer(void (*observer)(const NativePhaseJob*, uint32_t)) { s_job_observer = observer; }

// The observer runs on whichever thread runs the job, so with the pool active it can be called
// from several threads at once.
void native_phase_job_run(NativePhaseJob* job, uint32_t mode) {
  if (auto* observe = s_job_observer.load(std::memory_order_relaxed)) observe(job, mode);
  if (mode == 2) job_shared_endpoints(job);
  else if (mode == 0) job_evaluate(job);
  else if (mode == 1) job_gpu_work(job);
}

// Frees what the job owns, not the job itself; projected, shared and the recipe are only borrowed.
// The recipe must still be alive, as its motion count sizes the entity release.
void native_phase_job_free(NativePhaseJob* job) {
  if (job->entities) native_motion_entities_free(job->entities, job->recipe->motion_count);
  if (job->item) native_work_item_free(job->item);
  free(job->vertex_phases);
  free(job->vertex_phase_state);
  job->item = nullptr, job->vertex_phases = nullptr, job->vertex_phase_state = nullptr;
}

// ---- Row bands -----------------------------------------------------------------------

uint32_t native_rows_band_count(uint32_t rows, int cores) {
  // Both conditions must hold, so 3 rows on 12 cores fall through to 2 bands, and no band is ever
  // empty.
  if (rows >= 4 && cores >= 12) return 4;
  if (rows >= 2 && cores >= 6) return 2;
  return 1;
}

uint32_t native_rows_last_bands(void) { return s_last_bands.load(); }

void native_pools_fail_threads(uint32_t n) { s_fail_threads.store(n); }

namespace {

struct RowsBand {
  const NativeRecipe* recipe;
  NativeMotionEntity* entities;
  const NativeCorrespondence* tables;
  uint32_t phase;
  bool wide;
  int16_t dy;
  uint16_t rows, first, end;
  uint32_t* picture;
  int32_t result;
  NativePhaseStatus status;
};

// Passes no work item, which selects picture mode. Results go into the band itself and are read
// only after the join.
int band_thread(void* data) {
  RowsBand* b = static_cast<RowsBand*>(data);
  b->result = native_phase_render(b->recipe, b->entities, b->tables, b->phase, b->wide, &b->status, b->dy, b->rows,
                                  &b->picture, b->first, b->end, nullptr);
  return 0;
}

}  // namespace

// Draws band 0 on the calling thread and the others on threads, then merges them into band 0's
// picture. The bands live on this stack frame, so every thread is joined before any return, even
// after a failure.
int native_rows_render(const NativeRecipe* r, NativeMotionEntity* entities, const NativeCorrespondence* tables,
                       uint32_t phase, bool wide, NativeSourceCopy* copy, int16_t dy, uint16_t rows,
                       uint32_t** picture) {
  *picture = nullptr;
  const uint32_t count = native_rows_band_count(rows, native_logical_cores());
  s_last_bands.store(count);
  RowsBand bands[4]{};
  SDL_Thread* threads[4]{};
  // Dividing after multiplying leaves no gap or overlap: 10 rows in 4 bands give 0-2, 2-5, 5-7 and
  // 7-10, ends excluded.
  for (uint32_t f = 0; f < count; ++f)
    bands[f] = RowsBand{r, entities, tables, phase, wide, dy, rows, uint16_t(rows * f / count),
                        uint16_t(rows * (f + 1) / count), nullptr, 0, {}};
  for (uint32_t f = 1; f < count; ++f) {
    if (!thread_fails()) threads[f] = SDL_CreateThread(band_thread, "native-rows", &bands[f]);
    // A band whose thread did not start is drawn here instead, so only speed is lost.
    if (!threads[f]) band_thread(&bands[f]);
  }
  band_thread(&bands[0]);
  bool ok = true;
  for (uint32_t f = 0; f < count; ++f) {
    if (threads[f]) SDL_WaitThread(threads[f], nullptr);
    if (copy) {
      copy->motion_draws += bands[f].status.counter;
      // When several bands fail with a code, the one with the highest index remains.
      if (!bands[f].result && bands[f].status.code) copy->temporal_status = uint32_t(bands[f].status.code);
    }
    ok = ok && bands[f].result;
  }
  if (!ok) {
    // A failed band has a null picture, which free accepts.
    for (uint32_t f = 0; f < count; ++f) free(bands[f].picture);
    return 0;
  }
  const uint32_t width = wide && r->full_width ? r->full_width : r->width;
  for (uint32_t f = 1; f < count; ++f) {
    // Each band's picture has the full size, so the same offset serves source and target. For rows
    // 2-5 at width 320, 960 pixels are copied from pixel 640.
    const size_t at = size_t(bands[f].first) * width, n = size_t(bands[f].end - bands[f].first) * width;
    memcpy(bands[0].picture + at, bands[f].picture + at, n * sizeof(uint32_t));
    free(bands[f].picture);
  }
  *picture = bands[0].picture;
  return 1;
}

// ---- Endpoint jobs -----------------------------------------------------------------------

namespace {

int endpoint_thread(void* data) {
  NativeEndpointJob* j = static_cast<NativeEndpointJob*>(data);
  // Draws without motion entities or correspondence tables. The call may split into bands, so an
  // endpoint thread can start further threads.
  j->result = native_rows_render(j->recipe, nullptr, nullptr, 0, j->wide != 0, nullptr, j->dy, j->rows, &j->picture);
  return 0;
}

}  // namespace

void native_endpoint_job_start(NativeEndpointJob* job) {
  job->thread = thread_fails() ? nullptr : SDL_CreateThread(endpoint_thread, "native-endpoint", job);
  // The job is then finished before this returns, and the null thread makes the join a no-op.
  if (!job->thread) endpoint_thread(job);
}

void native_endpoint_job_join(NativeEndpointJob* job) {
  if (job->thread) SDL_WaitThread(job->thread, nullptr);
  // Cleared so that a second join does not wait on a handle SDL has already released.
  job->thread = nullptr;
}
