// When each interpolated picture of one guest frame is due. A caller that
// presents several blended pictures per guest frame begins a schedule per
// guest frame and asks it, present by present, for the due time and the blend
// between the previous and the current guest frame. All times are in ticks
// of the caller's counter; the schedule belongs to one caller and is not
// locked.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

// All five fields are 0 while idle; output_interval 0 means no schedule.
typedef struct FrameInterpolationSchedule {
  double last_frame_end;   // end of the latest guest frame; carries continuity
  double next_output;      // time of the next interpolated present
  double frame_start;      // start of the current guest frame interval
  double frame_end;        // end of the current guest frame interval
  double output_interval;  // ticks between presents
} FrameInterpolationSchedule;

PSX_API void frame_interpolation_schedule_reset(FrameInterpolationSchedule* schedule);
// Starts the interval of one guest frame; false (and a reset schedule) for
// rates it cannot serve.
PSX_API bool frame_interpolation_schedule_begin(FrameInterpolationSchedule* schedule, uint64_t now,
                                                uint64_t ticks_per_second, double source_fps,
                                                double output_fps);
// True when a present is due in this interval; gives its time and blend.
PSX_API bool frame_interpolation_schedule_next(FrameInterpolationSchedule* schedule, uint64_t now,
                                               uint64_t* out_due, float* out_blend);
// The end of the current interval rounded to a tick, 0 when there is none.
PSX_API uint64_t frame_interpolation_schedule_end(const FrameInterpolationSchedule* schedule);
