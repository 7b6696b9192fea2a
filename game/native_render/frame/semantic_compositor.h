// The semantic compositor as the VRAM resources reach it: a resource that a
// composition draws from was replaced by a new snapshot (a proven VRAM move
// re-derived it), and the compositions' draws must name the new one.
//
// The compositor's compositions are not built yet: this is the least form.
// With no building or retained composition there is nothing to rebind.
//
// Valid C and C++.
#pragma once

#include "game/native_render/resources/resource_repository.h"
#include "runtime/core/export.h"

// 0 rebound or nothing to rebind; 1 a key with a zero word; 4, 5 and 7 are
// the compositor's refusals (a key listed with another snapshot word, a
// full resource list, a poisoned composition).
PSX_API int od_render_semantic_compositor_rebind_mutated_resource(ResourceSnapshotRef old_resource,
                                                                  ResourceSnapshotRef new_resource, void* user);
