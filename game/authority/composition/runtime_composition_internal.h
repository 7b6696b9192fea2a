// The composition's module state, shared by its source files.
#pragma once

#include "game/authority/composition/runtime_composition.h"
#include "game/world_map/native_view.h"

struct CompositionState {
  od_render_host_services host{};
  bool host_installed = false;
  od_render_authority_services authority{};
  bool configured = false;
  bool local_producers_registered = false;
  uint64_t token_counter = 1;  // the next token serial; never issues 0
  NativeViewConfig native_view{};
};

CompositionState& composition_state();

struct od_render_pre_scene_entry;
// A diagnostic entry's draw fields, bounds and resolution from a draw (its
// item words left 0).
void composition_fill_draw_entry(const RenderPrimitive& draw, od_render_pre_scene_entry* out);

// The status, read through slot 1 only while configured.
od_render_authority_status composition_status();

// The source frame description a boundary target stands for.
void composition_describe_target(const od_render_field_boundary_target& target, struct NativeWorkDescription* out);
