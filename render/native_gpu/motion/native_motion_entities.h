// Motion entities: one per motion binding of the display recipe, pairing
// the model's motion record of this frame with the one the previous
// presented frame used, bound to the draws that use it, checked for
// conflicts, then evaluated at each phase and projected. Every check that
// switches an entity off leaves a reject record in a ring of 32 that the
// diagnostics read.
//
// Compile thread; phase threads evaluate and project their own copies.
// The reject ring is written under the services mutex when it exists.
#pragma once

#include <stdint.h>

#include <atomic>

#include "game/native_render/commits/temporal_coverage.h"
#include "game/native_render/motion_services.h"
#include "render/native_gpu/compile/native_recipe.h"
#include "render/native_gpu/motion/native_correspond.h"

struct NativeMotionReject {
  const char* reason;
  uint64_t entity_id, sequence, detail;
};
#define NATIVE_MOTION_REJECT_RING 32u

// Adds a record (slot total mod 32).
void native_motion_reject(const char* reason, uint64_t entity_id, uint64_t sequence, uint64_t detail);
// Copies the ring (oldest first, at most 32) and returns the total ever written.
uint64_t native_motion_rejects(NativeMotionReject out[NATIVE_MOTION_REJECT_RING], uint32_t* count);
void native_motion_rejects_reset(void);

// One draw's projected corners at one phase.
struct NativeProjectedDraw {
  double primary[2][3][3];  // triangle, corner, {x, y, depth}
  double secondary[2][3][3];
  int32_t result;
};

// Corner outputs by triangle and corner, as the rows 3 t + k that the
// motion code's projection writes.
inline double (*native_corner_rows(double (&corners)[2][3][3]))[3] {
  return reinterpret_cast<double (*)[3]>(corners);
}

struct NativeDrawBindingKey {
  uint64_t id;
  uint32_t group;
  uint8_t set;
};

struct NativeMotionEntity {
  uint64_t previous[3];  // the cached recipe's binding of the same entity
  uint64_t current[3];   // this recipe's binding
  const MotionRecord* previous_record;
  const MotionRecord* current_record;
  MotionEvaluation* context;    // owned
  NativeProjectedDraw* output;  // this phase's draw outputs
  struct {
    uint64_t interpolation_id, temporal_key;
    uint32_t coverage_id, group;  // group 0: not yet bound
  } binding;
  std::atomic<uint32_t> ok;
};

inline void native_entity_switch_off(NativeMotionEntity* e) { e->ok.store(0, std::memory_order_release); }
inline bool native_entity_ok(const NativeMotionEntity* e) { return e->ok.load(std::memory_order_acquire) != 0; }

// A shared vertex at one phase: its offset from the guest's current screen
// position (pixels), its view depth and its reference view position.
struct NativeVertexPhase {
  double x, y, depth;
  double view[3];
};

// The shared vertices of a model's batches and the end positions of every
// motion corner, built per phase band (GPU phases only).
struct NativeSharedKey {
  int16_t vertex[3];  // the model vertex
  uint16_t pad;
  uint32_t binding, entry;
};
struct NativeSharedVertices {
  uint32_t* draw_corner;                  // first corner of each draw; draws + 1 entries
  MotionVertexEndpoints* corner_endpoints;  // per corner (draws without a batch)
  uint32_t* corner_vertex;                 // per corner: shared vertex or NATIVE_NO_INDEX
  NativeSharedKey* keys;                   // per shared vertex
  MotionVertexEndpoints* vertex_endpoints;  // per shared vertex
  uint32_t (*job_range)[2];                // per job: [first, end) of its shared vertices
  uint32_t draw_count, corner_count, job_count;
};

// What moves a batch primitive's corner: the draw's motion binding, the
// entry of its record and the corner's model vertex. A mesh batch carries
// each corner's model vertex in its payload (the geometry vertex's x, y, z
// come first); a batch made from a bound draw finds its corners in the
// draw's binding. False when the batch does not carry them: the corner
// then stays where the guest drew it.
struct NativeBatchCorner {
  uint32_t binding, entry;
  int16_t vertex[3];
};
bool native_batch_corner(const NativeRecipe* r, const NativeRecipeDraw& d, uint32_t primitive, uint32_t corner,
                         NativeBatchCorner* out);

// Every motion binding's triple of a recipe (from the draws that use it);
// zero words for a binding no draw names.
void native_recipe_motion_triples(const NativeRecipe* r, MotionTriple* out);

// Coverage helpers shared by the history test and carry-over.
bool native_snapshot_ref_equal(const ResourceSnapshotRef& a, const ResourceSnapshotRef& b);
inline ResourceSnapshotRef native_temporal_half_ref(const NativeTemporalHalf& h) { return {{h.ref[0], h.ref[1]}, h.word}; }
// The component of that id in the coverage (binary search), or null.
const TemporalCoverageComponent* native_coverage_component_find(const TemporalCoverageView& v, uint64_t id);

// The cached coverage record that continues the current draw's temporal
// binding (through *out), or false.
bool native_publication_history_valid(const NativeRecipe* cached, const NativeRecipe* current, uint64_t temporal_key,
                                      uint32_t temporal_index, TemporalCoverageView* out);
// 1 when the draw's corners lie wholly outside the recipe's target, or it
// has no triangles.
int native_draw_outside_target(const NativeRecipe* r, const NativeRecipeDraw* d);


// Entity matching and binding (the steps in order), for the commit's epoch
// and scene generation. `entities` holds current->motion_count zeroed
// records; contexts are allocated here. False on allocation failure.
bool native_motion_entities_build(const NativeRecipe* cached, const NativeRecipe* current,
                                  const NativeCorrespondence* tables, uint64_t epoch, uint32_t scene_generation,
                                  NativeMotionEntity* entities);
void native_motion_entities_free(NativeMotionEntity* entities, uint32_t count);
void native_motion_check_draw_binding(const NativeRecipe* cached, const NativeRecipe* current,
                                      const NativeRecipeDraw* draw, uint32_t draw_index, NativeMotionEntity* entity,
                                      NativeDrawBindingKey key, bool same_triple, bool partial);
// Evaluates (advance false) or advances every ok entity to t, counting
// evaluations.
void native_motion_evaluate_poses(const NativeRecipe* r, NativeMotionEntity* entities, bool advance, uint32_t* counter,
                                  double t);
// Projects the ok entities' motion draws without a batch into `outputs`
// (one per draw), with the shared end positions when given.
void native_motion_project_entities(const NativeRecipe* r, NativeMotionEntity* entities, NativeProjectedDraw* outputs,
                                    const NativeSharedVertices* shared);
