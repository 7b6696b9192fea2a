// Small helpers the mods pages share: a path's file name and a theme colour
// as ImGui takes it.
#pragma once

#include <imgui.h>
#include <string.h>

#include "launcher/core/launcher_theme.h"

// The part after the last "/" or "\", whichever comes later; the whole path
// when it has neither.
inline const char* launcher_ui_mod_file_name(const char* path) {
  if (!path) return "";
  const char* slash = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  const char* cut = !slash ? back : !back ? slash : slash > back ? slash : back;
  return cut ? cut + 1 : path;
}

inline ImVec4 launcher_ui_mod_colour(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
