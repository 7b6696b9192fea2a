// The GPU's installable hooks: how the host and the game's native layer
// watch and steer what the GPU does. Every slot is null while absent; a
// setter replaces its slot (null clears it). Hooks survive gpu_init and are
// called on the emulation thread, synchronously, in the order the GPU meets
// the events.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/gpu/gpu.h"

typedef struct GpuSemanticDraw GpuSemanticDraw;

typedef void (*GpuSubmissionHook)(uint32_t word, const GpuGp0Source* source);
typedef int (*GpuOrderingTableSubmissionHook)(uint32_t head);
typedef void (*GpuOrderingTableCompletionHook)(uint32_t list, uint32_t nodes);
typedef int (*GpuSemanticCurrentHook)(const GpuSemanticDraw* draw);
typedef int (*GpuNativeWorkDrawHook)(const GpuSemanticDraw* draw);  // false is fatal
// address: the command word's guest address masked to 0x1FFFFC, or -1.
typedef int (*GpuNativeWorkEnvironmentHook)(int64_t address, const GpuGp0Source* source);  // false is fatal
typedef void (*GpuBoundaryHook)(void);
typedef void (*GpuVramUploadCommitHook)(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels,
                                        uint64_t count);
typedef void (*GpuVramReadbackCompleteHook)(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint64_t pixels,
                                            uint64_t digest);
typedef void (*GpuVramMoveCompleteHook)(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels,
                                        uint64_t count);
typedef void (*GpuVramClearCompleteHook)(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels,
                                         uint64_t count);
typedef void (*GpuVramEventHook)(const GpuVramEvent* event);

PSX_API void gpu_set_submission_hook(GpuSubmissionHook hook);
PSX_API void gpu_set_ordering_table_submission_hook(GpuOrderingTableSubmissionHook hook);
PSX_API void gpu_set_ordering_table_completion_hook(GpuOrderingTableCompletionHook hook);
PSX_API void gpu_set_semantic_current_hook(GpuSemanticCurrentHook hook);
PSX_API void gpu_set_native_work_draw_hook(GpuNativeWorkDrawHook hook);
PSX_API void gpu_set_native_work_environment_hook(GpuNativeWorkEnvironmentHook hook);
// Installing a source-boundary hook also re-opens presents closed by
// gpu_vblank_fail_closed_present.
PSX_API void gpu_set_source_boundary_hook(GpuBoundaryHook hook);
PSX_API void gpu_set_host_quantum_boundary_hook(GpuBoundaryHook hook);
PSX_API void gpu_set_vram_upload_commit_hook(GpuVramUploadCommitHook hook);
PSX_API void gpu_set_vram_readback_complete_hook(GpuVramReadbackCompleteHook hook);
PSX_API void gpu_set_vram_move_complete_hook(GpuVramMoveCompleteHook hook);
PSX_API void gpu_set_vram_clear_complete_hook(GpuVramClearCompleteHook hook);
PSX_API void gpu_set_vram_event_hook(GpuVramEventHook hook);

// 1 while a native-work draw hook is installed.
PSX_API int gpu_native_work_active(void);
// DMA forwarding.
PSX_API void gpu_prepare_submission(void);
PSX_API int gpu_prepare_ordering_table_submission(uint32_t head);  // 1 without a hook
PSX_API void gpu_complete_ordering_table_submission(uint32_t list, uint32_t nodes);
// Hands a decoded draw to the native-work draw hook (lines one segment at a
// time) and then the submitted draw to the semantic-current hook; returns
// the latter's result (0 without one). With a draw hook installed, a null
// adapter draw, a line count other than 1 or 2 and a refused draw stop the
// run.
PSX_API int gpu_native_work_publish_draw(const GpuSemanticDraw* adapter, const GpuSemanticDraw* submitted);
