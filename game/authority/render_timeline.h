// The render authority's presentation timeline as the host sees it: start-up
// invalidates it before a second boot in one process (a rematch), netplay
// when a rollback episode begins.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Drops what the timeline holds; reason is kept for diagnostics (2 rollback
// episode, 3 rematch boot).
PSX_API void psx_od_render_auth_timeline_invalidate(uint32_t reason);
// How often it was invalidated, and the last reason (0 before the first).
PSX_API uint64_t psx_od_render_auth_timeline_invalidations(uint32_t* last_reason);
