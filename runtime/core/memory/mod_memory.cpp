// The two mod memory regions: bump allocation inside the guest address
// space, the GPU-DMA address resolver and the savestate snapshot. The used
// lengths only grow while the process runs; a snapshot restores bytes, never
// lengths, so mods must have made the same allocations before a state loads.
#include "runtime/core/memory/mod_memory.h"

#include <string.h>

#include "runtime/core/memory/memory_state.h"

using namespace psx_memory;

namespace {

constexpr uint32_t kMaxAlignment = 4096;
constexpr uint32_t kModMemoryGuestBase = 0x9F000000;
constexpr uint32_t kModGpuDmaGuestBase = 0x80800000;
constexpr uint32_t kSnapshotVersion = 1;
constexpr uint32_t kSnapshotHeader = 16;
constexpr uint32_t kFnvPrime = 16777619;
constexpr uint32_t kCookieTag = 0x4D4F4402;  // "MOD" 2

// Rounds the used length up to the alignment, zeroes the block and moves the used length past it.
// With used 10, alignment 16 and length 20, the block starts at offset 16 and used becomes 36. A
// refused request leaves used as it was.
uint32_t bump_alloc(uint8_t* region, uint32_t size, uint32_t& used, uint32_t length, uint32_t alignment,
                    uint32_t guest_base) {
  // The power-of-two test lets 0 through; the next line turns it into 1 so that the rounding mask
  // is well formed.
  if (length == 0 || alignment > kMaxAlignment || (alignment & (alignment - 1))) return 0;
  if (alignment == 0) alignment = 1;
  uint64_t offset = (uint64_t(used) + alignment - 1) & ~uint64_t(alignment - 1);
  // The offset is tested first because size - offset is unsigned and would wrap once the padding
  // alone passes the end.
  if (offset > size || size - offset < length) return 0;
  memset(region + offset, 0, length);
  used = uint32_t(offset + length);
  return guest_base + uint32_t(offset);
}

void put_u32(uint8_t* p, uint32_t v) { store_le(p, v, 4); }

}  // namespace

uint32_t psx_mod_memory_alloc(uint32_t length, uint32_t alignment) {
  return bump_alloc(g_mem.mod_memory, kModMemoryBytes, g_mem.mod_memory_used, length, alignment,
                    kModMemoryGuestBase);
}

uint32_t psx_mod_gpu_dma_memory_alloc(uint32_t length, uint32_t alignment) {
  return bump_alloc(g_mem.mod_gpu_dma, kModGpuDmaBytes, g_mem.mod_gpu_dma_used, length, alignment,
                    kModGpuDmaGuestBase);
}

uint8_t* psx_mod_gpu_dma_host(uint32_t address, uint32_t length) {
  // An address below the region wraps to a huge offset, so one upper-bound test rejects both
  // sides. 0x80800010 loses its segment bits and gives offset 0x10.
  uint32_t o = (address & 0x1FFFFFFF) - kModGpuDmaBase, used = g_mem.mod_gpu_dma_used;
  if (o > kModGpuDmaBytes - 1 || used > kModGpuDmaBytes || uint64_t(o) + length > used) return nullptr;
  return g_mem.mod_gpu_dma + o;
}

uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address) {
  uint32_t a = address & 0xFFFFFC, o = a - kModGpuDmaBase, used = g_mem.mod_gpu_dma_used;
  // The whole word must lie in the used part. With 0x100 bytes used, 0x8000FC stays as it is,
  // while 0x800100 falls through and becomes 0x100 in 2 MiB of RAM.
  if (o <= kModGpuDmaBytes - 1 && used <= kModGpuDmaBytes && used >= uint64_t(o) + 4) return a;
  return a & g_psx_ram_mask;
}

uint32_t psx_mod_memory_snapshot_bytes(void) {
  uint32_t m = g_mem.mod_memory_used, g = g_mem.mod_gpu_dma_used;
  return (m == 0 && g == 0) ? 0 : m + g + kSnapshotHeader;
}

uint32_t psx_mod_memory_layout_cookie(void) {
  uint32_t m = g_mem.mod_memory_used, g = g_mem.mod_gpu_dma_used;
  if ((m == 0 && g == 0) || m + g + kSnapshotHeader == 0) return 0;
  // The factor is odd, so a change in one length alone alters the cookie; layouts that differ in
  // both can still share one.
  return (m * kFnvPrime) ^ g ^ kCookieTag;
}

// No capacity is passed: out must have room for psx_mod_memory_snapshot_bytes() bytes.
void psx_mod_memory_snapshot_write(uint8_t* out) {
  uint32_t m = g_mem.mod_memory_used, g = g_mem.mod_gpu_dma_used;
  if (!out || (m == 0 && g == 0)) return;
  put_u32(out, kSnapshotVersion);
  put_u32(out + 4, kModGpuDmaBase);
  put_u32(out + 8, m);
  put_u32(out + 12, g);
  memcpy(out + kSnapshotHeader, g_mem.mod_memory, m);
  memcpy(out + kSnapshotHeader + m, g_mem.mod_gpu_dma, g);
}

int psx_mod_memory_snapshot_read(const uint8_t* data, uint32_t size) {
  uint32_t m = g_mem.mod_memory_used, g = g_mem.mod_gpu_dma_used;
  if (!data || size < kSnapshotHeader || (m == 0 && g == 0)) return 0;
  // Every check runs before the first copy, so a rejected snapshot leaves both regions untouched.
  if (uint64_t(size) != uint64_t(m) + g + kSnapshotHeader) return 0;
  if (load_le(data, 4) != kSnapshotVersion || load_le(data + 4, 4) != kModGpuDmaBase) return 0;
  if (load_le(data + 8, 4) != m || load_le(data + 12, 4) != g) return 0;
  memcpy(g_mem.mod_memory, data + kSnapshotHeader, m);
  memcpy(g_mem.mod_gpu_dma, data + kSnapshotHeader + m, g);
  return 1;
}
