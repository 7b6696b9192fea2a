// The native GPU services' module state, shared by the files of services/
// and the worker: contexts, locks, the worker's thread and flags, the
// compiled-commit and endpoint slots, the present state and the switches
// read at start-up. Every item is zero or null while the services are
// stopped.
#pragma once

#include <stdint.h>

#include <atomic>
#include <string>

#include "render/gl/raster/gl_shaders.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "render/native_gpu/services/gl_native_services.h"

struct SDL_Window;
struct SDL_Mutex;
struct SDL_Condition;
struct SDL_Thread;
struct SDL_GLContextState;
struct NativeWorkItem;

constexpr int kNativeCompiledSlots = 22;
constexpr int kNativeEndpointSlots = 10;
constexpr int kNativePhaseImages = 15;

// One compiled commit or present completion.
struct NativeCompiledSlot {
  void* fence;  // present completions only
  uint32_t generation;  // bumped at every publication, never 0
  uint32_t endpoint_slot, endpoint_generation;
  uint32_t kind;   // 0 claimed, 1 compiled commit, 2 present completion
  uint32_t state;  // 0 free, 1 claimed or pending, 2 ready
};

// Image states of an endpoint's base or phase image.
enum : uint32_t {
  kNativeImageNone = 0,
  kNativeImageStaged = 1,
  kNativeImageUploading = 2,
  kNativeImageResident = 3,
  kNativeImageFailed = 4,
};

struct NativeEndpointImage {
  uint32_t color, mask, post_filter, framebuffer;
  uint32_t* staging;  // width x height RGBA8, null once uploaded
  uint64_t hash;
  uint32_t state;
};

// The display block an endpoint keeps of its compile and hands out through
// gl_renderer_native_endpoint_metadata.
struct NativeEndpointDisplay {
  uint16_t origin_x, origin_y;
  uint16_t aspect_w, aspect_h;
  uint32_t width, height;
  uint32_t target_w, target_h;
  uint32_t format;  // 1
  uint32_t depth24, interlace, display_off;
  uint32_t rate_word;
  uint32_t phase_count;  // 0..15
  uint32_t vblank_distance;
  uint64_t phase_interval_ns;
  uint64_t content_key, history_key;
};

// What the compile that filled an endpoint also returned to the host.
struct NativeEndpointRetained {
  uint64_t epoch, sequence, vblank, cycle;
  uint32_t scene_generation, header_word;
  NativeEndpointDisplay display;
  uint64_t source_word[2];
  uint64_t services_generation;
};

struct NativeEndpointSlot {
  NativeEndpointImage base;
  NativeEndpointRetained retained;
  uint64_t epoch;  // the phase-set epoch the phases were built under
  uint32_t generation;
  uint32_t references;  // the compiled commit plus unreleased completions
  uint32_t in_use, released, busy;
  NativeEndpointImage phases[kNativePhaseImages];
};

// One form of the present program with its uniform locations.
struct NativePresentForm {
  uint32_t program;
  int32_t tex, uv_rect, screenlut, screenlut_on, aa_mode, aa_history, aa_history_valid, aa_drawable, aa_factor,
      aa_mask, aa_mask_valid;
};

// The present program of the presenting context: the full program, which
// takes the anti-aliasing mode as a uniform, and its forms with one mode
// and the table stage (or none) compiled in, linked at their first present.
// A software rasteriser runs every branch of the full program at every
// pixel; a form runs only its own. A form that fails to link is not asked
// for again, and the full program draws in its place.
struct NativePresentProgram {
  NativePresentForm full;
  NativePresentForm forms[kGlPostAaModes][2];
  uint8_t form_failed[kGlPostAaModes][2];
  uint32_t vao;
  uint32_t screenlut_texture;
  int32_t screenlut_version;  // -1 none
  uint32_t aa_history_texture;
  int32_t aa_history_w, aa_history_h;
};

// The switches read at every start.
struct NativeServicesSwitches {
  uint64_t geometry_frame;
  std::string timing_path, phase_path;
  int recipe_audit, record_audit, depth_stats, phase_recording;
};

// Present and swap bookkeeping (counters change under the services mutex).
struct NativePresentBook {
  uint32_t pending_swap;
  uint64_t pending_record;  // presentation record of the pending present
  GlNativeHandle pending_endpoint;
  uint32_t pending_phase;  // phase image shown, 0 the base image
  GlNativeHandle last_handle;
  uint32_t last_blocker, mismatch;
  uint64_t attempts, failures, presents, uploads, upload_successes, upload_failures, discarded;
  uint64_t swap_attempts, swap_failures, swaps, renderer_swaps;
  int32_t viewport[4];
  int32_t swap_interval;  // cached interval of the presenting context
};

// One UI layer buffer: drawn on the owner thread, composed by the swap.
// Outside its drawn rectangle the buffer is transparent, so the swap
// composes and the next begin clears only that rectangle.
struct NativeUiLayerBuffer {
  uint32_t texture, framebuffer;
  int32_t width, height;
  int32_t drawn[4];      // x0, y0, x1, y1 (end exclusive) from the lower-left corner; empty when x0 >= x1
  void* ready_fence;     // the GPU waits on it before composing
  void* consumed_fence;  // polled before the buffer is drawn again
};

struct NativeUiLayer {
  NativeUiLayerBuffer buffers[2];
  int32_t published, drawing;  // -1: none
  int32_t composing;           // the buffer the swap is composing outside the services mutex, -1: none
};

struct NativeServicesState {
  SDL_Window* hidden_window;  // "Native GPU"
  SDL_GLContextState* worker_context;
  SDL_GLContextState* presenting_context;
  SDL_Mutex* mutex;          // the services mutex
  SDL_Mutex* present_mutex;  // the presenting-context mutex
  SDL_Condition* condition;
  SDL_Thread* worker;
  std::atomic<int> worker_state;  // 0 starting, 1 running, -1 failed or finished
  std::atomic<int> worker_run;
  void (*notify)(void*);
  void* notify_user;
  uint32_t deferred_release;
  uint64_t generation;
  int64_t clock_offset_ns;
  NativeWorkItem* pending;  // the current work item
  GlNativeWorkerCounters worker_counters;  // services mutex
  NativePresentProgram present;
  NativeServicesSwitches switches;
  NativeCompiledSlot slots[kNativeCompiledSlots];
  NativeEndpointSlot endpoints[kNativeEndpointSlots];
  uint64_t phase_epoch;
  NativePresentBook book;
  NativeUiLayer ui;
};

extern NativeServicesState g_nsv;

// The presenting thread: the registered presenter, else the owner.
int native_presenting_thread_is_current(void);
// Slots and endpoints emptied (start-up) or freed with their buffers
// (shutdown); the services mutex held or not yet shared.
void native_slots_reset(void);
void native_slots_free_buffers(void);
// Claims the lowest free compiled-commit slot (kind 0, state 1): its index,
// or -1 when none is free. Services mutex held.
int native_compiled_slot_claim(void);
// Publishes a claimed slot: kind, state, fence and endpoint set, the
// generation bumped; the new handle. Services mutex held.
GlNativeHandle native_compiled_slot_publish(int slot, uint32_t kind, uint32_t state, void* fence, uint32_t endpoint,
                                            uint32_t endpoint_generation);
// The handle's slot index when it is well formed for a table of `size`,
// else -1.
int native_handle_slot(GlNativeHandle handle, int size);
