// The state of one native work compile, shared by the files that compile
// each operation kind. Compile thread only.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_source_copy.h"
#include "render/native_gpu/raster/native_reference.h"

struct NativeCompile {
  uint64_t source_handle;
  NativeSourceCopy* source;
  NativeHistory* history;
  NativeWorkItem* item;  // null: no GPU work
  uint32_t* vram32;      // 1024 x 512 colour32 texels
  uint16_t* vram16;      // 1024 x 512 15-bit texels with the mask bit
  // Copy sources taken before a copy writes (allocated once per compile).
  uint32_t* copy32;
  uint16_t* copy16;
  bool reference_mode;
  uint64_t version;  // the running operation's stamp
  uint32_t index;    // the running operation's index
  const SourceCommitIdentity* last_identity;
  NativeReferenceRenderer reference;
  NativeReferenceTarget vram_target;
};

// Each returns 0 or the blocker code to record for the operation.
uint32_t native_compile_vram_op(NativeCompile* c, const SourceCommitNativeOperation& op);
uint32_t native_compile_display_op(NativeCompile* c, const SourceCommitNativeOperation& op);
uint32_t native_compile_target_begin(NativeCompile* c, const SourceCommitNativeOperation& op);
uint32_t native_compile_draw(NativeCompile* c, const SourceCommitNativeOperation& op);

// Stamps the 64-texel spans of a row run with the running operation and
// marks them in the work item's row and band masks.
void native_compile_stamp(NativeCompile* c, uint32_t y, uint32_t x0, uint32_t x1);
// The same for rows y0 .. y1 (inclusive, 0 .. 511; x0 <= x1 within 0 .. 1023).
void native_compile_stamp_rows(NativeCompile* c, uint32_t y0, uint32_t y1, uint32_t x0, uint32_t x1);
