// The linked-list walk: the engine's stepping and cycle cost on a table of
// small lists, and channel 2 walking an ordering table that OTC cleared and
// the test filled, against the same packets fed to GP0 directly.
#include <stdio.h>

#include <map>
#include <string>
#include <vector>

#include "dma_fixture.h"
#include "runtime/core/memory/memory.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"
#include "runtime/gpu/recording_backend.h"

namespace {

using namespace dma_test;

// A walk over host memory that logs what the engine hands its operations.
struct Recorder {
  std::map<uint32_t, uint32_t> mem;
  std::string log;
  int deliver = 1;
};

void note(void* c, const char* format, uint32_t a, uint32_t b = 0) {
  char text[32];
  snprintf(text, sizeof text, format, a, b);
  static_cast<Recorder*>(c)->log += text;
}

DmaLinkedListOps recorder_ops() {
  DmaLinkedListOps ops = {};
  ops.read = [](void* c, uint32_t a) { return static_cast<Recorder*>(c)->mem[a]; };
  ops.on_header = [](void* c, uint32_t node, uint32_t) { note(c, "H%u ", node); };
  ops.on_node = [](void* c, uint32_t, uint32_t words) {
    note(c, "N%u ", words);
    return static_cast<Recorder*>(c)->deliver;
  };
  ops.on_word = [](void* c, uint32_t a, uint32_t w) { note(c, "W%u=%u ", a, w); };
  ops.on_end = [](void* c, int truncated) { note(c, "E%u", uint32_t(truncated)); };
  return ops;
}

TEST(DmaLinkedListWalk, StepsAndCycleCost) {
  struct Case {
    const char* name;
    std::map<uint32_t, uint32_t> mem;
    uint32_t limit;
    int deliver;
    uint32_t cycles;  // advancing one cycle at a time until the walk ends
    std::string log;
    int32_t rank;
  } cases[] = {
      {"end marker only", {{16, 0x00FFFFFF}}, 100, 1, 1, "H16 N0 E0", 0},
      {"three words then the end", {{16, 0x03FFFFFF}, {20, 7}, {24, 8}, {28, 9}}, 100, 1, 4,
       "H16 N3 W20=7 W24=8 W28=9 E0", -1},
      {"empty nodes rank up", {{16, 0x00000020}, {32, 0x00000030}, {48, 0x00FFFFFF}}, 100, 1, 3,
       "H16 N0 H32 N0 H48 N0 E0", 2},
      {"undelivered words still cost", {{16, 0x02FFFFFF}, {20, 7}, {24, 8}}, 100, 0, 3, "H16 N2 E0", -1},
      {"mod GPU-DMA nodes cost nothing",
       {{16, 0x02800000}, {20, 1}, {24, 2}, {0x800000, 0x01FFFFFF}, {0x800004, 3}}, 100, 1, 3,
       "H16 N2 W20=1 W24=2 H8388608 N1 W8388612=3 E0", -1},
      {"a loop ends at the node limit", {{16, 0x00000010}}, 5, 1, 6, "H16 N0 H16 N0 H16 N0 H16 N0 H16 N0 E1", 4},
  };
  for (const Case& c : cases) {
    Recorder rec;
    rec.mem = c.mem;
    rec.deliver = c.deliver;
    const DmaLinkedListOps ops = recorder_ops();
    DmaGpuLinkedListWalk w;
    dma_gpu_ll_start(&w, 16, c.limit);
    uint32_t cycles = 0;
    while (w.active && cycles < 1000) {
      dma_gpu_ll_advance(&w, 1, &ops, &rec);
      ++cycles;
    }
    EXPECT_EQ(cycles, c.cycles) << c.name;
    EXPECT_EQ(rec.log, c.log) << c.name;
    EXPECT_EQ(w.rank, c.rank) << c.name;
    EXPECT_EQ(w.truncated, c.log.back() == '1') << c.name;
    EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 0xFFFFFFFFu) << c.name;

    // The same list in one advance costs the same.
    Recorder again;
    again.mem = c.mem;
    again.deliver = c.deliver;
    dma_gpu_ll_start(&w, 16, c.limit);
    dma_gpu_ll_advance(&w, c.cycles - 1, &ops, &again);
    EXPECT_TRUE(w.active) << c.name;
    dma_gpu_ll_advance(&w, 1, &ops, &again);
    EXPECT_FALSE(w.active) << c.name;
    EXPECT_EQ(again.log, c.log) << c.name;
  }
}

TEST(DmaLinkedListWalk, FirstCyclesAndMissingOperations) {
  Recorder rec;
  rec.mem = {{16, 0x02FFFFFF}, {20, 7}, {24, 8}};
  const DmaLinkedListOps ops = recorder_ops();
  DmaGpuLinkedListWalk w;
  dma_gpu_ll_start(&w, 16, 100);
  EXPECT_EQ(dma_gpu_ll_cycles_to_event(&w), 1u);
  dma_gpu_ll_advance(&w, 0, &ops, &rec);
  EXPECT_EQ(rec.log, "");
  // One cycle reads the header and begins the node, which then owes a cycle.
  dma_gpu_ll_advance(&w, 1, &ops, &rec);
  EXPECT_EQ(rec.log, "H16 N2 ");
  EXPECT_EQ(w.phase, 3);
  EXPECT_EQ(w.wait, 1u);
  EXPECT_EQ(w.steps, 1u);
  DmaLinkedListOps no_read = ops;
  no_read.read = nullptr;
  dma_gpu_ll_advance(&w, 10, &no_read, &rec);
  dma_gpu_ll_advance(&w, 10, nullptr, &rec);
  EXPECT_EQ(rec.log, "H16 N2 ");
  EXPECT_TRUE(w.active);
  dma_gpu_ll_cancel(&w);
  EXPECT_FALSE(w.active);
}

// ---- Channel 2.

constexpr uint32_t kOt = 0x10000;  // eight entries, 0x10000 (end) .. 0x1001C (head)
constexpr uint32_t kOtEntries = 8;

// A packet list the way a game's drawing code builds it: each packet is
// inserted at the front of its ordering-table entry.
struct PacketList {
  uint32_t next_free = 0x20000;
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> packets;  // address, words
  void add(uint32_t entry, const std::vector<uint32_t>& words) {
    const uint32_t at = next_free, slot = kOt + 4 * entry;
    next_free += 4 * uint32_t(words.size() + 1);
    set_ram(at, uint32_t(words.size()) << 24 | (ram(slot) & 0xFFFFFF));
    set_ram(at + 4, words);
    set_ram(slot, (ram(slot) & 0xFF000000) | at);
    packets.push_back({at, words});
  }
};

// The frame's packets: drawing state, fills, polygons, a polyline, an
// upload and a rectangle.
void fill_frame(PacketList& list) {
  list.add(7, {0xE1000600, 0xE3000000, 0xE403FFFF, 0xE5000000});
  list.add(7, {0x02102030, 0x00000000, 0x00F00140});
  list.add(5, {0x20FF0000, 0x00100010, 0x00100080, 0x00800040});
  list.add(5, {0x38FF0000, 0x00200020, 0x0000FF00, 0x00200060, 0x000000FF, 0x00600020, 0x00FFFFFF, 0x00600060});
  list.add(3, {0xA0000000, 0x00400100, 0x00020004, 0x11112222, 0x33334444, 0x55556666, 0x77778888});
  list.add(2, {0x48FFFFFF, 0x00100010, 0x00200030, 0x00400010, 0x55555555});
  list.add(0, {0x6000FF00, 0x00500050, 0x00100020});
}

// The words of the list in walking order, packet by packet.
std::vector<std::vector<uint32_t>> walk_order(uint32_t head) {
  std::vector<std::vector<uint32_t>> order;
  for (uint32_t a = head, n = 0; n < 100; ++n) {
    const uint32_t header = ram(a), words = header >> 24;
    std::vector<uint32_t> p;
    for (uint32_t i = 0; i < words; ++i) p.push_back(ram(a + 4 + 4 * i));
    if (words) order.push_back(p);
    if ((header & 0xFFFFFF) == DMA_LIST_END) break;
    a = header & 0xFFFFFF;
  }
  return order;
}

std::vector<GpuVramEvent> s_events;

class DmaGpuListTest : public DmaTest {
 protected:
  void SetUp() override {
    DmaTest::SetUp();
    gpu_test::use(gpu_test::recording_table());
    gpu_init();
    gpu_test::clear();
    s_events.clear();
    gpu_set_vram_event_hook([](const GpuVramEvent* e) { s_events.push_back(*e); });
    store(kDpcr, kAllEnabled);
  }
  void TearDown() override {
    gpu_set_vram_event_hook(nullptr);
    gpu_test::use_software();
  }
};

// What the GPU made of a frame: the backend calls (on the recording table)
// or the picture (on the software rasteriser).
struct Drawn {
  std::string calls;
  std::vector<uint16_t> vram;
};

Drawn drawn() { return {gpu_test::calls(), {gpu_get_vram_ptr(), gpu_get_vram_ptr() + GPU_VRAM_PIXELS}}; }

TEST_F(DmaGpuListTest, AnOrderingTableDrawsLikeDirectGp0Words) {
  for (bool software : {false, true}) {
    SetUp();
    if (software) {
      gpu_test::use_software();
      gpu_init();
    }
    start(6, kOt + 4 * (kOtEntries - 1), kOtEntries, kBusy | kTrigger);
    PacketList list;
    fill_frame(list);
    const auto order = walk_order(kOt + 4 * (kOtEntries - 1));
    uint32_t words = 0;
    for (const auto& p : order) words += uint32_t(p.size());
    const uint32_t nodes = kOtEntries + uint32_t(list.packets.size());

    store(kDicr, 0x00840000);
    start(2, kOt + 4 * (kOtEntries - 1), 0, kBusy | kList | kFromRam);
    EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
    uint32_t cycles = 0;
    while ((load(chcr(2)) & kBusy) && cycles < 10000) {
      dma_advance(1);
      ++cycles;
    }
    EXPECT_EQ(cycles, nodes + words);  // a cycle per header and per packet word
    EXPECT_EQ(load(madr(2)), DMA_LIST_END);
    EXPECT_EQ(dma_raises(), std::vector<uint32_t>{4u});
    EXPECT_EQ(gpu_get_gp0_count(), words);
    const Drawn through_dma = drawn();
    // Every command's VRAM change came from the list; the upload is
    // attributed to its packet.
    int uploads = 0;
    for (const GpuVramEvent& e : s_events) {
      if (!e.attributed) continue;
      EXPECT_EQ(e.producer, GPU_GP0_SOURCE_DMA_LIST) << e.kind;
      if (e.kind != GPU_VRAM_EVENT_UPLOAD) continue;
      ++uploads;
      EXPECT_EQ(e.source_address, list.packets[4].first + 4);
    }
    EXPECT_EQ(uploads, 1);

    SetUp();
    if (software) {
      gpu_test::use_software();
      gpu_init();
    }
    for (const auto& p : order)
      for (uint32_t w : p) store(0x1F801810, w);
    const Drawn direct = drawn();
    EXPECT_TRUE(through_dma.vram == direct.vram);
    EXPECT_EQ(gpu_vram_peek(256, 64), 0x2222u);  // the upload
    if (software) {
      EXPECT_EQ(gpu_vram_peek(300, 200), 0x0886u);                // the fill
      EXPECT_NE(gpu_vram_peek(64, 40), gpu_vram_peek(300, 200));  // a polygon over it
    } else {
      EXPECT_EQ(through_dma.calls, direct.calls);
      EXPECT_FALSE(direct.calls.empty());
    }
  }
}

TEST_F(DmaGpuListTest, ACircularListEndsTruncatedAtItsNode) {
  set_ram(0x3000, 0x00003000);
  start(2, 0x80003000, 0, kBusy | kList | kFromRam);
  dma_advance(DMA_GPU_LIST_NODE_LIMIT);
  EXPECT_TRUE(load(chcr(2)) & kBusy);
  dma_advance(1);
  EXPECT_FALSE(load(chcr(2)) & kBusy);
  EXPECT_EQ(load(madr(2)), 0x3000u);
  DmaOtListRecord r;
  ASSERT_TRUE(dma_debug_get_ot_list(0, &r));
  EXPECT_EQ(r.truncated, 1u);
  EXPECT_EQ(r.nodes, DMA_GPU_LIST_NODE_LIMIT);
  EXPECT_EQ(r.steps, DMA_GPU_LIST_NODE_LIMIT);
}

TEST_F(DmaGpuListTest, StopRestartAndPolls) {
  DmaGpuOtStats before;  // the statistics live for the process
  dma_debug_get_gpu_ot_stats(&before);
  store(kDicr, 0x00840000);
  set_ram(0x3000, {0x02003010, 0, 0, 0, 0x00FFFFFF});
  start(2, 0x3000, 0, kBusy | kList | kFromRam);
  dma_advance(1);
  store(chcr(2), kBusy | kList | kFromRam);  // a restart while walking changes nothing
  (void)load(chcr(2));
  dma_advance(1);
  store(chcr(2), kList | kFromRam);          // the stop
  dma_advance(100);
  EXPECT_EQ(gpu_get_gp0_count(), 1u);
  EXPECT_TRUE(dma_raises().empty());
  DmaGpuOtStats s;
  dma_debug_get_gpu_ot_stats(&s);
  EXPECT_EQ(s.lists_started - before.lists_started, 1u);
  EXPECT_EQ(s.restarts - before.restarts, 1u);
  EXPECT_EQ(s.lists_cancelled - before.lists_cancelled, 1u);
  EXPECT_EQ(s.lists_ended, before.lists_ended);
  EXPECT_EQ(s.chcr_reads_walking - before.chcr_reads_walking, 1u);
  EXPECT_EQ(s.walk_active, 0u);
  ASSERT_EQ(s.cancelled_count - before.cancelled_count, 1u);
  const DmaGpuCancelledList& c = s.cancelled[before.cancelled_count % DMA_GPU_CANCELLED_RING];
  EXPECT_EQ(c.nodes, 1u);
  EXPECT_EQ(c.steps, 2u);
  EXPECT_EQ(c.cycles, 0u);  // the clock did not move: the advances came from the test
  EXPECT_EQ(c.chcr_reads, 1u);
  EXPECT_EQ(c.chcr, kList | kFromRam);
}

}  // namespace
