// The side channels of the GTE (see gte_side.h): the refresh that derives
// every bit from the layers' switches, and the hooks the commands and the
// transfers call, each handing its work to the layer that owns it.
#include "runtime/devices/gte/gte_side.h"

#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_precision.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"

// Two words, rebuilt from the layers' own switches, gate hooks that pass projections, winding
// queries and SXY writes on to those layers. Callers test the words first, so a switch changed
// without a following gte_side_refresh leaves them acting on the old setting. The hooks keep no
// state here and test speculation and provenance afresh on each call.
PSX_DEFINE uint32_t g_gte_side_channels = 0;
PSX_DEFINE int32_t g_interp_precision_taps = 0;

namespace Corvane::GTE {

bool provenance_filter_installed();

void gte_side_refresh() {
  const bool pgxp = pgxp_enabled() != 0, provenance = provenance_enabled();
  uint32_t bits = 0;
  if (gte_ws_projections_counted()) bits |= kSideProjectionCount;
  if (gte_ws_screen_x_wanted()) bits |= kSideScreenX;
  if (pgxp || provenance || gte_geometry_correction_enabled()) bits |= kSideProjectionRecord;
  if (gpu_ws_precise_nclip_get()) bits |= kSidePreciseNclip;
  if (provenance && provenance_filter_installed()) bits |= kSideNclipFilter;
  if (pgxp || provenance) bits |= kSideTransfers;
  g_gte_side_channels = bits;
  g_interp_precision_taps = (g_gte_native_provenance_active ? 1 : 0) | (pgxp_test_active() ? 2 : 0);
}

void gte_side_note_projections(uint32_t count) { psx_ws_note_gte_project(count); }

void gte_side_projected(const GteProjection* p) {
  // Limits of a signed 29-bit value: in 16.16 the position stays from -4096 to just under 4096.
  const int64_t lo = -0x10000000, hi = 0x0FFFFFFF;
  const int32_t mx = int32_t(p->mx < lo ? lo : p->mx > hi ? hi : p->mx);
  const int32_t my = int32_t(p->my < lo ? lo : p->my > hi ? hi : p->my);
  pgxp_gte_push_sxy(mx, my, p->sz3, p->sxy2);
  // The PGXP push above still happens while speculating; the provenance and grid records do not.
  if (gte_precision_speculating()) return;
  if (provenance_enabled()) provenance_projected(p);
  if (gte_geometry_recording()) gte_geometry_record(p->sx, p->sy, int32_t(p->mx), int32_t(p->my));
}

int gte_side_precise_points(const GTEState* s, GtePrecisePoint out[3]) {
  if (!gpu_ws_precise_nclip_enabled() || gte_precision_speculating()) return -1;
  for (int i = 0; i < 3; ++i)
    if (!pgxp_get_gte_sxy_checked(i, s->SXY[i], 1, &out[i].x, &out[i].y)) return 0;
  return 1;
}

void gte_side_sxy_written(uint32_t reg, uint32_t value) {
  // SXYP mirrors SXY2, so a write to either is reported for both.
  if (reg == 14 || reg == 15) {
    pgxp_gte_reg_written(14, value);
    pgxp_gte_reg_written(15, value);
  } else {
    pgxp_gte_reg_written(reg, value);
  }
  if (!provenance_enabled()) return;
  // Slots touched: 12 gives 0, 13 gives 1, 14 gives 2-3, 15 gives 0-3. A reg below 12 would wrap
  // the unsigned subtraction.
  const uint32_t first = reg == 15 ? 0 : reg - 12, last = reg >= 14 ? 3 : reg - 12;
  for (uint32_t k = first; k <= last; ++k) slot_record(k).epoch = 0;
}

void gte_side_replay_begin() { pgxp_suppress_begin(); }
void gte_side_replay_end() { pgxp_suppress_end(); }

}  // namespace Corvane::GTE
