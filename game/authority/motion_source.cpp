// No motion source routine is proven yet (see motion_source.h).
#include "game/authority/motion_source.h"

bool psx_od_render_motion_source(uint32_t, OdRenderMotionSource*) { return false; }
