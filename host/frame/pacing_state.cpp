// Shared pacing state and the period rules (see pacing_state.h). The 2% band
// keeps a 60 Hz panel pacing an NTSC guest at the panel's own rate, so frames
// line up with refreshes, while a 50 Hz PAL guest on that panel keeps its own
// 20 ms period.
#include "host/frame/pacing_state.h"

#include <cmath>

namespace {

constexpr double kNtscPeriodMs = 1000.0 / 59.94;
constexpr double kPalPeriodMs = 20.0;
constexpr double kPanelBand = 0.02;

}  // namespace

PSX_DEFINE uint64_t pacing_deadline = 0;
PSX_DEFINE double pacing_period_ms = kNtscPeriodMs;
PSX_DEFINE double guest_period_ms = kNtscPeriodMs;

double frame_pacer_guest_period_ms(int pal) { return pal ? kPalPeriodMs : kNtscPeriodMs; }

void frame_pacer_set_guest_region(int pal) {
  guest_period_ms = frame_pacer_guest_period_ms(pal);
  pacing_period_ms = guest_period_ms;
  pacing_deadline = 0;
}

double frame_pacer_period_for_panel(double guest_period, double panel_hz) {
  if (!(guest_period > 0.0) || !(panel_hz > 0.0) || !std::isfinite(panel_hz)) return guest_period;
  const double guest_hz = 1000.0 / guest_period;
  if (std::fabs(panel_hz - guest_hz) <= kPanelBand * guest_hz) return 1000.0 / panel_hz;
  return guest_period;
}
