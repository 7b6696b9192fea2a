/* The family and world map headers compile as C. */
#include "game/producers/field_character.h"
#include "game/producers/field_zoom.h"
#include "game/producers/overlay_ft4.h"
#include "game/world_map/world_coordinator.h"
#include "game/world_map/world_execution.h"
#include "game/world_map/world_simple.h"

int family_headers_c_sizes(void) {
  return (int)(sizeof(FieldCharacterFamilyServices) + sizeof(WorldCoordinatorServices) + sizeof(OverlayFt4Services) +
               sizeof(FieldZoomServices));
}
