// Helpers of the HD texture tests: a private temporary folder, PNG files
// written with stb_image_write, and packs whose entries are made in place.
#pragma once

#include <stdint.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "mods/runtime/hd/hd_pack.h"

struct HdTempDir {
  std::filesystem::path path;
  HdTempDir();
  ~HdTempDir();
};

struct HdPackDeleter {
  void operator()(HdTexturePack* pack) const { hd_texture_pack_destroy(pack); }
};
using HdPackPtr = std::unique_ptr<HdTexturePack, HdPackDeleter>;

// A w x h RGBA image whose texel (x, y) is {x, y, seed, 255}.
std::vector<uint8_t> hd_test_pixels(int w, int h, uint8_t seed);
void hd_write_png(const std::filesystem::path& path, int w, int h, uint8_t seed);
void hd_write_rgba_png(const std::filesystem::path& path, int w, int h, const std::vector<uint8_t>& rgba);
void hd_write_text(const std::filesystem::path& path, const std::string& text);
std::string hd_key_name(uint32_t texture_hash, uint32_t palette_hash);  // "<hash>-<palette>.png"

struct HdKey {
  uint32_t texture_hash, palette_hash;
  bool ambiguous = false;
};
// A pack holding these entries (paths "<hash>-<palette>.png" under folder)
// as a scan would give them.
HdPackPtr hd_pack_with(const std::vector<HdKey>& keys, const std::filesystem::path& folder = {});

// Polls until the request answers something other than 0 (about 5 s at most).
int hd_wait_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash);
