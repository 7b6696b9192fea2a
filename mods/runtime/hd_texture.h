// The HD texture runtime as the native layer's VRAM hooks reach it: it
// follows uploads, copies and fills so replaced textures stay in step with
// VRAM. No texture pack is loaded in this build, so there is nothing to
// follow.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

PSX_API void hd_texture_runtime_on_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels,
                                          uint64_t count);
PSX_API void hd_texture_runtime_on_copy(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels,
                                        uint64_t count);
PSX_API void hd_texture_runtime_on_fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* pixels,
                                        uint64_t count);
// VRAM operations seen so far.
PSX_API uint64_t hd_texture_runtime_operations(void);

// The upload tracking a savestate carries (section 20): its size, written
// into a buffer of that size, read back (1 when accepted) and reset before
// VRAM is replaced. With no pack there is nothing tracked: 0 bytes, and
// only an empty state reads back.
PSX_API uint32_t hd_texture_runtime_state_bytes(void);
PSX_API void hd_texture_runtime_state_write(uint8_t* buffer);
PSX_API int hd_texture_runtime_state_read(const uint8_t* data, uint32_t size);
PSX_API void hd_texture_runtime_state_reset(void);
