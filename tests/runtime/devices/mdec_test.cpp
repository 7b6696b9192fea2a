// The MDEC: registers and status word, command buffer and DMA ports, block
// parsing, the kernels against their reference, and the savestate section
// with the movie-activity queries.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/time/clock.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/mdec/mdec_internal.h"

namespace {

// Writes here carry command words and their parameters, and reads take decoded output. The
// register at kCtrl takes control writes and reads back as the status word.
constexpr uint32_t kData = 0x1F801820;
constexpr uint32_t kCtrl = 0x1F801824;

class MdecTest : public ::testing::Test {
 protected:
  // The decoder's state is global, so each test resets it. The clock goes back to 0 as well
  // because the activity queries measure ages against it.
  void SetUp() override {
    psx_cycle_count = 0;
    mdec_init();
  }
  // The size is asked for on each call because it grows with the input words still waiting in the
  // command buffer.
  static std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    mdec_snapshot_write(s.data());
    return s;
  }
  static MdecDebugState state() {
    MdecDebugState d;
    mdec_debug_get_state(&d);
    return d;
  }
  // A decode command with its entries (padded to whole words with 0xFE00).
  static void decode(uint32_t command, std::vector<uint16_t> entries) {
    // The command counts 32-bit words and the first entry of a pair goes in the low half: {0x0000,
    // 0xFE00} is sent as 0xFE000000 with a count of 1.
    if (entries.size() % 2) entries.push_back(0xFE00);
    mdec_write(kData, command | uint32_t(entries.size() / 2));
    for (size_t i = 0; i < entries.size(); i += 2) mdec_write(kData, entries[i] | uint32_t(entries[i + 1]) << 16);
  }
};

TEST_F(MdecTest, StatusWord) {
  EXPECT_EQ(mdec_read(kCtrl), 0x8604FFFFu);
  struct Case {
    uint32_t control, status;
  } cases[] = {
      {0x80000000, 0x8604FFFF},
      {0xC0000000, 0x9604FFFF},  // DMA in enabled
      {0x20000000, 0x8604FFFF},  // DMA out needs output
      {0x00000000, 0x8604FFFF},
  };
  // The writes build on each other without a new init, so the third case also shows that a control
  // write without the DMA-in bit turns that request off again.
  for (const Case& c : cases) {
    mdec_write(kCtrl, c.control);
    EXPECT_EQ(mdec_read(kCtrl), c.status) << std::hex << c.control;
  }
  mdec_write(kData, 0x30000002);  // decode 2 words to 24-bit
  // Bit 31 means no output is waiting, bit 29 that a command is collecting, and the low half is
  // the number of missing words minus one: 2 words give 1, then 0 after the next write. When idle
  // it reads 0xFFFF.
  EXPECT_EQ(mdec_read(kCtrl), 0xA4040001u);
  mdec_write(kData, 0xFE000000);
  EXPECT_EQ(mdec_read(kCtrl), 0xA4040000u);
  mdec_write(kCtrl, 0x80000000);  // reset drops the command
  EXPECT_EQ(mdec_read(kCtrl), 0x8604FFFFu);
  EXPECT_EQ(state().last_status, 0x8604FFFFu);
}

TEST_F(MdecTest, TableAndMatrixCommands) {
  mdec_write(kData, 0x40000000);  // luminance only: 32 words
  // Each word fills four table bytes with i + 1, so 16 words make the 64 bytes, from 1 up to 16.
  for (uint32_t i = 0; i < 16; ++i) mdec_write(kData, 0x01010101u * (i + 1));
  EXPECT_EQ(mdec_read(kCtrl) & 0x20000000u, 0u);  // the command ran at its last word
  std::vector<uint8_t> s = snapshot();
  // In the snapshot the luminance table starts at byte 68, the chrominance table at 132 and the
  // matrix, as 16-bit values, at 196.
  EXPECT_EQ(s[68], 1);
  EXPECT_EQ(s[68 + 63], 16);
  EXPECT_EQ(std::memcmp(&s[68], &s[132], 64), 0);  // chroma copied

  mdec_write(kData, 0x60000000);
  // The 8 sits in the high half of the first word, which makes it entry 1. It is stored shifted
  // right by 3, so as 1, and transposed, so at index 8 instead of 1.
  for (int i = 0; i < 32; ++i) mdec_write(kData, i == 0 ? 0x00080000u : 0u);  // entry 1 = 8
  s = snapshot();
  EXPECT_EQ(s[196 + 2 * 8], 1);  // row 1, column 0
  EXPECT_EQ(s[196 + 2 * 1], 0);
}

TEST_F(MdecTest, OutputPortAndInputGate) {
  // Reading with no output waiting returns 0 and is counted as an underflow.
  EXPECT_EQ(mdec_read(kData), 0u);
  EXPECT_EQ(state().underflows, 1u);
  decode(0x28000000, {0x0000, 0xFE00});  // one monochrome block, 8-bit unsigned
  EXPECT_EQ(state().result_status, 1u);
  EXPECT_EQ(mdec_dma_write_ready(), 0);
  EXPECT_EQ(mdec_dma_read_ready(), 1);
  EXPECT_EQ(mdec_dma_write_words(nullptr, 0), 0u);
  uint32_t words[16];
  // An 8 x 8 block at 8 bits is 64 bytes, so a request for 20 words yields 16. Taking the last one
  // reopens the input.
  EXPECT_EQ(mdec_dma_read_words(words, 20), 16u);
  for (uint32_t w : words) EXPECT_EQ(w, 0x80808080u);  // a zero matrix gives 0 everywhere
  EXPECT_EQ(mdec_dma_write_ready(), 1);
  EXPECT_EQ(state().output_words_read, 16u);
  EXPECT_GT(mdec_get_decode_count(), 0u);
}

TEST_F(MdecTest, BulkInputStopsAtUnreadOutput) {
  // Two decode commands in one buffer: the second waits for the first's output.
  const uint32_t words[] = {0x28000001, 0xFE000000, 0x28000001, 0xFE000000};
  // The first command and its single data word are taken; the decode then leaves 16 output words,
  // which close the input. The caller must go on from the returned count.
  EXPECT_EQ(mdec_dma_write_words(words, 4), 2u);
  EXPECT_EQ(mdec_read(kCtrl) & 0x80000000u, 0u);
  uint32_t out[16];
  mdec_dma_read_words(out, 16);
  EXPECT_EQ(mdec_dma_write_words(words + 2, 2), 2u);
  EXPECT_EQ(state().last_decode_entries, 2u);
}

TEST_F(MdecTest, BlockParsing) {
  uint8_t q1[64], q0[64];
  std::memset(q1, 1, 64);
  std::memset(q0, 0, 64);
  uint8_t q2[64], q255[64];
  std::memset(q2, 2, 64);
  std::memset(q255, 255, 64);
  // An entry holds a signed 10-bit level under six bits that are the quantiser scale in the DC and
  // the zero run in an AC. `end` is the index of the first entry not consumed. Positions are
  // transposed: zigzag index 1 lands at 8 and index 2 at 1. In the last case 0xF801 has run 62, so
  // the index is 0 + 62 + 1 = 63 and the block is full.
  struct Case {
    const char* what;
    std::vector<uint16_t> entries;
    const uint8_t* q;
    uint32_t end;
    std::vector<std::pair<int, int>> coeffs;  // position, value; the rest 0
  } cases[] = {
      {"DC with Q[0] = 1", {0x0001}, q1, 1, {{0, 8}}},
      {"DC with Q[0] = 0", {0x0001}, q0, 1, {{0, 32}}},
      {"negative DC", {0x03FF}, q1, 1, {{0, -8}}},
      {"DC saturates", {0x01FF, 0xFE00}, q255, 2, {{0, 16383}}},
      {"run past 63 ends the block", {0x0000, 0xFC01, 0x0401}, q1, 2, {}},
      {"padding before the DC", {0xFE00, 0xFE00, 0x0400}, q1, 3, {}},
      {"AC rounds toward zero by 8", {0x0400, 0x0001, 0xFE00}, q2, 3, {{8, -8}}},
      {"AC scaled by the DC's q", {0x0C00, 0x0401, 0xFE00}, q2, 3, {{1, -8}}},  // m = 6: (6 >> 3) x 16 - 8
      {"index 63 ends without the end code", {0x0400, 0xF801, 0x0001}, q1, 2, {{63, -8}}},
  };
  for (const Case& c : cases) {
    // Left unset on purpose of the comparison: all 64 values are checked, so the parser itself has
    // to write the zeros.
    int16_t k[64];
    uint32_t end = psx_mdec::parse_block(c.entries.data(), uint32_t(c.entries.size()), 0, c.q, k);
    EXPECT_EQ(end, c.end) << c.what;
    int16_t expect[64] = {};
    for (auto [at, v] : c.coeffs) expect[at] = int16_t(v);
    EXPECT_EQ(std::vector<int16_t>(k, k + 64), std::vector<int16_t>(expect, expect + 64)) << c.what;
  }
}

// A colour macroblock is Cr, Cb and four Y blocks. A decode that runs out earlier counts its
// blocks but no macroblock and leaves no output, so the input stays open for the second command.
TEST_F(MdecTest, ColourDecodeThatStopsInsideAMacroblock) {
  decode(0x30000000, {0x0000, 0xFE00, 0x0000, 0xFE00});  // Cr and Cb only
  EXPECT_EQ(state().result_status, 4u);
  EXPECT_EQ(state().macroblocks, 0u);
  EXPECT_EQ(state().blocks, 2u);
  EXPECT_EQ(mdec_dma_read_ready(), 0);
  decode(0x30000000, {0x0000, 0xFE00});  // Cr only
  EXPECT_EQ(state().result_status, 3u);
}

TEST_F(MdecTest, KernelsMatchTheReferenceForAnyMatrix) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> entry(-32768, 32767), coeff(-16384, 16383), pick(0, 3);
  for (int round = 0; round < 50; ++round) {
    // The matrix is set directly, not by a command, so scale_changed() must follow before
    // idct_fast runs; the reference gets the matrix as an argument.
    for (int16_t& s : psx_mdec::g_mdec.scale) s = int16_t(int16_t(entry(rng)) >> 3);
    psx_mdec::scale_changed();
    for (int b = 0; b < 40; ++b) {
      alignas(16) int16_t k[64];
      for (int16_t& v : k) v = pick(rng) == 0 ? int16_t(coeff(rng)) : 0;
      // The first block of each round has only a DC, so that shape is tested against every matrix.
      if (b == 0) std::fill(k + 1, k + 64, 0);
      int8_t fast[64], ref[64];
      psx_mdec::idct_fast(k, fast);
      psx_mdec::idct_reference(k, psx_mdec::g_mdec.scale, ref);
      ASSERT_EQ(std::memcmp(fast, ref, 64), 0) << round << " " << b;
    }
  }
  // Full white in 15 bits, with and without bit 15.
  const int8_t y[16] = {127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127, 127};
  const int8_t zero[8] = {};
  uint16_t px[16];
  psx_mdec::row15_fast(y, zero, zero, false, false, px);
  EXPECT_EQ(px[0], 0x7FFF);
  psx_mdec::row15_fast(y, zero, zero, false, true, px);
  EXPECT_EQ(px[15], 0xFFFF);
  psx_mdec::row15_fast(y, zero, zero, true, false, px);
  // Signed output flips the top bit of each 5-bit channel, bits 4, 9 and 14, which turns 31 into
  // 15.
  EXPECT_EQ(px[3], 0x7FFF ^ 0x4210);
}

TEST_F(MdecTest, SectionSizeAndRefusals) {
  EXPECT_EQ(snapshot().size(), 340u);
  mdec_write(kData, 0x3000000A);  // a decode of 10 words
  for (int i = 0; i < 3; ++i) mdec_write(kData, 0xFE00FE00);
  std::vector<uint8_t> s = snapshot();
  // 340 fixed bytes plus 4 for each of the three words collected so far.
  EXPECT_EQ(s.size(), 352u);

  std::vector<uint8_t> bad = s;
  bad[0] = 2;
  EXPECT_EQ(mdec_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
  bad = s;
  bad[48] = 1;  // read position past the 0 output bytes
  EXPECT_EQ(mdec_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
  EXPECT_EQ(mdec_snapshot_read(s.data(), 351), 0);  // entries cut short
  EXPECT_EQ(mdec_snapshot_read(s.data(), 339), 0);
  bad = s;
  bad.insert(bad.end(), 4, 0);  // four bytes the writer never makes
  EXPECT_EQ(mdec_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
  // A refused load must leave the device as it was, half-collected command included.
  EXPECT_EQ(snapshot(), s);
}

TEST_F(MdecTest, ACommandSavedWhileCollectingCompletesAfterALoad) {
  const uint32_t words = 2000;
  mdec_write(kData, 0x28000000 | words);
  for (int i = 0; i < 3; ++i) mdec_write(kData, 0xFE000000);  // DC 0, end code
  std::vector<uint8_t> s = snapshot();
  // The saved state holds 3 words but the command still needs 1,997 more, so the load has to leave
  // room for the whole command, not just for what was saved.
  mdec_init();  // fresh, empty buffers
  ASSERT_EQ(mdec_snapshot_read(s.data(), uint32_t(s.size())), 1);
  EXPECT_EQ(mdec_read(kCtrl) & 0xFFFF, words - 3 - 1);
  for (uint32_t i = 3; i < words; ++i) mdec_write(kData, 0xFE000000);  // DC 0, end code
  EXPECT_EQ(state().result_status, 1u);
  // Each word is a complete monochrome block, a DC and an end code, so blocks equal words.
  EXPECT_EQ(state().blocks, words);
  EXPECT_EQ(mdec_dma_read_ready(), 1);
}

TEST_F(MdecTest, MovieActivityAcrossDecodesAndStates) {
  EXPECT_EQ(mdec_recently_active(2), 0);
  EXPECT_EQ(mdec_color_age_cycles(), -1);
  psx_cycle_count = 5000000;
  std::vector<uint8_t> never = snapshot();
  ASSERT_EQ(mdec_snapshot_read(never.data(), uint32_t(never.size())), 1);
  // Loading a state without any decode, at a late clock, must not look like a decode.
  EXPECT_EQ(mdec_recently_active(30), 0);  // no movie yet
  EXPECT_EQ(mdec_color_age_cycles(), -1);

  // One 15-bit macroblock: its 512 bytes fit no frame of 16 lines or more,
  // so nothing is captured, but the decode counts as movie activity.
  psx_cycle_count = 1000000;
  std::vector<uint16_t> mb;
  for (int b = 0; b < 6; ++b) mb.insert(mb.end(), {0x0000, 0xFE00});
  decode(0x38000000, mb);
  const uint32_t* px = nullptr;
  uint32_t w, h, is24;
  uint64_t serial;
  EXPECT_EQ(mdec_native_frame_snapshot(&px, &w, &h, &is24, &serial), 0);
  struct Case {
    uint64_t after;
    uint32_t n;
    int active;
  } cases[] = {{0, 2, 1}, {846720, 2, 1}, {846721, 2, 0}, {846721, 3, 1}, {10329984, 30, 1}, {10329985, 30, 0}};
  for (const Case& c : cases) {
    // The limits are inclusive: 846,720 cycles after the decode still counts for n = 2, one cycle
    // more does not, though it does for n = 3.
    psx_cycle_count = 1000000 + c.after;
    EXPECT_EQ(mdec_recently_active(c.n), c.active) << c.after << " " << c.n;
  }
  psx_cycle_count = 999999;  // a decode after the current count
  // A decode that lies ahead of the clock counts as none; the age is -1, not a wrapped difference.
  EXPECT_EQ(mdec_recently_active(2), 0);
  EXPECT_EQ(mdec_color_age_cycles(), -1);

  psx_cycle_count = 1000000 + 5000;
  std::vector<uint8_t> s = snapshot();
  psx_cycle_count = 20000000;
  ASSERT_EQ(mdec_snapshot_read(s.data(), uint32_t(s.size())), 1);
  // The age survives the load, not the absolute time: the decode was 5,000 cycles old when saved
  // and still is, although the clock now reads 20,000,000.
  EXPECT_EQ(mdec_color_age_cycles(), 5000);
}

}  // namespace
