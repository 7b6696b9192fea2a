/* The battling arena: the arena's add-primitive packets and its terrain,
 * captured in cutover mode for the native battle geometry. Nothing is
 * captured yet: both captures refuse (0). Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "game/producers/family_types.h"

/* 1 when the capture ran to its end, 0 when it refused. */
PSX_API int od_render_battling_add_prim_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                                uint32_t mode, void* user);
PSX_API int od_render_battling_terrain_capture(PsxCpuContext* ctx, const od_render_producer_proof_services* proof,
                                               uint32_t mode, void* user);
