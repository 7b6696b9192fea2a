// What the clouds' producer and shadow comparison share. C++ only.
#pragma once

#include <cstdint>

#include "game/world_map/clouds/clouds_shadow.h"

// The capture's source for a call at the routine's entry: the return
// address, the GTE's OFX, OFY and H, the margin and the draw state.
CloudsSource od_world_clouds_source(const PsxCpuContext* ctx, uint64_t token, const GpuDrawState* draw,
                                    int32_t margin);
// The scratchpad quad counter the routine leaves for a build.
uint32_t od_world_clouds_predicted_quads(const CloudsBuildSummary* summary);

namespace world_clouds {
// The shadow's counters in place, so that tests can bring them to their
// limits.
WorldCloudsShadowSnapshot& shadow_counters();
// Native work mode: the frame's layers as the temporal coverage of the
// drawn quads (packets at buffer + 40 i); false on any refusal.
bool publish_coverage(const CloudRecord* records, uint32_t count, const CloudRecord* anchors, uint32_t anchor_count,
                      const CloudsPosition* moved, uint32_t buffer);
}  // namespace world_clouds
