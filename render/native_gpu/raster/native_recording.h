// Recording reference draws into the compile's work item: every draw the CPU
// reference renderer handles is also appended as a GPU operation, after the
// spans of VRAM it samples are brought up to date in the work item's copy
// with upload operations. Compatible consecutive draws merge into one
// operation of mesh primitives.
//
// Compile thread only (or the thread that owns the item before publication).
#pragma once

#include <stdint.h>

#include "render/native_gpu/raster/native_reference.h"

// What a span comparison needs of a draw's texture.
struct NativeTextureState {
  uint32_t page_x, page_y, clut_x, clut_y, depth;
};

// Appends the draw (or `count` mesh primitives with the draw as template) to
// the renderer's work item; true without a work item.
bool native_reference_record_draw(NativeReferenceRenderer* r, const SourceCommitDraw& draw, int32_t row_origin,
                                  const NativeMeshPrimitive* primitives, uint32_t count);
// Appends triangle `tri` of the draw as a draw of that triangle alone, as
// native_reference_record_draw records the reduced copy.
bool native_reference_record_triangle(NativeReferenceRenderer* r, const SourceCommitDraw& draw,
                                      const RenderTriangle& tri, int32_t row_origin);
// Makes the item's VRAM copy equal the renderer's VRAM words in the spans of
// the texture page and CLUT, appending upload_vram operations.
bool native_reference_sync_texture_spans(NativeReferenceRenderer* r, NativeWorkItem* item,
                                         const NativeTextureState& tex);
// The same for a VRAM source known by its pointer, through the source caches.
bool native_reference_sync_texture_spans_cached(NativeWorkItem* item, const uint16_t* source,
                                                const NativeTextureState& tex);
// Appends mesh primitives to draw operation `op` or to a copy of it.
bool native_work_append_mesh(NativeWorkItem* item, uint32_t op, const NativeMeshPrimitive* primitives,
                             uint32_t count);
NativeMeshMaterial native_mesh_material(const RenderMaterial& m);
