// The game's plugins and callbacks on synthetic guest RAM, the function-entry
// plugins reached through the mod runtime's walk: the field pacing,
// the map read range over a file table in RAM, the fast card service with
// fixture code words, the three card-flow plugins, the battling draw
// distance and the symbol identity chain.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/authority/plugins/fast_card_service.h"
#include "game/authority/plugins/game_plugins.h"
#include "game/authority/plugins/symbol_identity.h"
#include "map_table_fixture.h"
#include "game/producers/battle/battling.h"
#include "mods/packages/mod_registries.h"
#include "mods/runtime/guarded_writes.h"
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/util/checksum.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"

namespace {

// MIPS register numbers, used as indexes into ctx.gpr.
enum : uint32_t { kA0 = 4, kA2 = 6, kS1 = 17, kS2 = 18, kS3 = 19, kS6 = 22, kSp = 29, kRa = 31 };

// Gives each test guest RAM, a CPU context and a started game. SetUp may be called again inside a
// test to start a case over; it does not clear ctx, so the registers keep their values until the
// case sets them.
class GamePlugins : public testing::Test {
 public:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    ram = memory_get_ram_ptr();
    ASSERT_NE(ram, nullptr);
    start_game(true);
  }
  void TearDown() override {
    start_game(false);
    // The configured code words live outside the fixture. Clearing both rows keeps one test's
    // words from matching in the next.
    for (uint32_t row = 0; row < 2; ++row) orvandale_fast_card_service_set_code_words(row, nullptr, 0);
  }
  void start_game(bool started) {
    // Setting the range also takes the game back to not started. The cases that call this with
    // false after SetUp depend on that.
    fntrace_set_game_range(0x80010000, 0);
    if (started) fntrace_mark_game_started(&ctx);
  }
  // The mask turns a guest address into an offset in the 2 MB of RAM, so 0x80058960 and 0xA0058960
  // both land at 0x58960.
  void word(uint32_t guest, uint32_t v) { std::memcpy(ram + (guest & 0x1FFFFF), &v, 4); }
  void byte(uint32_t guest, uint8_t v) { ram[guest & 0x1FFFFF] = v; }
  uint32_t word(uint32_t guest) const {
    uint32_t v;
    std::memcpy(&v, ram + (guest & 0x1FFFFF), 4);
    return v;
  }
  uint8_t* ram = nullptr;
  PsxCpuContext ctx{};
};

// The plugin changes a0 from 0 to -1 when the counter minus s1, taken as a signed 32-bit number,
// is above zero. For counter 2 and s1 0xFFFFFFFF the difference is 3, so the wrap does no harm;
// 0x80000001 - 1 is the most negative value and counts as behind. The caller's return address and
// a0 = 0 must fit as well.
TEST_F(GamePlugins, FieldPacingTurnsTheFieldWaitIntoAQueryWhenTheCounterIsAhead) {
  struct Case {
    uint32_t ra, a0, counter, s1, a0_after;
  } cases[] = {
      {0x800756D4, 0, 11, 10, 0xFFFFFFFF},
      {0x800756D4, 0, 10, 10, 0},                   // not ahead
      {0x800756D4, 0, 9, 10, 0},                    // behind
      {0x800756D4, 0, 2, 0xFFFFFFFF, 0xFFFFFFFF},   // the signed difference across the wrap
      {0x800756D4, 0, 0x80000001, 1, 0},            // a difference past 2^31 counts as behind
      {0x800756D4, 3, 11, 10, 3},                   // another argument
      {0x800756DC, 0, 11, 10, 0},                   // another caller
  };
  for (const Case& c : cases) {
    ctx.gpr[kRa] = c.ra;
    ctx.gpr[kA0] = c.a0;
    ctx.gpr[kS1] = c.s1;
    word(0x80058960, c.counter);
    // The result 0 means the guest routine still runs; the plugin works through its argument
    // alone.
    EXPECT_EQ(psx_mod_function_entry(&ctx, 0x8004B54C), 0);
    EXPECT_EQ(ctx.gpr[kA0], c.a0_after) << std::hex << c.ra << " " << c.counter << " " << c.s1;
  }
}

class MapTable : public GamePlugins {
 public:
  void SetUp() override {
    // The base must run first, as it sets the ram pointer the table is written through.
    GamePlugins::SetUp();
    map_fixture::write_table(ram);
  }
  void entry(uint32_t index, uint32_t start, int32_t size) { map_fixture::write_entry(ram, index, start, size); }
};

bool same(const CdromReadRange& a, const CdromReadRange& b) {
  return a.first == b.first && a.end == b.end && a.rate == b.rate;
}

// The answer is a span with an exclusive end. An LBA that no usable file covers gets the default,
// itself alone at rate 0, so -1 gives -1 to 0. A file's last partial sector counts in full: 2,049
// bytes need two sectors of 2,048.
TEST_F(MapTable, ALbaInAMapFileGetsTheFilesSpanAtRate32) {
  struct Case {
    int32_t lba;
    CdromReadRange range;
  } cases[] = {
      {1000, {1000, 1002, 32}}, {1001, {1000, 1002, 32}}, {1011, {1010, 1012, 32}},  // 2,049 bytes: 2 sectors
      {1012, {1012, 1013, 0}},                                                         // in no file
      {1500, {1500, 1501, 0}},  {4995, {4995, 4996, 0}},                              // crossing G: ignored
      {4999, {4997, 5000, 32}},                                                        // ending at G
      {4000, {4000, 4001, 32}},                                                        // the last entry
      {4100, {4100, 4101, 0}},                                                         // past the walk
      {999, {999, 1000, 0}},    {5000, {5000, 5001, 0}},  {-1, {-1, 0, 0}},            // outside F .. G
  };
  for (const Case& c : cases) {
    const CdromReadRange r = orvandale_map_read_range(c.lba);
    EXPECT_TRUE(same(r, c.range)) << c.lba << ": " << r.first << ".." << r.end << " rate " << r.rate;
  }
}

TEST_F(MapTable, AnyStepThatFailsGivesTheDefault) {
  using namespace map_fixture;
  struct Case {
    const char* name;
    // The spoiling function gets the fixture as a parameter because a lambda without captures
    // cannot use this.
    void (*spoil)(MapTable&);
  } cases[] = {
      {"before the game starts", [](MapTable& t) { t.start_game(false); }},
      {"B = 0", [](MapTable& t) { t.ram[(kR + 8) & 0x1FFFFF] = 0; }},
      {"B = 2963", [](MapTable& t) {
         // The count is stored low byte first: 2963 is 0x0B93, so 0x93 goes to the first byte and
         // 0x0B to the second.
         t.ram[(kR + 8) & 0x1FFFFF] = 2963 & 0xFF;
         t.ram[(kR + 9) & 0x1FFFFF] = 2963 >> 8;
       }},
      {"table past its limit", [](MapTable& t) { t.word(0x8004FDF0, 0x801F8001); }},
      {"table below RAM", [](MapTable& t) { t.word(0x8004FDF0, 0x7FFFFFFF); }},
      {"base past its limit", [](MapTable& t) { t.word(0x8004FDF4, 0x801FFFF7); }},
      {"first marker's size", [](MapTable& t) { t.entry(kB + 181, kF, -1459); }},
      {"end marker's size", [](MapTable& t) { t.entry(kB + 1718, kG, 145); }},
  };
  for (const Case& c : cases) {
    // Writes an intact table again, so the damage of the previous row does not carry over.
    SetUp();
    c.spoil(*this);
    // With the table intact, sector 1001 gives 1000 to 1002 at rate 32. The default differs from
    // that in both start and rate, so a step that fails to refuse shows up.
    EXPECT_TRUE(same(orvandale_map_read_range(1001), {1001, 1002, 0})) << c.name;
  }
}

// Fixture code words standing for the BIOS routines (the real words are
// build data, empty by default).
std::vector<uint32_t> fixture_words(uint32_t count, uint32_t seed) {
  std::vector<uint32_t> words(count);
  // The seed keeps the two lists apart and the index makes each word unique within its list: seed
  // 1, index 5 gives 0x27BD0105.
  for (uint32_t i = 0; i < count; ++i) words[i] = 0x27BD0000u + seed * 0x100 + i;
  return words;
}

// The port is switched when its own flag is clear and the other port's is set. The values used
// agree with testing bit 0 alone: 0xFF counts as flagged and 0xFE does not, although it isn't
// zero.
TEST_F(GamePlugins, FastCardServiceTurnsTheIdlePortOverWhenTheOtherIsFlagged) {
  const std::vector<uint32_t> scph = fixture_words(17, 1), open = fixture_words(10, 2);
  struct Case {
    const char* name;
    int row;                // which BIOS row's routine is in RAM
    uint32_t port;          // its port state
    uint8_t flag0, flag1;   // the flag bytes of ports 0 and 1
    bool words_configured;
    bool code_intact;
    bool started;
    uint32_t port_after;
  } cases[] = {
      {"byte port 0, port 1 flagged", 0, 0, 0, 1, true, true, true, 1},
      {"byte port 1, port 0 flagged", 0, 1, 0xFF, 0xFE, true, true, true, 0},
      {"both flagged", 0, 0, 1, 1, true, true, true, 0},
      {"neither flagged", 0, 0, 0, 0, true, true, true, 0},
      {"port state above 1", 0, 2, 0, 1, true, true, true, 2},
      {"one code word differs", 0, 0, 0, 1, true, false, true, 0},
      {"no words configured", 0, 0, 0, 1, false, true, true, 0},
      {"before the game starts", 0, 0, 0, 1, true, true, false, 0},
      {"word port 1, port 0 flagged", 1, 1, 1, 0, true, true, true, 0},
      {"word port 0, port 1 flagged", 1, 0, 0, 1, true, true, true, 1},
      {"word port both flagged", 1, 1, 1, 1, true, true, true, 1},
  };
  struct Row {
    uint32_t port, flags, code;
    const std::vector<uint32_t>* words;
  } rows[] = {{0x80007264, 0x80007568, 0x80005128, &scph}, {0x80004C58, 0x80004C4C, 0x80003FF0, &open}};
  for (const Case& c : cases) {
    SetUp();
    // Has to follow SetUp, which marks the game as started.
    start_game(c.started);
    const Row& row = rows[c.row];
    // Both rows get their words, but only the tested row's routine is written to RAM below, so the
    // other row finds no match.
    for (uint32_t r = 0; r < 2; ++r)
      orvandale_fast_card_service_set_code_words(r, c.words_configured ? rows[r].words->data() : nullptr,
                                                 uint32_t(rows[r].words->size()));
    for (size_t i = 0; i < row.words->size(); ++i) word(row.code + 4 * uint32_t(i), (*row.words)[i]);
    // Clearing the sixth word is enough to make the whole routine count as different.
    if (!c.code_intact) word(row.code + 4 * 5, 0);
    word(row.port, c.port | 0xAB00);  // the byte row reads and writes only its byte
    // The second row's port state is a full word, where 0xAB00 in the upper bits would read as a
    // state above 1. It is therefore written again without them.
    if (c.row == 1) word(row.port, c.port);
    byte(row.flags, c.flag0);
    byte(row.flags + 1, c.flag1);
    EXPECT_EQ(orvandale_fast_card_service_vblank(), 0);
    const uint32_t expected = c.row == 0 ? (c.port_after | 0xAB00) : c.port_after;
    EXPECT_EQ(word(row.port), expected) << c.name;
  }
}

TEST_F(GamePlugins, FastCardServiceActsOnOneRowPerVBlank) {
  const std::vector<uint32_t> scph = fixture_words(17, 1), open = fixture_words(10, 2);
  orvandale_fast_card_service_set_code_words(0, scph.data(), 17);
  orvandale_fast_card_service_set_code_words(1, open.data(), 10);
  for (uint32_t i = 0; i < 17; ++i) word(0x80005128 + 4 * i, scph[i]);
  for (uint32_t i = 0; i < 10; ++i) word(0x80003FF0 + 4 * i, open[i]);
  // Both rows now have matching code, port state 0 and port 1 flagged, so each could act on the
  // same VBlank.
  byte(0x80007568 + 1, 1);
  byte(0x80004C4C + 1, 1);
  orvandale_fast_card_service_vblank();
  EXPECT_EQ(ram[0x7264], 1);
  // Nothing in this test has written this word; it reads 0 because RAM starts out cleared.
  EXPECT_EQ(word(0x80004C58), 0u) << "the first row acted";
  // A list of the wrong length never matches.
  orvandale_fast_card_service_set_code_words(0, scph.data(), 16);
  byte(0x80007568, 1);
  // The first row's flags now ask for a switch from port 1 back to 0. Its port staying at 1 below
  // shows that the row was passed over for its list length and not for its flags, which lets the
  // second row act.
  byte(0x80007568 + 1, 0);
  orvandale_fast_card_service_vblank();
  EXPECT_EQ(ram[0x7264], 1);
  EXPECT_EQ(word(0x80004C58), 1u) << "the second row acted";
}

// The call is skipped only when the return address and the two stack words at sp + 16 and sp + 252
// all fit. Each refusing row changes just one of the three.
TEST_F(GamePlugins, CardFlowBuInitSkipsOnlyTheCardMenusCall) {
  struct Case {
    uint32_t ra, sp16, sp252;
    int result;
  } cases[] = {
      {0x801D9B38, 0x801C95F8, 0x801D9DD4, 1},
      {0x801D9B30, 0x801C95F8, 0x801D9DD4, 0},
      {0x801D9B38, 0x801C95FC, 0x801D9DD4, 0},
      {0x801D9B38, 0x801C95F8, 0x801D9DD0, 0},
  };
  for (const Case& c : cases) {
    // Distinct values make a change to any register visible in the comparison below.
    for (uint32_t i = 0; i < 32; ++i) ctx.gpr[i] = 0x1000 + i;
    ctx.gpr[kSp] = 0x801FF000;
    ctx.gpr[kRa] = c.ra;
    word(0x801FF000 + 16, c.sp16);
    word(0x801FF000 + 252, c.sp252);
    ctx.pending_pc = 0;
    // Taken after the whole setup, so that a difference can only come from the plugin.
    const PsxCpuContext before = ctx;
    EXPECT_EQ(psx_mod_function_entry(&ctx, 0x80040464), c.result) << std::hex << c.ra;
    EXPECT_EQ(std::memcmp(ctx.gpr, before.gpr, sizeof ctx.gpr), 0) << "registers unchanged";
    EXPECT_EQ(ctx.pending_pc, c.result ? c.ra : 0u) << "a skipped routine returns to ra";
  }
}

TEST_F(GamePlugins, CardFlowVsyncQueriesAndPacesTheCardMenusWaits) {
  constexpr uint32_t kState = 0x80120000, kWait = kState + 0x2D8;
  // The plugin finds the wait count through the state pointer stored here, at offset 0x2D8.
  word(0x800625A0, kState);
  word(kWait, 50);
  // In order: the plugin's saved counter carries from one step to the next.
  struct Step {
    uint32_t ra, a0, caller, counter;
    uint32_t a0_after, wait_after;
  } steps[] = {
      {0x801C7CE8, 0, 0x801CC460, 1, 0xFFFFFFFF, 50},   // a query, not paced
      {0x801C7CE8, 0, 0x801CB678, 100, 0xFFFFFFFF, 50}, // 100 - 0 > 3: saved 100
      {0x801C7CE8, 0, 0x801CB678, 103, 0xFFFFFFFF, 49}, // within 3 of 100
      {0x801C7CE8, 0, 0x801CB678, 104, 0xFFFFFFFF, 49}, // 4 past 100: saved 104
      {0x801C7CE8, 0, 0x801CB678, 104, 0xFFFFFFFF, 48},
      {0x801C7CE8, 0, 0x801CB670, 104, 0, 48},          // another caller
      {0x801C7CE8, 1, 0x801CB678, 104, 1, 48},          // another argument
      {0x801C7CE0, 0, 0x801CB678, 104, 0, 48},          // another return address
  };
  for (const Step& s : steps) {
    ctx.gpr[kRa] = s.ra;
    ctx.gpr[kA0] = s.a0;
    ctx.gpr[kSp] = 0x801FF000;
    // The plugin tells the card menu's waits apart by the outer return address, kept at sp + 20.
    word(0x801FF000 + 20, s.caller);
    word(0x80058960, s.counter);
    // The same entry address serves the field pacing plugin; the return address in ra decides
    // which of the two acts.
    EXPECT_EQ(psx_mod_function_entry(&ctx, 0x8004B54C), 0);
    EXPECT_EQ(ctx.gpr[kA0], s.a0_after) << std::hex << s.caller << " " << s.counter;
    EXPECT_EQ(word(kWait), s.wait_after) << std::hex << s.caller << " " << s.counter;
  }
}

// The offset is in s3 and the block count in a byte of the card record. The step d is what is left
// of the blocks, at 8,192 bytes each, but at most 1,024. With one block and offset 0x1F80, 0x2000
// - 0x1F80 leaves 128. If d would come to 256, nothing is changed.
TEST_F(GamePlugins, CardFlowStoreWritesUpTo1024BytesPerCall) {
  constexpr uint32_t kState = 0x80120000, kCard = 0x80130000;
  word(0x800625A0, kState);
  word(kState + 0x32C, kCard);
  struct Case {
    uint32_t ra, a, k;
    bool changed;
    uint32_t d;
  } cases[] = {
      {0x801CC470, 0x1F80, 1, true, 128},     // 128 bytes left of the one block
      {0x801CC470, 0x100, 1, true, 1024},     // capped at 1,024
      {0x801CC470, 0x1FF80, 16, true, 128},   // the last 128 bytes of 16 blocks
      {0x801CC470, 0x1F00, 1, false, 0},      // exactly 256: the routine's own step
      {0x801CC470, 0x80, 1, false, 0},        // below 256
      {0x801CC470, 0x1C0, 1, false, 0},       // not a multiple of 128
      {0x801CC470, 0x2000, 1, false, 0},      // past the card's blocks
      {0x801CC470, 0x100, 0, false, 0},       // no blocks
      {0x801CC470, 0x100, 17, false, 0},      // more than 16 blocks
      {0x801CC478, 0x100, 1, false, 0},       // another caller
  };
  for (const Case& c : cases) {
    for (uint32_t i = 0; i < 32; ++i) ctx.gpr[i] = 0x5000 + i;
    ctx.gpr[kRa] = c.ra;
    ctx.gpr[kS3] = c.a;
    ctx.gpr[kS2] = 0x80140000;
    byte(kCard + 0x4B97, uint8_t(c.k));
    // Starts as a full copy, so a register the plugin should leave alone is compared too.
    PsxCpuContext expected = ctx;
    if (c.changed) {
      expected.gpr[kA2] = expected.gpr[kS6] = c.d;
      // The 256 taken off makes room for the routine's own step, and s2 is moved by the same
      // amount as s3. Offset 0x100 with d = 1,024 gives s3 = 0x400.
      expected.gpr[kS3] = c.a + c.d - 256;
      expected.gpr[kS2] = 0x80140000 + c.d - 256;
    }
    EXPECT_EQ(psx_mod_function_entry(&ctx, 0x80040554), 0);
    EXPECT_EQ(std::memcmp(ctx.gpr, expected.gpr, sizeof ctx.gpr), 0)
        << std::hex << c.a << " k " << c.k << ": a2 " << ctx.gpr[kA2] << " s3 " << ctx.gpr[kS3];
  }
}

TEST_F(GamePlugins, BattlingDrawDistanceKeepsOnlyAUsableGpuDmaBuffer) {
  // Clears the setting first, so the address read below must come from the plugin.
  od_render_battling_set_draw_distance(0, 0);
  // The registered function, as the plan's activation calls it.
  ASSERT_TRUE(CorvaneV4::mod_invoke_activation_plugin("orvandale.battling-draw-distance"));
  const uint32_t given = od_render_battling_draw_distance();
  EXPECT_NE(given, 0u);
  EXPECT_EQ(given % 32, 0u);
  // Some bit of the mask must be set, which puts the address at 8 MB or above once the segment
  // bits are ignored.
  EXPECT_NE(given & 0x1F800000, 0u) << std::hex << given;
  // A buffer is kept if it has at least 41,216 bytes, starts on a multiple of 32 at or above
  // 0x800000 and ends by 0xC00000. 0xBF5F00 plus 0xA100 bytes ends exactly there; 32 bytes later
  // is too far.
  struct Case {
    uint32_t address, size;
    bool kept;
  } cases[] = {
      {0x80800000, 41216, true},  {0x80BF5F00, 41216, true},  // ends at 0xC00000
      {0x80BF5F20, 41216, false},                             // ends past it
      {0x00800040, 50000, true},  {0x80800000, 41215, false}, {0, 41216, false},
      {0x80800010, 41216, false}, {0x80100000, 41216, false},  // below the GPU-DMA window
  };
  for (const Case& c : cases) {
    // Puts a usable buffer in place first, so a refused call is seen to reset the setting to 0 and
    // not to keep the earlier address.
    od_render_battling_set_draw_distance(0x80800000, 41216);
    od_render_battling_set_draw_distance(c.address, c.size);
    EXPECT_EQ(od_render_battling_draw_distance(), c.kept ? c.address : 0u) << std::hex << c.address << " " << c.size;
  }
}

TEST_F(GamePlugins, SymbolIdentityChecksTheWholeChain) {
  // The pattern repeats every 256 bytes, so the three ranges hold equal bytes and differ only in
  // their addresses.
  for (uint32_t i = 0; i < 0x300; ++i) ram[0x20000 + i] = uint8_t(i * 7);
  const PsxCodeRange outer_range{0x80020000, 0x100}, middle_range{0x80020100, 0x100}, inner_range{0x80020200, 0x100};
  uint8_t outer_digest[32], middle_digest[32], inner_digest[32];
  psx_sha256_compute(ram + 0x20000, 0x100, outer_digest);
  psx_sha256_compute(ram + 0x20100, 0x100, middle_digest);
  psx_sha256_compute(ram + 0x20200, 0x100, inner_digest);
  // The last member points to the parent record: inner leads to middle and middle to outer, whose
  // null ends the chain.
  const PsxNativeCodeIdentity outer{&outer_range, 1, outer_digest, nullptr};
  const PsxNativeCodeIdentity middle{&middle_range, 1, middle_digest, &outer};
  const PsxNativeCodeIdentity inner{&inner_range, 1, inner_digest, &middle};
  EXPECT_EQ(orvandale_symbol_identity_matches(&inner), 1);
  EXPECT_EQ(orvandale_symbol_identity_matches(nullptr), 0);
  // The offsets fall in the outer, middle and inner range in turn, and the innermost record is
  // asked every time.
  struct Case {
    const char* name;
    uint32_t offset;
  } cases[] = {{"the outermost record's code changed", 0x20010}, {"the parent's", 0x201F0}, {"its own", 0x20200}};
  // Stores through the bus, as guest code would make them.
  const auto flip = [&](uint32_t offset) { psx_mod_write_byte(0x80000000 + offset, ram[offset] ^ 0xFFu); };
  for (const Case& c : cases) {
    flip(c.offset);
    EXPECT_EQ(orvandale_symbol_identity_matches(&inner), 0) << c.name;
    // A second flip restores the byte, since XOR with 0xFF undoes itself, so the next row starts
    // from intact code.
    flip(c.offset);
  }
  // A match after the repairs shows that an earlier mismatch is not remembered.
  EXPECT_EQ(orvandale_symbol_identity_matches(&inner), 1);
  EXPECT_EQ(orvandale_symbol_identity_matches(&middle), 1);
  flip(0x20200);
  // The check goes from a record to its parents and never down, so changed code in inner leaves
  // middle matching.
  EXPECT_EQ(orvandale_symbol_identity_matches(&middle), 1) << "a child's code is no ancestor's";
}

}  // namespace
