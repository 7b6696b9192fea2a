/* The producer families' service tables as the composition fills them
 * (the same constants before every hand-off), for the route router and
 * the composition's own hand-offs.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>

#include "game/authority/frames/native_target.h"
#include "game/native_render/submission/residuals.h"
#include "game/native_render/submission/resident_lines.h"
#include "game/producers/field_ui/f4_sources.h"
#include "game/producers/field_character/field_character.h"
#include "game/producers/field_effects/field_compass.h"
#include "game/producers/field_effects/field_particles.h"
#include "game/producers/field_ui/field_polyline.h"
#include "game/producers/field_effects/field_projected.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/resident_text/resident_text.h"
#include "game/producers/field_effects/field_zoom.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "game/world_map/world_coordinator.h"
#include "runtime/core/export.h"

/* The field character's services are the hook observation's; its packet
 * and temporal owners are the scene serial and the boundary generation. */
PSX_API const FieldCharacterFamilyServices* od_render_runtime_composition_field_character_services(void);
PSX_API const WorldCoordinatorServices* od_render_runtime_composition_world_coordinator_services(void);
PSX_API const OverlayFt4Services* od_render_runtime_composition_overlay_ft4_services(void);
PSX_API const FieldZoomServices* od_render_runtime_composition_field_zoom_services(void);
PSX_API const FieldSpriteServices* od_render_runtime_composition_field_sprite_services(void);
/* The model repository's table, and the model sprite pipeline's around it. */
PSX_API const ModelRepositoryServices* od_render_runtime_composition_model_services(void);
PSX_API const ModelPipelineServices* od_render_runtime_composition_model_pipeline_services(void);
PSX_API const F4SourcesServices* od_render_runtime_composition_f4_services(void);
PSX_API const ResidentTextServices* od_render_runtime_composition_resident_text_services(void);
PSX_API const od_render_native_target_services* od_render_runtime_composition_native_target_services(void);
PSX_API const FieldPolylineServices* od_render_runtime_composition_field_polyline_services(void);
PSX_API const ResidentLineServices* od_render_runtime_composition_resident_line_services(void);
PSX_API const FieldProjectedServices* od_render_runtime_composition_field_projected_services(void);
PSX_API const FieldParticlesServices* od_render_runtime_composition_field_particles_services(void);
PSX_API const FieldCompassServices* od_render_runtime_composition_field_compass_services(void);
/* The residual captures' services: a routine's descriptor is the producer
 * proof of the routine, valid while the proof is. */
PSX_API const ResidualServices* od_render_runtime_composition_residual_services(void);

/* Registers the local producer tables of ids 1 to 3 unless done before;
 * a failure undoes the ones registered. True when all three are. */
PSX_API bool od_render_runtime_composition_register_local_producers(void);
