/* Model resources: the published resources (identity, content digest,
 * guest range) of the models the model sprite pipeline draws natively. No
 * resource is published yet, so the scene boundary and the reset have
 * nothing to retire. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include "runtime/core/export.h"

PSX_API void od_render_model_resources_scene_boundary(void);
PSX_API void od_render_model_resources_reset(void);
