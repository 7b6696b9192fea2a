// The sprite and raw model FT4 builders (see sprite_ft4.h).
#include "game/world_map/sprite_ft4/sprite_ft4.h"

int od_sprite_ft4_build(const SpriteFt4Request*, SpriteFt4Result*) { return OD_SPRITE_FT4_BUILD_FAILED; }

int od_model_ft4_raw_build(const ModelFt4RawRequest*, ModelFt4RawResult*, uint32_t) {
  return OD_SPRITE_FT4_BUILD_FAILED;
}

int od_sprite_ft4_map_uv(uint8_t, uint8_t, uint8_t, uint8_t, bool, uint8_t*) { return OD_SPRITE_FT4_MISSING; }

int od_sprite_ft4_select_ot_address(uint32_t ot_address, uint32_t flags, uint32_t slot, uint32_t* out) {
  if (!out) return OD_SPRITE_FT4_MISSING;
  const uint32_t offset = (flags >> 27) & 1 ? 4 * (slot & 7) : 0;
  if (offset > ot_address) return OD_SPRITE_FT4_INVALID;
  *out = ot_address - offset;
  return OD_SPRITE_FT4_OK;
}
