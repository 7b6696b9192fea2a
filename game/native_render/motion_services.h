// Motion services as the native render core uses them: the checks of a
// draw's or mesh's motion binding, which the commit's native operations rely
// on, and the binding of a semantic draw to the motion registered for its
// guest command.
//
// The records and their evaluation are the producers' (game/producers/
// motion/motion_records.h, motion_evaluation.h). Until the command table is
// linked this is its least form: every bound binding is refused and binding
// a command leaves the operation's binding clear.
//
// Any thread: the views touch only the resource repository.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "game/producers/motion/motion_evaluation.h"
#include "game/producers/motion/motion_records.h"
#include "runtime/core/export.h"

// 1 for an unbound binding (all five words 0) and for a bound one of 1 or 2
// triangles whose record views and names a present entry; 0 otherwise and
// for null.
PSX_API int od_render_motion_binding_valid(const MotionBinding* binding);
// A mesh's binding: triangle count 0; 1 when unbound (reference and entry
// index 0) or when the record views and accepts the entry for a mesh.
PSX_API int od_render_motion_mesh_binding_valid(const MotionBinding* binding);
// For a semantic draw (kind 0): clears the operation's motion binding and
// fills it from the motion registered for the command word when one matches
// the draw. 1 when bound. Never fails an append.
PSX_API int od_render_motion_bind_command(uint32_t command_word, SourceCommitNativeOperation* operation);

// A motion binding triple: resource id, version, view (the record digest).
typedef struct MotionTriple {
  uint64_t words[3];
} MotionTriple;

// Whether the guest address lies in the battling HUD packet areas.
PSX_API int od_render_battling_hud_packet(uint32_t address);
