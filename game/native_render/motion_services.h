// Motion services as the native render core uses them: the view of a
// published motion record and the checks of a draw's or mesh's motion
// binding, which the commit's native operations rely on, and the binding of
// a semantic draw to the motion registered for its guest command.
//
// The motion records, their own validation and the command registry belong
// to the field and model producers. Until they are linked this is the
// least form: the repository side of a view is checked, and then every
// record is refused, so an unbound binding passes, every bound one is
// refused, and binding a command leaves the operation's binding clear.
//
// Any thread: the views touch only the resource repository.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "runtime/core/export.h"

// A published motion record (10,520 bytes of a native resource); opaque here.
typedef struct MotionRecord MotionRecord;

#define OD_RENDER_MOTION_RECORD_BYTES 10520u

// 1 with *out set when all three words are non-zero, the repository entry
// is a published native resource (kind 2) under a capability that is not
// ambient, with that digest, holding a motion record that passes the motion
// code's validation; else 0. Takes no reference.
PSX_API int od_render_motion_view(const MotionRecord** out, ResourceSnapshotRef motion);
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

#ifdef __cplusplus
namespace od_render_motion {
// The epoch and scene generation of a record that od_render_motion_view gave.
void record_scope(const MotionRecord* record, uint64_t* epoch, uint32_t* scene_generation);
}  // namespace od_render_motion
#endif
