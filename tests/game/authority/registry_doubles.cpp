// Recording doubles of the registry's handlers, linked in their place with
// --wrap: each notes its slot in the order of calls.
#include "game/authority/registry_doubles.h"

namespace registry_doubles {
// Each double appends its own fixed slot number, so the position in the vector gives the order of
// calls and the value tells which handler ran: {0, 2} means slot 0 was called first and slot 2
// next. Nothing here empties it, so a test that compares the whole sequence has to clear it before
// it raises an event.
std::vector<int> calls;
// Holds zeroes until slot 2 has run once, and after that the record of the latest such call.
od_render_invalidation_fanout last_fanout{};
}

extern "C" {
// C linkage keeps the name unmangled, which the linker's --wrap needs to redirect calls for the
// plain name to the __wrap_ one. The symbol carries no parameter types either, so the linker won't
// notice a signature that differs from the real handler's; keep the two in step by hand.
void __wrap_od_render_ui_ot_handle_invalidation(const od_render_invalidation_event*) { registry_doubles::calls.push_back(0); }
void __wrap_od_render_instrumentation_handle_invalidation(const od_render_invalidation_event*) { registry_doubles::calls.push_back(1); }
// The one double that looks at an argument. It copies the fan-out by value, so a test can still
// read it after the call has returned, and it needs a non-null pointer.
void __wrap_od_render_field_character_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout* fanout) {
  registry_doubles::calls.push_back(2);
  registry_doubles::last_fanout = *fanout;
}
void __wrap_od_render_submission_handle_invalidation(const od_render_invalidation_event*) { registry_doubles::calls.push_back(3); }
void __wrap_od_render_resource_watch_handle_invalidation(const od_render_invalidation_event*) { registry_doubles::calls.push_back(4); }
// The fan-out is accepted to match the handler's signature and ignored, as in the other
// two-argument doubles below.
void __wrap_od_field_particles_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(5);
}
void __wrap_od_field_zoom_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(6);
}
void __wrap_od_render_local_producer_auth_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(7);
}
void __wrap_od_field_projected_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(8);
}
void __wrap_od_render_model_sprite_pipeline_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(9);
}
void __wrap_od_render_field_sprite_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(10);
}
void __wrap_od_render_f4_sources_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(11);
}
void __wrap_od_render_model_repository_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(12);
}
// Slot 13 takes the event alone, like slots 0, 1, 3, 4 and 16; the remaining slots also receive
// the fan-out.
void __wrap_od_render_residual_handle_invalidation(const od_render_invalidation_event*) { registry_doubles::calls.push_back(13); }
void __wrap_od_render_overlay_ft4_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(14);
}
void __wrap_od_render_field_polyline_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(15);
}
void __wrap_od_render_resident_line_f2_handle_invalidation(const od_render_invalidation_event*) { registry_doubles::calls.push_back(16); }
void __wrap_od_render_world_simple_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(17);
}
void __wrap_od_render_world_clouds_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(18);
}
void __wrap_od_render_world_actor_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(19);
}
void __wrap_od_render_world_models_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(20);
}
void __wrap_od_render_world_model_repository_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(21);
}
void __wrap_od_render_world_sky_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(22);
}
void __wrap_od_render_world_execution_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(23);
}
void __wrap_od_render_runtime_variant_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(24);
}
// Slot 25 is the highest number, so a pass that reaches each handler once leaves 26 entries in the
// vector.
void __wrap_od_render_resident_text_handle_invalidation(const od_render_invalidation_event*, const od_render_invalidation_fanout*) {
  registry_doubles::calls.push_back(25);
}
}
