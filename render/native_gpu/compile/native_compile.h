// Native work compilation: one sealed native-work commit compiled on the CPU
// into the next compile history, the CPU VRAM images (32-bit colour32 and
// 16-bit), the endpoint image of a final commit and the operations of the
// work item that the worker executes.
//
// Compile thread only.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_source_copy.h"

// 1 compiled; 0 failed with one blocker recorded in `source` (the caller
// then discards `history` and the work item). On success the caller owns the
// three images (the endpoint is null unless the commit is final).
int native_compile_native_work(uint64_t source_handle, NativeSourceCopy* source, uint32_t** out_vram32,
                               uint16_t** out_vram16, uint32_t** out_endpoint, NativeHistory* history,
                               NativeWorkItem* work_item, NativeHistory* previous_history,
                               const uint32_t* previous_vram32, const uint16_t* previous_vram16,
                               const SourceCommitIdentity* last_identity);

// The compile entry's state this module reads: the history of the last
// published compile, and the spare image pair (the images of the compile
// before it, with the span stamps they were current at). The module owns a
// spare pair it is given until a compile takes it or a reset frees it.
void native_compile_set_retained_history(const NativeHistory* h);
void native_compile_give_spare(uint32_t* vram32, uint16_t* vram16, const uint64_t (*stamps)[16]);
bool native_compile_has_spare(void);
// Reference mode for every compile (the visual-truth comparison); the
// environment is read once on first use, tests set it here.
void native_compile_set_reference_mode(bool on);
// Services reset and shutdown: the spare pair and the retained history go,
// and the compile thread may change (the caller's history releases may
// follow on the owner thread).
void native_compile_reset(void);
void native_compile_release(void);
