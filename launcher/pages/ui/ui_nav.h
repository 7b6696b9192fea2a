// One frame's navigation input (keyboard, gamepad, right click) and the
// invisible hit areas the themed views put over their drawn shapes.
// Front-end thread, inside an ImGui frame.
#pragma once

#include <imgui.h>

#include "runtime/core/export.h"

struct LauncherModel;

// The actions of one frame, in prompt order: confirm is Cross, back
// Circle, alternate Triangle, previous L1, next R1, start START.
struct LauncherNavInput {
  bool up, down, left, right, confirm, back, alternate, previous, next, start;
};

struct LauncherHit {
  bool hovered, clicked, right_clicked;
  float wheel;  // vertical wheel of this frame while hovered, else 0
};

// All false while text input, an active item, any pop-up, a capture, the
// controller page's waiting row, the file browser, the setup wizard or one
// of the pages' prompts holds the input.
PSX_API LauncherNavInput launcher_ui_nav_input(const LauncherModel* model);
// An invisible button of at least one pixel per side at [min, max] that
// answers the left and right buttons on release and never takes keyboard
// or gamepad focus.
PSX_API LauncherHit launcher_ui_hit_area(const char* id, ImVec2 min, ImVec2 max);
// While set, every hit area answers nothing (no hover, no click): a themed
// confirmation drawn over the page holds the pointer, as it holds the keys.
PSX_API void launcher_ui_hit_areas_hold(bool held);
