// The registry's recording doubles (registry_doubles.cpp).
#pragma once

#include <vector>

#include "game/authority/invalidation/invalidation_event.h"

namespace registry_doubles {
// Slots of the handlers called, in call order.
extern std::vector<int> calls;
// The fan-out record the field character's handler saw last.
extern od_render_invalidation_fanout last_fanout;
}  // namespace registry_doubles
