// DMA diagnostics: the trace ring's records, the ordering-table list and
// node traces, the CD-ROM DMA history with its first and last words, the
// CD-ROM DMA log's retention and the state dump.
#include <vector>

#include "dma_fixture.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/memory/memory.h"

namespace {

using namespace dma_test;

// Channel 6 finishes inside start(), without dma_advance(), so the DICR write, the start and the
// completion give exactly three records in that order. The DPCR store adds none.
TEST_F(DmaTest, TraceRingRecordsStartsCompletionsAndDicrWrites) {
  store(kDpcr, kAllEnabled);
  g_debug_last_store_pc = 0x80012340;
  // Bit 23 is the master enable and bit 22 (16 + 6) enables channel 6's interrupt.
  store(kDicr, 0x00C00000);
  i_stat = 0;
  start(6, 0x100, 2, kBusy);
  uint64_t n = 0;
  const DmaTraceRecord* t = dma_debug_get_trace(&n);
  ASSERT_EQ(n, 3u);
  const DmaTraceRecord& w = t[0];
  EXPECT_EQ(w.kind, DMA_TRACE_DICR_WRITE);
  // A register write belongs to no channel, which is recorded as all ones.
  EXPECT_EQ(w.channel, 0xFFFFFFFFu);
  EXPECT_EQ(w.address, 0x1F8010F4u);
  EXPECT_EQ(w.value, 0x00C00000u);
  EXPECT_EQ(w.lanes, 0xFFFFFFFFu);
  EXPECT_EQ(w.dicr_before, 0u);
  EXPECT_EQ(w.dicr_after, 0x00C00000u);
  const DmaTraceRecord& s = t[1];
  EXPECT_EQ(s.sequence, 1u);
  EXPECT_EQ(s.kind, DMA_TRACE_START);
  EXPECT_EQ(s.channel, 6u);
  EXPECT_EQ(s.words, 2u);
  EXPECT_EQ(s.madr, 0x100u);
  EXPECT_EQ(s.bcr, 2u);
  EXPECT_EQ(s.chcr, kBusy);
  EXPECT_EQ(s.dpcr, kAllEnabled);
  EXPECT_EQ(s.store_pc, 0x80012340u);
  const DmaTraceRecord& c = t[2];
  EXPECT_EQ(c.kind, DMA_TRACE_COMPLETE);
  EXPECT_EQ(c.words, 0u);
  // kBusy was the one bit set at the start, so clearing it leaves 0.
  EXPECT_EQ(c.chcr, 0u);
  EXPECT_EQ(c.dicr_before, 0x00C00000u);
  // Completion adds channel 6's flag, bit 30 (24 + 6), and the master flag, bit 31, to the
  // enables.
  EXPECT_EQ(c.dicr_after, 0xC0C00000u);
  EXPECT_EQ(c.i_stat_before, 0u);
  EXPECT_EQ(c.i_stat_after, 1u << DMA_IRQ_LINE);
  dma_debug_clear_trace();
  dma_debug_get_trace(&n);
  EXPECT_EQ(n, 0u);
}

TEST_F(DmaTest, OrderingTableTraces) {
  store(kDpcr, kAllEnabled);
  // Three nodes: an empty one at 0x3000 links to 0x3008, which carries the words 7 and 8 and links
  // to 0x3014, an empty node with the end marker. The walk costs three headers and two words, the
  // 5 steps checked below.
  set_ram(0x3000, {0x00003008, 0, 0x02003014, 7, 8, 0x00FFFFFF});
  start(2, 0x3000, 0, kBusy | kList | kFromRam);
  dma_advance(100);
  ASSERT_EQ(dma_debug_get_ot_list_total(), 1u);
  ASSERT_EQ(dma_debug_get_ot_node_total(), 3u);
  DmaOtListRecord l;
  ASSERT_TRUE(dma_debug_get_ot_list(0, &l));
  EXPECT_EQ(l.address, 0x3000u);
  EXPECT_EQ(l.first_node, 0u);
  EXPECT_EQ(l.nodes, 3u);
  EXPECT_EQ(l.steps, 5u);
  EXPECT_EQ(l.truncated, 0u);
  EXPECT_EQ(l.native, 0u);
  EXPECT_FALSE(dma_debug_get_ot_list(1, &l));
  DmaOtNodeRecord node;
  // Of the three nodes counted, just the newest, index 2, can be read back.
  EXPECT_FALSE(dma_debug_get_ot_node(0, &node));
  EXPECT_FALSE(dma_debug_get_ot_node(1, &node));
  ASSERT_TRUE(dma_debug_get_ot_node(2, &node));
  EXPECT_EQ(node.address, 0x3014u);
  EXPECT_EQ(node.next, DMA_LIST_END);
  EXPECT_EQ(node.words, 0u);
  EXPECT_EQ(node.visited, 3u);
  DmaGpuOtStats s;
  dma_debug_get_gpu_ot_stats(&s);
  EXPECT_EQ(s.last_nodes, 3u);
  EXPECT_EQ(s.last_steps, 5u);
  // Lists older than the ring's 4,096 are gone.
  for (int i = 0; i < 4096; ++i) {
    // Each list is the single end node at 0x3014, done in one cycle. With the first list that
    // makes 4,097, so list 0 has been overwritten and list 1 is the oldest kept.
    start(2, 0x3014, 0, kBusy | kList | kFromRam);
    dma_advance(1);
  }
  EXPECT_FALSE(dma_debug_get_ot_list(0, &l));
  EXPECT_TRUE(dma_debug_get_ot_list(1, &l));
  dma_debug_clear_ot_trace();
  EXPECT_EQ(dma_debug_get_ot_list_total(), 0u);
  // The nodes came to 3 + 4,096 = 4,099, so 4,098 was the newest; after the clear even that one is
  // gone.
  EXPECT_FALSE(dma_debug_get_ot_node(4098, &node));
}

TEST_F(DmaTest, CdromHistoryKeepsTheFirstAndLastWords) {
  store(kDpcr, kAllEnabled);
  for (uint32_t i = 0; i < 20; ++i) cdrom().words.push_back(100 + i);
  start(3, 0x6000, 20, kBusy);
  dma_advance(50);
  // The drive holds 2 of the 20 words asked for, so this transfer stalls and stays open until the
  // CHCR store below stops it and closes its record.
  cdrom().words = {1, 2};
  start(3, 0x7000, 20, kBusy);
  dma_advance(50);
  store(chcr(3), 0);
  uint64_t n = 0;
  const DmaCdromHistoryRecord* h = dma_debug_get_cdrom_history(&n);
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(h[0].start, 0x6000u);
  // The address after the last word: 0x6000 + 20 * 4.
  EXPECT_EQ(h[0].close_address, 0x6050u);
  EXPECT_EQ(h[0].total_words, 20u);
  EXPECT_EQ(h[0].words_written, 20u);
  EXPECT_EQ(h[0].close_kind, 1);
  EXPECT_EQ(h[0].first_count, 16);
  EXPECT_EQ(h[0].last_count, 16);
  // The two windows of 16 overlap in a transfer of 20: the first holds 100 to 115 and the last 104
  // to 119.
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(h[0].first_words[i], 100 + i);
    EXPECT_EQ(h[0].last_words[i], 104 + i);
  }
  EXPECT_EQ(h[1].sequence, 1u);
  // Kind 0 is the stopped transfer, kind 1 above the completed one. The closing address, 0x7000 +
  // 2 * 4, shows how far it got.
  EXPECT_EQ(h[1].close_kind, 0);
  EXPECT_EQ(h[1].close_address, 0x7008u);
  EXPECT_EQ(h[1].words_written, 2u);
  EXPECT_EQ(h[1].last_count, 2);
  EXPECT_EQ(h[1].last_words[1], 2u);
  dma_debug_clear_cdrom_history();
  dma_debug_get_cdrom_history(&n);
  EXPECT_EQ(n, 0u);
}

TEST_F(DmaTest, CdromLogKeepsTheLast65536Entries) {
  store(kDpcr, kAllEnabled);
  cdrom().setloc_lba = 7;
  // Entries are addressed by their running number, so the checks must count from the total found
  // here and not from 0.
  const uint64_t first = cd_dma_log_get_total();  // the log lives for the process
  // The <= makes one transfer more than the log holds, which pushes out the entry numbered `first`
  // and nothing newer.
  for (uint32_t i = 0; i <= DMA_CDROM_LOG; ++i) {
    cdrom().words = {i};
    start(3, 0x1000 + 4 * (i & 0xFF), 1, kBusy);
    dma_advance(1);
  }
  const uint64_t total = cd_dma_log_get_total();
  ASSERT_EQ(total, first + DMA_CDROM_LOG + 1);
  int32_t lba = 0;
  uint32_t address = 0, length = 0;
  cd_dma_log_get_entry(first, &lba, &address, &length);
  // An LBA of -1 marks an entry that is not held. The same answer comes below for `total`, one
  // past the newest, where the null outputs are accepted.
  EXPECT_EQ(lba, -1);
  cd_dma_log_get_entry(first + 1, &lba, &address, &length);
  EXPECT_EQ(lba, 7);
  EXPECT_EQ(address, 0x1004u);
  EXPECT_EQ(length, 4u);
  cd_dma_log_get_entry(total, &lba, nullptr, nullptr);
  EXPECT_EQ(lba, -1);
}

// Catches three channels in mid-transfer. What value0 and value1 hold depends on the channel.
TEST_F(DmaTest, StateDump) {
  store(kDpcr, kAllEnabled);
  cdrom().words = {1, 2};
  start(3, 0x6000, 5, kBusy);
  // Two cycles move the two words the drive has; with it empty, channel 3 stays at 3 words
  // remaining through the later advance.
  dma_advance(2);
  set_ram(0x3000, {0x03FFFFFF});
  start(2, 0x3000, 0, kBusy | kList | kFromRam);
  // The first cycle reads the header, which announces three words, and the second delivers one,
  // leaving two.
  dma_advance(2);
  start(4, 0x4000, 0x10, kBusy | kFromRam);
  DmaDebugState d;
  dma_debug_get_state(&d);
  EXPECT_EQ(d.dpcr, kAllEnabled);
  EXPECT_EQ(d.channel[3].busy, 1u);
  EXPECT_EQ(d.channel[3].value0, 3u);  // remaining
  EXPECT_EQ(d.channel[3].madr, 0x6008u);
  EXPECT_EQ(d.channel[2].busy, 1u);
  EXPECT_EQ(d.channel[2].value0, 2u);  // words left in the node
  EXPECT_EQ(d.channel[2].value1, 1u);  // wait
  EXPECT_EQ(d.channel[4].busy, 1u);
  EXPECT_EQ(d.channel[4].value0, 16u);
  // Channel 4 starts after the last advance, so both values are still the starting ones: 16 words,
  // and 48 * 16 = 768.
  EXPECT_EQ(d.channel[4].value1, 768u);
  EXPECT_EQ(d.channel[5].busy, 0u);
}

}  // namespace
