// The frame latency ring: its statistics over a window, the raw dump, and
// both reports as valid JSON. A fake counter at one tick per microsecond
// gives exact figures.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "runtime/core/trace/latency_ring.h"
#include "support/json_check.h"

namespace {

// The time that fake_counter returns. It moves only when a test sets it, so each stamp is known
// exactly.
uint64_t g_now;
uint64_t fake_counter() { return g_now; }

using test_support::valid_json;

// The figure after "key": inside the named statistic's object.
double stat(const std::string& json, const std::string& name, const std::string& key) {
  size_t at = json.find("\"" + name + "\":{");
  // A missing statistic gives a value that no case expects, so a renamed or dropped object fails
  // the comparison instead of passing as 0.
  if (at == std::string::npos) return -1e9;
  at = json.find("\"" + key + "\":", at);
  // The 3 skips the two quotes around the key and the colon, which leaves strtod at the first
  // character of the number.
  return strtod(json.c_str() + at + key.size() + 3, nullptr);
}

// The check on n holds the report to its return convention: the length counts the terminating
// zero, so it is strlen + 1. dump checks the same.
std::string summary(int window) {
  std::vector<char> buf(4096);
  int n = latency_ring_summary_json(buf.data(), buf.size(), window);
  EXPECT_EQ(size_t(n), strlen(buf.data()) + 1);
  return buf.data();
}

// The default size leaves room for a dump of the whole ring; a test that wants a dump cut short
// passes a smaller one.
std::string dump(int count, size_t size = 1 << 20) {
  std::vector<char> buf(size);
  int n = latency_ring_dump_json(buf.data(), buf.size(), count);
  EXPECT_EQ(size_t(n), strlen(buf.data()) + 1);
  return buf.data();
}

// One frame at `input` with the paced and swap stamps after it (0: none).
void frame(uint64_t input, uint64_t paced, uint64_t swap_begin, uint64_t swap_end) {
  // latency_ring_frame_begin takes the input stamp from the counter, so the time has to be set
  // before the call. The other three arguments are offsets from input, not absolute times.
  g_now = input;
  latency_ring_frame_begin();
  uint64_t at[] = {paced, swap_begin, swap_end};
  for (int point = 1; point <= 3; ++point) {
    // An offset of 0 leaves the point unmarked, which a dump shows as -1.0 and a summary leaves
    // out of its count.
    if (!at[point - 1]) continue;
    g_now = input + at[point - 1];
    latency_ring_mark(point);
  }
}

// The ring and its time source are global, so they are reset on both sides of each test; otherwise
// frames stamped by the fake counter would stay for whatever runs next.
class LatencyRingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    latency_ring_set_time_source(fake_counter, 1000000);
    latency_ring_reset();
  }
  void TearDown() override {
    latency_ring_set_time_source(nullptr, 0);
    latency_ring_reset();
  }
};

TEST_F(LatencyRingTest, EmptyRing) {
  latency_ring_mark(2);  // before the first frame: ignored
  std::string s = summary(0);
  EXPECT_TRUE(valid_json(s)) << s;
  EXPECT_EQ(stat(s, "frame_period", "n"), 0);
  EXPECT_NE(s.find("\"frames\":0,"), std::string::npos);
  EXPECT_EQ(dump(0), "[]");
}

// A period needs a frame and its predecessor, so one frame gives none, while the figures inside
// the frame each have one sample: paced at 50, swap begun at 100, and 160 - 100 = 60 spent in the
// swap.
TEST_F(LatencyRingTest, OneFrameHasNoPeriod) {
  frame(1000, 50, 100, 160);
  latency_ring_mark(4);  // not a point
  std::string s = summary(0);
  ASSERT_TRUE(valid_json(s)) << s;
  struct Case {
    const char* name;
    double n, mean;
  } cases[] = {{"frame_period", 0, 0}, {"input_to_paced", 1, 50}, {"input_to_swap", 1, 100}, {"swap_block", 1, 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(stat(s, c.name, "n"), c.n) << c.name;
    EXPECT_EQ(stat(s, c.name, "mean_us"), c.mean) << c.name;
  }
}

// The frames start at 1000, 2000, 4000, 7000 and 11000. With the four periods sorted, p50 takes
// index floor(0.5 x 4) = 2, which is 3000, and p95 takes floor(0.95 x 4) = 3, which is 4000. No
// value is interpolated between samples.
TEST_F(LatencyRingTest, StatisticsOverTheWindow) {
  // Periods 1000, 2000, 3000, 4000; input-to-swap 10, 20, 30, 40, 50.
  uint64_t t = 1000;
  for (int i = 0; i < 5; ++i) {
    frame(t, 0, 10 * (i + 1), 0);
    t += 1000 * (i + 1);
  }
  struct Case {
    int window;
    const char* name;
    const char* key;
    double value;
  } cases[] = {
      {0, "frame_period", "n", 4},          // a window larger than the frames uses them all
      {0, "frame_period", "mean_us", 2500},
      {0, "frame_period", "min_us", 1000},
      {0, "frame_period", "max_us", 4000},
      {0, "frame_period", "p50_us", 3000},  // sorted sample at floor(0.5 n)
      {0, "frame_period", "p95_us", 4000},
      {2, "frame_period", "n", 2},          // frames 3 and 4, each with its predecessor
      {2, "frame_period", "mean_us", 3500},
      {2, "input_to_swap", "n", 2},
      {2, "input_to_swap", "mean_us", 45},
      {0, "swap_block", "n", 0},            // never stamped
      {0, "input_to_paced", "n", 0},
  };
  for (const Case& c : cases) {
    std::string s = summary(c.window);
    EXPECT_EQ(stat(s, c.name, c.key), c.value) << c.window << " " << c.name << " " << c.key << "\n" << s;
  }
}

// Of the three frames only the last two are listed, and frame 1's input at 6000 becomes time zero:
// its paced stamp reads 40.0 and frame 2's input reads 1000.0. Frame numbers count from the reset,
// not from the first one listed.
TEST_F(LatencyRingTest, DumpIsRelativeToTheFirstListedFrame) {
  frame(5000, 0, 100, 130);
  frame(6000, 40, 0, 0);
  frame(7000, 0, 0, 0);
  std::string d = dump(2);
  EXPECT_TRUE(valid_json(d)) << d;
  EXPECT_EQ(d,
            "[{\"f\":1,\"input\":0.0,\"paced\":40.0,\"swap_begin\":-1.0,\"swap_end\":-1.0},"
            "{\"f\":2,\"input\":1000.0,\"paced\":-1.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
  g_now = 7500;
  latency_ring_restamp_input();
  EXPECT_NE(dump(1).find("\"f\":2,\"input\":0.0"), std::string::npos);
  EXPECT_NE(dump(0).find("\"f\":0,"), std::string::npos) << "a count of 0 means 120";
}

// Four frames more than the ring holds push out frames 0 to 3. The oldest one left has lost its
// predecessor, so there is one period fewer than there are frames, while the "frames" figure still
// counts all 4100 ever begun.
TEST_F(LatencyRingTest, OldFramesLeaveTheRing) {
  for (int i = 0; i < PSX_LATENCY_RING_FRAMES + 4; ++i) frame(1000 + 100 * uint64_t(i), 0, 5, 0);
  std::string d = dump(PSX_LATENCY_RING_FRAMES + 4);
  ASSERT_TRUE(valid_json(d));
  EXPECT_EQ(d.find("{\"f\":3,"), std::string::npos);
  EXPECT_EQ(d.find("{\"f\":4,"), 1u) << "the oldest frame still in the ring comes first";
  std::string s = summary(PSX_LATENCY_RING_FRAMES + 4);
  EXPECT_EQ(stat(s, "frame_period", "n"), PSX_LATENCY_RING_FRAMES - 1);
  EXPECT_EQ(stat(s, "input_to_swap", "n"), PSX_LATENCY_RING_FRAMES);
  EXPECT_NE(s.find("\"frames\":4100,"), std::string::npos);
}

TEST_F(LatencyRingTest, SmallBuffersStayValid) {
  for (int i = 0; i < 50; ++i) frame(1000 + 100 * uint64_t(i), 10, 20, 30);
  std::string d = dump(50, 512);
  EXPECT_TRUE(valid_json(d)) << "a dump stops whole records before the buffer ends: " << d;
  EXPECT_LT(d.size(), 512u);
  // The backend name is cut to 15 characters, and the later null call leaves the stored name as it
  // was.
  latency_ring_set_backend("a-very-long-backend-name");
  latency_ring_set_present_mode(2);
  latency_ring_set_backend(nullptr);
  std::string s = summary(0);
  EXPECT_NE(s.find("{\"backend\":\"a-very-long-bac\",\"present_mode\":2,"), std::string::npos) << s;
  char tiny[8];
  // A summary that does not fit is cut to the buffer and still terminated: 7 characters and the
  // zero, and the returned 8 counts what was written rather than what was needed.
  EXPECT_EQ(latency_ring_summary_json(tiny, sizeof tiny, 0), 8);
  EXPECT_EQ(strlen(tiny), 7u);
}

}  // namespace
