/* The world map builders' headers compile as C. (The world model
 * repository's header names its template record WorldModelTemplate as well,
 * so the two are never included together.) */
#include "game/world_map/models/world_model_primitives.h"
#include "game/world_map/models/world_model_templates.h"
#include "game/world_map/models/world_models_layout.h"
#include "game/world_map/models/world_models_prepare.h"
#include "game/world_map/sprite_ft4/sprite_ft4.h"
#include "game/world_map/actors/actor_sprites.h"
