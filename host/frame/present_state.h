// State shared by the presentation files (not exported).
#pragma once

#include <stdint.h>

namespace host_present {

struct PresentState {
  int widescreen_live = 1;
  int applied_mode = -1, applied_num = 0, applied_den = 0;
  int after_load_present = 0;
  int blank_presented = 0;
  int movie_blank_frames = 0, movie_rearm = 0, movie_active_prev = 0;
  // The last software-road rectangles, for the pause loop's hold present.
  float src[4] = {0, 0, 0, 0}, dst[4] = {0, 0, 0, 0};
  int rects_valid = 0;
  int scale_mode = -1;  // last set on scale_texture
  const void* scale_texture = nullptr;
  int vsync_disabled = 0, slow_count = 0;
  int picture_presented = 0;  // a guest picture (not a blank) was presented
};

PresentState& state();

}  // namespace host_present
