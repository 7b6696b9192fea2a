/*
 * Builds inputs for the HD texture tests: images with a predictable pattern, files in a temporary
 * folder, and packs filled in memory without a scan. File names and pack entries both take their
 * names from hd_key_name, so a file written under a key is the one that key's entry points to.
 * hd_wait_decoded then repeats a decode request until the pack gives an outcome.
 */
#include "mods/hd/hd_fixture.h"

#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "mods/runtime/hd/hd_decode.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

HdTempDir::HdTempDir() {
  std::string templ = (std::filesystem::temp_directory_path() / "corvane-hd-XXXXXX").string();
  // mkdtemp fills in the X's in place. On failure path stays empty, and the destructor then
  // removes nothing.
  if (mkdtemp(templ.data())) path = templ;
}

HdTempDir::~HdTempDir() {
  // With an error code remove_all reports failure without a filesystem exception, which must not
  // leave a destructor.
  std::error_code ec;
  if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::vector<uint8_t> hd_test_pixels(int w, int h, uint8_t seed) {
  std::vector<uint8_t> px(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &px[(size_t(y) * w + x) * 4];
      // Coordinates wrap at 256, so column 256 repeats column 0.
      p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = seed, p[3] = 255;
    }
  return px;
}

void hd_write_rgba_png(const std::filesystem::path& path, int w, int h, const std::vector<uint8_t>& rgba) {
  stbi_write_png(path.string().c_str(), w, h, 4, rgba.data(), w * 4);
}

void hd_write_png(const std::filesystem::path& path, int w, int h, uint8_t seed) {
  hd_write_rgba_png(path, w, h, hd_test_pixels(w, h, seed));
}

void hd_write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::string hd_key_name(uint32_t texture_hash, uint32_t palette_hash) {
  char name[32];
  snprintf(name, sizeof name, "%08x-%08x.png", texture_hash, palette_hash);
  return name;
}

HdPackPtr hd_pack_with(const std::vector<HdKey>& keys, const std::filesystem::path& folder) {
  HdPackPtr pack(new HdTexturePack);
  for (const HdKey& k : keys) {
    HdTextureEntry e;
    e.texture_hash = k.texture_hash, e.palette_hash = k.palette_hash, e.ambiguous = k.ambiguous;
    e.path = (folder / hd_key_name(k.texture_hash, k.palette_hash)).string();
    pack->entries[hd_texture_key(k.texture_hash, k.palette_hash)] = e;
    // A repeated key would replace its entry above but still be listed and counted again, so keys
    // should be distinct.
    pack->palettes_by_texture[k.texture_hash].push_back(k.palette_hash);
    pack->ambiguous_count += k.ambiguous;
    ++pack->image_count;
  }
  return pack;
}

int hd_wait_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash) {
  for (int i = 0; i < 5000; ++i) {
    const int r = hd_texture_pack_request_decode(pack, texture_hash, palette_hash);
    if (r != 0) return r;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Still 0 after the last try, so a timeout differs from both ready (1) and failed (-1).
  return 0;
}
