// Motion services, the least form (see motion_services.h): the records'
// view and the evaluation are real; the binding checks refuse every bound
// binding until the command table is linked.
#include "game/native_render/motion_services.h"

#include <cstring>

namespace {

// Whether the record has the binding's entry; the command table decides.
bool entry_accepted(const MotionRecord*, const MotionBinding&, bool) { return false; }

bool unbound(const MotionBinding& b) {
  return !b.motion.ref.identity_id && !b.motion.ref.generation && !b.motion.digest && !b.entry_index;
}

}  // namespace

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
