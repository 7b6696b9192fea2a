/* The route router: the handler the composition gives the cutover dispatch.
 * For each route event it reads the authority status once, calls the
 * producer family that owns the event's family id with the CPU context, the
 * route's PC and word, the authority mode and the family's service table,
 * and turns the family's answer into the dispatch result (0 continue,
 * 1 observed, 2 bypass).
 *
 * It keeps the one piece of routing state that spans several routes: the
 * pending VRAM upload of a TIM image, CLUT or UI owner stream that the game
 * performs over several guest code sites, and the TIM route diagnostics.
 *
 * Guest thread only; no lock.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/routing/exact_routes.h"
#include "game/native_render/resources/resource_identity.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

/* The upload that a begin route opened, until its commit or finish. */
typedef struct od_render_pending_vram_upload {
  CapabilityRef key;     /* the identity key of the authority proof that opened it */
  uint64_t scene_serial; /* the scene serial at the begin */
  uint8_t pending;
  uint8_t stream; /* 1: a UI owner VRAM stream; 0: an image or CLUT begin */
} od_render_pending_vram_upload;

/* Last states of a TIM route. */
#define OD_RENDER_TIM_DONE 0u
#define OD_RENDER_TIM_NO_PROOF 1u
#define OD_RENDER_TIM_NOT_PENDING 2u
#define OD_RENDER_TIM_FAILED 3u

/* Per contract kind 15 begin, 16 CLUT upload, 17 image upload, 18 commit
 * (index kind - 15). */
typedef struct od_render_tim_route_diagnostics {
  uint64_t attempts[4];
  uint64_t proven[4];    /* carried an authority proof with a handle */
  uint64_t succeeded[4];
  uint32_t last_code[4]; /* 0, the operation's code, 1 begin without proof, 2 not performed */
  uint32_t last_state[4];
} od_render_tim_route_diagnostics;

/* 0, 1 or 2; a null event gives 1. */
PSX_API uint32_t od_render_route_router(PsxCpuContext* ctx, const od_render_route_event* event);

PSX_API void od_render_runtime_composition_tim_route_diagnostics(od_render_tim_route_diagnostics* out);

/* For the composition's lifecycle: zero the TIM route diagnostics; drop the
 * pending upload without calling the VRAM resources (their own reset or
 * boundary releases the transfer). */
PSX_API void od_render_tim_route_diagnostics_reset(void);
PSX_API void od_render_pending_vram_upload_clear(void);
/* The pending upload as it stands (for diagnostics and tests). */
PSX_API void od_render_pending_vram_upload_snapshot(od_render_pending_vram_upload* out);
