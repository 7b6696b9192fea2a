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
#include <stdint.h>

#include "runtime/core/export.h"

/* 0 stays 0; anything else becomes its KSEG0 form. */
PSX_API uint32_t od_render_runtime_guest_address(uint32_t address);
PSX_API int16_t od_render_runtime_low_s16(uint32_t value);
/* Even, and an 8-byte vector fits in the 2 MiB of RAM (no scratchpad). */
PSX_API bool od_render_runtime_vector_address_is_valid(uint32_t address);
/* A word whose 40-byte frame fits in RAM or in the scratchpad. */
PSX_API bool od_render_runtime_stack_address_is_valid(uint32_t address);
/* A word in RAM or in the scratchpad. */
PSX_API bool od_render_runtime_word_address_is_valid(uint32_t address);
