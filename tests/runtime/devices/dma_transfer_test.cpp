// DMA channel transfers and pacing: the ordering-table clear, SPU and
// GPU-to-RAM transfers with their completion timers, the MDEC streams at 1
// and 14 cycles per word, the CD-ROM stream with overlay capture and its
// log, stops, the render-transaction gate of channel 2 and the clock
// queries.
#include <vector>

#include "dma_fixture.h"
#include "mdec_encoder.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/devices/spu/spu.h"
#include "runtime/gpu/gpu.h"

namespace {

using namespace dma_test;

constexpr uint32_t kMdecData = 0x1F801820;
constexpr uint32_t kSpuTransferAddress = 0x1F801DA6;

bool busy(int n) { return (load(chcr(n)) & kBusy) != 0; }

TEST_F(DmaTest, OrderingTableClear) {
  struct Case {
    uint32_t madr, bs;
    std::vector<std::pair<uint32_t, uint32_t>> words;  // address, value
  } cases[] = {
      {0x1000, 4, {{0x1000, 0x000FFC}, {0xFFC, 0x000FF8}, {0xFF8, 0x000FF4}, {0xFF4, 0xFFFFFF}}},
      {0x80000008, 3, {{0x8, 0x4}, {0x4, 0x0}, {0x0, 0xFFFFFF}}},
      {0x4, 3, {{0x4, 0x0}, {0x0, 0xFFFFFC}, {0x1FFFFC, 0xFFFFFF}}},  // wraps at the bottom of RAM
      {0x1000, 1, {{0x1000, 0xFFFFFF}, {0xFFC, 0}}},
  };
  for (const Case& c : cases) {
    SetUp();
    store(kDpcr, kAllEnabled);
    start(6, c.madr, 0x00050000 | c.bs, kBusy | kBlock | kFromRam | kStepBack);  // BA, sync and bits ignored
    for (auto [a, v] : c.words) EXPECT_EQ(ram(a), v) << std::hex << c.madr << " word " << a;
    EXPECT_EQ(load(madr(6)), c.madr);
    EXPECT_FALSE(busy(6));
  }
  // A table of 0x1000 entries chains down to its end marker.
  start(6, 0x20000, 0x1000, kBusy);
  uint32_t a = 0x20000, n = 1;
  while (ram(a) != DMA_LIST_END && n < 0x2000) a = ram(a), ++n;
  EXPECT_EQ(n, 0x1000u);
  EXPECT_EQ(a, 0x20000u - 4 * 0xFFF);
}

// Transfers that move their words at the start and complete later: the
// timer is the only thing left, and the interrupt comes on its last cycle.
TEST_F(DmaTest, CompletionTimersPaceSpuAndGpuReadback) {
  struct Case {
    const char* name;
    int channel;
    uint32_t bcr, chcr, cycles;
  } cases[] = {
      {"SPU 16 words from RAM", 4, 0x00010010, kBusy | kBlock | kFromRam, 768},
      {"SPU 16 words to RAM", 4, 0x00000010, kBusy | kBlock, 768},
      {"GPU 2 x 3 words to RAM", 2, 0x00030002, kBusy | kBlock, 6},
  };
  for (const Case& c : cases) {
    SetUp();
    store(kDpcr, kAllEnabled);
    store(kDicr, 0x00800000 | (1u << (16 + c.channel)));
    start(c.channel, 0x4000, c.bcr, c.chcr);
    EXPECT_EQ(dma_cycles_to_irq(0xFF), c.cycles) << c.name;
    EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFF), c.cycles) << c.name;
    EXPECT_EQ(dma_cycles_to_internal_event(), c.cycles) << c.name;
    EXPECT_EQ(dma_cycles_to_irq(0xF7), 0xFFFFFFFFu) << c.name;  // mask without the DMA line
    dma_advance(c.cycles - 1);
    EXPECT_TRUE(busy(c.channel)) << c.name;
    EXPECT_TRUE(dma_raises().empty()) << c.name;
    dma_advance(1);
    EXPECT_FALSE(busy(c.channel)) << c.name;
    EXPECT_EQ(dma_raises(), std::vector<uint32_t>{1u << c.channel}) << c.name;
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu) << c.name;
  }
}

TEST_F(DmaTest, SpuTransfersMoveWordsBothWays) {
  store(kDpcr, kAllEnabled);
  for (uint32_t i = 0; i < 16; ++i) set_ram(0x4000 + 4 * i, 0x01010101u * i + 0x10203040u);
  spu_write(kSpuTransferAddress, 0x1000 / 8, 2);
  start(4, 0x4000, 0x10, kBusy | kFromRam);
  EXPECT_EQ(load(madr(4)), 0x4040u);
  spu_write(kSpuTransferAddress, 0x1000 / 8, 2);
  start(4, 0x8000, 0x10, kBusy);  // before the first completes: a new start re-arms
  EXPECT_EQ(load(madr(4)), 0x8040u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(ram(0x8000 + 4 * i), ram(0x4000 + 4 * i)) << i;
  dma_advance(768);
  EXPECT_FALSE(busy(4));
}

TEST_F(DmaTest, GpuToRamTransfers) {
  store(kDpcr, kAllEnabled);
  // Sync modes 0 and 2 move nothing and complete at once.
  for (uint32_t sync : {kBurst, kList}) {
    start(2, 0x5000, 0x00010004, kBusy | sync);
    EXPECT_FALSE(busy(2));
    EXPECT_EQ(load(madr(2)), 0x5000u);
  }
  // A 2 x 2 image uploaded through GP0 and read back by DMA, downwards.
  for (uint32_t w : {0xA0000000u, 0x00100010u, 0x00020002u, 0x22221111u, 0x44443333u}) store(0x1F801810, w);
  for (uint32_t w : {0xC0000000u, 0x00100010u, 0x00020002u}) store(0x1F801810, w);
  start(2, 0x5004, 0x00010002, kBusy | kBlock | kStepBack);
  EXPECT_EQ(ram(0x5004), 0x22221111u);
  EXPECT_EQ(ram(0x5000), 0x44443333u);
  EXPECT_EQ(load(madr(2)), 0x4FFCu);
  EXPECT_TRUE(busy(2));
  dma_advance(2);
  EXPECT_FALSE(busy(2));
}

// A 16 x 16 frame through MDEC in (from RAM, wrapping at the end of RAM) and
// MDEC out, against the same command fed to the MDEC directly.
TEST_F(DmaTest, MdecStreamsMatchADirectDecode) {
  const std::vector<uint32_t> scale = mdec_test::set_scale_command();
  const std::vector<uint32_t> quant = mdec_test::set_quant_command(mdec_test::fine_tables());
  const std::vector<uint32_t> frame = mdec_test::encode_frame(mdec_test::colour_bars(16, 16), 16, 16, 3,
                                                             mdec_test::fine_tables(), 1);
  const uint32_t out_words = 16 * 16 * 2 / 4;
  for (uint32_t w : scale) mdec_write(kMdecData, w);
  for (uint32_t w : quant) mdec_write(kMdecData, w);
  for (uint32_t w : frame) mdec_write(kMdecData, w);
  std::vector<uint32_t> direct(out_words);
  ASSERT_EQ(mdec_dma_read_words(direct.data(), out_words), out_words);

  SetUp();
  store(kDpcr, kAllEnabled);
  store(kDicr, 0x00830000);
  for (uint32_t w : scale) mdec_write(kMdecData, w);
  for (uint32_t w : quant) mdec_write(kMdecData, w);
  const uint32_t in_at = 0x200000 - 4 * 5;  // the last five words of RAM, then from address 0
  set_ram(in_at, frame);
  start(0, in_at, uint32_t(frame.size()), kBusy | kFromRam);
  start(1, 0x10000, out_words, kBusy);
  for (int i = 0; i < 4000 && (busy(0) || busy(1)); ++i) dma_advance(64);
  EXPECT_FALSE(busy(0));
  EXPECT_FALSE(busy(1));
  EXPECT_EQ(load(madr(0)), (in_at + 4 * frame.size()) & 0x1FFFFC);
  EXPECT_EQ(load(madr(1)), 0x10000u + 4 * out_words);
  for (uint32_t i = 0; i < out_words; ++i) ASSERT_EQ(ram(0x10000 + 4 * i), direct[i]) << i;
  EXPECT_EQ(load(kDicr), 0x83830000u);
}

TEST_F(DmaTest, MdecOutMovesAWordPer14Cycles) {
  for (uint32_t w : mdec_test::encode_frame(mdec_test::colour_bars(16, 16), 16, 16, 3, mdec_test::fine_tables(), 1))
    mdec_write(kMdecData, w);
  ASSERT_TRUE(mdec_dma_read_ready());
  store(kDpcr, kAllEnabled);
  store(kDicr, 0x00820000);
  start(1, 0x3000, 0x00010020, kBusy | kBlock);
  EXPECT_EQ(dma_cycles_to_internal_event(), 14u);
  dma_advance(13);
  EXPECT_EQ(load(madr(1)), 0x3000u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_EQ(load(madr(1)), 0x3004u);
  EXPECT_NE(ram(0x3000), 0u);
  dma_advance(14 * 3 + 5);
  EXPECT_EQ(load(madr(1)), 0x3010u);
  // A stop leaves MADR after the last word moved and completes nothing.
  store(chcr(1), kBlock);
  dma_advance(14 * 100);
  EXPECT_EQ(load(madr(1)), 0x3010u);
  EXPECT_EQ(ram(0x3010), 0u);
  EXPECT_TRUE(dma_raises().empty());
  EXPECT_EQ(load(kDicr), 0x00820000u);
}

TEST_F(DmaTest, MdecDirectionsTheDeviceCannotServeEndAtTheNextAdvance) {
  store(kDpcr, kAllEnabled);
  store(kDicr, 0x00830000);
  start(0, 0x3000, 8, kBusy);            // MDEC in, towards RAM
  start(1, 0x4000, 8, kBusy | kFromRam);  // MDEC out, from RAM
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  EXPECT_TRUE(busy(0) && busy(1));
  dma_advance(1);
  EXPECT_FALSE(busy(0) || busy(1));
  EXPECT_EQ(dma_raises(), std::vector<uint32_t>{1u});  // the second completion finds the line high
  EXPECT_EQ(load(kDicr), 0x83830000u);
}

TEST_F(DmaTest, CdromFromRamIsDroppedWithoutCompletion) {
  store(kDpcr, kAllEnabled);
  store(kDicr, 0x00880000);
  cdrom().words = {1, 2, 3};
  start(3, 0x3000, 3, kBusy | kTrigger | kFromRam);
  EXPECT_EQ(load(chcr(3)), kFromRam);
  EXPECT_EQ(load(kDicr), 0x00880000u);
  EXPECT_FALSE(dma_cdrom_transfer_active());
  dma_advance(10);
  EXPECT_EQ(ram(0x3000), 0u);
  EXPECT_TRUE(dma_raises().empty());
}

TEST_F(DmaTest, CdromStreamPacingCaptureAndLog) {
  struct Case {
    const char* name;
    uint32_t madr;
    uint32_t chcr;
    bool captured;  // overlay capture before the first word
    bool logged;    // capture after the last word and a log entry
  } cases[] = {
      {"upwards", 0x1000, kBusy, true, true},
      {"downwards", 0x101C, kBusy | kStepBack, true, false},
      {"at the exempt area", 0x1C0000, kBusy, false, false},
      {"at the exempt area's end", 0x1FFFE0, kBusy, false, false},
      {"just below it", 0x1BFFE0, kBusy, true, true},
  };
  for (const Case& c : cases) {
    SetUp();
    store(kDpcr, kAllEnabled);
    store(kDicr, 0x00880000);
    cdrom().setloc_lba = 1234;
    const uint64_t logged_before = cd_dma_log_get_total();  // the log lives for the process
    start(3, c.madr, 8, c.chcr);
    EXPECT_TRUE(dma_cdrom_transfer_active()) << c.name;
    EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu) << c.name;  // no data yet
    dma_advance(100);  // waiting cycles are not kept
    cdrom().words = {10, 11, 12, 13, 14, 15, 16, 17};
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u) << c.name;
    dma_advance(3);
    const uint32_t step = (c.chcr & kStepBack) ? 0xFFFFFFFCu : 4u;
    EXPECT_EQ(load(madr(3)), c.madr + 3 * step) << c.name;
    EXPECT_EQ(capture_before().size(), c.captured ? 1u : 0u) << c.name;
    dma_advance(100);
    EXPECT_FALSE(busy(3)) << c.name;
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(ram(c.madr + i * step), 10 + i) << c.name << " word " << i;
    EXPECT_EQ(dma_raises(), std::vector<uint32_t>{8u}) << c.name;
    if (c.captured) {
      EXPECT_EQ(capture_before()[0].length, 32u) << c.name;
    }
    ASSERT_EQ(capture_after().size(), c.logged ? 1u : 0u) << c.name;
    EXPECT_EQ(cd_dma_log_get_total() - logged_before, c.logged ? 1u : 0u) << c.name;
    if (!c.logged) continue;
    EXPECT_EQ(capture_after()[0].address, c.madr) << c.name;
    int32_t lba;
    uint32_t address, length;
    cd_dma_log_get_entry(logged_before, &lba, &address, &length);
    EXPECT_EQ(lba, 1234) << c.name;
    EXPECT_EQ(address, c.madr) << c.name;
    EXPECT_EQ(length, 32u) << c.name;
  }
}

TEST_F(DmaTest, StopsCancelWithoutCompletion) {
  store(kDpcr, kAllEnabled);
  store(kDicr, 0x00FF0000);
  start(4, 0x4000, 0x10, kBusy | kFromRam);
  start(0, 0x4000, 0x10, kBusy | kFromRam);
  cdrom().words = {1};
  start(3, 0x6000, 0x10, kBusy);
  dma_advance(1);
  for (int n : {0, 3, 4}) store(chcr(n), 0);
  dma_advance(10000);
  EXPECT_TRUE(dma_raises().empty());
  EXPECT_EQ(load(kDicr), 0x00FF0000u);
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 0xFFFFFFFFu);
}

// Clearing a channel's DPCR enable pauses its stream; the queries follow.
TEST_F(DmaTest, DpcrPausesAStream) {
  store(kDpcr, kAllEnabled);
  cdrom().words = {1, 2, 3, 4};
  start(3, 0x6000, 4, kBusy);
  store(kDpcr, kAllEnabled & ~(8u << 12));
  EXPECT_FALSE(dma_cdrom_transfer_active());
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  dma_advance(10);
  EXPECT_EQ(load(madr(3)), 0x6000u);
  store(kDpcr, kAllEnabled);
  dma_advance(10);
  EXPECT_EQ(load(madr(3)), 0x6010u);
  EXPECT_FALSE(busy(3));
}

TEST_F(DmaTest, DeliverableQueryCountsOnlyFlaggedChannels) {
  store(kDpcr, kAllEnabled);
  start(4, 0x4000, 0x10, kBusy | kFromRam);                       // 768 cycles
  set_ram(0x7000, {0xA0000000u, 0x0u, 0x00010002u, 0x0u});
  start(2, 0x7000, 0x00010004, kBusy | kBlock | kFromRam);         // 4 cycles
  EXPECT_EQ(dma_cycles_to_irq(0xFF), 4u);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFF), 0xFFFFFFFFu);   // master off
  store(kDicr, 0x00900000);                                         // master + channel 4
  EXPECT_EQ(dma_cycles_to_deliverable_irq(0xFF), 768u);
  EXPECT_EQ(dma_cycles_to_deliverable_irq(0x07), 0xFFFFFFFFu);
}

// Channel 2 asks the render transaction layer before a start and before its
// delayed completion.
TEST_F(DmaTest, RenderTransactionGatesChannel2) {
  struct Case {
    const char* name;
    GuestRenderTransactionSnapshot snapshot;
    bool fail;
    bool starts;
  } cases[] = {
      {"idle", {GUEST_RENDER_TX_IDLE, 0, 0, 0, 0}, false, true},
      {"finished", {GUEST_RENDER_TX_FINISHED, 0, 5, 0, 0}, false, true},
      {"active (the guard refuses)", {GUEST_RENDER_TX_ACTIVE, 0, 0, 0, 0}, false, false},
      {"finished after a failed rollback", {GUEST_RENDER_TX_FINISHED, 0, 0, 0, 1}, false, false},
      {"finished with result 18", {GUEST_RENDER_TX_FINISHED, 0, 18, 0, 0}, false, false},
      {"finished with result 20", {GUEST_RENDER_TX_FINISHED, 0, 20, 0, 0}, false, false},
      {"unreadable snapshot", {}, true, false},
  };
  for (const Case& c : cases) {
    SetUp();
    store(kDpcr, kAllEnabled);
    set_ram(0x7000, {0x02000000u, 0x0u, 0x00010001u});
    transaction().snapshot = c.snapshot;
    transaction().fail = c.fail;
    start(2, 0x7000, 0x00010003, kBusy | kTrigger | kBlock | kFromRam);
    uint64_t traced = 0;
    dma_debug_get_trace(&traced);
    EXPECT_EQ(traced, c.starts ? 1u : 0u) << c.name;
    EXPECT_EQ(load(chcr(2)), c.starts ? (kBusy | kBlock | kFromRam) : (kBusy | kTrigger | kBlock | kFromRam)) << c.name;
    EXPECT_EQ(gpu_get_gp0_count(), c.starts ? 3u : 0u) << c.name;
    // The delayed completion waits on the same answer.
    if (!c.starts) continue;
    transaction().snapshot = {GUEST_RENDER_TX_FINISHED, 0, 18, 0, 0};
    dma_advance(100);
    EXPECT_TRUE(busy(2)) << c.name;
    EXPECT_EQ(dma_cycles_to_internal_event(), 3u) << c.name;  // the timer keeps its old value
    transaction().snapshot = {};
    dma_advance(3);
    EXPECT_FALSE(busy(2)) << c.name;
  }
}

}  // namespace
