// The window icon's path (see window_icon.h).
#include "host/startup/window_icon.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <vector>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Finds corvane.png near the program and sets it as the icon of an SDL window. The search runs
// once per process, and s_icon keeps its result, found or not, so the program path of the first
// call decides for later ones. From there the bytes go through a whole-file read and a PNG decode
// into an SDL surface, and a failure on the way returns quietly.
struct IconState {
  bool looked = false;
  std::string path;
};
IconState s_icon;

// APPIMAGE comes first because a program in an AppImage runs from a temporary mount, while the
// variable names the image file itself. SDL's base path is the last resort.
fs::path base_dir(const char* program_path) {
  std::error_code ec;
  const char* const files[] = {std::getenv("APPIMAGE"), program_path};
  for (const char* file : files) {
    if (!file || !*file) continue;
    const fs::path absolute = fs::absolute(file, ec);
    if (!ec) return absolute.parent_path();
  }
  const char* sdl_base = SDL_GetBasePath();
  return sdl_base ? fs::path(sdl_base) : fs::path();
}

}  // namespace

const std::string& psx_window_icon_path(const char* program_path) {
  if (s_icon.looked) return s_icon.path;
  s_icon.looked = true;
  const fs::path base = base_dir(program_path);
  // The first regular file wins; the last candidate serves a program one directory below assets.
  for (const fs::path& candidate :
       {base / "assets" / "corvane.png", base / "corvane.png", base / ".." / "assets" / "corvane.png"}) {
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) {
      s_icon.path = candidate.string();
      break;
    }
  }
  return s_icon.path;
}

void psx_apply_window_icon(SDL_Window* window, const char* program_path) {
  if (!window) return;
  const std::string& path = psx_window_icon_path(program_path);
  if (path.empty()) return;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return;
  std::vector<unsigned char> bytes;
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size > 0 && std::fseek(f, 0, SEEK_SET) == 0) {
    bytes.resize(size_t(size));
    if (std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
  }
  std::fclose(f);
  if (bytes.empty()) return;
  int w = 0, h = 0, channels = 0;
  // The 4 forces RGBA whatever the PNG holds, so a row is w * 4 bytes.
  unsigned char* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return;
  if (w > 0 && h > 0) {
    if (SDL_Surface* icon = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_ABGR8888, pixels, w * 4)) {
      SDL_SetWindowIcon(window, icon);
      SDL_DestroySurface(icon);
    }
  }
  // The surface only borrows these pixels, so they are freed after it is destroyed.
  stbi_image_free(pixels);
}
