// 60 fps smoothing on small pictures: the blended sequences, pictures that
// pass unchanged, scene changes and size changes (the one-time message has a
// program of its own, frame_smoothing_announce_test.cpp).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/frame/frame_smoothing.h"
#include "host/runtime/presentation_settings.h"

namespace {

using Picture = std::vector<uint32_t>;
// At 64 x 32 a picture holds 2,048 pixels, so a test can compare whole pictures pixel by pixel and
// still report quickly.
constexpr uint32_t W = 64, H = 32;

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) { return 0xFF000000u | r << 16 | g << 8 | b; }
Picture flat(uint32_t px, size_t n = W * H) { return Picture(n, px); }
// Halves both pixels before adding. The mask drops the bit each shift pushes into the channel
// below, and two halves reach at most 0xFE, so no sum carries into its neighbour.
uint32_t avg(uint32_t a, uint32_t b) { return (((a >> 1) & 0x7F7F7F) + ((b >> 1) & 0x7F7F7F)) | 0xFF000000u; }

class Smoothing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_host_present_flag = 1;
    // The held picture outlives a test, so without this the first picture of one test could be
    // blended with the last of another.
    host_smoothing_forget();
  }
  void TearDown() override { g_host_present_flag = 0; }
  // Offers each picture in turn and returns what was shown.
  std::vector<Picture> show(const std::vector<Picture>& seq, uint32_t w = W, uint32_t h = H) {
    std::vector<Picture> out;
    // The loop copies each picture because the smoothing writes its result into the buffer it is
    // given; the caller's sequence stays intact for comparison.
    for (Picture p : seq) {
      apply_60fps_smoothing(p.data(), w, h, 1);
      out.push_back(p);
    }
    return out;
  }
};

// A blend appears only where a new picture follows a repeated one: a, a, b shows ab, and the
// second b passes as it is. In a, b, c, a nothing repeats, so nothing is blended, and the jump
// from 0 to 250 passes although zero was repeated.
TEST_F(Smoothing, Sequences) {
  const Picture a = flat(rgb(100, 100, 100)), b = flat(rgb(110, 104, 96)), c = flat(rgb(120, 100, 90));
  const Picture far = flat(rgb(250, 250, 250)), zero = flat(rgb(0, 0, 0));
  const Picture ab = flat(avg(a[0], b[0])), bc = flat(avg(b[0], c[0]));
  struct Case {
    const char* what;
    std::vector<Picture> in, out;
  } cases[] = {
      {"30 pictures a second", {a, a, b, b, c, c}, {a, a, ab, b, bc, c}},
      {"every picture new", {a, b, c, a}, {a, b, c, a}},
      {"a scene change", {zero, zero, far}, {zero, zero, far}},
  };
  for (const Case& k : cases) {
    host_smoothing_forget();
    EXPECT_EQ(show(k.in), k.out) << k.what;
  }
}

TEST_F(Smoothing, BlendHalvesEachChannelAndKeepsAlphaOpaque) {
  const uint32_t p = rgb(16, 32, 48), q = rgb(48, 80, 112);
  auto out = show({flat(p), flat(p), flat(q)});
  // Red is 16/2 + 48/2 = 32, green 16 + 40 = 56 and blue 24 + 56 = 80.
  EXPECT_EQ(out[2][0], rgb(32, 56, 80));
  host_smoothing_forget();
  out = show({flat(rgb(1, 1, 1)), flat(rgb(1, 1, 1)), flat(rgb(1, 1, 3))});
  EXPECT_EQ(out[2][0], rgb(0, 0, 1)) << "each halved value loses its low bit";
}

TEST_F(Smoothing, ASizeChangeDropsTheHeldPicture) {
  const Picture a = flat(rgb(10, 10, 10)), b = flat(rgb(20, 20, 20));
  // The repeat leaves the smoothing ready to blend, so a changed picture of the same size would
  // come out averaged.
  show({a, a});
  Picture small = flat(rgb(20, 20, 20), 32 * 32);
  apply_60fps_smoothing(small.data(), 32, 32, 1);
  EXPECT_EQ(small, flat(rgb(20, 20, 20), 32 * 32)) << "the first picture after a size change is never blended";
}

TEST_F(Smoothing, DisabledOrUnrequestedForgetsAndPassesPictures) {
  const Picture a = flat(rgb(10, 10, 10)), b = flat(rgb(20, 20, 20));
  show({a, a});
  Picture p = b;
  apply_60fps_smoothing(p.data(), W, H, 0);  // a pillarboxed or 24-bit picture
  EXPECT_EQ(p, b);
  // Had the repeated a still been held, b would come out at grey level 15 instead of 20.
  EXPECT_EQ(show({b}), std::vector<Picture>{b}) << "the held picture was forgotten";
  g_host_present_flag = 0;
  show({a, a});
  EXPECT_EQ(show({b}), std::vector<Picture>{b});
}

}  // namespace
