// The Vulkan renderer's entry points. No Vulkan renderer exists: it offers
// no backend table and never initialises, so the host selects software.
#pragma once

#include <stddef.h>

#include "runtime/gpu/render/gr_backend.h"

PSX_API const GrBackendOps* vk_backend_get(void);  // null
PSX_API int vk_renderer_init_context(void);        // 0: failure
PSX_API void vk_renderer_shutdown(void);
PSX_API int vk_renderer_present_vram(void);        // 0: nothing presented
PSX_API int vk_renderer_present_wide(void);        // 0: nothing presented
PSX_API void vk_renderer_present_cpu(void);
PSX_API void vk_renderer_present_blank(void);
PSX_API void vk_renderer_sync_cpu(void);
PSX_API void vk_renderer_restage_vram_after_savestate(void);
PSX_API void vk_renderer_set_present_mode(int mode);
PSX_API void vk_renderer_set_display_aspect(int width, int height);
// Writes "[]" and returns 2 when size is above 2; else 0 and writes nothing.
PSX_API int vk_perf_json(char* buffer, size_t size);
