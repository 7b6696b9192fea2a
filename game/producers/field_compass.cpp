// The field compass's entry points (see field_compass.h).
#include "game/producers/field_compass.h"

uint8_t od_field_compass_cutover(PsxCpuContext*, uint32_t, uint32_t, const FieldCompassServices*) { return 0; }
void od_field_compass_fail(uint32_t) {}
bool od_field_compass_pre_scene_available(uint32_t) { return false; }
