// The geometry capture record: while PSX_NATIVE_GEOMETRY_FRAME names a
// guest VBlank, the first commit of that VBlank whose phases were drawn as
// GPU work arms it with what its phases came from (both recipes, both
// identities, the corner correspondence, the phase count, the work item's
// operation count before the phases and the display height), so that the
// frame's geometry can be inspected after the fact. The compile entry
// later moves the work item's capture buffers in.
//
// Written on the compile thread under the services mutex; emptied with
// the motion record at every start and shutdown of the services.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "render/native_gpu/motion/native_correspond.h"

struct NativeGeometryCapture {
  uint32_t armed;
  NativeRecipe* recipe;         // the commit's display recipe, one reference
  NativeRecipe* cached_recipe;  // the cached key's recipe, one reference
  SourceCommitIdentity identity, cached_identity;
  NativeCorrespondence tables;  // owned by the record
  uint32_t phases;
  uint32_t op_count;  // the work item's operations when continuity began
  uint16_t display_height;
};

// Arms the record unless it already is: takes a reference to each recipe
// and the tables' ownership (*tables zeroed). False when it was armed.
bool native_geometry_capture_arm(NativeRecipe* recipe, NativeRecipe* cached_recipe,
                                 const SourceCommitIdentity& identity, const SourceCommitIdentity& cached_identity,
                                 NativeCorrespondence* tables, uint32_t phases, uint32_t op_count,
                                 uint16_t display_height);
// The record (compile thread and tests).
const NativeGeometryCapture* native_geometry_capture(void);
// References and tables freed, the record disarmed.
void native_geometry_capture_clear(void);
