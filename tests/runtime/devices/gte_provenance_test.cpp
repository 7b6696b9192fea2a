// Native provenance and the precision timeline: a projected vertex followed
// from the screen FIFO through registers and RAM words by the CPU taps (as
// generated code calls them after each instruction), the bus's range
// invalidation, the projection tap and the precise NCLIP filter, the
// speculative windows, and section 19 carrying records, grid cells, the PGXP
// block and the winding state across an invalidation.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte_fixture.h"
#include "runtime/devices/gte/gte_precision.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/devices/zero_bios.h"

namespace gte_test {
namespace {

// The words are 16 bytes apart, so the range invalidated around kCopy below, 0x8000100C to
// 0x80001017, does not reach kWord.
constexpr uint32_t kWord = 0x80001000, kCopy = 0x80001010;

// Builds the instruction words handed to the taps. The immediate is cut to 16 bits so that a
// negative one cannot spill into the register fields.
uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
uint32_t rtype(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
// sub 0 is MFC2 and 4 is MTC2; rt is the CPU register and rd the GTE data register.
uint32_t cop2(uint32_t sub, uint32_t rt, uint32_t rd) { return 0x12u << 26 | sub << 21 | rt << 16 | rd << 11; }

int s_filter_calls = 0;
// Accepts every NCLIP it is asked about and counts the calls.
int filter_all(uint32_t) { return ++s_filter_calls, 1; }

class Provenance : public GteTest {
 protected:
  void SetUp() override {
    GteTest::SetUp();
    memory_init(zero_bios_path().c_str());
    gte_native_provenance_set_enabled(1);
    gte_native_provenance_set_dataflow(1);
    identity(RT11RT12);
    wc(H, 0x100);
  }
  // The state changed by these tests is global and would leak into the next one. The loop closes
  // windows left open when a failed ASSERT returns before the matching end calls.
  void TearDown() override {
    gte_native_provenance_set_render_nclip_filter(nullptr);
    gte_native_provenance_set_enabled(0);
    gte_native_projection_tap_configure(nullptr, 0);
    gte_geometry_correction_set(0);
    pgxp_set_enabled(0);
    while (pgxp_test_suppress_depth()) gte_precision_speculative_end();
  }
  // With TRZ = H = 0x100 the quotient is exactly 1.0, so the precise position is x + OFX and y +
  // OFY in 16.16. For (100, 20) and the default offsets that is 100 + 10.25 = 110.25 and 20 + 5.5
  // = 25.5, while SXY2 holds the integers 110 and 25.
  uint32_t project(int32_t x, int32_t y, uint32_t ofx = 0x000A4000, uint32_t ofy = 0x00058000) {
    wc(OFX, ofx);
    wc(OFY, ofy);
    vector3(TRX, x, y, 0x100);
    vertex(0, 0, 0, 0);
    run(cmd(kRTPS));
    return rd(SXY2);
  }
  // The hook has to follow the write: a store through the bus drops the record of the word it
  // touches, so the reverse order would lose the new one.
  void swc2(uint32_t reg, uint32_t address) {
    const uint32_t v = rd(reg);
    psx_write_word(address, v);
    gte_precision_store_word(address, reg);
  }
  // The register is set before the tap runs, as after the real instruction. The encoded base
  // register can stay 0 because the tap gets the address separately.
  uint32_t lw(uint32_t rt, uint32_t address) {
    const uint32_t v = psx_read_word(address);
    ctx.gpr[rt] = v;
    gte_native_provenance_cpu_load(&ctx, itype(0x23, 0, rt, 0), address, v);
    return v;
  }
  uint32_t lh(uint32_t rt, uint32_t address) {
    const uint32_t v = uint32_t(int32_t(int16_t(psx_read_half(address))));
    ctx.gpr[rt] = v;
    gte_native_provenance_cpu_load(&ctx, itype(0x21, 0, rt, 0), address, v);
    return v;
  }
  void sw(uint32_t rt, uint32_t address) {
    psx_write_word(address, ctx.gpr[rt]);
    gte_native_provenance_cpu_store(&ctx, itype(0x2B, 0, rt, 0), address, ctx.gpr[rt]);
  }
  // The operand values are passed in because dest may also be a source: for ADDIU r9, r9, 4 the
  // register already holds the result when the tap runs.
  void alu(uint32_t w, uint32_t dest, uint32_t result, uint32_t a, uint32_t b) {
    ctx.gpr[dest] = result;
    gte_native_provenance_cpu_alu(&ctx, w, result, a, b);
  }
  // Passes the value RAM holds now. A test that wants a mismatch calls the lookup directly, as
  // with sxy + 1 below.
  int load(uint32_t address, GteProjectedVertex* v) {
    return gte_native_provenance_load(address, psx_read_word(address), v);
  }
};

TEST_F(Provenance, CopiesThroughRegistersAndRam) {
  const uint32_t sxy = project(100, 20);  // (110.25, 25.5)
  swc2(SXY2, kWord);
  lw(8, kWord);
  sw(8, kCopy);
  GteProjectedVertex v{};
  ASSERT_EQ(load(kCopy, &v), 1);
  EXPECT_EQ(v.precise_x, 0x006E4000);
  EXPECT_EQ(v.precise_y, 0x00198000);
  EXPECT_EQ(v.value, sxy);
  EXPECT_EQ(v.view_x, 100);
  EXPECT_EQ(v.view_z, 0x100);
  EXPECT_EQ(v.sz, 0x100);
  EXPECT_EQ(v.in_range, 1);
  EXPECT_NE(v.projection_id, 0u);
  EXPECT_EQ(gte_native_provenance_load(kCopy, sxy + 1, &v), 0) << "another value";

  // ADDIU 4 on X: 4.0 further, and no longer the projection's own X.
  const uint32_t x = lw(9, kWord);
  alu(itype(0x09, 9, 9, 4), 9, x + 4, x, 4);
  sw(9, kCopy);
  ASSERT_EQ(load(kCopy, &v), 1);
  // 0x006E4000 + (4 << 16): one integer step in the low half is 1.0 in 16.16.
  EXPECT_EQ(v.precise_x, 0x00724000);
  EXPECT_EQ(v.in_range, 0);

  // LH of both halves, SLL of Y by 16, OR: the two halves meet again.
  const uint32_t lx = lh(10, kWord), ly = lh(11, kWord + 2);
  alu(rtype(0x00, 0, 11, 11, 16), 11, ly << 16, ly, 0);
  // X is zero-extended because the OR below would otherwise spread the sign bits of a negative X
  // over Y.
  const uint32_t x16 = lx & 0xFFFF;
  ctx.gpr[10] = x16;  // as an LHU leaves it
  gte_native_provenance_cpu_load(&ctx, itype(0x25, 0, 10, 0), kWord, x16);
  alu(rtype(0x25, 10, 11, 12), 12, x16 | (ly << 16), x16, ly << 16);
  sw(12, kCopy);
  ASSERT_EQ(load(kCopy, &v), 1);
  EXPECT_EQ(v.precise_x, 0x006E4000);
  EXPECT_EQ(v.precise_y, 0x00198000);
  EXPECT_EQ(v.in_range, 1);
}

TEST_F(Provenance, OtherWritersInvalidateWhatTheyTouch) {
  project(100, 20);
  swc2(SXY2, kWord);
  GteProjectedVertex v;
  ASSERT_EQ(load(kWord, &v), 1);
  // Two bytes over the high half, as a DMA write leaves them.
  const uint32_t word = psx_read_word(kWord);
  // RAM itself is left unchanged, so the value still matches and the miss comes from the dropped
  // half of the record.
  gte_native_provenance_invalidate_range(kWord + 2, 2);
  EXPECT_EQ(gte_native_provenance_load(kWord, word, &v), 0) << "only the low half is left";
  swc2(SXY2, kWord);
  psx_write_byte(kWord + 1, 0);  // a store through the bus: the observer drops the word's low half
  swc2(SXY2, kCopy);
  gte_native_provenance_invalidate_range(kCopy - 4, 12);
  EXPECT_EQ(gte_native_provenance_load(kCopy, psx_read_word(kCopy), &v), 0);
  gte_native_provenance_set_dataflow(0);
  swc2(SXY2, kCopy);
  EXPECT_EQ(gte_native_provenance_load(kCopy, psx_read_word(kCopy), &v), 0) << "data flow off";
}

TEST_F(Provenance, SwcHookCopiesOnlyScreenRegistersIntoRam) {
  project(100, 20);
  const uint32_t scratch = 0x1F800010;
  struct Case {
    const char* what;
    uint32_t reg, address;
  } cases[] = {{"register 11", 11, kWord}, {"the scratchpad", SXY2, scratch}, {"unaligned", SXY2, kWord + 2}};
  for (const Case& c : cases) {
    // Nothing is written to RAM, so the lookup below passes the register's value itself; a record
    // wrongly left at kWord would then match.
    gte_precision_store_word(c.address, c.reg);
    GteProjectedVertex v;
    EXPECT_EQ(gte_native_provenance_load(kWord, rd(SXY2), &v), 0) << c.what;
  }
  // PGXP still sees the scratchpad store.
  pgxp_set_enabled(1);
  project(100, 20);
  psx_write_word(scratch, rd(SXY2));
  gte_precision_store_word(scratch, SXY2);
  int32_t x, y;
  EXPECT_EQ(pgxp_get_precise_vertex(scratch, rd(SXY2), 110, 25, &x, &y, nullptr), 2);
}

TEST_F(Provenance, PreciseNclipFilterUsesLiveSlots) {
  gte_native_provenance_set_render_nclip_filter(filter_all);
  // Three collinear precise points whose integer positions are not: the
  // integer cross product is 5, the precise one 0.
  project(0, 0, 0, 0);                     // (0, 0)
  project(0, 0, 0x00050000, 0x000A0000);   // (5.0, 10.0)
  project(0, 0, 0x00028000, 0x00050000);   // (2.5, 5.0) -> (2, 5)
  s_filter_calls = 0;
  // Each RTPS pushes one entry, so the three points sit in SXY0 to SXY2 in order. With the first
  // at the origin the product is x1 * y2 - x2 * y1: 5 * 5 - 2 * 10 = 5 on the integers, 5 * 5 -
  // 2.5 * 10 = 0 on the precise positions.
  run(cmd(kNCLIP, false));
  EXPECT_EQ(s_filter_calls, 1);
  EXPECT_EQ(rds(MAC0), 0) << "the integer product was 5";

  // MTC2 of a register carrying a live record keeps slot 2 (and 3) live.
  const uint32_t s2 = rd(SXY2);
  gte_native_provenance_cpu_cop2(&ctx, cop2(0, 8, SXY2), s2, 0);  // MFC2 into r8
  ctx.gpr[8] = s2;
  wd(SXY2, s2);  // the write drops slots 2 and 3 ...
  // Has to come after the register write, which would drop the slots again. The record comes from
  // r8, where the MFC2 tap put it.
  gte_native_provenance_cpu_cop2(&ctx, cop2(4, 8, SXY2), s2, 0);  // ... the tap restores them
  run(cmd(kNCLIP, false));
  EXPECT_EQ(rds(MAC0), 0);
  wd(SXY2, s2);  // a plain value: no precise sign, the integer result stands
  run(cmd(kNCLIP, false));
  EXPECT_EQ(rds(MAC0), 5);
}

TEST_F(Provenance, ProjectionTapKeepsTwoFrames) {
  const GteCodeRange range{0x80010000, 0x80010100};  // run() issues commands at 0x80010000
  gte_native_projection_tap_configure(&range, 1);
  const uint32_t sxy = project(100, 20);
  GteProjectedVertex v;
  ASSERT_EQ(gte_native_projection_tap_lookup(sxy, &v), 1) << "frame f";
  EXPECT_EQ(v.precise_x, 0x006E4000);
  gte_native_projection_tap_advance();
  EXPECT_EQ(gte_native_projection_tap_lookup(sxy, &v), 1) << "frame f + 1";
  gte_native_projection_tap_advance();
  EXPECT_EQ(gte_native_projection_tap_lookup(sxy, &v), 0) << "free from f + 2";

  // The counter steps from 0xFFFFFFFE to 2. A vertex recorded in 0xFFFFFFFE must still count as
  // the previous frame's, which a plain comparison with frame - 1 would miss, since 2 - 1 is 1.
  Corvane::GTE::projection_tap_set_frame(0xFFFFFFFD);
  gte_native_projection_tap_advance();  // 0xFFFFFFFE
  project(100, 20);
  gte_native_projection_tap_advance();  // 0xFFFFFFFF is skipped: 2
  EXPECT_EQ(gte_native_projection_tap_lookup(sxy, &v), 1);
  gte_native_projection_tap_configure(&range, 0);
  EXPECT_EQ(gte_native_projection_tap_lookup(sxy, &v), 0) << "off";
}

TEST_F(Provenance, InvalidationInsideAWindowWaitsForTheOutermostEnd) {
  project(100, 20);
  swc2(SXY2, kWord);
  gte_precision_speculative_begin();
  gte_precision_speculative_begin();
  EXPECT_EQ(gte_precision_snapshot_bytes(), 0u) << "inside a window";
  GteProjectedVertex v;
  EXPECT_EQ(load(kWord, &v), 0) << "loads answer 0 inside a window";
  gte_precision_timeline_invalidate();
  gte_precision_speculative_end();
  // Read between the two ends: had the inner end already applied the invalidation, the outer one
  // would not raise the epoch by 1.
  const uint32_t epoch = Corvane::GTE::provenance_epoch();
  gte_precision_speculative_end();
  EXPECT_EQ(Corvane::GTE::provenance_epoch(), epoch + 1) << "once, at the outermost end";
  // Asked after the window has closed, so the 0 shows that the record was removed and not just
  // hidden.
  EXPECT_EQ(load(kWord, &v), 0) << "the record is gone";
  gte_precision_speculative_end();  // depth 0: nothing
  EXPECT_EQ(Corvane::GTE::provenance_epoch(), epoch + 1);

  pgxp_suppress_begin();
  EXPECT_EQ(gte_precision_snapshot_bytes(), 0u) << "PGXP suppressed";
  pgxp_suppress_end();
}

// A timeline with something in every part: a provenance record in RAM and
// in the slots, grid cells, PGXP records and a precise NCLIP sign.
class PrecisionSection : public Provenance {
 protected:
  void SetUp() override {
    Provenance::SetUp();
    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
  }
  // Projects (0, 0), (2.5, 5.0) and (5.25, 10.0), whose integer positions are (0, 0), (2, 5) and
  // (5, 10). The last goes to kWord and is copied to kCopy through r8, so both words carry a
  // record.
  void fill() {
    project(0, 0, 0, 0);
    project(0, 0, 0x00028000, 0x00050000);
    project(0, 0, 0x00054000, 0x000A0000);
    swc2(SXY2, kWord);
    lw(8, kWord);
    sw(8, kCopy);
  }
  struct Answers {
    int load, cell, vertex;
    GteProjectedVertex v;
    int32_t cx, cy, px, py;
  };
  // Asks each part once: provenance through the copied word, the grid through the middle vertex at
  // (2, 5), PGXP through the word stored by SWC2. The struct is zeroed first, so a miss leaves no
  // indeterminate fields.
  Answers ask() {
    Answers a{};
    a.load = load(kCopy, &a.v);
    a.cell = gte_geometry_correction_lookup(pair(2, 5), &a.cx, &a.cy);
    a.vertex = pgxp_get_precise_vertex(kWord, psx_read_word(kWord), 5, 10, &a.px, &a.py, nullptr);
    return a;
  }
  std::vector<uint8_t> save() {
    std::vector<uint8_t> s(gte_precision_snapshot_bytes());
    EXPECT_EQ(gte_precision_snapshot_write(s.data(), uint32_t(s.size())), 1);
    return s;
  }
};

TEST_F(PrecisionSection, RestoresEveryLookupAfterAnInvalidation) {
  fill();
  const Answers before = ask();
  ASSERT_EQ(before.load, 1);
  ASSERT_EQ(before.cell, 1);
  ASSERT_EQ(before.vertex, 2);
  const std::vector<uint8_t> saved = save();
  // Without this step the hits after the commit could come from the live state instead of the
  // section.
  gte_precision_timeline_invalidate();
  const Answers gone = ask();
  EXPECT_EQ(gone.load + gone.cell + gone.vertex, 0);
  GtePrecisionRestore* r = nullptr;
  ASSERT_EQ(gte_precision_snapshot_prepare(saved.data(), uint32_t(saved.size()), &r), 1);
  gte_precision_snapshot_commit(r);
  const Answers after = ask();
  EXPECT_EQ(after.load, 1);
  // Field by field: the record has padding.
  const auto fields = [](const GteProjectedVertex& v) {
    return std::make_tuple(v.precise_x, v.precise_y, v.view_x, v.view_y, v.view_z, v.ofx, v.ofy, v.projection_id,
                           v.value, v.h, v.sz, v.in_range);
  };
  EXPECT_EQ(fields(after.v), fields(before.v));
  EXPECT_EQ(after.cell, 1);
  EXPECT_EQ(after.cx, before.cx);
  EXPECT_EQ(after.vertex, 2);
  EXPECT_EQ(after.px, before.px);
  // Byte equality also covers the header, with its counter and winding state, and the order in
  // which records and cells are written.
  EXPECT_EQ(save(), saved) << "the same section again";
}

TEST_F(PrecisionSection, RefusedSectionsChangeNothing) {
  fill();
  const std::vector<uint8_t> saved = save();
  const uint32_t n = saved[12] | saved[13] << 8, g = saved[16] | saved[17] << 8;
  // The edit of the index order needs a second record; with fewer, its offset would land in
  // another part of the section.
  ASSERT_GE(n, 2u);
  ASSERT_GE(g, 1u);
  const size_t record0 = 40, record1 = 40 + 76, pgxp = 40 + 76 * n + 16 * g;
  // Each edit breaks one spot of a little-endian section. Byte 10 holds bits 16 to 23 of the word
  // count, so 0x20 gives 0x200000 words of 4 bytes, 8 MiB. In a record the id starts at byte 32,
  // and a top byte of 1 makes it at least 2^56, far above the counter; halves is byte 73 and the
  // low kind byte 74.
  struct Case {
    const char* what;
    void (*edit)(std::vector<uint8_t>&, size_t r0, size_t r1, size_t pgxp);
  } cases[] = {
      {"8 MiB of RAM words", [](std::vector<uint8_t>& s, size_t, size_t, size_t) { s[10] = 0x20; }},
      {"indices not increasing", [](std::vector<uint8_t>& s, size_t r0, size_t r1, size_t) {
         memcpy(&s[r1], &s[r0], 4);
       }},
      {"halves 0", [](std::vector<uint8_t>& s, size_t r0, size_t, size_t) { s[r0 + 73] = 0; }},
      {"an id above the counter", [](std::vector<uint8_t>& s, size_t r0, size_t, size_t) { s[r0 + 32 + 7] = 1; }},
      {"kind 3", [](std::vector<uint8_t>& s, size_t r0, size_t, size_t) { s[r0 + 74] = 3; }},
      {"a bad PGX1 magic", [](std::vector<uint8_t>& s, size_t, size_t, size_t p) { s[p] = 'Q'; }},
      {"a length off by one", [](std::vector<uint8_t>& s, size_t, size_t, size_t) { s.push_back(0); }},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = saved;
    c.edit(bad, record0, record1, pgxp);
    GtePrecisionRestore* r = reinterpret_cast<GtePrecisionRestore*>(1);
    EXPECT_EQ(gte_precision_snapshot_prepare(bad.data(), uint32_t(bad.size()), &r), 0) << c.what;
    EXPECT_EQ(r, nullptr) << c.what;
    EXPECT_EQ(save(), saved) << c.what;
  }
}

TEST_F(PrecisionSection, ProvenanceOffAtLoadDropsOnlyTheRecords) {
  fill();
  const std::vector<uint8_t> saved = save();
  gte_native_provenance_set_enabled(0);
  gte_precision_timeline_invalidate();
  GtePrecisionRestore* r = nullptr;
  ASSERT_EQ(gte_precision_snapshot_prepare(saved.data(), uint32_t(saved.size()), &r), 1);
  gte_precision_snapshot_commit(r);
  // Turned on again before asking, so the miss shows that the commit dropped the records and not
  // that lookups were off.
  gte_native_provenance_set_enabled(1);
  const Answers a = ask();
  EXPECT_EQ(a.load, 0) << "records dropped";
  EXPECT_EQ(a.cell, 1) << "cells kept";
  EXPECT_EQ(a.vertex, 2) << "PGXP kept";
}

}  // namespace
}  // namespace gte_test
