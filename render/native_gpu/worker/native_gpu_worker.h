// The "native-gpu" worker: its thread with the self-test it runs before it
// reports ready, the step that moves the current work item through its
// stages, the hand-over from the compile side, and the release of a work
// item's GPU objects.
#pragma once

#include <stdint.h>

struct NativeWorkItem;

// The thread body (SDL thread function): binds the worker context, runs the
// self-test and serves until the run flag drops.
int native_gpu_worker_main(void* unused);
// One step of the current work item: 1 progress, 0 nothing to do (or a
// fence still pending), -1 fatal. On the worker context, or on the owner
// thread through the presenting context (then about 1 ms of work a call).
int native_gpu_worker_step(void);
// The worker's persistent GL objects (targets and pools, program, VRAM word
// texture, HD and mip textures) and its capture buffers released, on the
// context that made them: the worker thread as it ends, or the presenting
// context at shutdown for what inline steps made after the worker stopped.
void native_gpu_worker_release_gl(void);
// The compile side hands over what it appended: the published count, the
// final flag, the stage idle -> submitted (the item becomes current) or
// caught_up -> executing, and the worker woken. Fewer than 512 new
// operations hand nothing over unless `final` is set.
void native_work_item_publish_progress(NativeWorkItem* item, int final_portion);
// The GPU objects of a work item deleted and the item freed.
void native_work_item_release(NativeWorkItem* item);
// 1 when the item is in a stage the worker steps (services mutex held).
int native_work_item_runnable(const NativeWorkItem* item);
// Shutdown: the current work item released (GL objects only while a native
// context is current) and forgotten.
void native_gpu_worker_release_pending(bool gl_current);
// Tests: the walk of one operation fails (a target that cannot be had).
void native_gpu_worker_fail_operations(int on);
// Tests: every operation takes this long; the operations walked so far.
void native_gpu_worker_set_operation_delay(uint64_t ns);
uint64_t native_gpu_worker_operations_walked(void);
// Tests: the worker sleeps this long at the end of every step, after any
// hand-back of the item and before the step's own accounting.
void native_gpu_worker_set_hand_back_delay(uint64_t ns);

// The operations the walk executes, [begin, end): the index reached, which
// equals `end` unless an operation failed (*failed set) or `deadline_ns`
// (SDL ticks, 0 none) passed first.
uint32_t native_work_walk(NativeWorkItem* item, uint32_t begin, uint32_t end, uint64_t deadline_ns, bool* failed);
// The walk's drawing without its test seams and count: targets, program,
// vertices and words texture, then the operations. The self-test draws
// through it too.
uint32_t native_work_draw_range(NativeWorkItem* item, uint32_t begin, uint32_t end, uint64_t deadline_ns,
                                bool* failed);
