// Recording doubles (see coordinator_doubles.h).
#include "coordinator_doubles.h"

#include <cstdint>

#include "runtime/core/cpu_context.h"
#include "runtime/gpu/gpu.h"

namespace coordinator_doubles {

// One recording log, built on first use, is shared by the wrapped producer functions, names() and
// the tests. A double reaches it through note(), which stores the call, runs the hook set for its
// name and returns the answer set for it. Tests get the same object by reference, so answers and
// hooks must be put in before the route that needs them.
Log& log() {
  static Log l;
  return l;
}

// Answers and hooks go along with the calls, so a test sets them again after each reset. Not to be
// called from a hook in `on`: the assignment would destroy the function that is still running.
void reset() { log() = Log{}; }

std::string names() {
  std::string s;
  // The separator goes in front of a name once the string holds something, so an empty log gives
  // "" and exact comparisons need no trimming.
  for (const Call& c : log().calls) s += (s.empty() ? "" : " ") + c.name;
  return s;
}

}  // namespace coordinator_doubles

namespace {

// The order matters. The call is stored first, so a hook finds its own call at calls.back(); the
// answer is looked up last, so a hook can still decide what this very call returns.
bool note(const char* name, const void* table = nullptr, long value = -1) {
  coordinator_doubles::Log& l = coordinator_doubles::log();
  l.calls.push_back({name, table, value});
  // An empty std::function would throw when called, hence the second test. A hook may start
  // another route, whose calls then follow this one in the log.
  if (auto it = l.on.find(name); it != l.on.end() && it->second) it->second();
  auto it = l.answers.find(name);
  return it != l.answers.end() && it->second;
}

}  // namespace

// With --wrap the linker sends calls of fn to __wrap_fn, which needs C linkage to keep that exact
// name. #fn logs the full function name, and that is the key for answers and hooks.
#define VOID_CTX_TABLE(fn) \
  extern "C" void __wrap_##fn(PsxCpuContext*, const void* t) { note(#fn, t); }
#define BOOL_CTX_TABLE(fn) \
  extern "C" bool __wrap_##fn(PsxCpuContext*, const void* t) { return note(#fn, t); }
#define VOID_CTX(fn) \
  extern "C" void __wrap_##fn(PsxCpuContext*) { note(#fn); }
#define BOOL_VOID(fn) \
  extern "C" bool __wrap_##fn(void) { return note(#fn); }
#define VOID_VOID(fn) \
  extern "C" void __wrap_##fn(void) { note(#fn); }

extern "C" {
// Written out by hand to keep the flag as the value, 0 or 1. The logged name is shorter than the
// function's, and hooks are keyed by the logged one.
void __wrap_od_render_world_model_repository_initializer_begin(PsxCpuContext*, bool on, const void* t) {
  note("repository_initializer_begin", t, on);
}
void __wrap_od_render_world_model_repository_initializer_finish(PsxCpuContext*, const void* t) {
  note("repository_initializer_finish", t);
}
void __wrap_od_render_world_model_repository_begin_packet_copy(PsxCpuContext*, bool on, const void* t) {
  note("repository_begin_packet_copy", t, on);
}
void __wrap_od_render_world_model_repository_finish_packet_copy(PsxCpuContext*, bool on, const void* t) {
  note("repository_finish_packet_copy", t, on);
}
void __wrap_od_render_world_model_repository_observe_initializer_success(PsxCpuContext*) {
  note("repository_initializer_success");
}
// The guest pc becomes the value; where long has 32 bits, an address from 0x80000000 up reads as
// negative.
void __wrap_od_render_world_model_repository_observe_color_writes(PsxCpuContext*, uint32_t pc, const void* t) {
  note("repository_color_writes", t, long(pc));
}
void __wrap_od_render_model_sprite_pipeline_begin_packet_copy(PsxCpuContext*, uint32_t mode) {
  note("sprite_begin_packet_copy", nullptr, mode);
}
// The table field holds whatever pointer came last in the call, here the route's submission
// pointer and not a services table.
void __wrap_od_render_model_sprite_pipeline_finish_packet_copy(PsxCpuContext*, uint32_t mode, const void* t) {
  note("sprite_finish_packet_copy", t, mode);
}
uint8_t __wrap_od_render_world_models_prepare(PsxCpuContext*, const void* t, uint32_t) {
  return note("od_render_world_models_prepare", t);
}
uint8_t __wrap_od_render_world_models_commit(PsxCpuContext*, const void* t, uint32_t) {
  return note("od_render_world_models_commit", t);
}
void __wrap_od_render_world_horizon_shadow_begin(PsxCpuContext*, bool shadow, const void* t) {
  note("od_render_world_horizon_shadow_begin", t, shadow);
}
void __wrap_od_render_world_effects_shadow_begin(PsxCpuContext*, bool shadow, const void* t) {
  note("od_render_world_effects_shadow_begin", t, shadow);
}
void __wrap_od_render_world_terrain_water_note_entry(PsxCpuContext*, bool cutover) {
  note("od_render_world_terrain_water_note_entry", nullptr, cutover);
}
// A Call has room for one value, so sequence and margin take two entries, in that order. The
// result is 0 whatever answers are set.
int __wrap_od_world_clouds_shadow_begin(PsxCpuContext*, uint64_t sequence, const GpuDrawState*, int32_t margin) {
  note("od_world_clouds_shadow_begin", nullptr, long(sequence));
  note("clouds_margin", nullptr, margin);
  return 0;
}
}

// The linker matches by name alone: a macro whose parameters or return type differ from the real
// function would still link, so the choice has to follow the declaration.
VOID_VOID(od_render_world_models_clear_pending)
VOID_CTX_TABLE(od_render_world_actor_context_begin)
VOID_CTX_TABLE(od_render_world_actor_context_finish)
BOOL_VOID(od_render_world_actor_context_active)
BOOL_VOID(od_render_world_actor_pending_valid)
BOOL_CTX_TABLE(od_render_world_actor_prepare)
BOOL_CTX_TABLE(od_render_world_actor_commit)
VOID_VOID(od_render_world_actor_clear_pending)
BOOL_CTX_TABLE(od_render_world_terrain_water_cutover)
VOID_CTX_TABLE(od_render_world_terrain_water_shadow_begin)
VOID_CTX(od_render_world_terrain_water_shadow_finish)
BOOL_CTX_TABLE(od_render_world_entity_shadows_cutover)
VOID_CTX_TABLE(od_render_world_entity_shadows_shadow_begin)
VOID_CTX(od_render_world_entity_shadows_shadow_finish)
VOID_CTX(od_render_world_entity_shadows_shadow_observe_transform)
BOOL_CTX_TABLE(od_render_world_decorations_cutover)
VOID_CTX_TABLE(od_render_world_decorations_shadow_outer_begin)
VOID_CTX(od_render_world_decorations_shadow_helper_begin)
VOID_CTX(od_render_world_decorations_shadow_helper_finish)
VOID_CTX(od_render_world_decorations_shadow_outer_finish)
BOOL_CTX_TABLE(od_render_world_minimap_cutover)
VOID_CTX_TABLE(od_render_world_minimap_shadow_begin)
VOID_CTX(od_render_world_minimap_shadow_finish)
BOOL_CTX_TABLE(od_render_world_horizon_cutover)
VOID_CTX(od_render_world_horizon_shadow_finish)
BOOL_CTX_TABLE(od_render_world_effects_cutover)
VOID_CTX(od_render_world_effects_shadow_finish)
BOOL_CTX_TABLE(od_render_world_sky_cutover)
VOID_CTX_TABLE(od_render_world_clouds_prepare)
VOID_CTX_TABLE(od_render_world_clouds_commit)
VOID_CTX(od_world_clouds_shadow_observe_anchor)
VOID_CTX(od_world_clouds_shadow_finish)
