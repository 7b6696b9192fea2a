// The HD texture runtime: the one place where the running system meets the
// texture packs. It holds at most one active pack and takes the VRAM events
// (from the host's GPU observer, or from the native render work while that
// runs), resolves the replacement of each textured draw for the renderers,
// and carries the upload tracking in savestates (section 20). Everything runs
// on the main thread, except that the native GPU worker reads the pack and
// the generation while it binds replacement textures.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"

typedef struct HdTexturePack HdTexturePack;
typedef struct GpuSemanticDraw GpuSemanticDraw;

// Texel coordinates inside the texture page (used as bytes).
typedef struct HdTextureUvBounds {
  int32_t u_min, v_min, u_max, v_max;
} HdTextureUvBounds;

// Draw texel (u, v) lies at texel (origin_u + u, origin_v + v) of the source
// upload, which the replacement image stands for at width x height texels.
typedef struct HdTextureResolve {
  uint32_t texture_hash, palette_hash;
  int32_t origin_u, origin_v;
  uint16_t width, height;
  uint8_t u_lo, v_lo, u_hi, v_hi;  // after the texture window
  uint8_t valid;
  uint8_t zero[3];
} HdTextureResolve;
PSX_STATIC_ASSERT(sizeof(HdTextureResolve) == 28, "HdTextureResolve is 28 bytes");

typedef struct HdTextureRuntimeStats {
  uint32_t active, enabled;
  uint64_t pack_images, tracked_uploads;
  uint64_t uploads_seen, resolves, matches;
  uint32_t recent_count, zero;
  uint64_t recent[16];  // keys, newest first
} HdTextureRuntimeStats;
PSX_STATIC_ASSERT(sizeof(HdTextureRuntimeStats) == 184, "HdTextureRuntimeStats is 184 bytes");

// The decode budget of the pack configure activates.
#define HD_TEXTURE_RUNTIME_DECODE_BUDGET 805306368ull

PSX_API void hd_texture_runtime_set_vram(const uint16_t* vram);
// Destroys the active pack, raises the generation and, with roots, makes a
// pack of them active. 0 with the error text when creation fails.
PSX_API int hd_texture_runtime_configure(const char* const* roots, size_t count, char* error, size_t error_size);
PSX_API int hd_texture_runtime_active(void);
PSX_API HdTexturePack* hd_texture_runtime_pack(void);
PSX_API uint32_t hd_texture_runtime_generation(void);
PSX_API void hd_texture_runtime_set_enabled(int enabled);
PSX_API void hd_texture_runtime_stats(HdTextureRuntimeStats* out);

PSX_API void hd_texture_runtime_on_upload(int x, int y, int w, int h, const uint16_t* words);
PSX_API void hd_texture_runtime_on_copy(int src_x, int src_y, int dst_x, int dst_y, int w, int h);
PSX_API void hd_texture_runtime_on_fill(int x, int y, int w, int h);

// Window mask and offset in units of 8 texels, as GP0 E2 gives them.
PSX_API int hd_texture_runtime_resolve(uint16_t page_x, uint16_t page_y, uint8_t depth, uint16_t clut_x,
                                       uint16_t clut_y, const HdTextureUvBounds* uv, uint8_t mask_x, uint8_t mask_y,
                                       uint8_t offset_x, uint8_t offset_y, HdTextureResolve* out);
PSX_API int hd_texture_runtime_resolve_semantic(const GpuSemanticDraw* draw, HdTextureResolve* out);

// Savestate section 20.
PSX_API uint32_t hd_texture_runtime_state_bytes(void);
PSX_API void hd_texture_runtime_state_write(void* dst);
PSX_API int hd_texture_runtime_state_read(const void* bytes, uint64_t size);
PSX_API void hd_texture_runtime_state_reset(void);
