// PGXP precise vertex tracking through its taps, as the GTE and the
// interpreter call them: the screen FIFO, GTE register writes, memory
// copies, the CPU-mode arithmetic of halves, the vertex lookup with its
// position and tolerance checks and counters, suppression, and the savestate
// block of a disabled PGXP.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/cpu/interpreter.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/gte/gte.h"
#include "runtime/devices/gte_fixture.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/devices/gte/pgxp_internal.h"
#include "runtime/devices/zero_bios.h"

namespace gte_test {
namespace {

constexpr uint32_t kWord = 0x80001000, kCopy = 0x80001010;

uint32_t itype(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) { return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFF); }
uint32_t rtype(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
  return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}

class Pgxp : public GteTest {
 protected:
  void SetUp() override {
    GteTest::SetUp();
    memory_init(zero_bios_path().c_str());
    pgxp_set_enabled(1);
    pgxp_set_cpu_mode(0);
    pgxp_set_tolerance(0.5f);
    identity(RT11RT12);
    wc(H, 0x100);
  }
  void TearDown() override {
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
  }
  // RTPS of a vertex at view (x, y), depth 0x100, with the offsets: SX =
  // OFX + x, SY = OFY + y.
  uint32_t project(int32_t x, int32_t y, uint32_t ofx, uint32_t ofy) {
    wc(OFX, ofx);
    wc(OFY, ofy);
    vector3(TRX, x, y, 0x100);
    vertex(0, 0, 0, 0);
    run(cmd(kRTPS));
    return rd(SXY2);
  }
  // The interpreter's road of SWC2, LW, SW.
  void swc2(uint32_t reg, uint32_t address) {
    const uint32_t v = rd(reg);
    psx_write_word(address, v);
    gte_precision_store_word(address, reg);
    psx_pgxp_cop2(&ctx, itype(0x3A, 0, reg, 0), v, address);
  }
  uint32_t lw(uint32_t rt, uint32_t address) {
    const uint32_t v = psx_read_word(address);
    ctx.gpr[rt] = v;
    psx_pgxp_load(&ctx, itype(0x23, 0, rt, 0), address, v);
    return v;
  }
  uint32_t lh(uint32_t rt, uint32_t address) {
    const uint32_t v = uint32_t(int32_t(int16_t(psx_read_half(address))));
    ctx.gpr[rt] = v;
    psx_pgxp_load(&ctx, itype(0x21, 0, rt, 0), address, v);
    return v;
  }
  void sw(uint32_t rt, uint32_t address) {
    psx_write_word(address, ctx.gpr[rt]);
    psx_pgxp_store(&ctx, itype(0x2B, 0, rt, 0), address, ctx.gpr[rt]);
  }
  void sh(uint32_t rt, uint32_t address) {
    psx_write_half(address, uint16_t(ctx.gpr[rt]));
    psx_pgxp_store(&ctx, itype(0x29, 0, rt, 0), address, ctx.gpr[rt]);
  }
  void alu(uint32_t w, uint32_t dest, uint32_t result, uint32_t a, uint32_t b) {
    ctx.gpr[dest] = result;
    psx_pgxp_alu(&ctx, w, result, a, b);
  }
  int vertex_at(uint32_t address, int32_t* x, int32_t* y, uint16_t* depth = nullptr) {
    const uint32_t w = psx_read_word(address);
    return pgxp_get_precise_vertex(address, w, int16_t(w), int16_t(w >> 16), x, y, depth);
  }
};

TEST_F(Pgxp, ScreenFifoFollowsRtpsAndRtpt) {
  project(100, 20, 0x000A4000, 0x00058000);  // (110.25, 25.5)
  int32_t x = 0, y = 0, x3 = 0, y3 = 0;
  ASSERT_EQ(pgxp_get_gte_sxy(2, &x, &y), 1);
  ASSERT_EQ(pgxp_get_gte_sxy(3, &x3, &y3), 1);
  EXPECT_EQ(x, 0x006E4000);
  EXPECT_EQ(y, 0x00198000);
  EXPECT_EQ(x3, x);
  EXPECT_EQ(y3, y);

  wc(OFX, 0x00004000);
  wc(OFY, 0);
  vector3(TRX, 0, 0, 0x100);
  vertex(0, 1, 0, 0);
  vertex(1, 2, 0, 0);
  vertex(2, 3, 0, 0);
  run(cmd(kRTPT));
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(pgxp_get_gte_sxy_checked(i, rd(SXY0 + uint32_t(i)), 1, &x, &y), 1) << i;
    EXPECT_EQ(x, ((i + 1) << 16) + 0x4000) << i;
  }

  wd(SXY2, 0x00070007);  // a plain value: fresh, promises nothing
  EXPECT_EQ(pgxp_get_gte_sxy_checked(2, 0x00070007, 1, &x, &y), 0);
  pgxp_test_seed_gte_sxy(1, 0x00050005, 0x50000, 0x50000, 0, 1);
  EXPECT_EQ(pgxp_get_gte_sxy_checked(1, 0x00060006, 1, &x, &y), 0) << "another value";
  EXPECT_EQ(pgxp_get_gte_sxy_checked(1, 0x00060006, 0, &x, &y), 1) << "unchecked";
}

TEST_F(Pgxp, CopiesKeepPrecisionAndAHalfStoreDropsIt) {
  project(100, 20, 0x000A4000, 0x00058000);
  swc2(SXY2, kWord);
  lw(8, kWord);
  sw(8, kCopy);
  int32_t x, y;
  uint16_t depth = 0;
  EXPECT_EQ(vertex_at(kCopy, &x, &y, &depth), 2);
  EXPECT_EQ(x, 0x006E4000);
  EXPECT_EQ(y, 0x00198000);
  EXPECT_EQ(depth, 0x100);
  int32_t lx, ly;
  uint16_t ld;
  EXPECT_EQ(gte_precision_load_word(kCopy, psx_read_word(kCopy), &lx, &ly, &ld), 1);
  EXPECT_EQ(ld, 0x100);

  // A halfword store over X: only X's validity goes, so the lookup (both
  // halves wanted) falls back to the integer position.
  ctx.gpr[9] = 0x6E;
  sh(9, kCopy);
  EXPECT_EQ(vertex_at(kCopy, &x, &y), 0);
  EXPECT_EQ(x, 110 << 16);
  EXPECT_EQ(gte_precision_load_word(kCopy, psx_read_word(kCopy), &lx, &ly, &ld), 0);
}

TEST_F(Pgxp, CpuModeCarriesHalvesThroughArithmetic) {
  project(100, 20, 0x000A4000, 0x00058000);  // X 110.25, Y 25.5
  swc2(SXY2, kWord);
  struct Case {
    const char* what;
    bool cpu_mode;
    int kind;
    int32_t x;
  } cases[] = {{"CPU mode off: an ADDIU makes it fresh", false, 0, 114 << 16},
               {"CPU mode on: X + 4.0", true, 2, 0x00724000}};
  for (const Case& c : cases) {
    pgxp_set_cpu_mode(c.cpu_mode);
    const uint32_t v = lw(8, kWord);
    alu(itype(0x09, 8, 8, 4), 8, v + 4, v, 4);
    sw(8, kCopy);
    int32_t x, y;
    EXPECT_EQ(vertex_at(kCopy, &x, &y), c.kind) << c.what;
    EXPECT_EQ(x, c.x) << c.what;
  }

  int32_t x, y;
  // LUI then ORI: both halves exact integers.
  alu(itype(0x0F, 0, 13, 0x0019), 13, 0x00190000, 0, 0);
  alu(itype(0x0D, 13, 13, 0x006E), 13, 0x0019006E, 0x00190000, 0x6E);
  sw(13, kCopy);
  EXPECT_EQ(vertex_at(kCopy, &x, &y), 2);
  EXPECT_EQ(x, 110 << 16);
  EXPECT_EQ(y, 25 << 16);
}

// The tap answers moves, ADDIU and ADDI of an exact register and ADDU and
// ADD of exact and plain registers before its full decode: over operand
// records of every kind, values with and without a carry out of the low
// half, both CPU modes and destinations r0 and a source, the two leave the
// same record. (Forms whose operands carry nothing are answered fresh before
// either road.)
// The quick answers on three roads: PGXP's ALU tap (its early answers
// first), the full decode alone, and the interpreter's page runner, which
// gives the answers in place from its decoded forms. The runner must leave
// the destination record byte for byte as the tap does, for every form,
// register overlap, value and operand record; the tap as the full decode
// does wherever an operand carries a half (with none, the plain forms' fresh
// record drops the leftovers of a record without valid halves, which the
// full decode's copies keep).
TEST_F(Pgxp, EarlyAluAnswersAgreeWithTheFullDecode) {
  using pgxp::g_pgxp;
  using pgxp::Record;
  const uint32_t gen = pgxp_test_generation();
  const auto states = [gen](uint32_t v) -> std::vector<Record> {
    const int32_t lo = int32_t(v << 16), hi = int32_t(v & 0xFFFF0000u);
    return {{lo, hi, 0, 3, v, gen},       {lo, hi, 9, 3, v, gen},     // exact; a depth left over
            {0x12345, 0x6789A, 0, 3, v, gen}, {lo, 0, 0, 1, v, gen},  // precise; the low half alone
            {1, 2, 3, 0, v, gen},         {0, 0, 0, 0, v, gen},       // nothing valid, with leftovers; fresh
            {lo, hi, 0, 3, v, gen - 1},   {lo, hi, 0, 7, v, gen},     // stale; with a depth
            {int32_t((v + 1) << 16), int32_t((v + 1) & 0xFFFF0000u), 0, 3, v + 1, gen}};  // another value's
  };
  struct Form {
    uint32_t op, code, sa;  // op 0: code is the funct, else the immediate
  };
  const Form forms[] = {
      {0, 0x21, 0},  {0, 0x20, 0},     {0, 0x25, 0},      {0, 0x23, 0},      {0, 0x22, 0},      {0, 0x24, 0},
      {0, 0x2A, 0},  {0, 0x00, 16},    {0, 0x00, 4},      {0, 0x02, 16},     {0, 0x03, 16},     {0, 0x04, 0},
      {0, 0x07, 0},  {0x09, 0, 0},     {0x09, 4, 0},      {0x09, 0xFFFC, 0}, {0x09, 0x7FFF, 0}, {0x09, 0x8000, 0},
      {0x08, 0x10, 0}, {0x0D, 0x1234, 0}, {0x0C, 0x0FF0, 0}, {0x0A, 0xFFF0, 0}, {0x0F, 0x8012, 0}};
  // The result and the tap's operands (shifts: the shifted value, then the
  // amount; immediates: the immediate second) of a form on rs value a and
  // rt value b.
  struct Applied {
    uint32_t result, first, second;
  };
  const auto carries = [gen](const Record& r) { return r.flags && r.generation == gen; };
  const auto plain = [](const Form& f) { return f.op ? f.op <= 0x09 : f.code >= 0x20 && f.code <= 0x23; };
  const auto apply = [](const Form& f, uint32_t a, uint32_t b) -> Applied {
    const uint32_t simm = uint32_t(int32_t(int16_t(f.code)));
    switch (f.op) {
      case 0x08: case 0x09: return {a + simm, a, simm};
      case 0x0A: return {uint32_t(int32_t(a) < int32_t(simm)), a, simm};
      case 0x0C: return {a & f.code, a, f.code};
      case 0x0D: return {a | f.code, a, f.code};
      case 0x0F: return {f.code << 16, f.code << 16, 0};
      default: break;
    }
    switch (f.code) {
      case 0x00: return {b << f.sa, b, 0};
      case 0x02: return {b >> f.sa, b, 0};
      case 0x03: return {uint32_t(int32_t(b) >> f.sa), b, 0};
      case 0x04: return {b << (a & 31), b, a};
      case 0x07: return {uint32_t(int32_t(b) >> (a & 31)), b, a};
      case 0x22: case 0x23: return {a - b, a, b};
      case 0x24: return {a & b, a, b};
      case 0x25: return {a | b, a, b};
      case 0x2A: return {uint32_t(int32_t(a) < int32_t(b)), a, b};
      default: return {a + b, a, b};  // ADD, ADDU
    }
  };
  const uint32_t regs[][3] = {{9, 10, 8}, {0, 10, 8}, {9, 0, 8}, {9, 10, 0}, {9, 10, 9}};  // rs, rt, rd
  const uint32_t values[] = {0x80120FF0, 0x8012FFF0, 0, 0x7FFF8000, 0xFFFFFFFF, 0x10, 0xFFFF0010, 0x8001};
  const char* const road_names[] = {"the tap", "the full decode", "the page runner"};
  int compared = 0, differing = 0;
  std::string first;
  for (const int mode : {0, 1}) {
    pgxp_set_cpu_mode(mode);
    for (const Form& f : forms) {
      for (const auto& r : regs) {
        const uint32_t rs = r[0], rt = f.op ? r[2] : r[1], dest = r[2];  // an immediate form's rt is its destination
        const uint32_t w = f.op ? itype(f.op, rs, dest, f.code) : rtype(f.code, rs, rt, dest, f.sa);
        for (const uint32_t va : values) {
          for (const uint32_t vb : f.op ? std::vector<uint32_t>{0} : std::vector<uint32_t>(values, values + 8)) {
            const uint32_t a = rs ? va : 0, b = rt ? vb : 0;
            const Applied x = apply(f, a, b);
            const std::vector<Record> bs = f.op ? std::vector<Record>{Record{}} : states(b);
            for (const Record& sa : states(a)) {
              for (const Record& sb : bs) {
                Record out[3];
                uint32_t written = 0;
                for (int road = 0; road < 3; ++road) {
                  g_pgxp.cpu[8] = Record{5, 6, 7, 1, 0xDEAD, gen};
                  if (!f.op) g_pgxp.cpu[10] = sb;
                  g_pgxp.cpu[9] = sa;
                  if (rs == 0) g_pgxp.cpu[0] = sa;
                  if (!f.op && rt == 0) g_pgxp.cpu[0] = sb;
                  if (road == 0) {
                    psx_pgxp_alu(&ctx, w, x.result, x.first, x.second);
                  } else if (road == 1) {
                    pgxp::alu_full_decode(w, x.result, x.first, x.second);
                  } else {
                    ctx.gpr[0] = 0, ctx.gpr[8] = 0xDEAD, ctx.gpr[9] = va;
                    if (!f.op) ctx.gpr[10] = vb;
                    ASSERT_EQ(interp_test_page_alu_pgxp(&ctx, w), 1);
                    written = ctx.gpr[dest];
                  }
                  out[road] = g_pgxp.cpu[dest];
                }
                ++compared;
                EXPECT_EQ(written, dest ? x.result : 0u) << "word " << w;
                const bool decoded_alike = !plain(f) || carries(sa) || (!f.op && carries(sb));
                const int against[] = {1, 0};  // the tap against the full decode, the runner against the tap
                for (const int road : {0, 2}) {
                  if (road == 0 && !decoded_alike) continue;
                  if (std::memcmp(&out[road], &out[against[road / 2]], sizeof(Record)) != 0 && differing++ == 0)
                    first = std::string(road_names[road]) + ": " +
                            ::testing::PrintToString(std::vector<uint32_t>{uint32_t(mode), w, a, b, sa.flags, sb.flags});
                }
              }
            }
          }
        }
      }
    }
  }
  g_pgxp.cpu[0] = Record{};
  EXPECT_GT(compared, 10000);
  EXPECT_EQ(differing, 0) << "first (road: mode, word, a, b, flags): " << first;
}

TEST_F(Pgxp, LhLhSllOrRecombinesBothHalves) {
  pgxp_set_cpu_mode(1);
  project(100, 20, 0x000A4000, 0x00058000);
  swc2(SXY2, kWord);
  // Y moved up by SLL 16, or by SLLV with the amount 16 in r9 (the tap is
  // handed the shifted value first and the amount second).
  struct Case {
    const char* what;
    uint32_t shift;
    uint32_t amount;
  } cases[] = {{"SLL", rtype(0x00, 0, 11, 11, 16), 0}, {"SLLV", rtype(0x04, 9, 11, 11), 16}};
  for (const Case& c : cases) {
    const uint32_t lx = lh(10, kWord), ly = lh(11, kWord + 2);
    ctx.gpr[9] = c.amount;
    alu(c.shift, 11, ly << 16, ly, c.amount);
    // X as an LHU would leave it: the same halfword, zero-extended.
    const uint32_t x16 = lx & 0xFFFF;
    ctx.gpr[10] = x16;
    psx_pgxp_load(&ctx, itype(0x25, 0, 10, 0), kWord, x16);
    alu(rtype(0x25, 10, 11, 12), 12, x16 | (ly << 16), x16, ly << 16);
    sw(12, kCopy);
    int32_t x, y;
    EXPECT_EQ(vertex_at(kCopy, &x, &y), 2) << c.what;
    EXPECT_EQ(x, 0x006E4000) << c.what;
    EXPECT_EQ(y, 0x00198000) << c.what;
  }
}

TEST_F(Pgxp, VertexLookupChecksPositionAndTolerance) {
  uint64_t before[10], after[10];
  pgxp_get_stats(before);
  struct Case {
    const char* what;
    int32_t precise_x;
    int32_t vertex_x;
    float tolerance;
    int kind;
    int32_t out_x;
  } cases[] = {
      {"10.25 for 10", 0x000A4000, 10, 0.5f, 2, 0x000A4000},
      {"10.75 beyond a tolerance of 0.5", 0x000AC000, 10, 0.5f, 0, 10 << 16},
      {"10.75 with the check off", 0x000AC000, 10, -1.0f, 2, 0x000AC000},
      {"11.0 where the GPU says 10", 0x000B0000, 10, 0.5f, 0, 10 << 16},
  };
  for (const Case& c : cases) {
    pgxp_set_tolerance(c.tolerance);
    const uint32_t word = pair(c.vertex_x, 5);
    pgxp_test_seed_gte_sxy(2, word, c.precise_x, 5 << 16, 300, 1);
    psx_write_word(kWord, word);
    gte_precision_store_word(kWord, SXY2);
    int32_t x, y;
    uint16_t depth;
    EXPECT_EQ(pgxp_get_precise_vertex(kWord, word, c.vertex_x, 5, &x, &y, &depth), c.kind) << c.what;
    EXPECT_EQ(x, c.out_x) << c.what;
    EXPECT_EQ(depth, c.kind ? 300 : 0) << c.what;
  }
  pgxp_get_stats(after);
  const uint64_t queries = after[0] - before[0], hits = after[1] - before[1], misses = after[3] - before[3];
  EXPECT_EQ(queries, 4u);
  EXPECT_EQ(hits, 2u);
  EXPECT_EQ(misses, 2u);
  EXPECT_EQ(after[5] - before[5], 1u) << "position mismatches";
  EXPECT_EQ(after[6] - before[6], 1u) << "tolerance rejects";
  EXPECT_EQ(after[7] - before[7], 2u) << "hits with depth";
  EXPECT_EQ(after[9] - before[9], 4u) << "GTE stores";

  int32_t x;
  EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFF, 0x00050005, 5, 5, &x, nullptr, nullptr), 0) << "no address";
  EXPECT_EQ(pgxp_get_precise_vertex(kWord, 0x00050006, 6, 5, &x, nullptr, nullptr), 0);
  pgxp_get_stats(after);
  EXPECT_EQ(after[4] - before[4], 1u) << "a record for another value";
}

TEST_F(Pgxp, SuppressionDefersOneAdvance) {
  const uint32_t g = pgxp_test_generation();
  pgxp_suppress_begin();
  pgxp_suppress_begin();
  EXPECT_EQ(pgxp_test_active(), 0);
  pgxp_invalidate_all();
  pgxp_invalidate_all();
  pgxp_suppress_end();
  EXPECT_EQ(pgxp_test_generation(), g);
  pgxp_suppress_end();
  EXPECT_EQ(pgxp_test_generation(), g + 1) << "once, at the end";
  EXPECT_EQ(pgxp_test_active(), 1);
  pgxp_suppress_end();  // at depth 0: nothing
  EXPECT_EQ(pgxp_test_suppress_depth(), 0u);

  // A replay holds one level: its projections leave no record.
  ASSERT_EQ(gte_replay_side_effects_begin(), 1);
  EXPECT_EQ(pgxp_test_suppress_depth(), 1u);
  project(100, 20, 0x000A4000, 0);
  int32_t x, y;
  EXPECT_EQ(pgxp_get_gte_sxy(2, &x, &y), 0);
  gte_replay_side_effects_end();
  EXPECT_EQ(pgxp_test_suppress_depth(), 0u);

  // The generation wraps to 1 and clears the tables.
  pgxp_test_set_generation(0xFFFFFFFF);
  pgxp_test_seed_gte_sxy(0, 1, 2, 3, 4, 1);
  pgxp_invalidate_all();
  EXPECT_EQ(pgxp_test_generation(), 1u);
  uint32_t value = 9;
  int valid = 1;
  pgxp_test_get_gte_sxy(0, &value, nullptr, nullptr, nullptr, &valid);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(valid, 0);
}

TEST_F(Pgxp, DisabledBlockIsAHeaderAlone) {
  pgxp_set_enabled(0);
  EXPECT_EQ(pgxp_snapshot_bytes(), 16u);
  pgxp_set_enabled(1);
  project(100, 20, 0x000A4000, 0);
  EXPECT_EQ(pgxp_snapshot_bytes(), 16u + 2 * 20u) << "SXY2 and SXYP";
  pgxp_suppress_begin();
  EXPECT_EQ(pgxp_snapshot_bytes(), 0u);
  pgxp_suppress_end();
}

}  // namespace
}  // namespace gte_test
