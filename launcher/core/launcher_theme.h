// The launcher's colour themes: one per console family, chosen by the
// host's platform code. The front-end keeps a pointer to the chosen theme
// for its whole run; the themes are constant.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

struct LauncherColor {
  float r, g, b, a;
};

struct LauncherTheme {
  LauncherColor backdrop;      // window background gradient, top (the clear colour)
  LauncherColor backdrop_mid;  // ... and its second colour
  LauncherColor card_fill;
  LauncherColor card_frame;    // card hover
  LauncherColor frame;
  LauncherColor frame_hover;
  LauncherColor border;
  LauncherColor accent;        // also a faint glow at the top of the window
  LauncherColor accent_dim;    // accent end
  LauncherColor tile_text;     // text on the accent
  LauncherColor heading;
  LauncherColor info;          // text
  LauncherColor text_dim;      // labels
  LauncherColor success;
  LauncherColor warning;
  LauncherColor focus;
  LauncherColor scanline_color;  // shadow, and the scanlines every 3 pixels
  float spacing, item_gap, label_gap, label_spacing, rounding, size_a, size_b, font_size, size_c, size_d,
      focus_width;
  int32_t scanlines;
};

// The theme of a platform code: compared by its first characters, letters
// in any case. Null or unknown codes get the default theme.
const LauncherTheme* launcher_theme_for_code(const char* code);
// The PlayStation and default themes, for comparison.
const LauncherTheme* launcher_theme_psx(void);
const LauncherTheme* launcher_theme_default(void);
