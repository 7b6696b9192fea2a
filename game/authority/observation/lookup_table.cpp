/*
 * Turns a guest address into a slot index and keeps a generation-tagged value there; find, put and
 * remove share that one key function, so they agree on the slot.
 */
#include "game/authority/observation/lookup_table.h"

#include <cstring>

bool od_render_lookup_key(uint32_t address, uint32_t* out_index) {
  // Bits 21 to 28 and the two low bits must be clear; the top three are ignored. 0x80010004 gives
  // index 0x4001.
  if (!out_index || (address & 0x1FE00003u) != 0) return false;
  *out_index = (address & 0x1FFFFFu) >> 2;
  return true;
}

uint32_t od_render_lookup_find(const od_render_lookup_slot* table, uint16_t generation, uint32_t address,
                               uint32_t limit) {
  uint32_t i = 0;
  if (!table || !od_render_lookup_key(address, &i)) return OD_RENDER_LOOKUP_NONE;
  const od_render_lookup_slot& s = table[i];
  if (s.generation != generation || s.value >= limit) return OD_RENDER_LOOKUP_NONE;
  return s.value;
}

void od_render_lookup_put(od_render_lookup_slot* table, uint16_t generation, uint32_t address, uint32_t value) {
  uint32_t i = 0;
  if (!table || !od_render_lookup_key(address, &i)) return;
  table[i].value = value;
  table[i].generation = generation;
}

void od_render_lookup_remove(od_render_lookup_slot* table, uint16_t generation, uint32_t address,
                             uint32_t value) {
  uint32_t i = 0;
  if (!table || !od_render_lookup_key(address, &i)) return;
  // Generation 0 is never live for an owner that starts at 1, since the reset below skips it.
  if (table[i].generation == generation && table[i].value == value) table[i].generation = 0;
}

void od_render_lookup_reset(od_render_lookup_slot* table, uint16_t* generation) {
  if (!table || !generation) return;
  if (*generation == 0xFFFFu) {
    // Restarting without clearing would bring back entries tagged 1 long ago.
    std::memset(table, 0, sizeof(od_render_lookup_slot) * OD_RENDER_LOOKUP_SLOTS);
    *generation = 1;
    return;
  }
  ++*generation;
}
