/* The native target: the drawing area and drawing offset that the game's two
 * drawing-environment routines (0x80045534 and 0x8004574C) write into a
 * packet, handed to native work as one VRAM region operation (kind 4) when
 * the GPU reaches that packet.
 *
 * The route router observes the routines' entries in native work mode and
 * records the packet and the rectangle; the host's native-work environment
 * hook takes the record by the physical address of the packet's first GP0
 * word, which must still hold exactly the E3, E4 and E5 words the routine
 * writes. Records live until a reset, a change of services, a failed take of
 * their key or a reuse of their slot.
 *
 * Guest thread only. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/native_render/commits/source_commit.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

/* What the native target reads through the composition. */
typedef struct od_render_native_target_services {
  bool (*native_text_ok)(uint32_t address);
  bool (*guest_range_valid)(uint32_t address, uint32_t length, uint32_t alignment, bool allow_scratchpad);
  uint64_t (*scene_serial)(void); /* non-zero while an authority scene serial exists */
  uint32_t (*read_word)(uint32_t address);
} od_render_native_target_services;

/* One recorded drawing environment. */
typedef struct od_render_native_target {
  uint16_t x, y, width, height; /* drawing area */
  uint16_t offset_x, offset_y;  /* drawing offset */
  uint32_t key;                 /* physical address of the first GP0 word: (packet + 4) AND
                                   0x1FFFFC */
  uint32_t guest_address;       /* packet + 4 */
  uint32_t routine_pc;          /* KSEG0 form */
  uint8_t valid;
} od_render_native_target;

#define OD_RENDER_NATIVE_TARGET_INITIAL 128u
#define OD_RENDER_NATIVE_TARGET_MAX 524288u

/* Frees the records and forgets the services. */
PSX_API void od_render_native_target_reset(void);
/* At a drawing-environment routine's entry (a0 the packet, a1 the
 * environment): true when a target was recorded. */
PSX_API bool od_render_native_target_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                             const od_render_native_target_services* services);
/* The target whose first GP0 word sits at this physical address (below
 * 2 MiB, a multiple of 4): true with *out cleared to a kind-4 operation
 * carrying the rectangle. A packet that no longer holds the routine's words
 * drops its record. */
PSX_API bool od_render_native_target_take(uint32_t packet, SourceCommitNativeOperation* out);
