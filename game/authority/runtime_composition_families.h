/* The producer families' service tables as the composition fills them
 * (the same constants before every hand-off), for the route router and
 * the composition's own hand-offs.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>

#include "game/producers/field_character.h"
#include "game/producers/field_zoom.h"
#include "game/producers/overlay_ft4.h"
#include "game/world_map/world_coordinator.h"
#include "runtime/core/export.h"

/* The field character's services refuse until the family's authorisation
 * and staging exist; its packet and temporal owners are the scene serial
 * and the boundary generation. */
PSX_API const FieldCharacterFamilyServices* od_render_runtime_composition_field_character_services(void);
PSX_API const WorldCoordinatorServices* od_render_runtime_composition_world_coordinator_services(void);
PSX_API const OverlayFt4Services* od_render_runtime_composition_overlay_ft4_services(void);
PSX_API const FieldZoomServices* od_render_runtime_composition_field_zoom_services(void);

/* Registers the local producer tables of ids 1 to 3 unless done before;
 * a failure undoes the ones registered. True when all three are. */
PSX_API bool od_render_runtime_composition_register_local_producers(void);
