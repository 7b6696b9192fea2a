// The front-end loop's frame pacing (see frame_pacing.h).
#include "launcher/views/frontend/frame_pacing.h"

void launcher_pacing_init(LauncherPacing* p, float refresh_hz) {
  *p = LauncherPacing{};
  if (refresh_hz >= 1.0f && refresh_hz <= 1000.0f) p->period_ns = uint64_t(1e9 / double(refresh_hz));
}

bool launcher_pacing_idle(const LauncherPacing* p) { return p->quiet_frames >= LAUNCHER_PACING_QUIET_FRAMES; }

uint32_t launcher_pacing_wait_ms(const LauncherPacing* p, uint64_t now_ns) {
  if (launcher_pacing_idle(p)) return LAUNCHER_PACING_IDLE_PROBE_MS;
  if (p->next_frame_ns <= now_ns) return 0;
  // Rounded up: waking a little late keeps the period, early would spin.
  return uint32_t((p->next_frame_ns - now_ns + 999999) / 1000000);
}

bool launcher_pacing_frame(LauncherPacing* p, uint64_t now_ns, uint64_t digest, bool busy) {
  const bool show = busy || !p->shown || digest != p->shown_digest;
  if (show) {
    p->shown = true;
    p->shown_digest = digest;
    p->quiet_frames = 0;
  } else if (p->quiet_frames < LAUNCHER_PACING_QUIET_FRAMES) {
    ++p->quiet_frames;
  }
  // One period on from the last due time; a loop that fell behind (a slow
  // frame, an idle wait) starts counting from now.
  p->next_frame_ns += p->period_ns;
  if (p->next_frame_ns < now_ns) p->next_frame_ns = now_ns + p->period_ns;
  return show;
}
