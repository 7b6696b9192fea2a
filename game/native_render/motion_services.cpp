// Motion services, the least form (see motion_services.h): the repository
// checks of a motion view run; the record's own validation, which the
// motion producers own, refuses every record for now.
#include "game/native_render/motion_services.h"

#include <atomic>
#include <cstring>

namespace {

// The motion code's own validation of a record's bytes. No motion producer
// is linked, so no record passes.
bool record_valid(const uint8_t*, uint64_t) { return false; }

// Whether the record has the binding's entry (present, the last one in a
// chain record; one a mesh may bind to). The record layout comes with its
// validation.
bool entry_accepted(const MotionRecord*, const MotionBinding&, bool) { return false; }

bool unbound(const MotionBinding& b) {
  return !b.motion.ref.identity_id && !b.motion.ref.generation && !b.motion.digest && !b.entry_index;
}

}  // namespace

namespace od_render_motion {

void record_scope(const MotionRecord*, uint64_t* epoch, uint32_t* scene_generation) {
  // Reached only for records that passed validation.
  *epoch = 0;
  *scene_generation = 0;
}

void record_fields(const MotionRecord*, MotionRecordFields* out) {
  // Reached only for records that passed validation.
  std::memset(out, 0, sizeof *out);
}

}  // namespace od_render_motion

// Evaluation needs a record that passed validation; none does yet.
int od_render_motion_evaluate(MotionEvalContext*, double, const MotionTriple*, const MotionTriple*) { return 0; }
int od_render_motion_advance(MotionEvalContext*, double) { return 0; }
int od_render_motion_vertex_endpoints(const MotionEvalContext*, uint32_t, const uint16_t*, MotionEndpointRecord* out,
                                      double) {
  if (out) out->valid = 0;
  return 0;
}
int od_render_motion_vertex_phase(const MotionEvalContext*, uint32_t, const uint16_t*, const MotionEndpointRecord*,
                                  MotionVertexPhase*, double*, double*) {
  return 0;
}
int od_render_motion_project_endpoints(const MotionEvalContext*, const MotionCommand*, MotionEndpointRecord*) {
  return 0;
}
int od_render_motion_project_shared(const MotionEvalContext*, const MotionCommand*, const MotionEndpointRecord*,
                                    double (*)[3][3], double (*)[3][3]) {
  return 3;
}

int od_render_motion_view(const MotionRecord** out, ResourceSnapshotRef motion) {
  if (!out || !motion.ref.identity_id || !motion.ref.generation || !motion.digest) return 0;
  ResourceView v;
  if (od_render_resource_view(motion.ref.identity_id, motion.ref.generation, &v)) return 0;
  if (v.state != OD_RENDER_RESOURCE_PUBLISHED || v.kind != OD_RENDER_RESOURCE_NATIVE || v.capability.ambient ||
      v.digest != motion.digest || !v.data || v.size != OD_RENDER_MOTION_RECORD_BYTES || !record_valid(v.data, v.size))
    return 0;
  *out = reinterpret_cast<const MotionRecord*>(v.data);
  return 1;
}

int od_render_motion_binding_valid(const MotionBinding* b) {
  if (!b) return 0;
  if (unbound(*b) && b->triangle_count == 0) return 1;
  if (b->triangle_count != 1 && b->triangle_count != 2) return 0;
  const MotionRecord* record = nullptr;
  return od_render_motion_view(&record, b->motion) && entry_accepted(record, *b, false);
}

int od_render_motion_mesh_binding_valid(const MotionBinding* b) {
  if (!b || b->triangle_count != 0) return 0;
  if (unbound(*b)) return 1;
  const MotionRecord* record = nullptr;
  return od_render_motion_view(&record, b->motion) && entry_accepted(record, *b, true);
}

int od_render_motion_bind_command(uint32_t, SourceCommitNativeOperation* op) {
  if (!op || op->kind != OD_RENDER_NATIVE_SEMANTIC_DRAW) return 0;
  std::memset(&op->motion, 0, sizeof op->motion);
  // No motion is registered for any command.
  return 0;
}

namespace {
// Any thread may read the counts; the guest thread notes.
std::atomic<uint64_t> g_motion_notes[OD_RENDER_MOTION_NOTE_CODES];
}  // namespace

void od_render_motion_note(uint32_t note, uint32_t) {
  if (note < OD_RENDER_MOTION_NOTE_CODES) g_motion_notes[note].fetch_add(1, std::memory_order_relaxed);
}

uint64_t od_render_motion_note_count(uint32_t note) {
  return note < OD_RENDER_MOTION_NOTE_CODES ? g_motion_notes[note].load(std::memory_order_relaxed) : 0;
}
