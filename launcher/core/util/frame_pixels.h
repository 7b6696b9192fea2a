// Helpers shared by the frame blend and the flash guard.
#pragma once

#include <stdint.h>
#include <stdlib.h>

inline bool frame_args_ok(const void* pixels, int width, int height, int stride) {
  return pixels && width >= 1 && height >= 1 && static_cast<int64_t>(stride) >= static_cast<int64_t>(width) * 4;
}

inline uint32_t* frame_row(void* pixels, int stride, int y) {
  return reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(pixels) + static_cast<int64_t>(y) * stride);
}

// The per-byte floor average of two pixels: the common bits plus half the
// differing ones, each byte's high bit cleared so nothing carries over.
inline uint32_t frame_average(uint32_t a, uint32_t b) { return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu); }

// Grows a packed pixel buffer to width x height; false (buffer kept) when
// the memory is not there.
inline bool frame_buffer_grow(uint32_t** buffer, int64_t* capacity, int width, int height) {
  int64_t need = static_cast<int64_t>(width) * height;
  if (*buffer && *capacity >= need) return true;
  auto* grown = static_cast<uint32_t*>(realloc(*buffer, static_cast<size_t>(need) * 4));
  if (!grown) return false;
  *buffer = grown;
  *capacity = need;
  return true;
}
