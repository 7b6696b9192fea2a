// The guest's writes of the actor sprite routine as the producer's pending
// batch predicts them (packets, ordering-table links, the corner buffers and
// the packet cursor), played into a test's memory through its own writers:
// what a commit expects to find when the guest ran as predicted.
#pragma once

#include <stdint.h>

namespace actor_pending {

using Write32 = void (*)(uint32_t address, uint32_t value);
using Write16 = void (*)(uint32_t address, uint16_t value);

// False (after writing what came before) when a pending copy is refused.
bool write(Write32 w32, Write16 w16);

}  // namespace actor_pending
