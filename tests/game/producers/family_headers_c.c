/* The family and world map headers compile as C. */
#include "game/authority/proofs/overlay_cutover_sites.h"
#include "game/producers/battle/battling.h"
#include "game/producers/field_ui/f4_sources.h"
#include "game/producers/field_character/field_character.h"
#include "game/producers/field_character/shadow_compare.h"
#include "game/producers/field_effects/field_compass.h"
#include "game/producers/field_effects/field_particles.h"
#include "game/producers/field_ui/field_polyline.h"
#include "game/producers/field_effects/field_projected.h"
#include "game/producers/field_sprite/field_sprite.h"
#include "game/producers/battle/gear_motion.h"
#include "game/producers/model/model_repository.h"
#include "game/producers/model/model_resources.h"
#include "game/producers/world_models/world_model_repository.h"
#include "game/producers/world_models/world_model_template.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/model_pipeline/model_begin.h"
#include "game/producers/motion/motion_evaluation.h"
#include "game/producers/motion/motion_pose.h"
#include "game/producers/motion/motion_commands.h"
#include "game/producers/motion/motion_records.h"
#include "game/producers/resident_text/resident_text.h"
#include "game/producers/field_effects/field_zoom.h"
#include "game/producers/overlay_ft4/overlay_ft4.h"
#include "game/producers/overlay_ft4/battle_ripple.h"
#include "game/world_map/world_actor.h"
#include "game/world_map/world_clouds.h"
#include "game/world_map/world_coordinator.h"
#include "game/producers/world_models/world_models.h"
#include "game/world_map/world_sky.h"
#include "game/world_map/world_snapshots.h"
#include "game/world_map/world_execution.h"
#include "game/world_map/world_hooks.h"

/* Adds up the sizes of the families' service tables in a C translation unit, so that the headers
   have to get through a C compiler and not only a C++ one. The check happens while compiling: a
   construct in one of the headers that C does not accept stops the build before this function can
   exist. The returned total has no meaning of its own. */
int family_headers_c_sizes(void) {
  /* Taking sizeof needs a complete type, so a header that merely forward-declared its services
     struct would fail here even if it parsed as C. The operands are types, so no object is created
     and no service is called. The sum is a size_t, hence the cast to the int the function returns. */
  return (int)(sizeof(FieldCharacterFamilyServices) + sizeof(WorldCoordinatorServices) + sizeof(OverlayFt4Services) +
               sizeof(FieldZoomServices) + sizeof(ResidentTextServices) +
               sizeof(F4SourcesServices) + sizeof(FieldPolylineServices) + sizeof(FieldSpriteServices) +
               sizeof(ModelPipelineServices) + sizeof(FieldProjectedServices) + sizeof(FieldParticlesServices) +
               sizeof(FieldCompassServices) + sizeof(GearMotionServices));
}
