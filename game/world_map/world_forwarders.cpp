// The five producer service tables. Each slot forwards to the slot of the
// same meaning in the services of the coordinator's last call, read at the
// time of the call (so a producer holding a table always reaches the
// current services); a missing table or slot answers 0, false or null.
// The special forwarders answer from the coordinator's own flags:
// readiness (code and bool forms), the in-producer guard, fallback and
// fail (fallback, then abandon the standalone submission).
#include "game/world_map/world_coordinator_internal.h"

namespace world_coordinator {
namespace {

// The table pointer is read from the shared coordinator state on each call and may be null. Each
// forwarder therefore loads it once into a local, tests the table, then the slot, and calls
// through that same local.
const WorldCoordinatorServices* services() { return state().services; }

// Plain forwarders.
bool motion_source(uint32_t pc, void* out) {
  const WorldCoordinatorServices* s = services();
  return s && s->motion_source ? s->motion_source(pc, out) : false;
}
bool cutover_allowed() {
  const WorldCoordinatorServices* s = services();
  return s && s->native_cutover_allowed ? s->native_cutover_allowed() : false;
}
bool next_sequence(uint64_t* out) {
  const WorldCoordinatorServices* s = services();
  return s && s->next_observation_sequence ? s->next_observation_sequence(out) : false;
}
// A 0 here can mean a missing service as well as a service that answered 0; the caller cannot tell
// the two apart.
uint64_t token() {
  const WorldCoordinatorServices* s = services();
  return s && s->observation_token ? s->observation_token() : 0;
}
int32_t margin() {
  const WorldCoordinatorServices* s = services();
  return s && s->horizontal_margin ? s->horizontal_margin() : 0;
}
const od_native_view* view() {
  const WorldCoordinatorServices* s = services();
  return s && s->native_view ? s->native_view() : nullptr;
}
// The scratchpad flag reaches the service as a byte.
bool range_valid(uint32_t address, uint32_t length, uint32_t alignment, bool allow_scratchpad) {
  const WorldCoordinatorServices* s = services();
  return s && s->guest_range_is_valid ? s->guest_range_is_valid(address, length, alignment, allow_scratchpad) : false;
}
// The repository table's form of range_valid. Only the low byte of flags counts: 0x101 allows the
// scratchpad, 0x100 does not.
bool range_valid_flags(uint32_t address, uint32_t length, uint32_t alignment, uint32_t flags) {
  return range_valid(address, length, alignment, uint8_t(flags) != 0);
}
bool stack_valid(uint32_t address) {
  const WorldCoordinatorServices* s = services();
  return s && s->stack_address_is_valid ? s->stack_address_is_valid(address) : false;
}
bool word_valid(uint32_t address) {
  const WorldCoordinatorServices* s = services();
  return s && s->word_address_is_valid ? s->word_address_is_valid(address) : false;
}
bool begin(uint64_t value, uint32_t id, uint32_t second_id) {
  const WorldCoordinatorServices* s = services();
  return s && s->standalone_begin ? s->standalone_begin(value, id, second_id) : false;
}
bool stage_identified(const SubmissionPrimitive* p, uint32_t address, uint32_t index, uint32_t id, uint32_t second) {
  const WorldCoordinatorServices* s = services();
  return s && s->stage_standalone_primitive_identified
             ? s->stage_standalone_primitive_identified(p, address, index, id, second)
             : false;
}
// Same signature as stage_identified but a different service slot, so the compiler would not
// notice the two being exchanged in a table below.
bool stage_deferred(const SubmissionPrimitive* p, uint32_t address, uint32_t index, uint32_t id, uint32_t second) {
  const WorldCoordinatorServices* s = services();
  return s && s->stage_standalone_primitive_deferred_anchors
             ? s->stage_standalone_primitive_deferred_anchors(p, address, index, id, second)
             : false;
}
bool stage_temporal(const SubmissionPrimitive* p, uint32_t id, uint32_t second, const TemporalSubmissionItem* item) {
  const WorldCoordinatorServices* s = services();
  return s && s->stage_temporal_primitive_identified ? s->stage_temporal_primitive_identified(p, id, second, item)
                                                     : false;
}
// Without a table or slot nothing is abandoned, and the void return gives the caller no sign of
// it.
void abort_standalone() {
  const WorldCoordinatorServices* s = services();
  if (s && s->standalone_abort) s->standalone_abort();
}

// Special forwarders.
uint32_t ready_code() {
  // The latched flag is tested first, so after a fallback the service is not asked at all.
  // Otherwise its code passes through unchanged; 0 is the value that ready() takes as ready, and 2
  // stands in for a missing service.
  if (state().fallback) return 1;
  const WorldCoordinatorServices* s = services();
  return s && s->native_readiness ? s->native_readiness() : 2;
}
// Agrees with ready_code() == 0 in each case: fallback (1) and a missing service (2) both come out
// false here.
bool ready() {
  if (state().fallback) return false;
  const WorldCoordinatorServices* s = services();
  return s && s->native_readiness && s->native_readiness() == 0;
}
bool in_producer_get() { return state().in_producer; }
// Refuses a nested entry: a second acquire before the release gets false and leaves the flag set.
// Test and set are separate steps, so this relies on the callers sharing one thread.
bool in_producer_try_acquire() {
  if (state().in_producer) return false;
  state().in_producer = true;
  return true;
}
// Clears the flag without checking who set it. Call it only after a successful acquire; a refused
// caller that released would open the guard of the producer still running.
void in_producer_release() { state().in_producer = false; }
// No forwarder in these tables clears the flag again, so readiness stays refused until the
// coordinator's state is changed elsewhere.
void set_fallback() { state().fallback = true; }
bool get_fallback() { return state().fallback; }
// The flag is set before the abort, so readiness is already refused while the abort runs, and it
// is latched even when there is no abort service.
void fail() {
  state().fallback = true;
  abort_standalone();
}

// This table and the four below are filled by position, so the entries must follow the slot order
// of their struct. It comes first because kModel takes its address.
const WorldModelRepositoryServices kRepository = {
    next_sequence, range_valid_flags, stack_valid, in_producer_get, fail, {},
};

// Takes the numeric readiness code, where the actor and model tables take the bool form.
const WorldProducerServices kProducer = {
    ready_code, cutover_allowed,  next_sequence,  token,           margin, view,
    range_valid, stage_identified, stage_temporal, abort_standalone, {},
};

// The one table that hands out the in-producer acquire and release beside the plain query.
const WorldActorServices kActor = {
    ready,           next_sequence,           range_valid,         margin,       begin,
    stage_identified, stage_temporal,         abort_standalone,    in_producer_get,
    in_producer_try_acquire, in_producer_release, set_fallback,    get_fallback, {},
};

const WorldSkyServices kSky = {cutover_allowed, word_valid, stage_identified, stage_temporal, abort_standalone, {}};

// Stages through the deferred-anchors slot, not the identified one. Fallback and abort are
// separate slots here, so a caller that wants the effect of fail() has to call both.
const WorldModelServices kModel = {
    motion_source, &kRepository, ready,  next_sequence,  range_valid,    stack_valid,
    token,         margin,       begin,  stage_deferred, stage_temporal, abort_standalone,
    set_fallback,
};

}  // namespace
}  // namespace world_coordinator

using namespace world_coordinator;

// The five getters return the address of a constant table, never null, so callers may keep the
// pointer and use it without a test.
const WorldProducerServices* od_render_world_producer_services(void) { return &kProducer; }
const WorldActorServices* od_render_world_actor_services(void) { return &kActor; }
const WorldSkyServices* od_render_world_sky_services(void) { return &kSky; }
const WorldModelServices* od_render_world_model_services(void) { return &kModel; }
const WorldModelRepositoryServices* od_render_world_model_repository_services(void) { return &kRepository; }
