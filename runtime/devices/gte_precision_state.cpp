// Savestate section 19 of the GTE precision timeline (see gte.h):
//
//   0   "GTP1", u32 version 1, u32 RAM word count, u32 record count N,
//       u32 grid cell count G, u32 PGXP block size P
//   24  u64 projection counter
//   32  s32 raw MAC0 of the last NCLIP, u8 precise sign, u8 sign known, u16 0
//   40  N records of 76 bytes, then G cells of 16 bytes, then the PGXP block
//
// A record: u32 index (a RAM word, then RAM word count + k for CPU register
// k, + 32 + s for screen FIFO slot s), s32 precise X, Y, view X, Y, Z, OFX,
// OFY, u64 projection id, u32 value, s16 H, u16 SZ, u8 in range, s32 low
// precise, s32 high precise, u64 low id, u64 high id, u8 halves, u8 low
// kind, u8 high kind. A cell: u32 index, s32 precise X, Y, u32 conflict.
//
// This build keeps no provenance records and no geometry grid yet, so it
// writes N = G = 0 and drops saved records and cells at commit, after
// checking them in full; the projection counter, the winding state and the
// PGXP block are restored. Guest thread only.
#include <new>

#include "runtime/core/memory.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_side.h"
#include "runtime/devices/le_bytes.h"
#include "runtime/devices/pgxp.h"

namespace {

constexpr uint32_t kMagic = 0x31505447u;  // "GTP1"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderBytes = 40;
constexpr uint32_t kRecordBytes = 76;
constexpr uint32_t kCellBytes = 16;
constexpr uint32_t kExtraRecords = 36;  // 32 CPU registers and 4 FIFO slots
constexpr uint32_t kMaxCells = 4194304;
constexpr uint32_t kMaxCellIndex = 0x3FFFFF;

struct GtePrecisionModule {
  uint64_t projection_counter;  // the id the last projection record took
};
GtePrecisionModule s_precision;

uint32_t ram_words() { return memory_get_ram_size() / 4; }

bool kind_ok(uint8_t k) { return k <= 2; }

// One provenance record after its index, checked against the saved
// projection counter.
bool record_ok(psx_devices::LeReader& r, uint64_t counter) {
  for (int i = 0; i < 7; ++i) r.u32();  // precise X, Y, view X, Y, Z, OFX, OFY
  const uint64_t id = r.u64();
  r.u32();  // value
  r.u16();  // H
  r.u16();  // SZ
  const uint8_t in_range = r.u8();
  r.u32();  // low precise
  r.u32();  // high precise
  const uint64_t low_id = r.u64(), high_id = r.u64();
  const uint8_t halves = r.u8(), low_kind = r.u8(), high_kind = r.u8();
  return id <= counter && low_id <= counter && high_id <= counter && in_range <= 1 && halves >= 1 && halves <= 3 &&
         kind_ok(low_kind) && kind_ok(high_kind);
}

}  // namespace

struct GtePrecisionRestore {
  uint64_t projection_counter;
  Corvane::GTE::GteWindingState winding;
  PgxpPreparedBlock* pgxp;
};

uint32_t gte_precision_snapshot_bytes(void) {
  const uint32_t p = pgxp_snapshot_bytes();
  if (p == 0 || p > 0xFFFFFFFFu - kHeaderBytes) return 0;
  return kHeaderBytes + p;  // no provenance records, no grid cells
}

int gte_precision_snapshot_write(uint8_t* buffer, uint32_t size) {
  const uint32_t expected = gte_precision_snapshot_bytes();
  if (!buffer || expected == 0 || size != expected) return 0;
  const uint32_t p = size - kHeaderBytes;
  const Corvane::GTE::GteWindingState w = Corvane::GTE::gte_nclip_precise_state();
  psx_devices::LeWriter out(buffer);
  out.u32(kMagic);
  out.u32(kVersion);
  out.u32(ram_words());
  out.u32(0);
  out.u32(0);
  out.u32(p);
  out.u64(s_precision.projection_counter);
  out.u32(uint32_t(w.raw_mac0));
  out.u8(w.sign);
  out.u8(w.valid);
  out.u16(0);
  return pgxp_snapshot_write(out.pos(), p);
}

int gte_precision_snapshot_prepare(const uint8_t* data, uint32_t size, GtePrecisionRestore** out) {
  if (out) *out = nullptr;
  if (!data || !out || size < kHeaderBytes) return 0;
  psx_devices::LeReader r(data, size);
  const uint32_t words = ram_words();
  if (r.u32() != kMagic || r.u32() != kVersion || r.u32() != words) return 0;
  const uint64_t n = r.u32(), g = r.u32(), p = r.u32(), counter = r.u64();
  const int32_t mac0 = r.i32();
  const uint8_t sign = r.u8(), valid = r.u8();
  const uint16_t zero = r.u16();
  if (n > uint64_t(words) + kExtraRecords || g > kMaxCells) return 0;
  if ((sign != 0 && sign != 1 && sign != 0xFF) || valid > 1 || zero != 0) return 0;
  if (uint64_t(size) != kHeaderBytes + n * kRecordBytes + g * kCellBytes + p) return 0;

  for (uint64_t i = 0, previous = 0; i < n; ++i) {
    const uint32_t index = r.u32();
    if (index >= uint64_t(words) + kExtraRecords || (i && index <= previous)) return 0;
    if (!record_ok(r, counter)) return 0;
    previous = index;
  }
  for (uint64_t i = 0, previous = 0; i < g; ++i) {
    const uint32_t index = r.u32();
    r.u32();  // precise X
    r.u32();  // precise Y
    const uint32_t conflict = r.u32();
    if (index > kMaxCellIndex || (i && index <= previous) || conflict > 1) return 0;
    previous = index;
  }

  PgxpPreparedBlock* block = nullptr;
  if (!pgxp_snapshot_prepare(r.pos(), uint32_t(p), &block)) return 0;
  auto* restore = new (std::nothrow) GtePrecisionRestore{counter, {mac0, sign, valid}, block};
  if (!restore) {
    pgxp_snapshot_cancel(block);
    return 0;
  }
  *out = restore;
  return 1;
}

void gte_precision_snapshot_commit(GtePrecisionRestore* restore) {
  if (!restore) return;
  s_precision.projection_counter = restore->projection_counter;
  pgxp_snapshot_commit(restore->pgxp);
  Corvane::GTE::gte_nclip_precise_restore(restore->winding);
  delete restore;
}

void gte_precision_snapshot_cancel(GtePrecisionRestore* restore) {
  if (!restore) return;
  pgxp_snapshot_cancel(restore->pgxp);
  delete restore;
}
