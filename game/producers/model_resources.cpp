// Model resources' entry points (see model_resources.h).
#include "game/producers/model_resources.h"

void od_render_model_resources_scene_boundary() {}
void od_render_model_resources_reset() {}
