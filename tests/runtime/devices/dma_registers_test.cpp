// DMA registers and interrupts: DICR's acknowledge and enable rules with the
// rising edge of bit 31, CHCR stores by byte lane, DPCR gating, BCR word
// counts and the open-bus part of the range.
#include <string>

#include "dma_fixture.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"

namespace {

using namespace dma_test;

// Completes channel 5 or 6 at once (a one-word PIO or OTC transfer).
void complete_now(int n) { start(n, 0x100, 1, kBusy); }

struct DicrStep {
  char op;  // 'w' word store of a to DICR, 'h' halfword store of b at address a, 'c' completion of channel a
  uint32_t a = 0, b = 0;
};

struct DicrCase {
  const char* name;
  std::vector<DicrStep> steps;
  uint32_t dicr;                 // as read at the end
  std::vector<uint32_t> raises;  // details of the DMA interrupts raised
};

TEST_F(DmaTest, DicrWritesCompletionsAndTheInterruptEdge) {
  const DicrCase cases[] = {
      {"force raises once", {{'w', 0x8000}, {'w', 0x8000}}, 0x80008000, {0}},
      {"master set over a flag already set",
       {{'w', 0x00C00000}, {'c', 6}, {'w', 0x00400000}, {'w', 0x00C00000}},
       0xC0C00000,
       {0x40, 0x40}},
      {"enable without master sets no flag", {{'w', 0x00400000}, {'c', 6}}, 0x00400000, {}},
      {"disabled channel sets no flag", {{'w', 0x00A00000}, {'c', 6}}, 0x00A00000, {}},
      {"second completion while flagged", {{'w', 0x00E00000}, {'c', 6}, {'c', 5}}, 0xE0E00000, {0x40}},
      {"a written 1 acknowledges its flag", {{'w', 0x00E00000}, {'c', 6}, {'c', 5}, {'w', 0x40E00000}}, 0xA0E00000,
       {0x40}},
      {"bit 31 and bits 7..14 are not stored", {{'w', 0x80007FFF}}, 0x0000007F, {}},
      {"acknowledging the last flag drops the line", {{'w', 0x00C00000}, {'c', 6}, {'w', 0x40C00000}}, 0x00C00000,
       {0x40}},
      {"upper halfword store leaves the force bit", {{'w', 0x8000}, {'h', 0x1F8010F6, 0x0000}}, 0x80008000, {0}},
      {"lower halfword store writes the force bit", {{'w', 0x8000}, {'h', 0x1F8010F4, 0x0000}}, 0x00000000, {0}},
      {"halfword store sets the master over a flag",
       {{'w', 0x00C00000}, {'c', 6}, {'h', 0x1F8010F6, 0x0040}, {'h', 0x1F8010F6, 0x00C0}},
       0xC0C00000,
       {0x40, 0x40}},
  };
  for (const DicrCase& c : cases) {
    SetUp();
    store(kDpcr, kAllEnabled);
    for (const DicrStep& s : c.steps) {
      if (s.op == 'w') store(kDicr, s.a);
      else if (s.op == 'h') psx_write_half(s.a, uint16_t(s.b));
      else complete_now(int(s.a));
    }
    EXPECT_EQ(load(kDicr), c.dicr) << c.name;
    EXPECT_EQ(dma_raises(), c.raises) << c.name;
    EXPECT_EQ(dma_get_dicr(), c.dicr) << c.name;
  }
}

TEST_F(DmaTest, RegisterMapResetValuesAndOpenBus) {
  EXPECT_EQ(load(kDpcr), DMA_DPCR_RESET);
  store(madr(3), 0x12345678);
  store(bcr(3), 0x00100020);
  EXPECT_EQ(load(madr(3)), 0x12345678u);
  EXPECT_EQ(load(bcr(3)), 0x00100020u);
  // The fourth word of a channel holds nothing, but is no open bus.
  const uint64_t reads = g_io_openbus_reads, writes = g_io_openbus_writes;
  store(0x1F8010BC, 0xFFFFFFFF);
  EXPECT_EQ(load(0x1F8010BC), 0u);
  EXPECT_EQ(g_io_openbus_reads, reads);
  EXPECT_EQ(g_io_openbus_writes, writes);
  for (uint32_t a : {0x1F8010F8u, 0x1F8010FCu}) {
    store(a, 0xFFFFFFFF);
    EXPECT_EQ(load(a), 0u);
  }
  EXPECT_EQ(g_io_openbus_reads, reads + 2);
  EXPECT_EQ(g_io_openbus_writes, writes + 2);
  // A byte of MADR merges into the other lanes.
  psx_write_byte(madr(3) + 1, 0xAB);
  EXPECT_EQ(load(madr(3)), 0x1234AB78u);
}

TEST_F(DmaTest, ChcrStoresStartOnlyWhenTheyCoverBit24) {
  struct Case {
    const char* name;
    uint32_t address;
    uint32_t value;
    int width;
    bool starts;
  } cases[] = {
      {"word", chcr(6), kBusy, 4, true},
      {"top byte", chcr(6) + 3, 0x01, 1, true},
      {"upper halfword", chcr(6) + 2, 0x0100, 2, true},
      {"top byte without bit 24", chcr(6) + 3, 0x10, 1, false},
      {"low byte", chcr(6), 0xFF, 1, false},
      {"lower halfword", chcr(6), 0xFFFF, 2, false},
  };
  for (const Case& c : cases) {
    SetUp();
    store(kDpcr, kAllEnabled);
    store(madr(6), 0x100);
    store(bcr(6), 1);
    if (c.width == 4) store(c.address, c.value);
    else if (c.width == 2) psx_write_half(c.address, uint16_t(c.value));
    else psx_write_byte(c.address, uint8_t(c.value));
    EXPECT_EQ(ram(0x100), c.starts ? DMA_LIST_END : 0u) << c.name;
    EXPECT_EQ(load(chcr(6)) & kBusy, 0u) << c.name;  // a start completes at once
  }
}

TEST_F(DmaTest, ADisabledChannelOnlyStoresItsChcr) {
  store(kDpcr, kAllEnabled & ~(8u << 24));  // channel 6 off
  start(6, 0x100, 1, kBusy | kTrigger);
  EXPECT_EQ(load(chcr(6)), kBusy | kTrigger);
  EXPECT_EQ(ram(0x100), 0u);
  uint64_t traced = 0;
  dma_debug_get_trace(&traced);
  EXPECT_EQ(traced, 0u);
  // Enabling the channel later starts nothing either.
  store(kDpcr, kAllEnabled);
  EXPECT_EQ(ram(0x100), 0u);
  EXPECT_EQ(load(chcr(6)), kBusy | kTrigger);
}

// The start record's word count, and for channel 2 in sync mode 1 the words
// that actually move (both BCR fields as they are).
TEST_F(DmaTest, WordCountsFromBcr) {
  struct Case {
    int channel;
    uint32_t bcr;
    uint32_t chcr;
    uint32_t words;
  } cases[] = {
      {5, 0x00000000, kBusy | kBurst, 0x10000},         // BS 0 is 65,536
      {5, 0x00000010, kBusy | kBlock, 16},              // BA 0 counts as 1
      {5, 0x00030010, kBusy | kBlock, 48},
      {5, 0x00030010, kBusy | kBurst, 16},              // BA only counts in sync mode 1
      {4, 0x00000010, kBusy | kBlock | kFromRam, 16},
      {0, 0x00000010, kBusy | kBlock | kFromRam, 16},
      {1, 0x00000010, kBusy | kBlock, 16},
      {3, 0x00000010, kBusy | kBlock, 16},
      {3, 0x00030000, kBusy | kBlock, 585},             // BS 0: the drive's sector words
      {6, 0x00020004, kBusy | kBlock, 4},               // OTC ignores BA and the sync mode
  };
  for (const Case& c : cases) {
    SetUp();
    cdrom().sector_words = 585;
    store(kDpcr, kAllEnabled);
    start(c.channel, 0x1000, c.bcr, c.chcr);
    uint64_t n = 0;
    const DmaTraceRecord* t = dma_debug_get_trace(&n);
    ASSERT_GE(n, 1u);
    EXPECT_EQ(t[0].kind, DMA_TRACE_START);
    EXPECT_EQ(t[0].channel, uint32_t(c.channel));
    EXPECT_EQ(t[0].words, c.words) << "channel " << c.channel << " BCR " << std::hex << c.bcr;
  }
}

TEST_F(DmaTest, GpuBlockWithAZeroFieldMovesNothing) {
  store(kDpcr, kAllEnabled);
  for (uint32_t b : {0x00000010u, 0x00100000u}) {
    start(2, 0x1000, b, kBusy | kBlock | kFromRam);
    EXPECT_EQ(load(chcr(2)) & kBusy, 0u) << std::hex << b;  // completed at once
    EXPECT_EQ(gpu_get_gp0_count(), 0u);
  }
}

TEST_F(DmaTest, ALengthBeyondRamIsFatalExceptForALinkedList) {
  store(kDpcr, kAllEnabled);
  EXPECT_EXIT(start(5, 0x80000010, 0x00811000, kBusy | kBlock), ::testing::ExitedWithCode(1),
              "DMA ch5 insane transfer length 0x81000 words \\(MADR=0x80000010 BCR=0x00811000 CHCR=0x01000200\\)");
  set_ram(0x100, DMA_LIST_END);
  start(2, 0x100, 0xFFFFFFFF, kBusy | kList | kFromRam);  // the list's BCR is not a length
  dma_advance(1);
  EXPECT_EQ(load(chcr(2)) & kBusy, 0u);
}

}  // namespace
