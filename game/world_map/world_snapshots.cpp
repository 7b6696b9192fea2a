// The world producers' snapshots (see world_snapshots.h).
#include "game/world_map/world_snapshots.h"

