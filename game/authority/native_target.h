/* The native target: a native work operation that a producer leaves for the
 * GPU's native-work environment hook to take. Nothing produces one yet:
 * observe records no target and reset has nothing to drop.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

/* What the native target reads through the composition. */
typedef struct od_render_native_target_services {
  bool (*native_text_ok)(uint32_t address);
  bool (*guest_range_valid)(uint32_t address, uint32_t length, uint32_t alignment, bool allow_scratchpad);
  uint64_t (*scene_serial)(void);
  uint32_t (*read_word)(uint32_t address);
} od_render_native_target_services;

PSX_API void od_render_native_target_reset(void);
/* The route router's drawing-environment entries (family 17, cutover mode):
 * true when a target was recorded. */
PSX_API bool od_render_native_target_observe(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                             const od_render_native_target_services* services);
