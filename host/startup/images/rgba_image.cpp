// PNG files read whole and decoded with stb_image (see rgba_image.h). The
// decoder is compiled here, private to this file, for PNG only.
#include "host/startup/images/rgba_image.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

bool read_whole(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *reason = "cannot open " + path + " (" + std::strerror(errno) + ")";
    return false;
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size > long(INT32_MAX)) {
    std::fclose(f);
    *reason = path + " is too large";
    return false;
  }
  bool ok = size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(size_t(size));
    ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
  }
  std::fclose(f);
  if (!ok) *reason = "cannot read " + path;
  return ok;
}

}  // namespace

bool host_read_rgba_image(const std::string& path, HostRgbaImage* image, std::string* reason) {
  std::vector<uint8_t> bytes;
  if (!read_whole(path, &bytes, reason)) return false;
  if (bytes.empty()) {
    *reason = path + " is empty";
    return false;
  }
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) {
    *reason = path + " is not a PNG image stb_image decodes (" + stbi_failure_reason() + ")";
    return false;
  }
  image->width = w;
  image->height = h;
  image->pixels.assign(pixels, pixels + size_t(w) * size_t(h) * 4);
  stbi_image_free(pixels);
  return true;
}
