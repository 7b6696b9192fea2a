// The PGXP savestate block (see pgxp.h): the current records with a valid
// half, RAM words first (while the RAM table exists), then the scratchpad,
// the CPU records and the GTE registers; a commit advances the generation
// and writes the saved records back with the new one. The generation itself
// is not saved. Guest thread only.
#include <new>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/le_bytes.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/devices/gte/pgxp_internal.h"

using namespace pgxp;

namespace {

constexpr uint32_t kMagic = 0x31584750u;  // "PGX1"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kExtraRecords = kScratchRecords + kCpuRecords + kGteRecords;

// The word count does double duty: it bounds the RAM indices and is the offset where the
// scratchpad indices start, in both for_each_saved and slot_of.
uint32_t ram_words() { return memory_get_ram_size() / 4; }

// A record left from an older generation is skipped even if its valid flags are still set.
bool saved(const Record& r) { return current(r) && (r.flags & (kLowValid | kHighValid)); }

// Calls visit(index, record) for every record the block saves, in order.
template <typename Visit>
void for_each_saved(Visit visit) {
  const uint32_t words = ram_words();
  if (g_pgxp.ram)
    for (uint32_t w = 0; w < words && w < kRamRecords; ++w)
      if (saved(g_pgxp.ram[w])) visit(w, g_pgxp.ram[w]);
  const Record* tables[3] = {g_pgxp.scratch, g_pgxp.cpu, g_pgxp.gte};
  const uint32_t sizes[3] = {kScratchRecords, kCpuRecords, kGteRecords};
  // The base is the RAM word count, not the number of RAM records visited. An index therefore
  // means the same slot whether or not the RAM table exists, and the visit order gives the
  // strictly rising indices that pgxp_snapshot_prepare insists on.
  uint32_t base = words;
  for (int t = 0; t < 3; ++t) {
    for (uint32_t i = 0; i < sizes[t]; ++i)
      if (saved(tables[t][i])) visit(base + i, tables[t][i]);
    base += sizes[t];
  }
}

// The table slot of a saved index, or null (RAM without its table).
Record* slot_of(uint32_t index) {
  const uint32_t words = ram_words();
  if (index < words) return g_pgxp.ram && index < kRamRecords ? &g_pgxp.ram[index] : nullptr;
  index -= words;
  if (index < kScratchRecords) return &g_pgxp.scratch[index];
  index -= kScratchRecords;
  if (index < kCpuRecords) return &g_pgxp.cpu[index];
  // No bound is checked here. The index must be below words + kExtraRecords, which
  // pgxp_snapshot_prepare has already enforced for each record in a block.
  return &g_pgxp.gte[index - kCpuRecords];
}

}  // namespace

struct PgxpPreparedBlock {
  // Holds no generation, as the one to use is known only at commit.
  struct Saved {
    uint32_t index;
    int32_t low, high;
    uint16_t depth, flags;
    uint32_t value;
  };
  std::vector<Saved> records;
};

uint32_t pgxp_snapshot_bytes(void) {
  // Zero means that no block can be made now, while a disabled PGXP still yields a valid block of
  // just the header.
  if (g_pgxp.suppress_depth) return 0;
  if (!g_pgxp.enabled) return PGXP_BLOCK_HEADER_BYTES;
  uint64_t n = 0;
  for_each_saved([&](uint32_t, const Record&) { ++n; });
  const uint64_t bytes = PGXP_BLOCK_HEADER_BYTES + n * PGXP_BLOCK_RECORD_BYTES;
  return bytes > 0xFFFFFFFFu ? 0 : uint32_t(bytes);
}

int pgxp_snapshot_write(uint8_t* buffer, uint32_t size) {
  if (!buffer || size < PGXP_BLOCK_HEADER_BYTES || g_pgxp.suppress_depth) return 0;
  // The records are counted again, so a size taken before their number changed is refused before a
  // byte is written.
  if (size != pgxp_snapshot_bytes()) return 0;
  psx_devices::LeWriter w(buffer);
  w.u32(kMagic);
  w.u32(kVersion);
  w.u32(ram_words());
  w.u32((size - PGXP_BLOCK_HEADER_BYTES) / PGXP_BLOCK_RECORD_BYTES);
  if (!g_pgxp.enabled) return size == PGXP_BLOCK_HEADER_BYTES;
  uint64_t written = PGXP_BLOCK_HEADER_BYTES;
  for_each_saved([&](uint32_t index, const Record& r) {
    // LeWriter does not check bounds, so this stops the writes at the end of the buffer.
    if (written + PGXP_BLOCK_RECORD_BYTES > size) return;
    w.u32(index);
    w.u32(uint32_t(r.low));
    w.u32(uint32_t(r.high));
    w.u16(r.depth);
    w.u16(r.flags);
    w.u32(r.value);
    written += PGXP_BLOCK_RECORD_BYTES;
  });
  return written == size;
}

int pgxp_snapshot_prepare(const uint8_t* data, uint32_t size, PgxpPreparedBlock** out) {
  if (out) *out = nullptr;
  if (!data || !out || size < PGXP_BLOCK_HEADER_BYTES || g_pgxp.suppress_depth) return 0;
  psx_devices::LeReader r(data, size);
  const uint32_t words = ram_words();
  if (r.u32() != kMagic || r.u32() != kVersion || r.u32() != words) return 0;
  const uint64_t count = r.u32(), limit = uint64_t(words) + kExtraRecords;
  // The exact size match guarantees that the reads below cannot run short, so r.ok() needs no
  // test. The sum is 64-bit, so a huge count cannot wrap into a matching size.
  if (count > limit || uint64_t(size) != PGXP_BLOCK_HEADER_BYTES + count * PGXP_BLOCK_RECORD_BYTES) return 0;
  auto* block = new (std::nothrow) PgxpPreparedBlock;
  if (!block) return 0;
  block->records.reserve(size_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    PgxpPreparedBlock::Saved rec;
    rec.index = r.u32();
    rec.low = r.i32();
    rec.high = r.i32();
    rec.depth = r.u16();
    rec.flags = r.u16();
    rec.value = r.u32();
    // Strictly rising indices also rule out duplicates.
    const bool ordered = block->records.empty() || rec.index > block->records.back().index;
    // Flags 1, 2, 3, 5, 6 and 7 pass; 0 and 4 have no valid half, and 8 or more sets an unknown
    // bit.
    if (rec.index >= limit || !ordered || !(rec.flags & 3) || rec.flags >= 8) {
      delete block;
      return 0;
    }
    block->records.push_back(rec);
  }
  *out = block;
  return 1;
}

void pgxp_snapshot_commit(PgxpPreparedBlock* block) {
  if (!block) return;
  // Must come before the loop, which stamps each record with the new generation. It runs even when
  // PGXP is disabled, and then the saved records are dropped.
  pgxp_invalidate_all();
  if (g_pgxp.enabled)
    for (const PgxpPreparedBlock::Saved& s : block->records)
      if (Record* slot = slot_of(s.index)) *slot = Record{s.low, s.high, s.depth, s.flags, s.value, g_pgxp.generation};
  delete block;
}

void pgxp_snapshot_cancel(PgxpPreparedBlock* block) { delete block; }
