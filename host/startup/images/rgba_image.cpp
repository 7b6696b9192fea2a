// PNG files read whole and decoded with stb_image (see rgba_image.h). The
// decoder is compiled here, private to this file, for PNG only.
#include "host/startup/images/rgba_image.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb_image.h>

#include <cstdint>
#include <cstdio>

#include "config/input_file.h"

namespace {

// Through the input-file opener: a FIFO or a device in the image's place is
// refused at once, for what it is.
bool read_whole(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason) {
  CorvaneV4::InputFile file;
  FILE* f = CorvaneV4::open_input_stream(path.c_str(), &file);
  if (!f) {
    *reason = "cannot open " + path + " (" + CorvaneV4::input_file_reason(file) + ")";
    return false;
  }
  if (file.size > uint64_t(INT32_MAX)) {
    std::fclose(f);
    *reason = path + " is too large";
    return false;
  }
  bytes->resize(size_t(file.size));
  const bool ok = std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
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
