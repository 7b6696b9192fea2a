// An HD texture pack: replacement PNG images keyed by two CRC-32 hashes, the
// texture hash (of the words one guest upload sent to VRAM) and the palette
// hash (of the CLUT a draw reads, 0 for 15-bit textures). The 64-bit key is
// (texture hash << 32) | palette hash. The entries and the per-texture
// palette lists are filled while the pack is built and only read afterwards,
// from any thread; the tracking members belong to the main thread, the
// decoding members to the decode mutex.
//
// The hash functions and the pack functions return 1 success, 0 not found,
// -1 invalid, 2 ambiguous.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "mods/runtime/hd/hd_decode.h"
#include "mods/runtime/hd/hd_tracking.h"
#include "runtime/core/export.h"

constexpr uint64_t kHdVramWords = 1024 * 512;

inline uint64_t hd_texture_key(uint32_t texture_hash, uint32_t palette_hash) {
  return uint64_t(texture_hash) << 32 | palette_hash;
}

struct HdTextureEntry {
  uint32_t texture_hash = 0, palette_hash = 0;
  std::string path;
  std::string name;        // from Hashes.ini, empty when none
  bool ambiguous = false;  // one root held the key twice: never used
};

struct HdTexturePack {
  std::string root;
  std::string folder;
  std::unordered_map<uint64_t, HdTextureEntry> entries;
  uint64_t image_count = 0;
  uint64_t ambiguous_count = 0;
  uint64_t named_count = 0;
  uint64_t next_upload_id = 1;
  std::vector<HdTrackedUpload> uploads;
  std::vector<uint64_t> upload_cells[kHdCellCount];
  std::unordered_map<uint64_t, HdTrackedUpload*> uploads_by_id;
  HdVramRect tracked_bounds{};
  std::unordered_map<uint32_t, std::vector<uint32_t>> palettes_by_texture;
  std::mutex decode_mutex;
  std::condition_variable decode_wake;
  std::unordered_map<uint64_t, HdDecodeSlot> decode_slots;
  std::deque<uint64_t> decode_queue;
  std::vector<std::thread> decoders;
  uint64_t decode_budget = kHdDecodeDefaultBudget;
  uint64_t decoded_bytes = 0;
  uint64_t use_counter = 0;
  bool decoders_started = false;
  bool stopping = false;

  HdTexturePack() = default;
  HdTexturePack(const HdTexturePack&) = delete;
  HdTexturePack& operator=(const HdTexturePack&) = delete;
  // Joins the decoders, then releases the members in reverse order.
  ~HdTexturePack();
};

typedef struct HdTextureLookup {
  uint32_t texture_hash, palette_hash;
  const char* path;
  const char* name;
} HdTextureLookup;
PSX_STATIC_ASSERT(sizeof(HdTextureLookup) == 24, "HdTextureLookup is 24 bytes");

typedef struct HdTexturePackInfo {
  const char* root;
  const char* folder;
  uint64_t image_count;
  uint64_t usable_entries;
  uint64_t ambiguous_count;
  uint64_t named_count;
} HdTexturePackInfo;
PSX_STATIC_ASSERT(sizeof(HdTexturePackInfo) == 48, "HdTexturePackInfo is 48 bytes");

// CRC-32 of 16-bit words as little-endian byte pairs; 0 for none.
PSX_API uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count);
// The palette hash of the CLUT at (clut_x, clut_y) for depth 0 (16 entries)
// or 1 (256), wrapping within its row; 0 for other depths or a partial VRAM.
PSX_API uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint32_t clut_x, uint32_t clut_y,
                                      uint8_t depth);
PSX_API int hd_texture_pack_lookup(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash,
                                   HdTextureLookup* out);
PSX_API void hd_texture_pack_get_info(HdTexturePack* pack, HdTexturePackInfo* out);
PSX_API void hd_texture_pack_destroy(HdTexturePack* pack);
