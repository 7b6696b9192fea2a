// The PGXP savestate block (see pgxp.h) over a PGXP that is never enabled:
// it writes the header alone, checks a saved block in full and, at commit,
// advances the generation (saved records have no table to go into).
#include "runtime/devices/pgxp.h"

#include <new>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/devices/le_bytes.h"

namespace {

constexpr uint32_t kMagic = 0x31584750u;  // "PGX1"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kExtraRecords = 256 + 34 + 32;  // scratchpad, CPU, GTE registers

struct PgxpModule {
  uint32_t suppress_depth;  // nested suppression levels
  uint32_t generation;      // records of another generation are stale
  int pending_invalidate;   // an advance waits for the end of suppression
};
PgxpModule s_pgxp = {0, 1, 0};

void advance_generation() { s_pgxp.generation = s_pgxp.generation == 0xFFFFFFFFu ? 1 : s_pgxp.generation + 1; }

uint32_t ram_words() { return memory_get_ram_size() / 4; }

}  // namespace

struct PgxpPreparedBlock {
  struct Record {
    uint32_t index;
    int32_t low, high;
    uint16_t depth, flags;
    uint32_t value;
  };
  std::vector<Record> records;
};

uint32_t pgxp_snapshot_bytes(void) {
  if (s_pgxp.suppress_depth) return 0;
  return PGXP_BLOCK_HEADER_BYTES;  // disabled: no records to save
}

int pgxp_snapshot_write(uint8_t* buffer, uint32_t size) {
  if (!buffer || size < PGXP_BLOCK_HEADER_BYTES || s_pgxp.suppress_depth) return 0;
  if (size != pgxp_snapshot_bytes()) return 0;
  psx_devices::LeWriter w(buffer);
  w.u32(kMagic);
  w.u32(kVersion);
  w.u32(ram_words());
  w.u32(0);
  return 1;
}

int pgxp_snapshot_prepare(const uint8_t* data, uint32_t size, PgxpPreparedBlock** out) {
  if (out) *out = nullptr;
  if (!data || !out || size < PGXP_BLOCK_HEADER_BYTES || s_pgxp.suppress_depth) return 0;
  psx_devices::LeReader r(data, size);
  const uint32_t words = ram_words();
  if (r.u32() != kMagic || r.u32() != kVersion || r.u32() != words) return 0;
  const uint64_t count = r.u32(), limit = uint64_t(words) + kExtraRecords;
  if (count > limit || uint64_t(size) != PGXP_BLOCK_HEADER_BYTES + count * PGXP_BLOCK_RECORD_BYTES) return 0;
  auto* block = new (std::nothrow) PgxpPreparedBlock;
  if (!block) return 0;
  block->records.reserve(size_t(count));
  for (uint64_t i = 0; i < count; ++i) {
    PgxpPreparedBlock::Record rec;
    rec.index = r.u32();
    rec.low = r.i32();
    rec.high = r.i32();
    rec.depth = r.u16();
    rec.flags = r.u16();
    rec.value = r.u32();
    const bool ordered = block->records.empty() || rec.index > block->records.back().index;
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
  if (s_pgxp.suppress_depth) s_pgxp.pending_invalidate = 1;
  else advance_generation();
  // Without tracking there is no table for the saved records.
  delete block;
}

void pgxp_snapshot_cancel(PgxpPreparedBlock* block) { delete block; }

uint32_t pgxp_test_generation(void) { return s_pgxp.generation; }
