// Frame interpolation schedule (see frame_interpolation_schedule.h). A new
// guest frame continues from the end of the previous one when that ended
// recently, so presents keep an even spacing across guest frames; after a
// pause the schedule restarts at now. Presents that fell behind are dropped
// rather than shown in a burst.
#include "host/runtime/frame_interpolation_schedule.h"

#include <algorithm>
#include <cmath>

void frame_interpolation_schedule_reset(FrameInterpolationSchedule* schedule) {
  if (!schedule) return;
  *schedule = FrameInterpolationSchedule{};
}

bool frame_interpolation_schedule_begin(FrameInterpolationSchedule* schedule, uint64_t now,
                                        uint64_t ticks_per_second, double source_fps,
                                        double output_fps) {
  if (!schedule) return false;
  // NaN and infinite rates are refused, and the source rate must lie between 1 and the output
  // rate, with neither above 1000: 60 to 144 passes, 60 to 30 does not.
  if (ticks_per_second == 0 || !std::isfinite(source_fps) || !std::isfinite(output_fps) ||
      source_fps < 1.0 || source_fps > output_fps || source_fps > 1000.0 || output_fps > 1000.0) {
    frame_interpolation_schedule_reset(schedule);
    return false;
  }
  const double n = static_cast<double>(now);
  const double frame_ticks = static_cast<double>(ticks_per_second) / source_fps;
  const double output_ticks = static_cast<double>(ticks_per_second) / output_fps;
  // A counter too coarse for the rates is refused: 100 ticks per second at 1000 fps is 0.1 tick
  // per present.
  if (frame_ticks < 1.0 || output_ticks < 1.0) {
    frame_interpolation_schedule_reset(schedule);
    return false;
  }

  const double last_end = schedule->last_frame_end;
  double start = n;
  // The previous end is kept when it lies at most one frame ahead of now or four frames behind it.
  if (last_end > 0.0 && last_end <= n + frame_ticks && n <= last_end + 4.0 * frame_ticks) {
    start = last_end;  // continuity: next_output carries over
  } else {
    schedule->next_output = n + output_ticks;
  }
  schedule->frame_start = start;
  schedule->frame_end = start + frame_ticks;
  schedule->last_frame_end = schedule->frame_end;
  schedule->output_interval = output_ticks;

  // With an interval of 10, next_output at 100 and now at 135, three slots are skipped and
  // next_output becomes 130.
  if (schedule->next_output + output_ticks <= n) {
    const double behind = std::floor((n - schedule->next_output) / output_ticks);
    schedule->next_output += behind * output_ticks;
  }
  return true;
}

bool frame_interpolation_schedule_next(FrameInterpolationSchedule* schedule, uint64_t now,
                                       uint64_t* out_due, float* out_blend) {
  // The half tick absorbs rounding, so a present meant for the very end of the frame still counts.
  if (!schedule || schedule->output_interval <= 0.0 ||
      schedule->next_output > schedule->frame_end + 0.5) {
    return false;
  }
  // A late call moves the due time to now, but never past the frame's end. For a frame from 100 to
  // 120 with next_output 110, now 105 gives 110 and blend 0.5, now 115 gives 115 and 0.75.
  const double due = std::min(schedule->frame_end,
                              std::max(static_cast<double>(now), schedule->next_output));
  // Steps from the planned time, not from due, so one late present does not shift those after it.
  schedule->next_output += schedule->output_interval;

  const double length = schedule->frame_end - schedule->frame_start;
  double blend = 1.0;
  if (length > 0.0) blend = std::clamp((due - schedule->frame_start) / length, 0.0, 1.0);
  if (out_due) *out_due = static_cast<uint64_t>(due + 0.5);
  if (out_blend) *out_blend = static_cast<float>(blend);
  return true;
}

uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* schedule) {
  if (!schedule || schedule->frame_end <= 0.0) return 0;
  return static_cast<uint64_t>(schedule->frame_end + 0.5);
}
