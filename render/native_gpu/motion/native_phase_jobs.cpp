// The phase jobs of GPU phases (see native_phase_jobs.h).
#include "render/native_gpu/motion/native_phase_jobs.h"

#include <new>

#include "render/native_gpu/native_work.h"

// Splits the phases of a recipe into one pool job each, runs their preparation to the end and then
// starts their recording. Preparation fills the tables, hands each job pointers into them and
// folds the results back into the main entities; recording adds the work item to the same jobs.
// Those pointers refer to the set's own vectors, so the vectors must not be resized after
// preparation, and destruction first waits for recording that still runs on the pool.
NativePhaseJobSet::~NativePhaseJobSet() {
  if (recording) native_phase_pool_wait();
  for (NativePhaseJob& j : jobs) native_phase_job_free(&j);
}

namespace {

// A draw with a motion reference moves 3 corners per triangle of its batch,
// or of its binding when it has none.
uint64_t corners_of(const NativeRecipe* r, const NativeRecipeDraw& d) {
  // A draw without a valid motion reference takes no room in the corner tables.
  if (d.motion_index >= r->motion_count) return 0;
  return 3ull * (d.batch ? d.batch->length : d.motion.binding.triangle_count);
}

}  // namespace

bool native_phase_jobs_prepare(NativePhaseJobSet* s, const NativeRecipe* r, const NativeCorrespondence* tables,
                               NativeMotionEntity* entities, NativeProjectedDraw* projected, size_t draws,
                               uint32_t phases, uint32_t* evaluations) {
  try {
    const uint32_t n = phases + 1;
    // Running sum with one extra entry: draw i owns corners draw_corner[i] up to draw_corner[i +
    // 1]. Draws of 2, 0 and 1 moving triangles give 0, 6, 6, 9.
    s->draw_corner.assign(size_t(r->draw_count) + 1, 0);
    uint64_t total = 0;
    for (uint32_t i = 0; i < r->draw_count; ++i) {
      s->draw_corner[i] = uint32_t(total);
      total += corners_of(r, r->draws[i]);
      // Tested after each addition, so the 32-bit casts of the sum never truncate.
      if (total > UINT32_MAX) return false;
    }
    s->draw_corner[r->draw_count] = uint32_t(total);
    const size_t corners = std::max<size_t>(total, 1);
    s->corner_endpoints.assign(corners, MotionVertexEndpoints{});
    s->vertex_endpoints.assign(corners, MotionVertexEndpoints{});
    s->corner_vertex.assign(corners, NATIVE_NO_INDEX);
    s->keys.assign(corners, NativeSharedKey{});
    s->job_range.assign(size_t(phases) * 2, 0);
    s->shared = NativeSharedVertices{s->draw_corner.data(), s->corner_endpoints.data(), s->corner_vertex.data(),
                                     s->keys.data(), s->vertex_endpoints.data(),
                                     reinterpret_cast<uint32_t(*)[2]>(s->job_range.data()), r->draw_count,
                                     uint32_t(total), phases};
    s->jobs.assign(phases, NativePhaseJob{});
    s->entities.resize(phases);
    uint32_t first = 0;
    for (uint32_t k = 0; k < phases; ++k) {
      s->entities[k].reset(new NativeMotionEntity[std::max(r->motion_count, 1u)]());
      // Job k + 1 ends at the first draw whose corners reach its share.
      uint32_t end = r->draw_count;
      if (k + 1 < phases) {
        // With the corners 0, 6, 6, 9 and two phases, the first share is 9 * 1 / 2 = 4, so job 0
        // takes draw 0 and job 1 draws 1 and 2. The last job takes whatever is left.
        const uint64_t share = total * (k + 1) / phases;
        end = first;
        while (end < r->draw_count && s->draw_corner[end] < share) ++end;
      }
      NativePhaseJob& j = s->jobs[k];
      j.recipe = r, j.tables = tables;
      j.main_entities = entities, j.entities = s->entities[k].get();
      j.projected = &projected[k * draws];
      j.shared = &s->shared;
      j.first_draw = first, j.end_draw = end;
      // phases is one more than the number of jobs, while phase counts from 0.
      j.phase = k, j.phases = n;
      first = end;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (native_phase_pool_run(s->jobs.data(), phases, 2)) native_phase_pool_wait();
  if (native_phase_pool_run(s->jobs.data(), phases, 0)) native_phase_pool_wait();
  // One failed copy is enough to switch the main entity off; nothing here switches one back on.
  for (uint32_t i = 0; i < r->motion_count; ++i)
    for (const auto& copies : s->entities)
      if (!native_entity_ok(&copies[i])) native_entity_switch_off(&entities[i]);
  for (const NativePhaseJob& j : s->jobs) *evaluations += j.evaluations;
  return true;
}

void native_phase_jobs_record(NativePhaseJobSet* s, const NativeWorkItem* item, int16_t dy, uint16_t rows) {
  // Everything a job reads is set before the pool sees it.
  for (NativePhaseJob& j : s->jobs) {
    j.source_item = item, j.vram_copy = item->vram_copy;
    j.dy = dy, j.display_height = rows;
    // Each entity copy points at its own phase's projected draws, so a lookup through the entity
    // cannot reach another phase's positions.
    for (uint32_t i = 0; i < j.recipe->motion_count; ++i) j.entities[i].output = j.projected;
  }
  // Remembers whether the pool took the jobs; without that, the later waits are skipped because
  // the work is already done.
  s->recording = native_phase_pool_run(s->jobs.data(), uint32_t(s->jobs.size()), 1) != 0;
}

NativePhaseJob* native_phase_jobs_recorded(NativePhaseJobSet* s, uint32_t k) {
  NativePhaseJob* job = &s->jobs[k];
  if (s->recording) native_phase_pool_wait_job(job);
  return job;
}
