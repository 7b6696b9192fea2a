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
