// The battling HUD packet test of the motion services (least form: no packet
// area is known until the field and model producers register them).
#include "game/native_render/motion_services.h"

int od_render_battling_hud_packet(uint32_t) { return 0; }
