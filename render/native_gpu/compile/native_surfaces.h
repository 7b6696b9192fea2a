// The surfaces follow the game's VRAM uploads, copies and fills: a target
// that is partly overwritten keeps its host picture elsewhere, and a copy
// between targets moves host pixels, margins included. Every change is also
// queued as ops on the surfaces' pass targets (surface index + 1).
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_source_copy.h"

// An upload's texels: 16-bit values, `pitch` bytes a row.
struct NativeUploadPixels {
  const uint8_t* data;
  uint64_t pitch;
};

// `vram32` is the 32-bit image before the operation; `copy_source` a copy's
// source rectangle (w texels a row) taken before it. False when a lookup,
// an allocation or an op push fails.
bool native_surface_apply_vram_op(NativeHistory* h, const SourceCommitNativeOperation& op,
                                  const NativeUploadPixels* pixels, const uint32_t* vram32,
                                  const uint32_t* copy_source, NativeSourceCopy* source);
// Forgets a target's wave table, self copy and aliases.
void native_target_clear_wave(NativeTarget* t);
