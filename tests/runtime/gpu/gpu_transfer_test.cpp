// CPU-to-VRAM writes and VRAM-to-CPU reads: sizes, wrap, mask rules, the
// GPUREAD latch and digests, and what the hooks see.
#include "gpu_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_hooks.h"

using namespace gpu_test;

namespace {
// Drives the GP0 port with 0xA0 uploads and 0xC0 reads, then checks the pixels in VRAM, the words
// that come back from GPUREAD and the reports the hooks receive. Tests that look at reports
// install a recorder first and send the transfer afterwards. The recorders write to file-scope
// variables, which the fixture empties before each test, so a test sees just its own transfers.
std::vector<GpuVramEvent> s_events;
void record_event(const GpuVramEvent* e) { s_events.push_back(*e); }

struct Readback {
  uint32_t x, y, w, h;
  uint64_t pixels, digest;
} s_readback;
void record_readback(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint64_t pixels, uint64_t digest) {
  s_readback = {x, y, w, h, pixels, digest};
}
}  // namespace

class Transfer : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    s_events.clear();
    s_readback = {};
  }
};

TEST_F(Transfer, UploadThenReadbackGivesThePixelsAndTheirDigest) {
  // The rectangle starts at (1022, 510), so its third column wraps from x 1024 to 0 and its third
  // row from y 512 to 0.
  feed(fixture("upload_3x3_at_edge.txt"));
  EXPECT_TRUE(gpu_gp0_parser_is_idle());  // five words, the last high half dropped
  struct Pixel {
    uint32_t x, y;
    uint16_t value;
  } expected[] = {{1022, 510, 1}, {1023, 510, 2}, {0, 510, 3}, {1022, 511, 4}, {1023, 511, 5},
                  {0, 511, 6},    {1022, 0, 7},   {1023, 0, 8}, {0, 0, 9}};
  for (const Pixel& p : expected) EXPECT_EQ(gpu_vram_peek(p.x, p.y), p.value) << p.x << "," << p.y;
  EXPECT_EQ(gpu_vram_peek(1, 0), 0u);  // nothing beyond the rectangle

  // The hooks go in after the upload, which would otherwise add an event of its own and break the
  // count of one below.
  gpu_set_vram_readback_complete_hook(record_readback);
  gpu_set_vram_event_hook(record_event);
  std::vector<uint16_t> back = read_back(1022, 510, 3, 3);
  EXPECT_EQ(back, (std::vector<uint16_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  uint64_t digest = pixel_digest(back);
  EXPECT_EQ(s_readback.digest, digest);
  EXPECT_EQ(s_readback.pixels, 9u);
  ASSERT_EQ(s_events.size(), 1u);
  EXPECT_EQ(s_events[0].kind, uint32_t(GPU_VRAM_EVENT_READBACK));
  EXPECT_EQ(s_events[0].data0, digest);
  EXPECT_EQ(s_events[0].count, 9u);
}

TEST_F(Transfer, OddReadEndsOnTheLowHalfAndTheLatchHoldsTheLastWord) {
  EXPECT_EQ(gpuread(), 0u);  // nothing pending after a reset
  gp0({0xA0000000, 0, 0x00010003, 0x00220011, 0x00000033});
  gp0({0xC0000000, 0, 0x00010003});
  // Two pixels share a word with the first in the low half: 0x0011, then 0x0022.
  EXPECT_EQ(gpuread(), 0x00220011u);
  EXPECT_EQ(gpuread(), 0x00000033u);  // third pixel alone, upper half 0
  EXPECT_EQ((gpustat() >> 27) & 1, 0u);
  EXPECT_EQ(gpuread(), 0x00000033u);  // no read pending: the last value again
  // A GP1 information query answers through GPUREAD too, so it replaces the pixel word that was
  // still held there.
  gp1(0x10000007);
  EXPECT_EQ(gpuread(), 2u);
}

TEST_F(Transfer, ColourDigestIgnoresTheMaskBit) {
  gpu_set_vram_event_hook(record_event);
  // The two uploads differ in bit 15 alone: 0x8001, 0x8002 here against 0x0001, 0x0002 at x 16.
  gp0({0xA0000000, 0, 0x00010002, 0x80028001});
  gp0({0xA0000000, 0x00000010, 0x00010002, 0x00020001});
  read_back(0, 0, 2, 1);
  read_back(16, 0, 2, 1);
  std::vector<GpuVramEvent> reads;
  // The uploads were recorded as well, so the reads have to be picked out before they are
  // compared.
  for (const GpuVramEvent& e : s_events)
    if (e.kind == GPU_VRAM_EVENT_READBACK) reads.push_back(e);
  ASSERT_EQ(reads.size(), 2u);
  EXPECT_NE(reads[0].data0, reads[1].data0);
  EXPECT_EQ(reads[0].data1, reads[1].data1);
}

TEST_F(Transfer, SizeZeroMeansFullWidthOrHeight) {
  struct Case {
    uint32_t size_word;
    uint32_t words;  // data words until the parser is idle again
  } cases[] = {
      {0x00010000, 512},  // width 0: 1024 pixels in one row
      {0x00000001, 256},  // height 0: 512 rows of one pixel
      {0x00010003, 2},    // odd: 3 pixels in 2 words
  };
  for (const Case& c : cases) {
    gp0({0xA0000000, 0, c.size_word});
    // Counting from 1 leaves the transfer one word short, so the parser must still be busy. The
    // word after the loop must end it, or the next case's header would be taken as pixel data.
    for (uint32_t i = 1; i < c.words; ++i) gp0({0x00010001});
    EXPECT_FALSE(gpu_gp0_parser_is_idle()) << std::hex << c.size_word;
    gp0({0x00010001});
    EXPECT_TRUE(gpu_gp0_parser_is_idle()) << std::hex << c.size_word;
  }
}

TEST_F(Transfer, MaskBitsOnUpload) {
  feed(fixture("upload_masked.txt"));
  uint16_t expected[] = {0x8001, 0x8002, 0x2222, 0x2222};
  for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(gpu_vram_peek(x, 0), expected[x]) << x;
}

TEST_F(Transfer, CompletedUploadReachesTheHooksOnce) {
  // Static because the hook is a lambda without captures, which could not reach an ordinary local.
  static std::vector<uint16_t> committed;
  committed.clear();
  gpu_set_vram_upload_commit_hook([](uint32_t, uint32_t, uint32_t w, uint32_t h, const uint16_t* px, uint64_t n) {
    EXPECT_EQ(uint64_t(w) * h, n);
    committed.assign(px, px + n);
  });
  gpu_set_vram_event_hook(record_event);
  // Taken before the upload, since the serial is compared as a step of one and not as an absolute
  // number.
  uint64_t serial = gpu_render_vram_mutation_serial();
  feed("gp0 A0000000 00050004 00020002 00020001 00040003");
  EXPECT_EQ(committed, (std::vector<uint16_t>{1, 2, 3, 4}));
  ASSERT_EQ(s_events.size(), 1u);
  const GpuVramEvent& e = s_events[0];
  EXPECT_EQ(e.kind, uint32_t(GPU_VRAM_EVENT_UPLOAD));
  EXPECT_EQ(e.x, 4);
  EXPECT_EQ(e.y, 5);
  EXPECT_EQ(e.w, 2);
  EXPECT_EQ(e.h, 2);
  EXPECT_EQ(e.count, 4u);
  EXPECT_EQ(e.detail32, 0u);  // CPU stores are no decoder output
  EXPECT_EQ(e.attributed, 1);
  EXPECT_EQ(e.source_address, 0x1F801810u);
  EXPECT_EQ(e.producer, uint32_t(GPU_GP0_SOURCE_CPU));
  EXPECT_EQ(e.command, 0xA0);
  EXPECT_EQ(e.mutation_serial, serial + 1);
}
