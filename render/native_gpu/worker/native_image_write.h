// Image writes that need nothing of the draw program: an unmasked write into
// a target without depth keys, outside wireframe and the depth view, only
// copies its pixels (the mask bit becoming alpha 2/3). Such a write goes
// straight into the target's texture at scale 1, or is uploaded once and
// blown up by a nearest blit at higher scales, instead of running the whole
// pixel pipeline per target pixel (a staged 1024 x 512 VRAM image is the
// usual case).
//
// The thread that steps the work item, with a native context current.
#pragma once

#include <stdint.h>

#include "render/native_gpu/native_work.h"

struct NativeRenderTarget;

// Whether `op` (a write_image into `target`) may take the plain path.
bool native_image_write_is_plain(const NativeWorkItem* item, const NativeWorkOp* op, const NativeRenderTarget* target);

// Writes `op`'s pixels into `target` at the item's scale; the target is bound
// the way a draw binds it (so barriers and the bound-target cache stay
// right). 1 success, 0 failure.
int native_image_write_plain(NativeWorkItem* item, const NativeWorkOp* op, NativeRenderTarget* target,
                             NativeRenderTarget** bound_target);

// false sends every image write through the draw program (the worker's
// self-test checks the program's own copy that way); returns the previous
// setting.
bool native_image_write_allow_plain(bool allow);

// Frees the scratch pixels and the upload's read framebuffer.
void native_image_write_release(void);
