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

// The interpolation scene number stamped into every submitted semantic draw
// that carries no interpolation identity of its own. Starts at 0; a boundary
// sets it to the given number, or to 1 for 0. The game's render authority
// marks a boundary when it is configured or reset, when guest code is
// written over a proven routine and when a loader mismatch is found.
PSX_API void gpu_native_interpolation_scene_boundary(uint64_t scene);
PSX_API uint64_t gpu_native_interpolation_scene(void);

// Movie ownership: the render authority's notes that a movie owns the
// screen, whose frames the VBlank readout then hands over whole with the
// movie data. Owner kinds: 1 standalone movie, 2 field movie. Each returns 1
// when noted and 0, changing nothing, when refused.
//
// Start: refused for another kind, a token of 0 or when the receipts are
// exhausted; a new receipt becomes the owner's and the frame is forgotten.
PSX_API int gpu_note_movie_owner_start(uint32_t kind, uint32_t token);
// Stop: only by the current owner's kind; clears the owner, its frame and
// the movie upload seen (the receipt counter stays).
PSX_API int gpu_note_movie_owner_stop(uint32_t kind);
// Frame complete: needs the owner's token, a CPU-to-VRAM upload wholly from
// one decoder output since the last frame, no frame pending and a display of
// non-zero size; notes the frame number, the display's width and height and
// the y of the most recent upload until the VBlank readout consumes them.
PSX_API int gpu_note_movie_frame_complete(uint32_t frame, uint32_t token);
