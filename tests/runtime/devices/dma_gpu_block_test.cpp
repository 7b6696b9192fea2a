// GPU block and burst DMA: words moved and the completion one cycle per
// word later, both directions of stepping with their GP0 source kinds, the
// GP0 packet length rule, and the native-stream roads, whose refusals end
// the run.
#include <unistd.h>

#include <string>
#include <vector>

#include "dma_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"

namespace {

using namespace dma_test;

// BCR's low half is the block size and its high half the number of blocks: 0x00040100 is 4 * 0x100
// = 0x400 words. A zero in either half moves nothing.
TEST_F(DmaTest, GpuBlockMovesBsTimesBaAndCompletesAWordPerCycleLater) {
  struct Case {
    uint32_t bcr, words;
  } cases[] = {{0x00010400, 0x400}, {0x00040100, 0x400}, {0x00000400, 0}, {0x00020000, 0}};
  for (const Case& c : cases) {
    // A fresh machine for each case; otherwise the GP0 count and a channel that is still busy
    // would carry over.
    SetUp();
    store(kDpcr, kAllEnabled);
    start(2, 0x8000, c.bcr, kBusy | kBlock | kFromRam);  // NOP words
    // All words reach GP0 inside start(), before any cycle passes; just the completion waits.
    EXPECT_EQ(gpu_get_gp0_count(), c.words) << std::hex << c.bcr;
    EXPECT_EQ(load(madr(2)), 0x8000 + 4 * c.words) << std::hex << c.bcr;
    // With no words there is nothing to wait for, so the channel is already idle and the timing
    // checks do not apply.
    if (!c.words) {
      EXPECT_FALSE(load(chcr(2)) & kBusy) << std::hex << c.bcr;
      continue;
    }
    EXPECT_EQ(dma_cycles_to_irq(0xFF), c.words);
    // Brackets the completion: after 1,023 of the 1,024 cycles the channel is still busy, and one
    // more ends it.
    dma_advance(c.words - 1);
    EXPECT_TRUE(load(chcr(2)) & kBusy) << std::hex << c.bcr;
    dma_advance(1);
    EXPECT_FALSE(load(chcr(2)) & kBusy) << std::hex << c.bcr;
  }
}

// Kept outside the test because the hook is a lambda without captures and can reach no local
// variable.
std::vector<GpuVramEvent> s_events;

// A 4 x 2 upload from either direction of stepping, by block and by burst.
TEST_F(DmaTest, BlockAndBurstUploadsWithTheirSourceKinds) {
  // Seven words: the upload command, the position (x 16, y 8), the size (4 wide, 2 high) and four
  // words of two pixels each. The low half of a word is the left pixel, so (16, 8) is 0x2222 and
  // (19, 9), the last, is 0x7777.
  const std::vector<uint32_t> packet = {0xA0000000, 0x00080010, 0x00020004, 0x11112222, 0x33334444, 0x55556666,
                                        0x77778888};
  struct Case {
    const char* name;
    uint32_t bcr, chcr, kind;
  } cases[] = {
      {"block up", 0x00010007, kBlock, GPU_GP0_SOURCE_DMA_BLOCK},
      {"block down", 0x00010007, kBlock | kStepBack, GPU_GP0_SOURCE_DMA_BLOCK},
      {"burst up", 0x00000007, kBurst, GPU_GP0_SOURCE_DMA_BURST},
      {"burst down", 0x00000007, kBurst | kStepBack, GPU_GP0_SOURCE_DMA_BURST},
  };
  for (const Case& c : cases) {
    SetUp();
    s_events.clear();
    gpu_set_vram_event_hook([](const GpuVramEvent* e) { s_events.push_back(*e); });
    store(kDpcr, kAllEnabled);
    const bool down = c.chcr & kStepBack;
    const uint32_t at = 0x9000;
    // Stepping down, the packet is laid out backwards in memory, so the command word sits at
    // 0x9000 in both directions and GP0 receives the same sequence.
    for (uint32_t i = 0; i < packet.size(); ++i) set_ram(down ? at - 4 * i : at + 4 * i, packet[i]);
    start(2, at, c.bcr, kBusy | kFromRam | c.chcr);
    gpu_set_vram_event_hook(nullptr);
    // Seven words of four bytes move the address by 28.
    EXPECT_EQ(load(madr(2)), down ? at - 28 : at + 28) << c.name;
    EXPECT_EQ(gpu_vram_peek(16, 8), 0x2222u) << c.name;
    EXPECT_EQ(gpu_vram_peek(19, 9), 0x7777u) << c.name;
    ASSERT_EQ(s_events.size(), 1u) << c.name;
    EXPECT_EQ(s_events[0].producer, c.kind) << c.name;
    // The event names the address of the command word, which is the start address whichever way
    // the transfer steps.
    EXPECT_EQ(s_events[0].source_address, at) << c.name;
    dma_advance(7);
    EXPECT_FALSE(load(chcr(2)) & kBusy) << c.name;
  }
}

// An upload takes 3 words and its pixels, two to a word and rounded up: 4 x 2 gives 3 + 4 = 7 and
// 3 x 1 gives 3 + 2 = 5. A size of 0 means the maximum, 1024 * 512 / 2 = 262,144 words, and a run
// one word short counts as incomplete. In a plain polyline a terminator counts from word 3 on, so
// the one at word 1 is passed over.
TEST(DmaGpuPacketLength, PacketsOfARun) {
  struct Case {
    const char* name;
    std::vector<uint32_t> words;
    uint32_t available;  // 0: the whole run
    uint32_t length;     // 0: incomplete
  } cases[] = {
      {"fill", {0x02000000, 0, 0}, 0, 3},
      {"fill cut short", {0x02000000, 0}, 0, 0},
      {"gouraud quad", std::vector<uint32_t>(8, 0x38000000), 0, 8},
      {"environment word in a longer run", {0xE1000000, 0x20000000, 0, 0, 0}, 0, 1},
      {"upload 4 x 2", {0xA0000000, 0, 0x00020004}, 7, 7},
      {"upload 3 x 1 rounds up", {0xA0000000, 0, 0x00010003}, 5, 5},
      {"upload of size 0 is 1024 x 512", {0xA0000000, 0, 0}, 3 + 262144, 3 + 262144},
      {"upload of size 0 in any shorter run", {0xA0000000, 0, 0}, 3 + 262143, 0},
      {"upload without its size word", {0xA0000000, 0}, 0, 0},
      {"polyline", {0x48000000, 0, 0, 0x50005000, 7}, 0, 4},
      {"polyline terminator too early", {0x48000000, 0x50005000, 0, 0x55555555}, 0, 4},
      {"shaded polyline skips a terminator at a colour word", {0x58000000, 0, 0, 0x50005000, 0x50005000}, 0, 5},
      {"polyline without terminator", {0x48000000, 0, 0, 0}, 0, 0},
      {"empty run", {}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint32_t> run = c.words;
    const uint32_t available = c.available ? c.available : uint32_t(run.size());
    // Fills the run with zero words up to the stated length, so the pixel data of the uploads need
    // not be spelled out.
    run.resize(available);
    EXPECT_EQ(dma_gpu_packet_length(run.data(), available), c.length) << c.name;
  }
}

// With the native render stream on, every drawing packet must be accounted
// for by the native layer; this build's native layer stages nothing, so a
// triangle ends every road with its message.
TEST_F(DmaTest, NativeStreamRoadsRefuseUnauthenticatedWords) {
  // The chcr field holds just the transfer mode. The last three fields choose a GP0 command left
  // half received, pending native work, and the text the run must end with.
  struct Case {
    const char* name;
    uint32_t chcr, bcr;
    bool parser_busy;
    bool native_work;
    const char* message;
  } cases[] = {
      {"burst", kBurst, 4, false, false,
       "^corvane: fatal halt: Native DMA burst preflight rejected an unauthenticated command"},
      {"block", kBlock, 0x00010004, false, false,
       "Native packet preflight binding at 0x00003000 opcode 0x20 pending=0x00/0/0 source=0xFFFFFFFF "
       "reservation=1/21/0/0"},
      {"block with a half-received command", kBlock, 0x00010004, true, false,
       "Native DMA block preflight rejected an unauthenticated command"},
      {"block with native work", kBlock, 0x00010004, false, true,
       "Native packet render at 0x0000300C opcode 0x00 pending=0x20/4/4 source=0x00003000 reservation=0/0/0/0"},
      {"empty block with native work", kBlock, 0x00000004, false, true, "Native packet producer rejected a DMA block"},
      {"list", kList, 0, false, false, "Native packet DMA render at 0x00003010 opcode 0x00 pending=0x20/4/4"},
      {"list with a half-received command", kList, 0, true, false,
       "Native OT started with a pending canonical GP0 command"},
  };
  // A flat triangle: the command word and three vertices, which matches the four words in the BCR
  // values and in the list header.
  const std::vector<uint32_t> triangle = {0x20000000, 0, 0x00000010, 0x00100000};
  for (const Case& c : cases) {
    SetUp();
    store(kDpcr, kAllEnabled);
    // A list needs a node header in front of the packet: 0x04FFFFFF announces four words and ends
    // the list.
    if (c.chcr == kList) {
      set_ram(0x3000, 0x04FFFFFF);
      set_ram(0x3004, triangle);
    } else {
      set_ram(0x3000, triangle);
    }
    // Sends the first of a fill's three words straight to GP0, which leaves the parser waiting for
    // the other two when the DMA starts.
    if (c.parser_busy) store(0x1F801810, 0x02000000);
    // The statement runs in a child process, so the stream flag and the draw hook set there do not
    // reach later cases. The cycles after start() are for the list, whose packet is walked a word
    // per cycle. If nothing refuses, _exit(0) gives the wrong exit code and the case fails. The
    // message is matched as a regular expression against the child's stderr.
    EXPECT_EXIT(
        {
          g_guest_render_native_stream_on = 1;
          if (c.native_work) gpu_set_native_work_draw_hook([](const GpuSemanticDraw*) { return 1; });
          start(2, 0x3000, c.bcr, kBusy | kFromRam | c.chcr);
          dma_advance(10);
          _exit(0);
        },
        ::testing::ExitedWithCode(1), c.message)
        << c.name;
  }
}

}  // namespace
