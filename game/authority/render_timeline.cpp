// The render authority's timeline (see render_timeline.h). No drawing
// routine is proven in this build, so the timeline holds nothing; only the
// invalidations are counted.
#include "game/authority/render_timeline.h"

namespace {
struct RenderTimeline {
  uint64_t invalidations;
  uint32_t last_reason;
};
RenderTimeline s_timeline;
}  // namespace

void psx_od_render_auth_timeline_invalidate(uint32_t reason) {
  ++s_timeline.invalidations;
  s_timeline.last_reason = reason;
}

uint64_t psx_od_render_auth_timeline_invalidations(uint32_t* last_reason) {
  if (last_reason) *last_reason = s_timeline.last_reason;
  return s_timeline.invalidations;
}
