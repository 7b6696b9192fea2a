// Texture banks and texture packets (see texture_banks.h).
#include "mods/runtime/texture_banks.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "mods/runtime/guarded_writes.h"
#include "runtime/core/memory/mod_memory.h"

namespace {

constexpr uint32_t kMaxWidth = 1024, kMaxHeight = 512;
// In bytes. A full-size bank takes 1024 x 512 x 2 = 1 MiB, so 256 of them use up the budget.
constexpr uint64_t kBudget = 256ull << 20;
// A packet is 9 words, 36 bytes; the tag and nine floats add 40, which gives 76.
constexpr uint32_t kMaxBlocks = 16, kPacketBytes = 36, kPrecisionBytes = 76, kPrecisionBlockMin = 80;
constexpr uint32_t kPrecisionTag = 0x48545031;  // "1PTH" in memory
// Drops the top three address bits, so 0x80012340 and 0xA0012340 both compare as 0x00012340.
constexpr uint32_t kPhysical = 0x1FFFFFFF;

// Null texels mean undefined; the size is then 0 x 0.
struct Bank {
  std::unique_ptr<uint16_t[]> texels;
  uint32_t width = 0, height = 0;
};

struct PacketBlock {
  uint32_t start, length;  // physical
};

struct TextureBanks {
  Bank banks[65536];
  uint64_t bytes = 0;
  void (*resolver)(uint32_t) = nullptr;
  bool resolving = false;
  bool batching = false;
  PacketBlock blocks[kMaxBlocks];
  uint32_t block_count = 0;
};

TextureBanks& state() {
  static TextureBanks* s = new TextureBanks;  // lives until exit
  return *s;
}

// The recorded block holding need bytes from physical p, with at least
// min_length bytes, or null.
const PacketBlock* block_holding(uint32_t p, uint32_t need, uint32_t min_length) {
  const TextureBanks& s = state();
  for (uint32_t i = 0; i < s.block_count; ++i) {
    const PacketBlock& b = s.blocks[i];
    // The length test comes before the subtraction, which would wrap otherwise. For a block at
    // 0x1000 of 80 bytes and need 36, p may run from 0x1000 to 0x102C.
    if (b.length >= min_length && b.length >= need && p >= b.start && p - b.start <= b.length - need) return &b;
  }
  return nullptr;
}

float read_float(uint32_t address) {
  // The guest word's bits are taken over unchanged as a float; no number conversion takes place.
  const uint32_t word = psx_mod_read_word(address);
  float f;
  std::memcpy(&f, &word, sizeof f);
  return f;
}

}  // namespace

int psx_mod_define_texture_bank(uint32_t bank, uint32_t width, uint32_t height, const void* texels) {
  const uint32_t id = bank & 0xFFFF;
  if (!id || !texels || width < 1 || width > kMaxWidth || height < 1 || height > kMaxHeight) return 0;
  TextureBanks& s = state();
  Bank& b = s.banks[id];
  const size_t bytes = size_t(width) * height * 2;
  // A defined bank is only compared, never replaced, so texel pointers already handed out stay
  // valid.
  if (b.texels) return b.width == width && b.height == height && !std::memcmp(b.texels.get(), texels, bytes) ? 1 : 0;
  // The total never exceeds the budget, so this subtraction cannot wrap.
  if (bytes > kBudget - s.bytes) return 0;
  // Running out of memory gives null here instead of an exception that would cross the C
  // interface. The bank is touched only after the copy succeeds.
  std::unique_ptr<uint16_t[]> copy(new (std::nothrow) uint16_t[size_t(width) * height]);
  if (!copy) return 0;
  std::memcpy(copy.get(), texels, bytes);
  b.texels = std::move(copy);
  b.width = width;
  b.height = height;
  s.bytes += bytes;
  return 1;
}

void psx_mod_set_texture_bank_resolver(void (*resolver)(uint32_t bank)) { state().resolver = resolver; }

int psx_mod_set_texture_bank_batching(int enable) {
  state().batching = enable != 0;
  return state().batching ? 1 : 0;
}

uint32_t psx_mod_alloc_texture_packet_memory(uint32_t length, uint32_t alignment) {
  TextureBanks& s = state();
  // Checked before allocating, since memory without a free block entry could not be recorded and
  // its packets would not be recognised.
  if (s.block_count == kMaxBlocks || length < kPacketBytes + 4) return 0;
  const uint32_t address = psx_mod_gpu_dma_memory_alloc(length, alignment);
  if (!address) return 0;
  s.blocks[s.block_count++] = PacketBlock{address & kPhysical, length};
  return address;
}

uint32_t mod_texture_packet_bank(uint32_t address, const uint32_t* words, uint32_t count) {
  // Commands 0x34 to 0x37 all give 13 when shifted, as the low two bits of the command byte fall
  // away.
  if (!words || count != 9 || (words[0] >> 26) != 13) return 0;
  if (!block_holding(address & kPhysical, kPacketBytes, 0)) return 0;
  // Bank 0x1234 has 0x12 in the top byte of word 6 and 0x34 in that of word 3.
  return (words[6] >> 24) * 256 + (words[3] >> 24);
}

// The floats are stored as they are checked, so after a return of 0 the arrays may be partly
// overwritten; use them only after a 1.
int mod_texture_packet_precision(uint32_t address, float weights[3], float positions[6]) {
  if (!weights || !positions) return 0;
  if (!block_holding(address & kPhysical, kPrecisionBytes, kPrecisionBlockMin)) return 0;
  if (psx_mod_read_word(address + 36) != kPrecisionTag) return 0;
  for (uint32_t i = 0; i < 9; ++i) {
    const float f = read_float(address + 40 + 4 * i);
    if (!std::isfinite(f)) return 0;
    if (i < 3) {
      if (!(f > 0.0f && f <= 1.0f)) return 0;
      weights[i] = f;
    } else {
      if (!(f >= -2048.0f && f <= 2048.0f)) return 0;
      positions[i - 3] = f;
    }
  }
  return 1;
}

const void* mod_texture_bank_pixels(uint32_t bank, uint32_t* width, uint32_t* height) {
  const uint32_t id = bank & 0xFFFF;
  if (!width || !height || !id) return nullptr;
  TextureBanks& s = state();
  Bank& b = s.banks[id];
  // The flag stops a resolver that looks up a bank itself from being entered again. A bank that
  // stays undefined is asked for again at the next lookup, and the size is read after the call so
  // that a new definition shows.
  if (!b.texels && s.resolver && !s.resolving) {
    s.resolving = true;
    s.resolver(id);
    s.resolving = false;
  }
  *width = b.width;
  *height = b.height;
  return b.texels.get();
}

int mod_texture_bank_batchable(int bank_selected, int mask_setting, uint32_t semi_mode) {
  return state().batching && bank_selected && !mask_setting && semi_mode != 2 && semi_mode <= 3 ? 1 : 0;
}
