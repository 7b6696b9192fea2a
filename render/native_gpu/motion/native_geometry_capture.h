// The geometry capture record: while PSX_NATIVE_GEOMETRY_FRAME names a
// guest VBlank, the first commit of that VBlank whose phases were drawn as
// GPU work arms it with what its phases came from (both recipes, both
// identities, the corner correspondence, the phase count, the work item's
// operation count before the phases and the display height), so that the
// frame's geometry can be inspected after the fact. When the item is
// published, the compile entry moves its read-back copies in: for a
// commit just before the named VBlank its display image alone, for the
// armed commit every image (display, then one per phase) with the item's
// operations.
//
// Written on the compile thread under the services mutex; emptied with
// the motion record at every start and shutdown of the services.
#pragma once

#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "render/native_gpu/motion/native_correspond.h"
#include "render/native_gpu/native_work.h"

// One read-back copy, owned by the record.
struct NativeCapturedImage {
  uint8_t* pixels;  // RGBA bytes of the scaled image
  uint64_t size;
  uint64_t digest;  // the worker's content hash of the image
};

struct NativeGeometryCapture {
  uint32_t armed;
  NativeRecipe* recipe;         // the commit's display recipe, one reference
  NativeRecipe* cached_recipe;  // the cached key's recipe, one reference
  SourceCommitIdentity identity, cached_identity;
  NativeCorrespondence tables;  // owned by the record
  uint32_t phases;
  uint32_t op_count;  // the work item's operations when continuity began
  uint16_t display_height;
  // The display image of the last presenting commit in the 16 VBlanks
  // before the named one, with that commit's identity.
  NativeCapturedImage frame_image;
  SourceCommitIdentity frame_identity;
  // The armed commit's images (display first, then its phases) and
  // operations; empty until its item is published.
  NativeCapturedImage image[NATIVE_ENDPOINT_IMAGES];
  uint32_t image_count;
  NativeWorkOp* ops;
  uint32_t op_total;  // operations in `ops`
};

// Arms the record unless it already is: takes a reference to each recipe
// and the tables' ownership (*tables zeroed). False when it was armed.
bool native_geometry_capture_arm(NativeRecipe* recipe, NativeRecipe* cached_recipe,
                                 const SourceCommitIdentity& identity, const SourceCommitIdentity& cached_identity,
                                 NativeCorrespondence* tables, uint32_t phases, uint32_t op_count,
                                 uint16_t display_height);
// A published item with GPU phases hands its read-back copies over (the
// item keeps no pointer to what moved). `presents`: the commit produces an
// endpoint. True when anything moved.
bool native_geometry_capture_take(NativeWorkItem* item, bool presents);
// The record (compile thread and tests).
const NativeGeometryCapture* native_geometry_capture(void);
// References and tables freed, the record disarmed.
void native_geometry_capture_clear(void);
