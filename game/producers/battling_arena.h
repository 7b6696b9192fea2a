/* The battling arena: the arena's add-primitive packets and its terrain,
 * captured in cutover mode for the native battle geometry, the battle
 * producer's say over the draws native work accepts, and the guest buffer
 * of the scene's extended draw distance. Nothing is captured yet: both
 * captures refuse (0), no draw is a mesh marker, no near-plane draw is
 * suppressed and binding or leaving keeps no state. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/family_types.h"

/* 1 when the capture ran to its end, 0 when it refused. */
PSX_API int od_render_battling_add_prim_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                                uint32_t mode, void* user);
PSX_API int od_render_battling_terrain_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                               uint32_t mode, void* user);

typedef struct GpuSemanticDraw GpuSemanticDraw;

/* True when the draw is a battling mesh marker that the battle producer
 * takes in place of native work. */
PSX_API bool od_render_battling_accept_mesh_marker(const GpuSemanticDraw* draw, uint64_t cycle);
/* True when the battle producer suppresses the near-plane draw of the
 * command. */
PSX_API bool od_render_battling_near_suppressed(uint32_t command_id);
/* Binds a resolved, projected battling draw; leaves the battling state. */
PSX_API void od_render_battling_bind_projected(const GpuSemanticDraw* draw);
PSX_API void od_render_battling_leave(void);

/* The bytes of the extended draw-distance buffer. */
#define OD_RENDER_BATTLING_DRAW_DISTANCE_BYTES 41216u

/* Keeps address as the extended draw-distance buffer when it is non-zero, a
 * multiple of 32, lies in the GPU-DMA window above 8 MiB (a bit of
 * 0x1F800000 set), size is at least the buffer's bytes and the buffer ends
 * at or below physical 0xC00000; any other call clears it. */
PSX_API void od_render_battling_set_draw_distance(uint32_t address, uint32_t size);
/* The kept buffer's guest address; 0 for none (no extended draw distance). */
PSX_API uint32_t od_render_battling_draw_distance(void);
