// The video page's "Shader" line: the GLSL presets under "assets/shaders"
// (relative to the working folder) in a combo, and buttons to browse for
// any shader file, open that folder in the file manager and clear the
// choice. The chosen path lives in the model; the list is rebuilt from the
// folder every frame the line is drawn. Front-end thread, inside an ImGui
// frame.
#pragma once

#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "runtime/core/export.h"

struct ShaderPresetEntry {
  std::string name;  // display name: "crt/scan_fast.glsl" is "Crt Scan Fast"
  std::string path;  // as walked, starting with the root, "/" separators
};

// The presets of the last scan, sorted by display name (byte order).
extern std::vector<ShaderPresetEntry> g_shader_presets;

// Rebuilds g_shader_presets: every regular .glsl or .glslp file (extension
// in any case) under assets/shaders, directory links not followed, files
// under a component starting with "_" or "." left out. A missing folder
// leaves the list empty.
PSX_API void launcher_ui_scan_shader_presets();
// The display name of a preset's path relative to the root.
PSX_API std::string launcher_ui_shader_display_name(const std::string& relative_path);
// The "Shader" line; draws nothing unless the host offers shader presets.
PSX_API void launcher_ui_shader_preset_row(LauncherModel* model, const LauncherTheme* theme);
