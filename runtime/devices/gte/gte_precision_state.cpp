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
// kind, u8 high kind; the epoch is not saved. A cell: u32 index, s32 precise
// X, Y, u32 conflict. Both in increasing index order.
//
// Only live records (while provenance is enabled) and current cells (while
// geometry correction is on) are saved. A prepared restore holds its own
// pages of records; commit adopts them with a new epoch. Guest thread only.
#include <stdlib.h>

#include <new>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte/gte_precision.h"
#include "runtime/devices/gte/gte_side.h"
#include "runtime/devices/le_bytes.h"
#include "runtime/devices/gte/pgxp.h"

using namespace Corvane::GTE;

namespace {

constexpr uint32_t kMagic = 0x31505447u;  // "GTP1"
constexpr uint32_t kVersion = 1;
constexpr uint32_t kHeaderBytes = 40;
constexpr uint32_t kRecordBytes = 76;
constexpr uint32_t kCellBytes = 16;
constexpr uint32_t kExtraRecords = kCpuRecords + kSlotRecords;
constexpr uint32_t kMaxCells = 4194304;
constexpr uint32_t kMaxCellIndex = 0x3FFFFF;

uint32_t ram_words() { return memory_get_ram_size() / 4; }

// Calls visit(index, record) for every live record, in index order.
template <typename Visit>
uint64_t for_each_live(Visit visit) {
  if (!provenance_enabled()) return 0;
  uint64_t n = 0;
  const uint32_t words = ram_words();
  GteProvenanceRecord** pages = precision_pages();
  for (uint32_t p = 0; p < kPagePointers; ++p) {
    if (!pages[p]) continue;
    for (uint32_t i = 0; i < kRecordsPerPage; ++i) {
      const uint32_t w = p * kRecordsPerPage + i;
      if (w < tracked_words() && record_live(pages[p][i])) ++n, visit(w, pages[p][i]);
    }
  }
  for (uint32_t k = 0; k < kExtraRecords; ++k) {
    const GteProvenanceRecord& r = k < kCpuRecords ? cpu_record(k) : slot_record(k - kCpuRecords);
    if (record_live(r)) ++n, visit(words + k, r);
  }
  return n;
}

void write_record(psx_devices::LeWriter& out, uint32_t index, const GteProvenanceRecord& r) {
  out.u32(index);
  for (int32_t v : {r.precise_x, r.precise_y, r.view_x, r.view_y, r.view_z, r.ofx, r.ofy}) out.u32(uint32_t(v));
  out.u64(r.projection_id);
  out.u32(r.value);
  out.u16(uint16_t(r.h));
  out.u16(r.sz);
  out.u8(r.in_range);
  out.u32(uint32_t(r.low_precise));
  out.u32(uint32_t(r.high_precise));
  out.u64(r.low_id);
  out.u64(r.high_id);
  out.u8(r.halves);
  out.u8(r.low_kind);
  out.u8(r.high_kind);
}

GteProvenanceRecord read_record(psx_devices::LeReader& in) {
  GteProvenanceRecord r{};
  r.precise_x = in.i32();
  r.precise_y = in.i32();
  r.view_x = in.i32();
  r.view_y = in.i32();
  r.view_z = in.i32();
  r.ofx = in.i32();
  r.ofy = in.i32();
  r.projection_id = in.u64();
  r.value = in.u32();
  r.h = int16_t(in.u16());
  r.sz = in.u16();
  r.in_range = in.u8();
  r.low_precise = in.i32();
  r.high_precise = in.i32();
  r.low_id = in.u64();
  r.high_id = in.u64();
  r.halves = in.u8();
  r.low_kind = in.u8();
  r.high_kind = in.u8();
  return r;
}

bool record_ok(const GteProvenanceRecord& r, uint64_t counter) {
  return r.projection_id <= counter && r.low_id <= counter && r.high_id <= counter && r.in_range <= 1 &&
         r.halves >= 1 && r.halves <= 3 && r.low_kind <= 2 && r.high_kind <= 2;
}

struct Cell {
  uint32_t index;
  int32_t x, y;
  uint32_t conflict;
};

}  // namespace

struct GtePrecisionRestore {
  uint64_t projection_counter;
  GteWindingState winding;
  GteProvenanceRecord* pages[kPagePointers];
  GteProvenanceRecord extra[kExtraRecords];  // CPU registers, then slots (epoch 0 when not saved)
  std::vector<Cell> cells;
  PgxpPreparedBlock* pgxp;

  ~GtePrecisionRestore() {
    for (GteProvenanceRecord* p : pages) free(p);
  }
};

uint32_t gte_precision_snapshot_bytes(void) {
  if (gte_precision_speculating()) return 0;
  const uint32_t p = pgxp_snapshot_bytes();
  if (p == 0) return 0;
  const uint64_t n = for_each_live([](uint32_t, const GteProvenanceRecord&) {});
  const uint64_t g = gte_geometry_for_each_live(nullptr, nullptr);
  const uint64_t bytes = kHeaderBytes + kRecordBytes * n + kCellBytes * g + p;
  return bytes > 0xFFFFFFFFu ? 0 : uint32_t(bytes);
}

int gte_precision_snapshot_write(uint8_t* buffer, uint32_t size) {
  const uint32_t expected = gte_precision_snapshot_bytes();
  if (!buffer || expected == 0 || size != expected) return 0;
  const uint64_t n = for_each_live([](uint32_t, const GteProvenanceRecord&) {});
  const uint32_t g = gte_geometry_for_each_live(nullptr, nullptr);
  const uint32_t p = uint32_t(size - kHeaderBytes - kRecordBytes * n - kCellBytes * g);
  const GteWindingState w = gte_nclip_precise_state();
  psx_devices::LeWriter out(buffer);
  out.u32(kMagic);
  out.u32(kVersion);
  out.u32(ram_words());
  out.u32(uint32_t(n));
  out.u32(g);
  out.u32(p);
  out.u64(precision_projection_counter());
  out.u32(uint32_t(w.raw_mac0));
  out.u8(w.sign);
  out.u8(w.valid);
  out.u16(0);
  for_each_live([&](uint32_t index, const GteProvenanceRecord& r) { write_record(out, index, r); });
  gte_geometry_for_each_live(
      [](void* context, uint32_t index, const int32_t cell[3]) {
        auto& o = *static_cast<psx_devices::LeWriter*>(context);
        o.u32(index);
        o.u32(uint32_t(cell[0]));
        o.u32(uint32_t(cell[1]));
        o.u32(uint32_t(cell[2]));
      },
      &out);
  return pgxp_snapshot_write(out.pos(), p);
}

int gte_precision_snapshot_prepare(const uint8_t* data, uint32_t size, GtePrecisionRestore** out) {
  if (out) *out = nullptr;
  if (!data || !out || size < kHeaderBytes || gte_precision_speculating()) return 0;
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

  auto* restore = new (std::nothrow) GtePrecisionRestore{counter, {mac0, sign, valid}, {}, {}, {}, nullptr};
  if (!restore) return 0;
  const auto fail = [&] {
    delete restore;
    return 0;
  };
  for (uint64_t i = 0, previous = 0; i < n; ++i) {
    const uint32_t index = r.u32();
    const GteProvenanceRecord rec = read_record(r);
    if (index >= uint64_t(words) + kExtraRecords || (i && index <= previous) || !record_ok(rec, counter))
      return fail();
    previous = index;
    if (index >= words) {
      restore->extra[index - words] = rec;
      continue;
    }
    GteProvenanceRecord*& page = restore->pages[index / kRecordsPerPage];
    if (!page) page = static_cast<GteProvenanceRecord*>(calloc(kRecordsPerPage, sizeof(GteProvenanceRecord)));
    if (!page) return fail();
    page[index % kRecordsPerPage] = rec;
  }
  restore->cells.reserve(size_t(g));
  for (uint64_t i = 0, previous = 0; i < g; ++i) {
    Cell c;
    c.index = r.u32();
    c.x = r.i32();
    c.y = r.i32();
    c.conflict = r.u32();
    if (c.index > kMaxCellIndex || (i && c.index <= previous) || c.conflict > 1) return fail();
    previous = c.index;
    restore->cells.push_back(c);
  }
  if (!pgxp_snapshot_prepare(r.pos(), uint32_t(p), &restore->pgxp)) return fail();
  *out = restore;
  return 1;
}

void gte_precision_snapshot_commit(GtePrecisionRestore* restore) {
  if (!restore) return;
  free_pages();
  advance_provenance_epoch();
  precision_set_projection_counter(restore->projection_counter);
  const uint32_t epoch = provenance_epoch();
  if (provenance_enabled()) {
    GteProvenanceRecord** pages = precision_pages();
    for (uint32_t p = 0; p < kPagePointers; ++p) {
      if (!restore->pages[p]) continue;
      for (uint32_t i = 0; i < kRecordsPerPage; ++i) {
        GteProvenanceRecord& rec = restore->pages[p][i];
        if (rec.halves) rec.epoch = epoch;
      }
      pages[p] = restore->pages[p];
      restore->pages[p] = nullptr;
    }
    for (uint32_t k = 0; k < kExtraRecords; ++k) {
      GteProvenanceRecord rec = restore->extra[k];
      rec.epoch = rec.halves ? epoch : 0;
      (k < kCpuRecords ? cpu_record(k) : slot_record(k - kCpuRecords)) = rec;
    }
  }
  gte_geometry_advance_epoch();
  for (const Cell& c : restore->cells) gte_geometry_restore_cell(c.index, c.x, c.y, c.conflict);
  pgxp_snapshot_commit(restore->pgxp);
  gte_nclip_precise_restore(restore->winding);
  delete restore;
}

void gte_precision_snapshot_cancel(GtePrecisionRestore* restore) {
  if (!restore) return;
  pgxp_snapshot_cancel(restore->pgxp);
  delete restore;
}
