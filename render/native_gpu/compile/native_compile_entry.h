// The compile entry's module state: what one compile produced on the CPU
// while its work item runs on the worker (the staged completion), the two
// commits compiled ahead (the look-ahead queue) and what the next commit
// compiles against (the retained state). Compile thread only, except where
// a comment names the services mutex.
#pragma once

#include <stdint.h>

#include "render/native_gpu/compile/native_history.h"
#include "render/native_gpu/compile/native_source_copy.h"
#include "render/native_gpu/compositor/native_compositor.h"
#include "render/native_gpu/motion/native_motion.h"
#include "render/native_gpu/services/gl_native_services.h"

// What a compile owns from copy-in to publication.
struct NativeCompileOutputs {
  NativeSourceCopy* copy;
  NativeHistory* history;  // the new history (native path)
  uint32_t* vram32;
  uint16_t* vram16;
  uint32_t* endpoint;  // the endpoint picture
  NativeCompositorViews* views;  // compositor path: the stored passes feed the retained cache
  NativeMotionResult motion;
  bool presents;
  int compiled_slot;  // claimed compiled slot, -1 none
  uint8_t deadline_flag;
  uint64_t deadline;
  uint64_t begin_ns, cpu_ns, native_cpu_ns, motion_begin_ns;
};

struct NativeLookaheadEntry {
  uint64_t handle;  // with its own read reference
  NativeCompileOutputs out;
  NativeWorkItem* item;  // built with `look_ahead` set
  SourceCommitIdentity base;  // the identity it was compiled on top of
  uint32_t wireframe, depth_view;
  uint64_t queue_value;
};

struct NativeCompileEntryState {
  // The last commit published on the native path.
  SourceCommitIdentity previous_identity;
  // The cached duplicate key (the head of the last published motion result).
  uint32_t cached_valid;
  uint64_t cached_key;
  uint64_t cached_read_back;  // the GPU picture's digest of the cached commit (0: drawn on the CPU)
  uint32_t cached_factor;
  uint64_t cached_vblank, cached_cycle;
  int16_t cached_dy;
  NativeHistory* retained;  // never null once the entry has run
  uint32_t* vram32;  // the images of the last native commit
  uint16_t* vram16;
  uint32_t previous_factor;
  uint32_t previous_ops;
  uint64_t previous_bytes;
  uint32_t staged;  // the staged completion holds a compile
  NativeCompileOutputs staged_out;
  NativeLookaheadEntry queue[2];
  uint32_t queued;
  uint64_t publications;
};

extern NativeCompileEntryState g_nce;

// The outputs' buffers freed (not the copy), the claimed compiled slot
// given back.
void native_compile_outputs_free(NativeCompileOutputs* o);
// The staged completion's buffers, motion result and claimed slot released.
void native_compile_staged_drop(void);
// The queued look-ahead jobs released with their read references; how many.
uint32_t native_compile_lookahead_drop(void);
// Step 3: compiles up to two following commits on top of the staged
// completion while the current item runs.
void native_compile_lookahead_run(void);
// The retained history and images, created on first use; false when
// they cannot be had.
bool native_compile_retained_ready(void);
// Publication under the services mutex: retained state adopted, the
// endpoint and compiled slot filled. 1 with an endpoint, else 2.
int native_compile_publish(NativeCompileOutputs* o, NativeWorkItem* item, bool duplicate, GlNativeCompileResult* result,
                           GlNativeHandle* compiled);
// Services start and shutdown.
void native_compile_entry_reset(void);
