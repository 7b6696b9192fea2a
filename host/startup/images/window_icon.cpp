// The window icon's path (see window_icon.h).
#include "host/startup/images/window_icon.h"

#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "host/startup/images/rgba_image.h"

namespace fs = std::filesystem;

namespace {

// A search that finds nothing is remembered too: looked set with an empty path means there is no
// icon, and later calls don't go to the disk again.
struct IconState {
  bool looked = false;
  std::string path;
};
IconState s_icon;

fs::path base_dir(const char* program_path) {
  std::error_code ec;
  const char* const files[] = {std::getenv("APPIMAGE"), program_path};
  // $APPIMAGE comes first because a program run from an AppImage sits in a temporary mount, not
  // beside the AppImage file. An unset, empty or unresolvable entry passes the turn to the next.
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
  // Set before the search, so the first call's program_path decides; later calls get the same
  // string whatever they pass.
  s_icon.looked = true;
  const fs::path base = base_dir(program_path);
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
  HostRgbaImage image;
  std::string reason;
  if (!host_read_rgba_image(path, &image, &reason)) return;
  // The surface borrows image.pixels, so image must outlive it. On a little-endian machine
  // ABGR8888 is the byte order R, G, B, A that the decoder gives.
  if (SDL_Surface* icon =
          SDL_CreateSurfaceFrom(image.width, image.height, SDL_PIXELFORMAT_ABGR8888, image.pixels.data(), image.width * 4)) {
    SDL_SetWindowIcon(window, icon);
    SDL_DestroySurface(icon);
  }
}
