/*
 * Turns asset names into paths beside the executable and fills the g_tex_* globals with the
 * textures loaded from them. File names come from the model and its platform profile where these
 * give one, and from built-in defaults otherwise. The textures stay in the globals until the free
 * call walks the same set. The font lookup loads nothing and only hands back paths.
 */
#include "launcher/views/frontend/ui_assets.h"

#include <SDL3/SDL.h>
#include <ctype.h>
#include <stdio.h>

#include <algorithm>

#include "config/input_file.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

std::string slashes(const char* text) {
  // A null pointer counts as empty text, which also covers SDL_GetBasePath returning null.
  std::string s = text ? text : "";
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// A FIFO or a device in a font's place is not readable, and answers at once.
bool readable(const std::string& path) {
  return CorvaneV4::probe_input_file(path.c_str()).status == CorvaneV4::InputFileStatus::ok;
}

LauncherTexture image(const std::string& relative) {
  return launcher_texture_load(launcher_ui_asset_dir(relative.c_str()).c_str());
}

// "assets/img/" + name, or nothing for a null or empty name.
LauncherTexture named_image(const char* name) {
  return name && name[0] ? image(std::string("assets/img/") + name) : LauncherTexture{};
}

}  // namespace

// A 32-bit TGA keeps its alpha; anything else (another depth, a short or
// missing file) is colour-keyed on its top-left pixel.
LauncherTexture launcher_ui_load_pad_picture(const std::string& path) {
  unsigned char header[18];
  bool plain = false;
  if (FILE* f = CorvaneV4::open_input_stream(path.c_str())) {
    // Byte 16 of the 18-byte TGA header is the pixel depth, so a file shorter than the header
    // fails the first test and its depth is not looked at.
    plain = fread(header, 1, sizeof header, f) == sizeof header && header[16] == 32;
    fclose(f);
  }
  return plain ? launcher_texture_load(path.c_str()) : launcher_texture_load_colorkey(path.c_str(), 24);
}

std::string launcher_ui_asset_dir(const char* path) {
  const std::string p = slashes(path);
  // "C:\art\a.tga" arrives here as "C:/art/a.tga" and passes; "C:art" has no slash in third place
  // and is joined to the base folder like a relative path.
  const bool drive = p.size() >= 3 && isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':' && p[2] == '/';
  if ((!p.empty() && p[0] == '/') || drive) return p;
  std::string base = slashes(SDL_GetBasePath());
  // The slash is added only between two non-empty parts, so an empty path returns the base folder
  // unchanged.
  if (!base.empty() && !p.empty() && base.back() != '/') base += '/';
  return base + p;
}

void launcher_ui_load_textures(const LauncherModel* m) {
  const LauncherPlatformProfile* info = m->platform_info;
  g_tex_boxart = m->box_art_path && m->box_art_path[0] ? launcher_texture_load(launcher_ui_asset_dir(m->box_art_path).c_str())
                                                       : image("assets/img/boxart.tga");
  const char* pad = info && info->pad_image ? info->pad_image : "pad.tga";
  g_tex_pad = launcher_ui_load_pad_picture(launcher_ui_asset_dir((std::string("assets/img/") + pad).c_str()));
  g_tex_pad_analog = info ? named_image(info->pad_image_analog) : LauncherTexture{};
  g_tex_pad_digital = info ? named_image(info->pad_image_digital) : LauncherTexture{};
  // Only a null brand name selects the default picture; an empty one reaches named_image and gives
  // no brand texture.
  g_tex_brand = named_image(info && info->brand_image ? info->brand_image : "brand_mark.tga");
  g_tex_brand_alt = info ? named_image(info->brand_image_alt) : LauncherTexture{};
  // Without transfer pak ports the cart slots are left as they were; the free call still visits
  // all five.
  if (m->transfer_pak_ports > 0) {
    static const char* const kCarts[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                          "cart_green.tga"};
    for (int i = 0; i < 5; ++i) g_tex_carts[i] = named_image(kCarts[i]);
  }
  g_tex_verdict_ok = image("assets/img/verdict_ok.tga");
  g_tex_verdict_warn = image("assets/img/verdict_warn.tga");
  g_tex_verdict_bad = image("assets/img/verdict_bad.tga");
  g_tex_verdict_none = image("assets/img/verdict_none.tga");
  g_tex_memcard = image("assets/img/memcard.tga");
}

void launcher_ui_free_textures() {
  for (LauncherTexture* t : {&g_tex_boxart, &g_tex_pad, &g_tex_pad_analog, &g_tex_pad_digital, &g_tex_brand,
                             &g_tex_brand_alt, &g_tex_verdict_ok, &g_tex_verdict_warn, &g_tex_verdict_bad,
                             &g_tex_verdict_none, &g_tex_memcard})
    launcher_texture_free(t);
  for (LauncherTexture& t : g_tex_carts) launcher_texture_free(&t);
}

LauncherFontPaths launcher_ui_font_paths() {
  LauncherFontPaths f;
  f.main = launcher_ui_asset_dir("assets/fonts/DotGothic16-Regular.ttf");
  // Only the main font is probed, and its fallback is returned unprobed, like the other three
  // paths.
  if (!readable(f.main)) f.main = launcher_ui_asset_dir("assets/fonts/LatoLatin-Regular.ttf");
  f.japanese = launcher_ui_asset_dir("assets/fonts/NotoSansJP-Subset.ttf");
  f.symbols = launcher_ui_asset_dir("assets/fonts/NotoSansSymbols2-Regular.ttf");
  f.emoji = launcher_ui_asset_dir("assets/fonts/OpenMoji-black-glyf.ttf");
  return f;
}
