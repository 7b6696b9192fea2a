// The VRAM word texture the draw program samples, with a CPU mirror of its
// contents: each work item starts by uploading its base VRAM image (only
// the rectangle that differs from the mirror), and its upload and restore
// operations change the mirror and are folded into one texture upload.
// Changed words mark the mip cache's entries over them stale.
//
// Worker thread only.
#pragma once

#include <stdint.h>

struct NativeWorkItem;

#define NATIVE_VRAM_WORDS (1024u * 512u)

// The mirror (1024 x 512 words, rows of 2,048 bytes) and the dirty bitmap
// (per row, bit b: words 64b..64b+63 differ from the base image).
const uint16_t* native_vram_mirror(void);
const uint16_t* native_vram_dirty_rows(void);
// 1 while the texture holds the mirror.
uint32_t native_vram_words_valid(void);
// The texture's contents can no longer be trusted (program rebuilt, failed
// submission, worker ended).
void native_vram_words_invalidate(void);
// Work item start: the bitmap is cleared.
void native_vram_dirty_clear(void);

// Makes the mirror and the texture equal to `image` (1024 x 512 words).
void native_vram_words_upload(const uint16_t* image);

// The VRAM operation group at ops[index] (an upload or restore): consumes it
// and every directly following upload and restore below `end`, uploads the
// union of what changed, and returns the index after the group. Restores
// read `base_image`, the item's own copy of its base image.
uint32_t native_vram_operation_group(NativeWorkItem* item, uint32_t index, uint32_t end,
                                     const uint16_t* base_image);
