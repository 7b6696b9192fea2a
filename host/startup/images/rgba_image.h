// PNG files the host shows (the window icon, the bezel artwork) read whole
// and decoded to 8-bit RGBA, four bytes a pixel, the top row first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct HostRgbaImage {
  std::vector<uint8_t> pixels;  // width x height x 4
  int32_t width = 0, height = 0;
};

// The image, or false with why it could not be had: the file cannot be
// read, is empty, or is not a PNG image stb_image decodes.
bool host_read_rgba_image(const std::string& path, HostRgbaImage* image, std::string* reason);
