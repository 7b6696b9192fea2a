// Test seams of the F4 sources: a lower store limit (0 restores 524,288),
// so a full store can be reached without hundreds of megabytes, and a
// packet's source.
// C++ only.
#pragma once

#include <cstdint>

#include "game/producers/field_ui/f4_sources.h"

namespace f4_sources {
void set_store_limit(uint32_t limit);
// The source of a packet (valid or not), or null.
const F4Source* find_source(uint32_t packet);
}  // namespace f4_sources
