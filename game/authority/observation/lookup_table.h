// A direct-mapped table from guest RAM word addresses to 32-bit values, one
// slot per word of the 2 MiB main RAM. Entries are forgotten all at once by
// advancing the table's 16-bit generation rather than by clearing it. Each
// user owns its storage (zero-filled is empty) and its generation word,
// which it starts at 1.
//
// The segment bits of an address are ignored: KSEG0, KSEG1 and KUSEG forms
// of a word share a slot. No state; thread safety is the owner's.
//
// Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define OD_RENDER_LOOKUP_SLOTS 524288u
#define OD_RENDER_LOOKUP_NONE 0xFFFFFFFFu

typedef struct od_render_lookup_slot {
  uint32_t value;
  uint16_t generation;
} od_render_lookup_slot;

// False for a null out or an address that is not a word of main RAM.
PSX_API bool od_render_lookup_key(uint32_t address, uint32_t* out_index);
// The stored value, or OD_RENDER_LOOKUP_NONE for a null table, a bad key, a
// slot of another generation or a value not below limit.
PSX_API uint32_t od_render_lookup_find(const od_render_lookup_slot* table, uint16_t generation, uint32_t address,
                                      uint32_t limit);
PSX_API void od_render_lookup_put(od_render_lookup_slot* table, uint16_t generation, uint32_t address,
                                 uint32_t value);
// Only a slot of this generation holding this value is emptied.
PSX_API void od_render_lookup_remove(od_render_lookup_slot* table, uint16_t generation, uint32_t address,
                                    uint32_t value);
// Advances the generation; at 0xFFFF the table is zeroed and it restarts at 1.
PSX_API void od_render_lookup_reset(od_render_lookup_slot* table, uint16_t* generation);
