// The GPU savestate section: round trips taken in the middle of an upload,
// a read and a long polyline, the refusal of sections the GPU cannot be in
// (with the running state untouched), the capture of an unfinished upload,
// the renderer re-primed from a loaded state (drawing through the loaded
// mask bits and texture window), and the widescreen layer's packet tags
// forgotten.
#include <string.h>

#include <vector>

#include "gpu_fixture.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_snapshot.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "ws_fixture.h"

using namespace gpu_test;

namespace {

std::vector<uint8_t> section() {
  std::vector<uint8_t> s(gpu_snapshot_bytes());
  EXPECT_EQ(gpu_snapshot_write(s.data()), GPU_SNAPSHOT_BYTES);
  return s;
}

std::vector<uint16_t> vram() {
  const uint16_t* v = gpu_get_vram_ptr();
  return std::vector<uint16_t>(v, v + GPU_VRAM_PIXELS);
}

void put(std::vector<uint8_t>& s, size_t offset, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) s[offset + i] = uint8_t(value >> (8 * i));
}

// Field offsets of the section.
constexpr size_t kGp0State = 140, kCmd0 = 144, kCollected = 208, kVramWriteCol = 252, kVramWriteRemaining = 256,
                 kSourceWords = 272, kSourceValid = 276, kMovieComplete = 292, kActiveKind = 308,
                 kCallbackTarget = 312, kActiveReceipt = 316, kReceiptCounter = 324, kReadPixels = 348,
                 kFlipX = 378, kFlipY = 382;

// A 10 x 4 upload at (100, 50) fed through the GP0 port, stopped after
// words data words.
void start_upload(int words) {
  gp0({0xA0000000, 50u << 16 | 100u, 4u << 16 | 10u});
  for (int i = 0; i < words; ++i) gp0({uint32_t(0x00010001u * (i + 1))});
}

}  // namespace

class GpuSnapshot : public GpuTest {};

TEST_F(GpuSnapshot, RoundTripsIntoAFreshGpuMidUploadMidReadAndAfterALongPolyline) {
  struct Case {
    const char* name;
    void (*run)();
  } cases[] = {
      {"mid-upload", [] { start_upload(7); }},
      {"mid-read",
       [] {
         gp0({0xC0000000, 0, 0x00020003});
         gpuread();
       }},
      {"after a 20-vertex polyline",
       [] {
         gp0({0x48FFFFFF});
         for (int i = 0; i < 20; ++i) gp0({uint32_t(i * 3) << 16 | uint32_t(i * 5)});
         gp0({0x55555555});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gpu_init();
    gp0({0xE1000208, 0xE3000000 | 1u << 10 | 2u, 0xE6000001});
    c.run();
    const std::vector<uint8_t> saved = section();
    gpu_init();
    ASSERT_EQ(gpu_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    EXPECT_EQ(section(), saved);
  }
}

TEST_F(GpuSnapshot, AnUploadSavedHalfwayFinishesAsAnUninterruptedOneDoes) {
  start_upload(20);
  const std::vector<uint16_t> whole = vram();

  gpu_init();
  start_upload(9);
  const std::vector<uint8_t> saved = section();
  const std::vector<uint16_t> saved_vram = vram();
  gpu_init();
  memcpy(gpu_get_vram_ptr(), saved_vram.data(), saved_vram.size() * 2);
  ASSERT_EQ(gpu_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
  for (int i = 9; i < 20; ++i) gp0({uint32_t(0x00010001u * (i + 1))});
  EXPECT_TRUE(gpu_gp0_parser_is_idle());
  EXPECT_EQ(vram(), whole);
}

TEST_F(GpuSnapshot, RefusesSectionsTheGpuCannotBeInAndKeepsItsState) {
  start_upload(3);  // p = 6 of 40 pixels, 17 words remaining
  const std::vector<uint8_t> good = section();
  struct Case {
    const char* name;
    size_t offset;
    uint64_t value;
    int width;
  } cases[] = {
      {"parser state 5", kGp0State, 5, 4},
      {"an upload command that is not one", kCmd0, 0x02000000, 4},
      {"odd word position", kVramWriteCol, 7, 2},
      {"remaining words off by one", kVramWriteRemaining, 18, 4},
      {"provenance flag 2", kSourceValid, 2, 4},
      {"DMA words beyond the rectangle", kSourceWords, 30, 4},
      {"movie owner kind 3", kActiveKind, 3, 4},
      {"an owner without its receipt", kActiveKind, 1, 4},
      {"a complete movie frame without an owner", kMovieComplete, 1, 4},
      {"a flip bit of 2", kFlipY, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = good;
    put(bad, c.offset, c.value, c.width);
    EXPECT_EQ(gpu_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
    EXPECT_EQ(section(), good);
  }
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  EXPECT_EQ(gpu_snapshot_read(good.data(), GPU_SNAPSHOT_BYTES - 1), 0);
  EXPECT_EQ(gpu_snapshot_read(longer.data(), GPU_SNAPSHOT_BYTES + 1), 0);
  EXPECT_EQ(gpu_snapshot_read(nullptr, GPU_SNAPSHOT_BYTES), 0);
}

TEST_F(GpuSnapshot, ReadsAndMovieOwnersMustAgreeWithTheirCounters) {
  gp0({0xC0000000, 0, 0x00020003});
  gpuread();  // two of six pixels read
  std::vector<uint8_t> reading = section();
  put(reading, kReadPixels, 3, 8);
  EXPECT_EQ(gpu_snapshot_read(reading.data(), uint32_t(reading.size())), 0);

  std::vector<uint8_t> owned = section();
  put(owned, kActiveKind, 1, 4);
  put(owned, kCallbackTarget, 0x80010000, 4);
  put(owned, kActiveReceipt, 7, 8);
  put(owned, kReceiptCounter, 7, 8);
  ASSERT_EQ(gpu_snapshot_read(owned.data(), uint32_t(owned.size())), 1);
  EXPECT_EQ(section(), owned);
  put(owned, kReceiptCounter, 8, 8);
  EXPECT_EQ(gpu_snapshot_read(owned.data(), uint32_t(owned.size())), 0);
}

TEST_F(GpuSnapshot, PendingUploadIsTheWordsPlacedRowByRow) {
  GpuPendingVramUpload up;
  EXPECT_EQ(gpu_pending_vram_upload_capture(&up, nullptr, 0), 0u);  // no upload running
  EXPECT_EQ(gpu_pending_vram_upload_capture(nullptr, nullptr, 0), 0u);
  start_upload(12);  // 24 pixels: rows 50 and 51 whole, four pixels of row 52
  std::vector<uint16_t> words(24);
  ASSERT_EQ(gpu_pending_vram_upload_capture(&up, words.data(), words.size()), 24u);
  EXPECT_EQ(up.x, 100);
  EXPECT_EQ(up.y, 50);
  EXPECT_EQ(up.w, 10);
  EXPECT_EQ(up.h, 4);
  EXPECT_EQ(up.count, 24u);

  std::vector<uint16_t> image(GPU_VRAM_PIXELS, 0xFFFF);
  ASSERT_EQ(gpu_pending_vram_upload_apply(&up, words.data(), image.data(), image.size()), 1);
  for (uint32_t y = 50; y <= 53; ++y)
    for (uint32_t x = 99; x <= 110; ++x) {
      const bool inside = x >= 100 && x < 110 && (y < 52 || (y == 52 && x < 104));
      EXPECT_EQ(image[y * 1024 + x], inside ? gpu_vram_peek(x, y) : 0xFFFF) << x << "," << y;
    }
  EXPECT_EQ(gpu_pending_vram_upload_apply(&up, words.data(), image.data(), GPU_VRAM_PIXELS - 1), 0);
  GpuPendingVramUpload too_many = up;
  too_many.count = 41;
  EXPECT_EQ(gpu_pending_vram_upload_apply(&too_many, words.data(), image.data(), image.size()), 0);
}

TEST_F(GpuSnapshot, DrawingAfterALoadUsesTheLoadedMaskBitsAndTextureWindow) {
  gp0({0xE6000001});                  // set the mask bit on drawn pixels
  gp0({0xE2000000 | 1u << 10 | 1u});  // texture window: u's bit 3 from the offset, 1
  const std::vector<uint8_t> saved = section();
  gp0({0xE6000000, 0xE2000000});
  ASSERT_EQ(gpu_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
  gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
  gp0({0x600000F8, 0x00100010, 0x00040004});  // a 4 x 4 rectangle at (16, 16)
  EXPECT_EQ(gpu_vram_peek(17, 17), 0x8000 | 0x1F);
  // A row of 15-bit texels at (512, 0), 0 to 7 red and 8 to 15 green, and a
  // raw 4 x 1 sprite from u 0 at (32, 16) on that page: the loaded window
  // samples the green ones.
  gp0({0xA0000000, 512u, 1u << 16 | 16u});
  for (int i = 0; i < 8; ++i) gp0({i < 4 ? 0x001F001Fu : 0x03E003E0u});
  gp0({0xE1000000 | 2u << 7 | 8u});
  gp0({0x65000000, 0x00100020, 0x00000000, 0x00010004});
  for (int x = 32; x < 36; ++x) EXPECT_EQ(gpu_vram_peek(x, 16), 0x8000 | 0x03E0) << x;
}

// A 15-bit page at (512, 0) with texels 1..4 at u 0..3 and 5..8 at u
// 252..255, drawn from u 0 as a raw 4 x 1 sprite at (16, 20): the texels
// the sprite came out with.
std::vector<uint16_t> sprite_texels() {
  gp0({0xE3000000, 0xE4000000 | 511u << 10 | 1023u});
  gp0({0xA0000000, 512, 0x00010004, 0x00020001, 0x00040003});
  gp0({0xA0000000, 764, 0x00010004, 0x00060005, 0x00080007});
  gp0({0x65000000, 20u << 16 | 16u, 0, 0x00010004});
  std::vector<uint16_t> out;
  for (uint32_t x = 16; x < 20; ++x) out.push_back(gpu_vram_peek(x, 20));
  return out;
}

TEST_F(GpuSnapshot, TheSpriteFlipComesBackWithTheState) {
  gp0({0xE1001108});  // page (512, 0), 15-bit, flipped along x
  const std::vector<uint8_t> flipped = section();
  EXPECT_EQ(flipped[kFlipX], 1);
  EXPECT_EQ(flipped[kFlipY], 0);
  gpu_init();
  ASSERT_EQ(gpu_snapshot_read(flipped.data(), uint32_t(flipped.size())), 1);
  EXPECT_EQ(section(), flipped);
  // From u 0, pixel i samples u + 1 - i within 8 bits: the texels of u 1,
  // 0, 255 and 254.
  EXPECT_EQ(sprite_texels(), (std::vector<uint16_t>{2, 1, 8, 7}));
}

// The section before the flip bits were kept is the same fields without the
// last two; it loads, and the flip is off.
TEST_F(GpuSnapshot, ASectionOfTheFormerLengthLoadsWithoutTheFlip) {
  gp0({0xE1003108});
  std::vector<uint8_t> former = section();
  former.resize(GPU_SNAPSHOT_BYTES_NO_FLIP);
  ASSERT_EQ(gpu_snapshot_read(former.data(), uint32_t(former.size())), 1);
  std::vector<uint8_t> now = section();
  ASSERT_EQ(now.size(), size_t(GPU_SNAPSHOT_BYTES));
  EXPECT_EQ(std::vector<uint8_t>(now.begin(), now.begin() + GPU_SNAPSHOT_BYTES_NO_FLIP), former);
  EXPECT_EQ(std::vector<uint8_t>(now.begin() + GPU_SNAPSHOT_BYTES_NO_FLIP, now.end()), std::vector<uint8_t>(8, 0));
  EXPECT_EQ(sprite_texels(), (std::vector<uint16_t>{1, 2, 3, 4}));
}

class GpuSnapshotWidescreen : public WsTest {};

TEST_F(GpuSnapshotWidescreen, ARestoreForgetsThePacketTagsOfEarlierFrames) {
  ws_test::native_wide_16_9();
  const std::vector<uint32_t> rect = {0x64808080, 0, 0, 0x00100010};
  ws_test::set_ram(0x20004, rect);
  gpu_ws_tag_black_reveal_rect(0x20000);
  ASSERT_EQ(ws_black_reveal_tag_live(0x20004, rect.data(), 4), 1);
  const std::vector<uint8_t> saved = section();
  ASSERT_EQ(gpu_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
  EXPECT_EQ(ws_black_reveal_tag_live(0x20004, rect.data(), 4), 0);
}
