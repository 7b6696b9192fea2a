// The world models hook's services over the world models' forwarder table
// (see world_models_hook_table.h). Slot for slot:
//   motion scope      <- motion source (0)
//   read context      <- the repository table (1)
//   permission        <- ready, bool form (2)
//   token             <- next observation sequence (3)
//   readable          <- guest range check, the flags as a byte (4)
//   stack check       <- stack address check (5)
//   anchor scene      <- observation token (6)
//   ordering depth    <- horizontal margin (7)
//   forwarded call    <- nothing: the anchors go out with the staged primitives (8)
//   guest emission    <- stage standalone primitive, deferred anchors (9)
//   native emission   <- see native_emission below (10)
//   rejection notice  <- set fallback (12), then standalone abort (11)
#include "game/world_map/world_models_hook_table.h"

#include <cstring>

#include "game/native_render/submission/render_submission.h"
#include "game/world_map/world_services.h"

namespace {

const WorldModelServices& table() { return *od_render_world_model_services(); }

bool motion_scope(uint32_t pc, MotionScope* out) { return table().motion_source(pc, out); }
bool permission() { return table().ready(); }
bool token(uint64_t* out) { return table().next_observation_sequence(out); }
bool readable(uint32_t address, uint32_t length, uint32_t alignment, uint32_t flags) {
  return table().guest_range_is_valid(address, length, alignment, uint8_t(flags) != 0);
}
bool stack_check(uint32_t sp) { return table().stack_address_is_valid(sp); }
uint64_t anchor_scene() { return table().observation_token(); }
int32_t ordering_depth(const WorldModelPrimitive*) { return table().horizontal_margin(); }
void forward(void*, const void*) {}

// The guest's own primitive, keyed by its packet and ordering key and
// identified by its model header and primitive id.
bool guest_emission(const RenderPrimitive* primitive, uint32_t packet, uint32_t ordering_key, uint32_t header,
                    uint32_t primitive_id) {
  SubmissionPrimitive item;
  std::memset(&item, 0, sizeof item);
  item.primitive = *primitive;
  item.packet_address = packet;
  return table().stage_standalone_primitive_deferred_anchors(&item, packet, ordering_key, header, primitive_id);
}

// Outside native work mode the guest draws every model primitive and the
// guest emission has staged them, so there is nothing more to stage. In
// native work mode a primitive only the native view sees would need a
// native draw, which is not built yet: refuse, and the guest draws.
bool native_emission(const WorldModelPrimitiveOutput*, uint32_t, uint32_t, const WorldModelsOrderingDescriptor*) {
  return !od_render_submission_native_work_mode();
}

// A refused commit leaves the guest's packets to the GPU for the rest of
// the frame: latch fallback, as a refused prepare does, then abandon what
// the frame staged.
void rejection_notice() {
  table().set_fallback();
  table().standalone_abort();
}

WorldModelsHookServices make() {
  WorldModelsHookServices s{};
  s.motion_scope = motion_scope;
  s.read_context = const_cast<WorldModelRepositoryServices*>(table().repository);
  s.permission = permission;
  s.token = token;
  s.readable = readable;
  s.stack_check = stack_check;
  s.anchor_scene = anchor_scene;
  s.ordering_depth = ordering_depth;
  s.forward = forward;
  s.guest_emission = guest_emission;
  s.native_emission = native_emission;
  s.rejection_notice = rejection_notice;
  return s;
}

}  // namespace

const WorldModelsHookServices* od_render_world_models_hook_services(void) {
  static const WorldModelsHookServices s = make();
  return &s;
}
