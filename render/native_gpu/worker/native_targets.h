// The native GPU worker's render targets: creation at a size, the depth-key
// attachment, colour and depth-key copies between targets, and binding a
// target for drawing with the texture barrier (or copy) a draw that reads
// its own target needs. The worker-wide sets (pools, snapshots, the
// previous frame's targets, the feedback copy) live here too.
//
// The thread that steps a work item, with a native context current.
#pragma once

#include <stdint.h>

#include "render/native_gpu/native_work.h"
#include "render/native_gpu/worker/native_render_target.h"

#define NATIVE_SNAPSHOT_TARGETS 64u
#define NATIVE_PREVIOUS_TARGETS 65u

// Depth flags of a bind: 1 the draw writes depth keys, 2 it reads them.
#define NATIVE_DEPTH_WRITES 1u
#define NATIVE_DEPTH_READS 2u

struct NativeTargetSets {
  NativeRenderTarget pass_pool[NATIVE_WORK_TARGETS];
  NativeRenderTarget history_pool[NATIVE_WORK_TARGETS];
  NativeRenderTarget snapshot[NATIVE_SNAPSHOT_TARGETS];
  NativeRenderTarget previous[NATIVE_PREVIOUS_TARGETS];
  NativeRenderTarget feedback;
};
extern NativeTargetSets g_native_targets;

// A work item's own targets.
struct NativeItemTargets {
  NativeRenderTarget pass[NATIVE_WORK_TARGETS];
  NativeRenderTarget history[NATIVE_WORK_TARGETS];
  // The endpoint: composed images, their alpha-keeping copies and the
  // pixel-pack buffers their read-backs go into.
  NativeRenderTarget image[NATIVE_ENDPOINT_IMAGES];
  NativeRenderTarget image_copy[NATIVE_ENDPOINT_IMAGES];
  uint32_t pack_buffer[NATIVE_ENDPOINT_IMAGES];
};
// The item's targets, allocated on first use (null when that fails).
NativeItemTargets* native_item_targets(NativeWorkItem* item);

// Moves the record (GL names included) into `to`, releasing what `to` held,
// and clears `from`.
void native_target_move(NativeRenderTarget* to, NativeRenderTarget* from);
// The whole target counts as written (creation, clears, copies into it).
void native_target_mark_written(NativeRenderTarget* t);

// 1 when the target exists at exactly width x height; else recreated at that
// size (colour only); 0 on failure.
int native_target_ensure(NativeRenderTarget* t, uint32_t width, uint32_t height);
// 1 when the target has (or now has, cleared to 0) a depth-key texture and
// its framebuffer is complete.
int native_target_ensure_depth(NativeRenderTarget* t);
void native_target_copy_color(const NativeRenderTarget* from, NativeRenderTarget* to, int x, int y, int w, int h);
void native_target_copy_depth(const NativeRenderTarget* from, NativeRenderTarget* to, int x, int y, int w, int h);
// Colour and, when both have them, depth keys over the whole destination.
void native_target_copy_whole(const NativeRenderTarget* from, NativeRenderTarget* to);

// Makes `t` the draw target for a rectangle (unscaled pixels) at scale s;
// `cache` remembers the bound target across calls (may be null); `scissor`
// (x, y, w, h unscaled) replaces the rectangle as scissor when given. 1 ready.
int native_target_bind_for_draw(NativeWorkItem* item, NativeRenderTarget* t, uint32_t s, int x, int y, int w, int h,
                                int reads_destination, NativeRenderTarget** cache, uint32_t depth_flags,
                                const int32_t* scissor);
// The scissor the module last set is forgotten (a new context or step).
void native_target_forget_scissor(void);

// On the interlock path, image stores are made visible to later reads.
void native_image_barrier(void);

// Every worker-wide target released (the worker ends); the generation of
// the previous-frame targets moves on, so that items made afterwards do not
// count on the ones that went.
void native_targets_release_all(void);
uint32_t native_targets_previous_generation(void);
