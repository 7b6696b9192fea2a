// Test seams of the guest render bridge: the process limits, which the
// program itself never changes, and the hash sets' generations, so that a
// wrap can be reached without four billion resets.
#pragma once

#include <stdint.h>

#include "game/native_render/bridge/guest_render_bridge.h"

void guest_render_bridge_seam_set_process(const GuestRenderBridgeProcessOwner& owner);
void guest_render_bridge_seam_set_generations(uint32_t packet_generation, uint32_t primitive_generation);
// Forgets the owner thread and every scene, state and count.
void guest_render_bridge_seam_reset(void);
