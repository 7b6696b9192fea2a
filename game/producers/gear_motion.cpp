// Gear motion's entry points (see gear_motion.h).
#include "game/producers/gear_motion.h"

void od_render_gear_motion_observe(PsxCpuContext*, uint32_t, const GearMotionServices*) {}
uint32_t od_render_gear_motion_reset() { return 0; }
