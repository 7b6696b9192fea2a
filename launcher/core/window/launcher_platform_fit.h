// The arithmetic of the launcher window's two placements, apart from SDL so
// that it can be checked for any bounds.
#pragma once

struct LauncherSize {
  int w, h;
};

struct LauncherPlacement {
  int x, y, w, h;
  bool maximise;  // the target did not fit: shown at the room's size, then maximised
};

// The first window size: the request scaled to fit bounds less 64 pixels
// each way, at least 820 by 600 where the room allows.
LauncherSize launcher_platform_fit_first(int width, int height, int bounds_w, int bounds_h);
// The second placement of a target size in usable bounds (x, y, w, h) with
// the window's border sizes, at the display scale.
LauncherPlacement launcher_platform_place(int x, int y, int w, int h, int top, int left, int bottom, int right,
                                          float scale, int target_w, int target_h);
