/* The table of services the world coordinator hands the world models hook
 * at its prepare and commit routes. Each slot reads the world models'
 * forwarder table (WorldModelServices) at the time of the call, so it
 * always reaches the coordinator's current services.
 *
 * Valid C and C++. */
#pragma once

#include "game/producers/world_models/world_models.h"
#include "runtime/core/export.h"

PSX_API const WorldModelsHookServices* od_render_world_models_hook_services(void);
