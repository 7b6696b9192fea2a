// The invalidation module registry (see invalidation_registry.h). The
// render core's handlers take the event alone; the table calls them through
// one-line adapters of the handler form, so every call goes through a
// pointer of the function's own type.
#include "game/authority/invalidation/invalidation_registry.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "game/authority/invalidation/invalidation_registry_internal.h"
#include "game/authority/proofs/local_producer_auth.h"
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/authority/observation/render_instrumentation.h"
#include "game/authority/proofs/runtime_variant.h"
#include "game/native_render/submission/render_submission.h"
#include "game/native_render/submission/resident_lines.h"
#include "game/native_render/submission/residuals.h"
#include "game/native_render/submission/resource_watch.h"
#include "game/native_render/submission/ui_ot_adapter.h"
#include "game/producers/field_ui/f4_sources.h"
#include "game/producers/field_character/field_character.h"
#include "game/producers/field_effects/field_particles.h"
#include "game/producers/field_ui/field_polyline.h"
#include "game/producers/field_effects/field_projected.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/field_effects/field_zoom.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "game/producers/resident_text/resident_text.h"
#include "game/world_map/world_actor.h"
#include "game/world_map/world_clouds.h"
#include "game/world_map/world_execution.h"
#include "game/producers/world_models/world_model_repository.h"
#include "game/producers/world_models/world_models.h"
#include "game/world_map/world_hooks.h"
#include "game/world_map/world_sky.h"

namespace {

// The three arrays share one slot index. The totals belong to the slot and not to the handler, so
// if another handler later takes slot 4 it adds to the figures already there.
struct Registry {
  od_render_invalidation_handler handlers[OD_RENDER_INVALIDATION_CAPACITY];
  uint32_t count;
  uint64_t calls[OD_RENDER_INVALIDATION_CAPACITY];
  uint64_t nanoseconds[OD_RENDER_INVALIDATION_CAPACITY];
  // Set by the first clear, so that the environment is read and the exit function registered once
  // per process.
  bool environment_read;
  // This is the pointer getenv returned, not a copy of the text.
  const char* timing_path;  // null: no timing
};

// Static storage starts zeroed: a dispatch before the first configuration finds a count of 0 and
// calls nothing.
Registry s_registry;
const MutationSource* s_source_table_override;
uint32_t s_source_count_override;

// Monotonic time, so that setting the wall clock cannot distort a difference between two readings.
uint64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  // The cast has to come before the multiplication to make it 64 bits wide. 2 s and 5 ns give
  // 2000000005.
  return uint64_t(t.tv_sec) * 1000000000u + uint64_t(t.tv_nsec);
}

// Runs from atexit, which takes no arguments, hence the path and totals come from the static
// registry. It lists the slots in use at exit; if the modules were cleared last, only the heading
// line is written.
void write_timing_file() {
  const Registry& r = s_registry;
  FILE* f = std::fopen(r.timing_path, "w");
  // A file that cannot be opened is given up silently, since the process is already exiting.
  if (!f) return;
  std::fputs("handler,calls,ns\n", f);
  for (uint32_t i = 0; i < r.count; ++i)
    std::fprintf(f, "%llx,%llu,%llu\n", (unsigned long long)(uintptr_t)r.handlers[i], (unsigned long long)r.calls[i],
                 (unsigned long long)r.nanoseconds[i]);
  std::fclose(f);
}

// The render core's handlers take the event alone.
#define OD_RENDER_CORE_ADAPTER(name)                                                               \
  void name##_adapter(const od_render_invalidation_event* e, const od_render_invalidation_fanout*) { \
    name(e);                                                                                       \
  }
OD_RENDER_CORE_ADAPTER(od_render_ui_ot_handle_invalidation)
OD_RENDER_CORE_ADAPTER(od_render_instrumentation_handle_invalidation)
OD_RENDER_CORE_ADAPTER(od_render_submission_handle_invalidation)
OD_RENDER_CORE_ADAPTER(od_render_resource_watch_handle_invalidation)
OD_RENDER_CORE_ADAPTER(od_render_residual_handle_invalidation)
OD_RENDER_CORE_ADAPTER(od_render_resident_line_f2_handle_invalidation)
#undef OD_RENDER_CORE_ADAPTER

const od_render_invalidation_handler kModules[] = {
    od_render_ui_ot_handle_invalidation_adapter,
    od_render_instrumentation_handle_invalidation_adapter,
    od_render_field_character_handle_invalidation,
    od_render_submission_handle_invalidation_adapter,
    od_render_resource_watch_handle_invalidation_adapter,
    od_field_particles_handle_invalidation,
    od_field_zoom_handle_invalidation,
    od_render_local_producer_auth_handle_invalidation,
    od_field_projected_handle_invalidation,
    od_render_model_sprite_pipeline_handle_invalidation,
    od_render_field_sprite_handle_invalidation,
    od_render_f4_sources_handle_invalidation,
    od_render_model_repository_handle_invalidation,
    od_render_residual_handle_invalidation_adapter,
    od_render_overlay_ft4_handle_invalidation,
    od_render_field_polyline_handle_invalidation,
    od_render_resident_line_f2_handle_invalidation_adapter,
    od_render_world_simple_handle_invalidation,
    od_render_world_clouds_handle_invalidation,
    od_render_world_actor_handle_invalidation,
    od_render_world_models_handle_invalidation,
    od_render_world_model_repository_handle_invalidation,
    od_render_world_sky_handle_invalidation,
    od_render_world_execution_handle_invalidation,
    od_render_runtime_variant_handle_invalidation,
    od_render_resident_text_handle_invalidation,
};

}  // namespace

// Keeps the pointer without copying the table, so the table must stay alive until configuration
// has read it. Nothing changes until the next configuration.
void od_render_invalidation_set_source_table(const MutationSource* table, uint32_t count) {
  s_source_table_override = table;
  s_source_count_override = count;
}

const od_render_invalidation_handler* od_render_invalidation_module_table(uint32_t* count) {
  if (count) *count = sizeof kModules / sizeof kModules[0];
  return kModules;
}

void od_render_invalidation_clear_modules(void) {
  Registry& r = s_registry;
  // Resetting the count is enough: old handler pointers remain in the array, but dispatch and the
  // timing file stop at the count.
  r.count = 0;
  if (r.environment_read) return;
  r.environment_read = true;
  r.timing_path = std::getenv("PSX_INVALIDATION_TIMING_OUT");
  // Registering the writer a second time would write the file twice at exit, which the early
  // return above prevents.
  if (r.timing_path) std::atexit(write_timing_file);
}

// Stores the function pointer itself, so the caller's variable need not outlive the call.
// Duplicates are accepted, and a handler registered twice runs twice per event.
bool od_render_invalidation_register_module(const od_render_invalidation_handler* handler) {
  Registry& r = s_registry;
  if (!handler || !*handler || r.count == OD_RENDER_INVALIDATION_CAPACITY) return false;
  r.handlers[r.count++] = *handler;
  return true;
}

void od_render_invalidation_dispatch(const od_render_invalidation_event* event,
                                     const od_render_invalidation_fanout* fanout) {
  Registry& r = s_registry;
  if (!event || !fanout) return;
  // The untimed path has its own loop, so ordinary runs pay for no clock readings.
  if (!r.timing_path) {
    for (uint32_t i = 0; i < r.count; ++i) r.handlers[i](event, fanout);
    return;
  }
  for (uint32_t i = 0; i < r.count; ++i) {
    const uint64_t start = now_ns();
    r.handlers[i](event, fanout);
    // Adds the time of this one call to the slot: a start of 1000 and an end of 1150 add 150. The
    // total includes whatever the handler itself calls.
    r.nanoseconds[i] += now_ns() - start;
    ++r.calls[i];
  }
}

// Rebuilds both registries from scratch, so it can be repeated without piling up duplicates.
// Handlers go in before sources, and each table's order becomes the slot order.
bool od_render_invalidation_modules_configure(void) {
  od_render_invalidation_clear_modules();
  od_render_mutation_classifier_clear_sources();
  uint32_t handler_count = 0, source_count = 0;
  const od_render_invalidation_handler* handlers = od_render_invalidation_module_table(&handler_count);
  const MutationSource* sources = s_source_table_override;
  source_count = s_source_count_override;
  // With no override the compiled-in table supplies both pointer and count, overwriting the
  // override count read just above. An override with a count of 0 is still honoured and registers
  // no sources.
  if (!sources) sources = od_render_mutation_source_table(&source_count);
  bool ok = true;
  // Having ok in the loop condition stops at the first refusal and also skips the source loop. The
  // 26 compiled-in handlers fit in the 32 slots; a table grown past 32 would make configuration
  // fail here.
  for (uint32_t i = 0; ok && i < handler_count; ++i) ok = od_render_invalidation_register_module(&handlers[i]);
  for (uint32_t i = 0; ok && i < source_count; ++i) ok = od_render_mutation_classifier_register_source(&sources[i]);
  if (ok) return true;
  // Undoes a partial registration, so that after a failure no event reaches just some of the
  // handlers and no write is sorted by just some of the sources.
  od_render_invalidation_clear_modules();
  od_render_mutation_classifier_clear_sources();
  return false;
}
