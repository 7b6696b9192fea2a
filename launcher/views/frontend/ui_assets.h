// Where the front-end finds its files (beside the executable), and the
// images it loads when it starts and frees when it ends.
#pragma once

#include <string>

#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform.h"
#include "runtime/core/export.h"

// Absolute paths (a leading slash, or a drive letter, a colon and a slash)
// come back with backslashes turned into slashes; relative ones are joined
// to the executable's folder. An empty path gives that folder.
std::string launcher_ui_asset_dir(const char* path);
// The view images of the g_tex_* globals, in start-up order; the pad
// picture keeps its own alpha only when it is a 32-bit TGA, else its
// top-left colour (within 24) becomes transparent.
PSX_API void launcher_ui_load_textures(const LauncherModel* model);
PSX_API void launcher_ui_free_textures();
// The pad picture's loader on its own.
LauncherTexture launcher_ui_load_pad_picture(const std::string& path);
// The font files the front-end looks for: main, Japanese, symbols, emoji.
struct LauncherFontPaths {
  std::string main, japanese, symbols, emoji;
};
LauncherFontPaths launcher_ui_font_paths();
