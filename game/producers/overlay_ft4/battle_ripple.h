/* The battle ripple: a battle-effect overlay (loaded at 0x801FC000) draws
 * a framebuffer ripple of 20 x 14 cells, each two gouraud, semi-transparent
 * triangles sampling VRAM (704..1023, 256..479) as 15-bit texture with the
 * vertices displaced and shaded by a sine wave. In native work mode the
 * overlay FT4 module captures the whole effect at the routine's entry
 * (0x801FC11C) as 560 native triangles and stages them pre-scene at its
 * return (0x801FC3F8), once the overlay's code is proven through the
 * family's overlay authentication service. Guest thread only.
 *
 * The composed program's overlay FT4 services carry no authentication
 * service, so there this path is dormant: the session never becomes
 * pending and the guest draws the ripple itself.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/producers/capture/guest_capture.h"
#include "game/producers/family_types.h"

#define OD_BATTLE_RIPPLE_ENTRY_PC 0x801FC11Cu
#define OD_BATTLE_RIPPLE_ENTRY_WORD 0x27BDFF78u
#define OD_BATTLE_RIPPLE_RETURN_PC 0x801FC3F8u
#define OD_BATTLE_RIPPLE_RETURN_WORD 0x03E00008u
#define OD_BATTLE_RIPPLE_IMAGE_BASE 0x801FC000u
#define OD_BATTLE_RIPPLE_TRIANGLES 560u

/* Results of od_render_battle_fx_capture_ripple. */
#define OD_BATTLE_RIPPLE_STORED 0u
#define OD_BATTLE_RIPPLE_REJECTED 1u
#define OD_BATTLE_RIPPLE_NO_MEMORY 8u
#define OD_BATTLE_RIPPLE_REFUSED 9u

/* What the overlay's authentication gave. */
typedef struct OverlayAuthRecord {
  uint32_t kind; /* 5 */
  uint64_t capability_handle;
  uint64_t identity_first;
  uint64_t capability_reference;
  uint64_t identity_second;
} OverlayAuthRecord;

typedef struct RippleTriangle {
  RenderPrimitive primitive; /* one triangle */
  uint32_t packet_address;
  uint32_t cell_index;
  uint32_t depth; /* the projection's order depth */
} RippleTriangle;

typedef struct RippleCallbacks {
  void* user;
  bool (*authorise)(void* user, uint32_t pc, uint32_t word, const OverlayAuthRecord* record);
  bool (*range_check)(void* user, uint32_t address, uint32_t length, uint32_t alignment);
  void (*capture_projection)(void* user, const PsxCpuContext* ctx, GuestShadowProjection* out);
  /* The GPU's drawing state applied to a material. */
  bool (*draw_state)(void* user, RenderMaterial* material);
  /* The kept triangles; false refuses them. */
  bool (*store)(void* user, const RippleTriangle* triangles, uint32_t count);
} RippleCallbacks;

/* 0 stored, 1 rejected, 8 out of memory, 9 the store refused. */
PSX_API uint32_t od_render_battle_fx_capture_ripple(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                    const OverlayAuthRecord* record,
                                                    const RippleCallbacks* callbacks);
/* Whether a captured ripple waits for the routine's return. */
PSX_API bool od_render_battle_fx_ripple_pending(void);
