// Motion continuity (see native_motion.h).
#include <SDL3/SDL_mutex.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "render/native_gpu/compile/native_copy_in.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/compile/native_work_item.h"
#include "render/native_gpu/motion/native_motion.h"
#include "render/native_gpu/motion/native_geometry_capture.h"
#include "render/native_gpu/motion/native_motion_carry.h"
#include "render/native_gpu/motion/native_motion_entities.h"
#include "render/native_gpu/motion/native_phase_jobs.h"
#include "render/native_gpu/motion/native_pools.h"
#include "render/native_gpu/raster/native_raster.h"
#include "render/native_gpu/services/native_services_state.h"
#include "render/native_gpu/worker/native_gpu_worker.h"

namespace {

// Decides whether a commit can be joined to the cached one by in-between phases, and produces
// them. native_motion_continuity sets a temporal status and calls interpolate, which carries draws
// over, matches corners, poses entities and either renders pictures here or hands recorded work to
// the GPU item. An optional audit replays the end pose and can withdraw the phases. Call owns one
// run's temporaries, while s_m keeps the cached key, timing estimates and diagnostics between
// runs. The cached key changes only through native_motion_adopt_cached and native_motion_reset.
constexpr uint64_t kGuestHz = 33868800;
constexpr uint64_t kNs = 1000000000;
// One cycle less than 18446744073 guest seconds. Below that, whole seconds times 1000000000 plus
// the fraction still fits 64 bits in interpolate.
constexpr uint64_t kMaxCycles = 624769085659622399ull;

// What the next commit is compared with. The recipe is held by one reference, and valid is 0 while
// nothing has been adopted.
struct CachedKey {
  NativeRecipe* recipe;
  SourceCommitHeader header;
  uint64_t key_word;
  int16_t dy;
  uint32_t valid;
};

// State kept between calls. The estimates are nanoseconds per draw for preparation (0), and per
// draw and phase for evaluation (1) and rendering (2); 0 means not measured yet.
struct Module {
  CachedKey cached;
  uint64_t estimate[3];
  NativeMotionDiagnostics ring[NATIVE_MOTION_DIAGNOSTICS_RING];
  uint64_t diagnostics, phase_total;
  uint64_t (*clock)(void);
  void (*phase_hook)(uint32_t);
} s_m;

// Deadlines are compared with this clock, which a test can replace; durations are measured with
// perf_ns, so a replaced clock leaves the estimates alone.
uint64_t now_ns() { return s_m.clock ? s_m.clock() : SDL_GetTicksNS(); }

uint64_t perf_ns() { return SDL_GetTicksNS(); }

void services_lock() {
  if (g_nsv.mutex) SDL_LockMutex(g_nsv.mutex);
}
void services_unlock() {
  if (g_nsv.mutex) SDL_UnlockMutex(g_nsv.mutex);
}

}  // namespace

void native_timing_smooth(uint32_t e, uint64_t elapsed, uint64_t units) {
  if (e > 2) return;
  // A sample is at least 1, also for zero units, because an estimate of 0 would read as not
  // measured.
  const uint64_t sample = units && elapsed >= units ? elapsed / units : 1;
  uint64_t& est = s_m.estimate[e];
  // The first sample is taken whole, later ones move the estimate by an eighth of the difference:
  // 80 goes to 90 for a sample of 160 and to 75 for one of 40. Differences below 8 change nothing.
  if (!est) est = sample;
  else if (sample >= est) est += (sample - est) / 8;
  else est -= (est - sample) / 8;
}

uint64_t native_timing_estimate(uint32_t e) { return e < 3 ? s_m.estimate[e] : 0; }

void native_motion_set_clock(uint64_t (*now)(void)) { s_m.clock = now; }
void native_motion_set_phase_hook(void (*hook)(uint32_t)) { s_m.phase_hook = hook; }

uint64_t native_motion_diagnostics(NativeMotionDiagnostics out[NATIVE_MOTION_DIAGNOSTICS_RING], uint32_t* count,
                                   uint64_t* phase_total) {
  services_lock();
  const uint64_t total = s_m.diagnostics;
  const uint32_t n = uint32_t(std::min<uint64_t>(total, NATIVE_MOTION_DIAGNOSTICS_RING));
  // Copies the oldest entry first. After 70 calls n is 64 and the copy begins at slot 6, the
  // oldest one not yet overwritten.
  for (uint32_t i = 0; i < n; ++i) out[i] = s_m.ring[(total - n + i) % NATIVE_MOTION_DIAGNOSTICS_RING];
  if (count) *count = n;
  if (phase_total) *phase_total = s_m.phase_total;
  services_unlock();
  return total;
}

// Frees whatever pointers it finds, so the result must be zeroed or hold an earlier outcome. The
// pointers are cleared, so a second call does nothing.
void native_motion_result_free(NativeMotionResult* m) {
  for (NativeMotionPhase& p : m->phase) free(p.pixels), p = NativeMotionPhase{};
  m->phases = 0;
  if (m->recipe) native_recipe_free(m->recipe);
  m->recipe = nullptr;
}

void native_motion_adopt_cached(const NativeMotionResult* m) {
  CachedKey& c = s_m.cached;
  // The result still holds its own reference, so dropping the cached one first is fine even when
  // both are the same recipe.
  if (c.recipe) native_recipe_free(c.recipe);
  c = CachedKey{};
  // A result without a head leaves the cache empty, and the next commit then finds no history.
  if (!m->head_set) return;
  c.recipe = m->recipe;
  if (c.recipe) native_recipe_retain(c.recipe);
  memcpy(&c.header, m->header, sizeof m->header);
  c.key_word = m->key_word;
  c.dy = m->dy;
  c.valid = 1;
}

bool native_motion_matches_cached(const NativeMotionResult* m) {
  const CachedKey& c = s_m.cached;
  return m && m->head_set && c.valid && m->key_word == c.key_word && m->dy == c.dy &&
         native_recipe_equal(m->recipe, c.recipe);
}

// The test clock and the phase hook are kept.
void native_motion_reset(void) {
  if (s_m.cached.recipe) native_recipe_free(s_m.cached.recipe);
  s_m.cached = CachedKey{};
  memset(s_m.estimate, 0, sizeof s_m.estimate);
  memset(s_m.ring, 0, sizeof s_m.ring);
  s_m.diagnostics = s_m.phase_total = 0;
  native_motion_rejects_reset();
  native_geometry_capture_clear();
}

namespace {

// Everything one call builds, freed by its destructor.
struct Call {
  // The copy, history and result are borrowed; the destructor does not touch them.
  NativeSourceCopy* copy;
  const NativeHistory* history;
  NativeMotionResult* result;
  NativeRecipe* recipe = nullptr;  // the display recipe
  NativeRecipe* cached = nullptr;  // the cached key's recipe, one reference
  NativeRecipe* own = nullptr;     // the private copy carry-over made, one reference
  bool tables_built = false;
  NativeCorrespondence tables{};
  NativeMotionDiagnostics counters{};
  uint32_t entity_count = 0;
  std::unique_ptr<NativeMotionEntity[]> entities{};
  std::vector<NativeProjectedDraw> projected{};
  NativeEndpointJob endpoint_jobs[2]{};
  uint32_t endpoint_job_count = 0;
  uint64_t begin = 0;
  uint32_t entry_ops = 0;  // the work item's operations at entry
  // The endpoint jobs are joined first, because they may still be writing the pictures that are
  // freed next.
  ~Call() {
    for (uint32_t j = 0; j < endpoint_job_count; ++j) {
      native_endpoint_job_join(&endpoint_jobs[j]);
      free(endpoint_jobs[j].picture);
    }
    if (entities) native_motion_entities_free(entities.get(), entity_count);
    native_correspondence_free(&tables);
    if (cached) native_recipe_free(cached);
    if (own) native_recipe_free(own);
  }
};

// The history's work item when it draws its phases on the GPU, else null.
NativeWorkItem* gpu_item(const NativeHistory* h) {
  return h && h->work_item && h->work_item->gpu_phases ? h->work_item : nullptr;
}

// The GPU phase entries made so far given up; operations merged into the
// item's own list go back to `entry_ops` unless the worker already has
// some of them, and the phase targets' sizes with them.
void drop_gpu_phases(NativeWorkItem* item, uint32_t entry_ops) {
  // Without a GPU item there is nothing to take back, so callers can pass null.
  if (!item) return;
  for (uint32_t k = 0; k < item->phase_entries && k < NATIVE_PHASE_ENTRIES; ++k) {
    NativePhaseEntry& e = item->phase[k];
    native_raster_plan_free(e.plan);
    free(e.ops), free(e.bytes);
    e = NativePhaseEntry{};
  }
  item->phase_entries = 0;
  item->endpoint.phase_count = 0;
  // Operations the worker has been given can't be withdrawn. With 40 at entry and 55 now, 47
  // published leaves 47, and 30 published goes back to 40.
  if (item->op_count > entry_ops) item->op_count = std::max(entry_ops, item->published);
  // Remaining phase operations still draw into their targets, so the target sizes must stay.
  if (item->op_count != entry_ops) return;
  for (uint32_t t = NATIVE_WORK_STAGING_TARGETS; t < NATIVE_WORK_TARGETS; ++t) item->native_width[t] = item->native_rows[t] = 0;
}

void drop_phases(NativeMotionResult* m, NativeWorkItem* item = nullptr, uint32_t entry_ops = 0) {
  for (NativeMotionPhase& p : m->phase) free(p.pixels), p = NativeMotionPhase{};
  m->phases = 0;
  m->interval_ns = 0;
  drop_gpu_phases(item, entry_ops);
}

// Where GPU phases go: with the geometry capture on, into the item's own
// operations (after a copy of its VRAM words, so that the captured list
// replays on its own), else into phase entries.
struct PhaseSink {
  bool merge = false;
  bool reload = false;        // the VRAM copy is in the byte buffer
  uint32_t vram_offset = 0;
};

// The job's operations appended to the item's, their byte offsets moved
// with its bytes; phases after the first begin by reloading the VRAM copy.
bool merge_gpu_phase(NativeWorkItem* item, const NativeWorkItem* work, uint32_t k, const PhaseSink& sink) {
  // The extra one leaves room for the reload operation.
  if (uint64_t(item->op_count) + work->op_count + 1 > UINT32_MAX) return false;
  // Aligns the phase's bytes to 8: a count of 13 gets 3 bytes of padding, and a count of 16 gets
  // none.
  const uint64_t pad = (8 - item->byte_count % 8) % 8;
  if (pad && !native_byte_buffer_append(item, nullptr, pad, nullptr)) return false;
  uint32_t base = uint32_t(item->byte_count);
  if (work->byte_count && !native_byte_buffer_append(item, work->bytes, work->byte_count, &base)) return false;
  // Phase 0 needs no reload; each later one would otherwise start from VRAM words the phase before
  // it may have changed.
  if (k > 0 && sink.reload) {
    NativeWorkOp* op = native_work_push_op(item, NATIVE_OP_UPLOAD_VRAM);
    if (!op) return false;
    op->w = 1024, op->h = 512, op->byte_offset = sink.vram_offset;
  }
  for (uint32_t i = 0; i < work->op_count; ++i) {
    const NativeWorkOp& from = work->ops[i];
    NativeWorkOp* op = native_work_push_op(item, from.kind);
    if (!op) return false;
    *op = from;
    // Only these kinds refer to the byte buffer, and a primitive draw does so only with a nonzero
    // count. The offset of any other operation must not be moved.
    const bool data = from.kind == NATIVE_OP_WRITE_IMAGE || from.kind == NATIVE_OP_UPLOAD_VRAM ||
                      from.kind == NATIVE_OP_COPY_QUADS || (from.kind == NATIVE_OP_DRAW_PRIMITIVES && from.count);
    // An offset of 24 in the job's bytes becomes 4120 when they were appended at 4096.
    if (data) op->byte_offset += base;
  }
  return true;
}

// Phase k's GPU work, recorded by its phase job, becomes the item's phase
// entry k with its phase target's size, and the work so far goes to the
// worker. False with the job's status when it cannot.
bool hand_over_gpu_phase(NativeSourceCopy* copy, NativeWorkItem* item, NativePhaseJob& job, uint32_t k,
                         const PhaseSink& sink, int32_t* status) {
  NativeWorkItem* work = job.item;
  const uint32_t target = NATIVE_WORK_STAGING_TARGETS + k;
  // A zero target width means that the job set up no phase target, so its work is refused.
  bool ok = (sink.merge || item->phase_entries < NATIVE_PHASE_ENTRIES) && job.result && work && !work->failed &&
            target < NATIVE_WORK_TARGETS && work->native_width[target];
  // This may be 0; the caller then keeps the status it set beforehand. A failed merge leaves the
  // status untouched as well.
  if (!ok) *status = job.status;
  if (ok && sink.merge) ok = merge_gpu_phase(item, work, k, sink);
  if (ok) {
    // The entry takes over the job's buffers, and the job's pointers are cleared so that freeing
    // the job below spares them. Merged phases were copied, so there the job keeps its own.
    if (!sink.merge) {
      NativePhaseEntry& e = item->phase[item->phase_entries++];
      e = NativePhaseEntry{work->ops, work->bytes, work->op_count, work->byte_count, work->plan};
      work->ops = nullptr, work->bytes = nullptr, work->plan = nullptr;
      work->op_count = 0, work->byte_count = 0;
    }
    item->native_width[target] = work->native_width[target];
    item->native_rows[target] = work->native_rows[target];
    copy->motion_draws += job.motion_draws;
  }
  native_phase_job_free(&job);
  // Publishing comes after the operations and the target size are in place, since the worker may
  // go ahead with whatever is published.
  if (ok) native_work_item_publish_progress(item, 0);
  return ok;
}

// Step 8: the end pose against the VRAM image and the wide endpoint.
void audit(Call& c, const uint32_t* vram32, const uint32_t* endpoint, uint32_t dy) {
  NativeSourceCopy* copy = c.copy;
  const SemanticDisplayDescriptor& d = copy->header.display;
  // The results and pictures may be read only once the jobs are done.
  for (uint32_t j = 0; j < c.endpoint_job_count; ++j) native_endpoint_job_join(&c.endpoint_jobs[j]);
  copy->audited = 1;
  const NativeEndpointJob& normal = c.endpoint_jobs[0];
  bool rows_match = normal.result != 0;
  // Compares the displayed rows with VRAM, wrapping at 512 rows and 1024 columns: row 20 of a
  // display at y 500 is VRAM row 8. Alpha is forced to 255 on the VRAM side, so it has to be 255
  // in the picture too.
  for (uint32_t row = 0; rows_match && row < d.height; ++row)
    for (uint32_t i = 0; i < d.width && rows_match; ++i)
      rows_match = (vram32[size_t(d.vram_y + row) % 512 * 1024 + (d.vram_x + i) % 1024] | 0xFF000000u) ==
                   normal.picture[size_t(row) * c.recipe->width + i];
  copy->endpoint_match = rows_match ? uint32_t(normal.result) : 0;
  bool wide_match = true;
  // A recipe without a full width has no wide picture to compare and counts as matching.
  if (c.recipe->full_width) {
    const NativeEndpointJob& wide = c.endpoint_jobs[1];
    wide_match = wide.result && endpoint &&
                 memcmp(wide.picture, endpoint, size_t(c.recipe->full_width) * d.height * 4) == 0;
  }
  copy->wide_match = wide_match ? 1 : 0;
  (void)dy;
  if (rows_match && wide_match) return;
  // Tells a replay that drew something different from one that could not be drawn.
  const bool rendered = normal.result && (!c.recipe->full_width || c.endpoint_jobs[1].result);
  copy->temporal_status = rendered ? NATIVE_TEMPORAL_REPLAY_MISMATCH : NATIVE_TEMPORAL_REPLAY_FAILED;
  drop_phases(c.result, gpu_item(c.history), c.entry_ops);
  if (c.result->recipe) native_recipe_free(c.result->recipe);
  // Without the recipe, adopting this result gives a cached key from which interpolate makes no
  // phases.
  c.result->recipe = nullptr;
  c.result->key_word = 0;
  copy->phase_count = 0;
  copy->motion_interval_ns = 0;
  copy->no_temporal_result = 1;
}

// Job 0 draws the normal picture and job 1 the wide one. They are started before the phases are
// made and joined in the audit.
void start_audit(Call& c, uint32_t dy) {
  const SemanticDisplayDescriptor& d = c.copy->header.display;
  c.endpoint_job_count = c.recipe->full_width ? 2 : 1;
  for (uint32_t j = 0; j < c.endpoint_job_count; ++j) {
    c.endpoint_jobs[j] = NativeEndpointJob{c.recipe, nullptr, int16_t(dy), d.height, int32_t(j), 0, nullptr};
    native_endpoint_job_start(&c.endpoint_jobs[j]);
  }
}

// The geometry capture of the named VBlank: its first commit whose phases
// became GPU work hands its tables to the record.
void arm_geometry_capture(Call& c) {
  const uint64_t frame = g_nsv.switches.geometry_frame;
  const SourceCommitIdentity& id = c.copy->header.identity;
  // A commit without phases does not arm the record, so a later commit of the same VBlank still
  // can.
  if (!frame || id.guest_vblank != frame || !gpu_item(c.history) || !c.result->phases || !c.tables_built) return;
  const SemanticDisplayDescriptor& d = c.copy->header.display;
  // The cached identity still belongs to the previous commit here. On success c.tables is emptied,
  // and the destructor has nothing left to free in it.
  native_geometry_capture_arm(c.recipe, c.cached, id, s_m.cached.header.identity, &c.tables, c.result->phases,
                              c.entry_ops, d.height);
}

void record_diagnostics(Call& c) {
  // Calls that ended before the correspondence was built leave no entry in the ring.
  if (!c.tables_built) return;
  c.counters.phases = c.result->phases;
  c.counters.elapsed_ns = perf_ns() - c.begin;
  services_lock();
  s_m.ring[s_m.diagnostics % NATIVE_MOTION_DIAGNOSTICS_RING] = c.counters;
  ++s_m.diagnostics;
  // The total counts phases only of calls in which some draw could be interpolated.
  if (c.counters.interpolable) s_m.phase_total += c.result->phases;
  services_unlock();
}

// Steps 3 to 7 once the status-3 checks passed; returns nothing, writes
// the status.
void interpolate(Call& c, uint8_t deadline_flag, uint64_t deadline, uint32_t dy) {
  NativeSourceCopy* copy = c.copy;
  const SemanticDisplayDescriptor& disp = copy->header.display;
  const uint64_t rate = disp.frames_per_second;
  const CachedKey& key = s_m.cached;
  // 3. History checks and the phase count.
  const uint64_t cycle = copy->header.identity.guest_cycle, cached_cycle = key.header.identity.guest_cycle;
  // Each return here leaves the no-history status that the caller set. Recipes of different size,
  // another vertical offset or a cycle that did not advance all end the attempt.
  if (copy->header.discontinuity || !key.valid || !key.recipe || !native_commit_matches_cached(*copy) ||
      key.dy != int16_t(dy) || key.recipe->width != c.recipe->width || key.recipe->height != c.recipe->height ||
      cached_cycle >= cycle || cycle - cached_cycle > kMaxCycles)
    return;
  const uint64_t diff = cycle - cached_cycle;
  // Seconds and remainder are converted apart so that the product can't overflow: 564480 cycles
  // give 0 seconds and 16666666 ns.
  const uint64_t interval = diff / kGuestHz * kNs + (diff % kGuestHz) * kNs / kGuestHz;
  uint64_t n;
  // Both per-phase estimates must have been measured; until then the deadline does not limit the
  // phase count.
  bool fit_test = deadline_flag && s_m.estimate[1] && s_m.estimate[2];
  if (interval < 16 * kNs / rate) {
    // Rounds the interval to whole display frames: 16666666 ns at 240 per second gives 4, thus 3
    // phases; at 60 per second it gives 1.
    n = std::max<uint64_t>((rate * interval + kNs / 2) / kNs, 1);
  } else {
    n = 16;
  }
  if (fit_test) {
    const uint64_t draws = c.recipe->draw_count;
    const uint64_t fixed = s_m.estimate[0] * draws + 2 * (kNs / rate);
    const uint64_t per_phase = draws * (s_m.estimate[1] + s_m.estimate[2]);
    const uint64_t now = now_ns();
    // At least one phase is tried even when the estimate says that time is short; the deadline
    // checks in the loop below decide then.
    uint64_t fit = 2;
    // With 12000000 ns left, 8833332 ns fixed and 1000000 ns per phase, 3 phases fit and the
    // result is 4.
    if (now < deadline && per_phase > 0 && fixed < deadline - now && deadline - now - fixed >= per_phase)
      fit = (deadline - now - fixed) / per_phase + 1;
    n = std::min(n, fit);
  }
  // Stays 0 when the VBlank count went backwards or the distance exceeds 32 bits.
  copy->vblank_distance = 0;
  const uint64_t vb = copy->header.identity.guest_vblank - key.header.identity.guest_vblank;
  if (copy->header.identity.guest_vblank >= key.header.identity.guest_vblank && vb <= UINT32_MAX)
    copy->vblank_distance = uint32_t(vb);
  // The commits are one display frame apart, so there is no frame to fill between them.
  if (n == 1) {
    copy->temporal_status = NATIVE_TEMPORAL_SOURCE_CADENCE;
    return;
  }
  // Set ahead, so that the early returns in the preparation below report it without setting a
  // status themselves.
  copy->temporal_status = NATIVE_TEMPORAL_ALLOCATION;
  const uint32_t phases = uint32_t(n - 1);

  const uint64_t prep = perf_ns();
  c.cached = key.recipe;
  native_recipe_retain(c.cached);
  // 4. Published draws that moved off the target slide out in the phases.
  NativeRecipe* current_recipe = c.recipe;
  // A failed carry-over may already have made the private copy, which then has to be dropped here.
  if (!native_motion_carry_over(c.cached, &current_recipe, nullptr)) {
    if (current_recipe != c.recipe) native_recipe_free(current_recipe);
    return;
  }
  // The phases use the copy with the carried draws, while the result keeps the original recipe, so
  // carried draws are not taken into the next comparison.
  if (current_recipe != c.recipe) c.own = c.recipe = current_recipe;
  // 5. Entities and correspondence.
  const NativeRecipe* current = c.recipe;
  c.entity_count = current->motion_count;
  // At least one element is allocated, so a recipe without motion is not mistaken for a failed
  // allocation.
  c.entities.reset(new (std::nothrow) NativeMotionEntity[std::max(c.entity_count, 1u)]());
  if (!c.entities) return;
  if (!native_motion_correspond(c.cached, current, phases, &c.tables, &c.counters)) return;
  c.tables_built = true;
  if (!native_motion_entities_build(c.cached, current, &c.tables, copy->header.identity.epoch,
                                    copy->header.identity.scene_generation, c.entities.get()))
    return;
  const size_t draws = std::max<size_t>(current->draw_count, 1);
  // One row of projected draws per phase; phase k starts at k * draws.
  c.projected.assign(size_t(phases) * draws, NativeProjectedDraw{});
  native_timing_smooth(0, perf_ns() - prep, current->draw_count);

  // 6. Evaluation and projection: on this thread for phase pictures; for
  // GPU phases phase 0 here, then the phase jobs on the pool.
  const uint64_t eval = perf_ns();
  NativeWorkItem* const gpu = gpu_item(c.history);
  NativePhaseJobSet jobs;
  if (gpu) {
    // Phase k stands at (k + 1) / n of the way: for n = 4 at 0.25, 0.5 and 0.75. The pose at 1 is
    // the commit itself.
    native_motion_evaluate_poses(current, c.entities.get(), false, &copy->motion_evaluations, 1.0 / double(n));
    if (!native_phase_jobs_prepare(&jobs, current, &c.tables, c.entities.get(), c.projected.data(), draws, phases,
                                   &copy->motion_evaluations))
      return;
  } else {
    for (uint32_t k = 0; k < phases; ++k) {
      native_motion_evaluate_poses(current, c.entities.get(), k > 0, &copy->motion_evaluations, double(k + 1) / n);
      native_motion_project_entities(current, c.entities.get(), &c.projected[k * draws], nullptr);
    }
  }
  native_timing_smooth(1, perf_ns() - eval, uint64_t(current->draw_count) * phases);

  // 7. Phase rendering.
  uint32_t alive = 0;
  for (uint32_t i = 0; i < c.entity_count; ++i) alive += native_entity_ok(&c.entities[i]) ? 1 : 0;
  alive += c.counters.interpolable;
  // With no usable entity and no interpolable draw, every phase would lack motion, so none is
  // drawn.
  if (!alive) {
    copy->temporal_status = NATIVE_TEMPORAL_SOURCE_STATE_REQUIRED;
    return;
  }
  uint64_t early = 0;
  if (deadline_flag) {
    // Phases after the first must begin two display frames before the deadline. If the deadline is
    // nearer to zero than that, the limit is 0 and the loop stops after phase 0.
    const uint64_t margin = 2 * (kNs / rate);
    early = margin < deadline ? deadline - margin : 0;
  }
  const uint64_t render = perf_ns();
  uint32_t made = 0;
  bool failed = false;
  bool batch_motion = false;
  // A batch with motion needs its entities posed again for each picture, so this is found out once
  // before the loop.
  for (uint32_t i = 0; i < current->draw_count && !batch_motion; ++i)
    batch_motion = current->draws[i].batch && current->draws[i].motion_index < current->motion_count;
  PhaseSink sink;
  if (gpu) {
    // Every job records its phase on the pool meanwhile; phase k is taken
    // once its job is done.
    if (deadline_flag && now_ns() >= deadline) {
      copy->temporal_status = NATIVE_TEMPORAL_DEADLINE_EXPIRED;
      return;
    }
    if (g_nsv.switches.geometry_frame) {
      sink.merge = true;
      // The item's copy of its VRAM words once it synced any, else the
      // base image it starts from (each later phase restores that first).
      if (gpu->vram_copy) {
        // Failing to append leaves the allocation status set above.
        if (!native_byte_buffer_append(gpu, gpu->vram_copy, 1024u * 512u * 2u, &sink.vram_offset)) return;
        sink.reload = true;
      } else if (gpu->base_image_present) {
        sink.vram_offset = uint32_t(gpu->base_image_offset);
        sink.reload = true;
      }
    }
    native_phase_jobs_record(&jobs, gpu, int16_t(dy), disp.height);
  }
  for (uint32_t k = 0; k < phases; ++k) {
    // The job is waited for before the clock is read, so the time spent waiting counts against the
    // deadline.
    NativePhaseJob* job = gpu && k < NATIVE_PHASE_ENTRIES ? native_phase_jobs_recorded(&jobs, k) : nullptr;
    const uint64_t phase_deadline = k > 0 ? early : deadline;
    if (deadline_flag && now_ns() >= phase_deadline) {
      // Running late at the first phase fails the call; later on, the phases already made are kept
      // and shown.
      if (k == 0) {
        copy->temporal_status = NATIVE_TEMPORAL_DEADLINE_EXPIRED;
        failed = true;
      }
      break;
    }
    // Presumes failure until all phases are through, so the exits below need no status of their
    // own.
    copy->temporal_status = NATIVE_TEMPORAL_REPLAY_FAILED;
    if (gpu) {
      // The worker draws this phase into its phase target after the frame.
      if (!job) break;
      int32_t status = 0;
      if (!hand_over_gpu_phase(copy, gpu, *job, k, sink, &status)) {
        if (status) copy->temporal_status = uint32_t(status);
        failed = true;
        break;
      }
      c.result->phase[k].valid = 1;
      made = k + 1;
      if (s_m.phase_hook) s_m.phase_hook(k);
      continue;
    }
    // Directs each entity's projected corners to this phase's row.
    for (uint32_t i = 0; i < c.entity_count; ++i) c.entities[i].output = &c.projected[k * draws];
    // A batch takes its corners from the entities' pose when it is drawn,
    // so the poses are put back at this phase (evaluation left them at the
    // last).
    if (batch_motion)
      native_motion_evaluate_poses(current, c.entities.get(), true, &copy->motion_evaluations, double(k + 1) / n);
    uint32_t* picture = nullptr;
    if (!native_rows_render(current, c.entities.get(), &c.tables, k, current->full_width != 0, copy, int16_t(dy),
                            disp.height, &picture)) {
      failed = true;
      break;
    }
    NativeMotionPhase& slot = c.result->phase[k];
    // The result owns the picture from here, so drop_phases frees it if a later phase fails.
    slot.pixels = picture;
    const uint32_t width = current->full_width ? current->full_width : current->width;
    slot.digest = native_compile_recipe_audit() ? native_image_digest(picture, uint64_t(width) * disp.height * 4) : 0;
    slot.valid = 1;
    made = k + 1;
    if (s_m.phase_hook) s_m.phase_hook(k);
  }
  // A phase that failed to draw takes the finished ones with it.
  if (failed) {
    drop_phases(c.result, gpu, c.entry_ops);
    return;
  }
  if (gpu) {
    // Phase image l comes from phase target 64 + l at the display's rows;
    // a normal-width target holds VRAM columns, a wide one the display's.
    NativeEndpoint& e = gpu->endpoint;
    e.phase_count = made;
    e.phase_row = uint16_t(disp.vram_y & 511u);
    e.phase_column = current->full_width ? 0 : uint16_t(disp.vram_x & 1023u);
  }
  c.result->phases = made;
  // A shortened run covers its share of the interval: 2 phases with n = 4 over 16666666 ns give
  // 8333333. A complete run keeps the full interval.
  c.result->interval_ns = made == phases ? interval : made * interval / n;
  native_timing_smooth(2, perf_ns() - render, uint64_t(current->draw_count) * std::max(made, 1u));
  copy->motion_phase_cpu_ns += perf_ns() - render;
  copy->phases_produced += made;
  c.result->previous_key = key.key_word;
  copy->phase_count = made;
  copy->motion_interval_ns = c.result->interval_ns;
  copy->temporal_status = NATIVE_TEMPORAL_READY;
  copy->no_temporal_result = 0;
}

}  // namespace

void native_motion_continuity(NativeSourceCopy* copy, const NativeHistory* history, const uint32_t* vram32,
                              const uint32_t* endpoint, NativeMotionResult* result, uint8_t deadline_flag,
                              uint64_t deadline) {
  Call c{copy, history, result};
  c.begin = perf_ns();
  // The count before any phase was added, to which drop_gpu_phases goes back.
  if (const NativeWorkItem* item = gpu_item(history)) c.entry_ops = item->op_count;
  // 1. Prologue.
  native_motion_result_free(result);
  memset(result, 0, sizeof *result);
  memcpy(result->header, &copy->header, sizeof result->header);
  // Kept twice because a failed audit zeroes key_word and leaves content_key.
  result->content_key = result->key_word = copy->content_key;
  result->target_width = copy->target_width;
  result->head_set = 1;
  const SemanticDisplayDescriptor& d = copy->header.display;
  const int t = history ? native_target_find_for_rect(history, history->target_count, d.vram_x, d.vram_y, d.width,
                                                      d.height)
                        : -1;
  // The target is marked even if one of the status decisions below ends the call.
  if (t >= 0) const_cast<NativeHistory*>(history)->targets[t].motion_flag = 1;
  // 2. Status decisions.
  if (!d.frames_per_second) {
    copy->temporal_status = NATIVE_TEMPORAL_SMOOTHING_DISABLED;
    return;
  }
  if (d.is_24bit || d.display_disabled || copy->header.source_key.kind == 6) {
    copy->temporal_status = NATIVE_TEMPORAL_DISCRETE_DISPLAY;
    return;
  }
  copy->temporal_status = NATIVE_TEMPORAL_NO_RECIPE;
  if (t < 0) return;
  const NativeTarget& target = history->targets[t];
  NativeRecipe* recipe = target.recipe;
  const uint32_t recipe_width = recipe && recipe->full_width ? recipe->full_width : (recipe ? recipe->width : 0);
  // The compile's own width: a wide frame's endpoint is drawn across the
  // wide target.
  const uint32_t compiled_width = copy->endpoint_width ? copy->endpoint_width : copy->target_width;
  // The columns and widths must agree exactly, while the rows may differ: their distance becomes
  // dy.
  if (!recipe || target.x != d.vram_x || target.w != d.width || compiled_width != recipe_width) return;
  c.recipe = recipe;
  const uint32_t dy = uint32_t(d.vram_y - target.y);
  result->recipe = recipe;
  // The result gets its own reference, because it outlives this call and the history may replace
  // the target's recipe.
  native_recipe_retain(recipe);
  result->dy = int16_t(dy);
  const bool auditing = native_compile_recipe_audit() && vram32;
  // Started before the decisions, so a static or late commit is audited as well.
  if (auditing) start_audit(c, dy);
  const CachedKey& key = s_m.cached;
  // The same key, offset and recipe as the cached commit show the same picture, and there is
  // nothing to move between them.
  if (!history->discontinuity && !copy->header.discontinuity && native_commit_matches_cached(*copy) && key.valid &&
      key.dy == int16_t(dy) && copy->content_key == key.key_word && native_recipe_equal(key.recipe, recipe)) {
    copy->temporal_status = NATIVE_TEMPORAL_STATIC_POSE;
  } else if (deadline_flag && deadline == 0) {
    copy->temporal_status = NATIVE_TEMPORAL_WHOLE_ONLY;
  } else if (deadline_flag && now_ns() >= deadline) {
    copy->temporal_status = NATIVE_TEMPORAL_DEADLINE_EXPIRED;
  } else {
    // Remains when the history is discontinuous or interpolate's own history checks refuse the
    // pair.
    copy->temporal_status = NATIVE_TEMPORAL_NO_HISTORY;
    if (!history->discontinuity) interpolate(c, deadline_flag, deadline, dy);
  }
  // 9. Epilogue (the audit first).
  if (auditing) audit(c, vram32, endpoint, dy);
  // Runs after the audit, which may have set the phase count back to 0. Arming the capture comes
  // last because it takes the tables away and must not see withdrawn phases.
  record_diagnostics(c);
  arm_geometry_capture(c);
}
