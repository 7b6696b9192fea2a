// The classic controller configuration page: one player's input source,
// gamepad name and dead zone, the mouse, motion and 3D-camera settings, the
// button binding table with key, alternate-key and gamepad capture, and
// the host's shortcut bindings. It edits the model's capture_player and
// changes everything through the model's and the bind store's operations;
// captures run in the model and the front-end loop delivers their input.
// Front-end thread, inside an ImGui frame.
#pragma once

#include <imgui.h>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

// The page (the "controller_config" panel's draw function is declared with
// the panel table).
PSX_API void launcher_ui_controller_config_page(LauncherModel* model, const LauncherTheme* theme);

// The rename modal's state: open while the flag is set.
extern bool g_pad_rename_open;
extern char g_pad_rename_buf[64];
// ImGui time until which "Input Profile Saved!" shows under the gamepad and
// the keyboard table.
extern double g_pad_saved_until, g_keys_saved_until;
// The player whose "Auto Map All" runs on another platform's table
// (g_auto_map_step holds its step).
extern int g_auto_map_player;

// The page's sections, each a bordered child as tall as its content.
void launcher_ui_config_mouse_section(LauncherModel* model, const LauncherTheme* theme);
void launcher_ui_config_motion_section(LauncherModel* model, const LauncherTheme* theme);
void launcher_ui_config_camera_section(LauncherModel* model, const LauncherTheme* theme);
void launcher_ui_config_binding_section(LauncherModel* model, const LauncherTheme* theme);
void launcher_ui_config_shortcut_section(LauncherModel* model, const LauncherTheme* theme);

// The camera actions a camera mod reads, in binding order, with what the
// gamepad does for each by default ("-": nothing).
struct LauncherCameraAction {
  const char* action;
  const char* pad_default;
};
constexpr int kLauncherCameraActionCount = 12;
extern const LauncherCameraAction kLauncherCameraActions[kLauncherCameraActionCount];

// The platform record's buttons (at most 24) and their names ("?" for an
// index outside them).
int launcher_ui_platform_button_count(const LauncherModel* model);
const char* launcher_ui_platform_button_name(const LauncherModel* model, int button);

// The gyro output of a reading (rad/s): -(rate x 128 x sensitivity)
// clamped to -1536..1536.
PSX_API float launcher_ui_gyro_output(float rate, float sensitivity);

// A bordered child of the full width as tall as its content; the caller
// always ends it.
inline bool launcher_ui_begin_config_section(const char* id) {
  return ImGui::BeginChild(id, ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
}

// Moves to the same line so that an item of width w ends at the right edge.
inline void launcher_ui_same_line_right(float w) {
  ImGui::SameLine();
  const float avail = ImGui::GetContentRegionAvail().x;
  if (avail > w) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + avail - w);
}
