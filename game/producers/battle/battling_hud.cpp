// The battling HUD packet areas (see battling.h), apart from the rest of the
// module so that the HUD anchoring links them alone.
#include "game/producers/battle/battling.h"

namespace {

struct HudArea {
  uint32_t first, last;  // physical, inclusive
};
constexpr HudArea kHudAreas[2] = {{0x95680u, 0x9593Fu}, {0x9A2F0u, 0x9A92Fu}};

}  // namespace

bool od_render_battling_hud_packet(uint32_t address) {
  const uint32_t p = address & 0x1FFFFFFFu;
  for (const HudArea& a : kHudAreas)
    if (p >= a.first && p <= a.last) return true;
  return false;
}
