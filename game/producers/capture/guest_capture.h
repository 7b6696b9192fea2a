/* Guest capture helpers: the address checks with which the producer
 * families decide whether a guest pointer may be read for a given access,
 * and the normalised forms of guest addresses and halfwords. The route
 * handlers also hand several of them to the families as services.
 *
 * An address is in an accepted segment when its bits 29 and 30 are clear
 * (KUSEG or KSEG0) or its top three bits are 101 (KSEG1); its physical
 * address is the address AND 0x1FFFFFFF.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "game/native_render/geometry/host_3d.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

/* An address's physical address, and whether two name the same one. */
static inline uint32_t od_render_runtime_physical(uint32_t address) { return address & 0x1FFFFFFFu; }
static inline bool od_render_runtime_same_address(uint32_t a, uint32_t b) {
  return od_render_runtime_physical(a) == od_render_runtime_physical(b);
}

/* The GTE projection state as the context's control registers hold it. Its
 * fields are those of a Host3dState up to the native transform, in the same
 * places, so a capture is the leading part of one: rotation holds registers
 * 0 to 3 as the GTE packs them (R11 and R12 in the first word, row by row),
 * which in memory are the halfwords R11 ... R32. */
typedef struct GuestShadowProjection {
  uint32_t rotation[4];
  int16_t r33;      /* register 4, low half */
  int16_t r33_high; /* register 4, high half */
  int32_t translation[3];
  int32_t screen_offset_x; /* 16.16 */
  int32_t screen_offset_y;
  uint16_t projection_distance; /* H */
  int16_t depth_cue_slope;      /* DQA */
  int32_t depth_cue_base;       /* DQB */
  uint32_t average_z_scale;     /* ZSF4, the register word */
} GuestShadowProjection;

PSX_STATIC_ASSERT(sizeof(GuestShadowProjection) == offsetof(Host3dState, native_transform_enabled),
                  "a projection capture is the leading part of a Host3dState");
PSX_STATIC_ASSERT(offsetof(GuestShadowProjection, r33) == offsetof(Host3dState, rotation[2][2]), "R33");
PSX_STATIC_ASSERT(offsetof(GuestShadowProjection, r33_high) == offsetof(Host3dState, r33_high), "R33 high half");
PSX_STATIC_ASSERT(offsetof(GuestShadowProjection, translation) == offsetof(Host3dState, translation), "TR");
PSX_STATIC_ASSERT(offsetof(GuestShadowProjection, screen_offset_x) == offsetof(Host3dState, screen_offset_x), "OFX");
PSX_STATIC_ASSERT(offsetof(GuestShadowProjection, projection_distance) == offsetof(Host3dState, projection_distance),
                  "H");
PSX_STATIC_ASSERT(offsetof(GuestShadowProjection, depth_cue_slope) == offsetof(Host3dState, depth_cue_slope), "DQA");
PSX_STATIC_ASSERT(offsetof(GuestShadowProjection, depth_cue_base) == offsetof(Host3dState, depth_cue_base), "DQB");
PSX_STATIC_ASSERT(offsetof(GuestShadowProjection, average_z_scale) == offsetof(Host3dState, average_z_scale), "ZSF4");

/* 0 stays 0; anything else becomes its KSEG0 form. */
PSX_API uint32_t od_render_runtime_guest_address(uint32_t address);
PSX_API int16_t od_render_runtime_low_s16(uint32_t value);
/* Even, and an 8-byte vector fits in the 2 MiB of RAM (no scratchpad). */
PSX_API bool od_render_runtime_vector_address_is_valid(uint32_t address);
/* A word whose 40-byte frame fits in RAM or in the scratchpad. */
PSX_API bool od_render_runtime_stack_address_is_valid(uint32_t address);
/* A word in RAM or in the scratchpad. */
PSX_API bool od_render_runtime_word_address_is_valid(uint32_t address);

/* Copies the projection registers (rotation 0-4, translation 5-7, offsets
 * 24-25, H 26, DQA 27, DQB 28, ZSF4 30); nothing for a null argument. */
PSX_API void od_render_runtime_capture_shadow_projection(const PsxCpuContext* ctx, GuestShadowProjection* out);
/* The same capture as a whole Host3dState with the native transform off:
 * what the host 3D operations take. Nothing for a null argument. */
PSX_API void od_render_runtime_capture_host_3d_state(const PsxCpuContext* ctx, Host3dState* out);
/* Reads the eight words of a guest matrix (3x3 s16 rotation, pad, three s32
 * translation words) at address + 0 ... + 28 through the context's 32-bit
 * load. False, with nothing read, for a null argument, a missing load, or
 * when the first or the last word is not a valid word address. */
PSX_API bool od_render_runtime_capture_matrix(const PsxCpuContext* ctx, uint32_t address, uint32_t out[8]);
/* Writes the matrix's first five words (the rotation and its pad) to
 * address + 0 ... + 16 in order. Nothing for a null argument or without a
 * 32-bit store: the guest memory is not touched then. */
PSX_API void od_render_runtime_store_matrix_rotation(const PsxCpuContext* ctx, uint32_t address,
                                                      const uint32_t matrix[8]);
