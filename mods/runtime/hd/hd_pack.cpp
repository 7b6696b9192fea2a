// HD texture keys, lookup and pack lifetime (see hd_pack.h).
#include "mods/runtime/hd/hd_pack.h"

#include <string.h>

#include "runtime/core/util/checksum.h"

// Members are destroyed in reverse declaration order: the decoders first,
// then the queue, the slots, the condition, the palette lists, the tracking
// and last the entries and texts. The decoders must be stopped before any of
// that starts.
HdTexturePack::~HdTexturePack() { hd_texture_decode_stop(this); }

uint32_t hd_texture_crc32_words_le(const uint16_t* words, size_t count) {
  if (!words || !count) return 0;
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "words are hashed in memory order");
  return ~crc32_update(0xFFFFFFFFu, words, uint64_t(count) * 2);
}

uint32_t hd_texture_hash_clut(const uint16_t* vram, size_t vram_words, uint32_t clut_x, uint32_t clut_y,
                              uint8_t depth) {
  if (depth == 2 || !vram || vram_words < kHdVramWords) return 0;
  const uint32_t count = depth == 0 ? 16 : depth == 1 ? 256 : 0;
  if (!count) return 0;
  const uint16_t* row = vram + size_t(clut_y & 0x1FF) * 1024;
  const uint32_t x = clut_x & 0x3FF;
  const uint32_t first = count < 1024 - x ? count : 1024 - x;
  uint32_t crc = crc32_update(0xFFFFFFFFu, row + x, uint64_t(first) * 2);
  if (first < count) crc = crc32_update(crc, row, uint64_t(count - first) * 2);
  return ~crc;
}

int hd_texture_pack_lookup(HdTexturePack* pack, uint32_t texture_hash, uint32_t palette_hash, HdTextureLookup* out) {
  if (out) memset(out, 0, sizeof *out);
  if (!pack) return -1;
  const auto it = pack->entries.find(hd_texture_key(texture_hash, palette_hash));
  if (it == pack->entries.end()) return 0;
  const HdTextureEntry& e = it->second;
  if (e.ambiguous) return 2;
  if (out) *out = HdTextureLookup{e.texture_hash, e.palette_hash, e.path.c_str(), e.name.c_str()};
  return 1;
}

void hd_texture_pack_get_info(HdTexturePack* pack, HdTexturePackInfo* out) {
  if (!out) return;
  memset(out, 0, sizeof *out);
  if (!pack) return;
  *out = HdTexturePackInfo{pack->root.c_str(),   pack->folder.c_str(),  pack->image_count,
                           pack->entries.size() - pack->ambiguous_count, pack->ambiguous_count, pack->named_count};
}

void hd_texture_pack_destroy(HdTexturePack* pack) { delete pack; }
