// Decoding of an HD texture pack's PNG images off the render thread. Each
// pack owns a queue of keys (at most 256), three decoder threads started at
// its first queued key, and a table of slots holding the decoded RGBA images
// under a byte budget with least-recently-used eviction. Every function here
// works under the pack's decode mutex, so the main thread and the native GPU
// worker may both call them; the decoders hold the mutex only to take a key
// and to store a result, never while reading or decoding a file.
#pragma once

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "runtime/core/export.h"

struct HdTexturePack;

// One decoded image: stb_image's RGBA buffer, rows top to bottom, freed when
// the last holder lets go.
struct HdDecodedImage {
  unsigned char* pixels = nullptr;
  uint32_t width = 0, height = 0;
  HdDecodedImage() = default;
  HdDecodedImage(const HdDecodedImage&) = delete;
  HdDecodedImage& operator=(const HdDecodedImage&) = delete;
  ~HdDecodedImage();
};

enum : uint32_t { kHdSlotQueued = 0, kHdSlotDecoding = 1, kHdSlotReady = 2, kHdSlotFailed = 3 };

struct HdDecodeSlot {
  uint32_t state = kHdSlotQueued;
  std::string path;
  std::shared_ptr<HdDecodedImage> image;
  uint64_t bytes = 0;     // counted in decoded_bytes while ready
  uint64_t last_use = 0;  // use_counter when stored or last used
};

// A decoded image handed to a caller; holder keeps it alive until
// hd_texture_pixels_release.
typedef struct HdTexturePixels {
  const uint8_t* pixels;
  uint32_t width, height, pitch, zero;
  void* holder;
} HdTexturePixels;
PSX_STATIC_ASSERT(sizeof(HdTexturePixels) == 32, "HdTexturePixels is 32 bytes");

constexpr uint64_t kHdDecodeQueueLimit = 256;
constexpr uint64_t kHdDecodeFileLimit = 64ull << 20;
constexpr uint64_t kHdDecodeDefaultBudget = 64ull << 20;
constexpr int kHdDecoderThreads = 3;

// Stops and joins the pack's decoders (teardown, before any member goes).
void hd_texture_decode_stop(HdTexturePack* pack);
// How many times the PNG decoder proper has been entered (all packs).
uint64_t hd_texture_decode_calls();
// The decoders' read of a file's bytes (empty for none), as a function a
// test puts in place to hold a decoder inside its read; null restores the
// read of the file itself.
using HdFileReader = std::vector<unsigned char> (*)(const std::string& path);
void hd_texture_set_file_reader(HdFileReader reader);

PSX_API int hd_texture_pack_request_decode(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash);
PSX_API void hd_texture_pack_prefetch(HdTexturePack* pack, uint32_t texture_hash);
PSX_API int hd_texture_pack_acquire_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash,
                                            HdTexturePixels* out);
PSX_API void hd_texture_pixels_release(HdTexturePixels* pixels);
PSX_API void hd_texture_pack_forget_decoded(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash);
PSX_API void hd_texture_pack_set_decode_budget(HdTexturePack* pack, uint64_t bytes);
