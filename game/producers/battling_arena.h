/* The battling arena: the arena's add-primitive packets and its terrain,
 * captured in cutover mode for the native battle geometry, and the battle
 * producer's say over the draws native work accepts. Nothing is captured
 * yet: both captures refuse (0), no draw is a mesh marker, no near-plane
 * draw is suppressed and binding or leaving keeps no state. Guest thread
 * only.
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
