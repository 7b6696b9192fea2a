// The endpoint of a work item: the display image assembled row by row from
// the pass targets the row table names, the phase images from the motion
// targets, their alpha-keeping copies, and the asynchronous read-back that
// hashes, counts and (when asked) copies the pixels once the frame's fence
// has signalled.
//
// The thread that steps the work item, with a native context current.
#pragma once

#include <stddef.h>
#include <stdint.h>

struct NativeWorkItem;

// At submission: images 0..phase count composed at width x height x scale,
// made opaque with a copy that keeps their alpha, and their read-backs
// started (the display image always; phase images with recipe audit or
// geometry capture). 0 when an image or copy cannot be created.
int native_endpoint_compose(NativeWorkItem* item);
// After the fence: the read-backs mapped, hashed into the item's results
// with the display image's non-black count, geometry-capture copies and the
// visual-truth copy. 0 when a mapping or an allocation failed.
int native_endpoint_collect(NativeWorkItem* item);

// The content hash of an endpoint image: four lanes over 32-byte blocks,
// then the remaining bytes.
uint64_t native_content_hash(const uint8_t* bytes, size_t n);

// The item's capture buffers go to the worker's cache, which later captures
// reuse; the item's visual-truth copy is freed.
void native_endpoint_results_release(NativeWorkItem* item);
// Every cached capture buffer freed (the worker ends).
void native_endpoint_captures_release(void);
// The visual-truth copy regardless of PSX_NATIVE_VISUAL_TRUTH: 1 on, 0 off,
// -1 back to the variable.
void native_endpoint_force_visual_truth(int on);
