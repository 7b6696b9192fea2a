// Resource watches (words watched, bytes invalidated, ranges clamped or
// ignored) and the resident F2 lines captured at one site and staged at the
// next from synthetic guest RAM.
#include <gtest/gtest.h>

#include <vector>

#include "game/native_render/submission/resident_lines.h"
#include "game/native_render/submission/resource_watch.h"
#include "game/producers/fixture/guest_image.h"

using producer_fixture::GuestImage;

namespace {

class ResourceWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Watches and descriptors are kept outside the fixture and have a reset each, so both must be
    // called.
    od_render_resource_watch_reset();
    od_render_resource_watch_reset_model_ft3_descriptors();
  }
};

TEST_F(ResourceWatchTest, WatchedWordsOverlap) {
  // The watch covers 0xA0000 to 0xA0007, given with its segment bits while the cases use plain
  // offsets. The cases probe both edges: 0x9FFFF with length 2 reaches the first byte and
  // overlaps, 0xA0008 lies just past the end. A zero length covers nothing, and 0x00200000 is
  // outside the 2 MB of RAM.
  od_render_resource_watch_add(0x800A0000u, 8);
  const struct {
    uint32_t address, length;
    bool overlaps;
  } cases[] = {{0xA0006, 1, true}, {0xA0008, 4, false}, {0x9FFFC, 4, false}, {0x9FFFF, 2, true},
               {0xA0000, 0, false}, {0x00200000, 4, false}};
  for (const auto& c : cases)
    EXPECT_EQ(od_render_resource_watch_overlaps(c.address, c.length), c.overlaps) << std::hex << c.address;
}

TEST_F(ResourceWatchTest, RangesAreClampedToRamAndOutsideOnesIgnored) {
  // Only 4 of the 16 bytes lie below the 0x200000 end of RAM, so just the last word is watched.
  od_render_resource_watch_add(0x1FFFFC, 16);
  EXPECT_TRUE(od_render_resource_watch_overlaps(0x801FFFFFu, 1));
  EXPECT_FALSE(od_render_resource_watch_overlaps(0x1FFFF8, 4));
  // 0xFFFFFFF0 + 0x40 wraps to 0x30; the check at address 0 shows that the wrapped end reaches no
  // low words.
  od_render_resource_watch_add(0xFFFFFFF0u, 0x40);  // overflowing sum, outside RAM
  EXPECT_FALSE(od_render_resource_watch_overlaps(0, 4));
  od_render_resource_watch_add(0x00200000, 4);
  od_render_resource_watch_mark_invalidated(0x00200000, 4);
  EXPECT_FALSE(od_render_resource_watch_needs_invalidation(0x00200000, 4));
}

TEST_F(ResourceWatchTest, InvalidatedBytesNeedNoSecondInvalidation) {
  od_render_resource_watch_add(0x80010000u, 4);
  EXPECT_TRUE(od_render_resource_watch_needs_invalidation(0x10000, 2));
  od_render_resource_watch_mark_invalidated(0x10000, 2);
  EXPECT_FALSE(od_render_resource_watch_needs_invalidation(0x10000, 2));
  // Of these two bytes 0x10001 is already invalidated and 0x10002 is not; one fresh byte is
  // enough.
  EXPECT_TRUE(od_render_resource_watch_needs_invalidation(0x10001, 2));
  EXPECT_FALSE(od_render_resource_watch_needs_invalidation(0x10004, 4));  // not watched
  od_render_resource_watch_add(0x10000, 4);  // fresh again
  EXPECT_TRUE(od_render_resource_watch_needs_invalidation(0x10000, 1));

  InvalidationEvent write{};
  write.kind = OD_INVALIDATION_GUEST_WRITE;
  write.address = 0x10000;
  write.length = 4;
  od_render_resource_watch_handle_invalidation(&write);  // flag 5 clear: nothing
  EXPECT_TRUE(od_render_resource_watch_needs_invalidation(0x10000, 4));
  // A guest write marks its bytes as invalidated only with this flag set, while the reset event
  // further down drops the watches with no flag set.
  write.flags[5] = 1;
  od_render_resource_watch_handle_invalidation(&write);
  EXPECT_FALSE(od_render_resource_watch_needs_invalidation(0x10000, 4));
  InvalidationEvent reset{};
  reset.kind = OD_INVALIDATION_RESET;
  od_render_resource_watch_handle_invalidation(&reset);
  EXPECT_FALSE(od_render_resource_watch_overlaps(0x10000, 4));
}

// A watch of many words, starting and ending inside a word and crossing
// bitmap words: exactly its words are watched and exactly its bytes are
// fresh again.
TEST_F(ResourceWatchTest, ALongWatchCoversExactlyItsWordsAndBytes) {
  // 0x40106 + 0x2FB = 0x40401, so the last byte is 0x40400. Overlap is kept by whole words, hence
  // the first watched word is 0x40104 although its first two bytes are outside the range.
  od_render_resource_watch_add(0x40106, 0x2FB);  // bytes 0x40106 to 0x40400
  for (uint32_t w = 0x400F0; w < 0x40420; w += 4)
    EXPECT_EQ(od_render_resource_watch_overlaps(w, 4), w >= 0x40104 && w <= 0x40400) << std::hex << w;

  od_render_resource_watch_add(0x30000, 0x800);
  // The whole block is marked first, so the second watch is what makes bytes fresh again.
  // Freshness goes by single bytes: 0x300F0 to 0x300F2 share a word with the range and stay
  // marked.
  od_render_resource_watch_mark_invalidated(0x30000, 0x800);
  od_render_resource_watch_add(0x800300F3u, 0x51A);  // bytes 0x300F3 to 0x3060C
  for (uint32_t b = 0x30000; b < 0x30800; ++b)
    ASSERT_EQ(od_render_resource_watch_needs_invalidation(b, 1), b >= 0x300F3 && b <= 0x3060C) << std::hex << b;
}

// A global, because the registered lambda captures nothing and can reach only such storage.
std::vector<uint32_t> g_watch_calls;

TEST_F(ResourceWatchTest, DescriptorsAreWatchedAndReportedToTheCallback) {
  g_watch_calls.clear();
  od_render_resource_watch_register([](uint32_t a, uint32_t l) { g_watch_calls.insert(g_watch_calls.end(), {a, l}); });
  od_render_resource_watch_add_model_ft3_descriptor(0x80020000u, 12);
  EXPECT_TRUE(od_render_resource_watch_model_ft3_descriptor_overlaps(0x20008, 4));
  EXPECT_FALSE(od_render_resource_watch_model_ft3_descriptor_overlaps(0x2000C, 4));
  EXPECT_TRUE(od_render_resource_watch_overlaps(0x20008, 4));
  EXPECT_EQ(g_watch_calls, (std::vector<uint32_t>{0x20000, 12}));
  od_render_resource_watch_reset();  // the watches only
  EXPECT_TRUE(od_render_resource_watch_model_ft3_descriptor_overlaps(0x20008, 4));
  od_render_resource_watch_reset_model_ft3_descriptors();
  EXPECT_FALSE(od_render_resource_watch_model_ft3_descriptor_overlaps(0x20008, 4));
  od_render_resource_watch_register(nullptr);
}

// The game's resident line words, as the routine leaves them.
constexpr uint32_t kBase = 0x80100000u;
constexpr uint32_t kState = 0x80110000u;

struct Staged {
  GpuSemanticDraw draw;
  uint32_t packet, index, id, second;
};
std::vector<Staged> g_staged;
bool g_refuse = false;
int g_aborts = 0;

ResidentLineServices services() {
  ResidentLineServices s{};
  s.address_valid = [](uint32_t a) { return a >= 0x80000000u && a < 0x80200000u; };
  s.range_valid = [](uint32_t a, uint32_t n, uint32_t, uint32_t) { return a >= 0x80000000u && a + n <= 0x80200000u; };
  s.stage = [](const GpuSemanticDraw* d, uint32_t p, uint32_t i, uint32_t id, uint32_t second) {
    if (g_refuse) return false;
    g_staged.push_back({*d, p, i, id, second});
    return true;
  };
  s.abort = [] { ++g_aborts; };
  return s;
}

class ResidentLinesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    od_render_resident_line_f2_clear();
    g_staged.clear();
    g_refuse = false;
    g_aborts = 0;
    ram.put32(0x800C3EA4u, kBase);
    ram.put8(0x800CCB34u, 1);  // group 1
    ram.put32(0x800D2D28u, kState);
  }

  // Row a0 of the height table, heights 10, 20, ...; the routine's packets.
  void write_group(uint32_t row, uint32_t lines, uint32_t second_word = 0x40FFFFFF) {
    for (uint32_t i = 0; i < lines; ++i) {
      const uint32_t y = 10 * (i + 1);
      ram.put8(0x800C3202u + 6 * row + i, uint8_t(y));
      const uint32_t p = kBase + 16 + 2312 + 32 * i;
      ram.put32(p, 0x03000000u | ((p + 32) & 0xFFFFFF));
      ram.put32(p + 4, second_word);
      ram.put32(p + 8, (y + 94) << 16 | 12);
      ram.put32(p + 12, (y + 94) << 16 | 18);
    }
    ram.put8(kState + 151, uint8_t(lines));
    // Must equal the group byte SetUp writes at 0x800CCB34, or staging refuses the lines.
    ram.put8(kState + 152, 1);
  }

  GuestImage ram;
  ResidentLineServices s = services();
};

TEST_F(ResidentLinesTest, CaptureCounts) {
  // In the accepted cases line_count is a0 - 1, and expected_draws is a1 held to that count: a0 7
  // with a1 7 gives 6 and 6, a0 3 with a1 1 gives 2 and 1. An a1 above a0, as in 3 and 5, is
  // refused and not cut down.
  const struct {
    uint32_t a0, a1;
    bool captured;
    uint8_t lines, expected;
  } cases[] = {{8, 8, false, 0, 0}, {7, 6, true, 6, 6}, {7, 7, true, 6, 6}, {3, 1, true, 2, 1},
               {3, 5, false, 0, 0}, {0, 0, false, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "a0 " << c.a0 << " a1 " << c.a1);
    ram.context().gpr[4] = c.a0, ram.context().gpr[5] = c.a1;
    EXPECT_EQ(od_render_resident_line_f2_capture(&ram.context(), 2, &s), c.captured);
    ResidentLineCapture cap;
    od_render_resident_line_f2_snapshot(&cap);
    // A refused capture also clears what the case before it left: the case 3 and 5 follows an
    // accepted one.
    EXPECT_EQ(cap.valid, c.captured);
    EXPECT_EQ(cap.line_count, c.lines);
    EXPECT_EQ(cap.expected_draws, c.expected);
  }
  ram.context().gpr[4] = 7, ram.context().gpr[5] = 6;
  EXPECT_FALSE(od_render_resident_line_f2_capture(&ram.context(), 1, &s));  // not native mode
  ram.put8(0x800CCB34u, 2);
  EXPECT_FALSE(od_render_resident_line_f2_capture(&ram.context(), 2, &s));
}

TEST_F(ResidentLinesTest, SixCapturedLinesAreStagedAtTheStageSite) {
  write_group(7, 6);
  ram.context().gpr[4] = 7, ram.context().gpr[5] = 6;
  // observe acts on the pair of code address and instruction word: 1 means it captured at the
  // first site, 2 that it staged at the second.
  EXPECT_EQ(od_render_resident_line_f2_observe(&ram.context(), 0x8007FBE0u, 0x00A04021u, 2, &s), 1);
  EXPECT_EQ(od_render_resident_line_f2_observe(&ram.context(), 0x80073B64u, 0x3C03800Du, 2, &s), 2);
  ASSERT_EQ(g_staged.size(), 6u);
  for (uint32_t i = 0; i < 6; ++i) {
    const Staged& st = g_staged[i];
    const uint32_t p = kBase + 16 + 2312 + 32 * i;
    EXPECT_EQ(st.packet, p);
    EXPECT_EQ(st.index, (p & 0x1FFFFC) | 0x40000000u);
    EXPECT_EQ(st.id, 0x80073B64u);
    EXPECT_EQ(st.second, i);
    EXPECT_EQ(st.draw.kind, GPU_SEMANTIC_LINE);
    EXPECT_EQ(st.draw.line_count, 1);
    EXPECT_EQ(st.draw.lines[0].v[0].x, 12 << 16);
    EXPECT_EQ(st.draw.lines[0].v[1].x, 18 << 16);
    EXPECT_EQ(st.draw.lines[0].v[0].y, int32_t(10 * (i + 1) + 94) << 16);
    EXPECT_EQ(st.draw.lines[0].v[1].r, 0xFF);
  }
}

TEST_F(ResidentLinesTest, StageRefusals) {
  // Each case changes guest RAM between capture and stage. The third packet's bad word still
  // leaves nothing staged, so the lines are all compared before the first goes out. A count of 0
  // is a success with no draws. With the pointer 0xFFFFFF67 the count and group bytes fall on
  // 0xFFFFFFFE and 0xFFFFFFFF, the last two addresses of all.
  const struct {
    const char* name;
    void (*change)(GuestImage&);
    bool result;
    size_t staged;
  } cases[] = {
      {"as captured", [](GuestImage&) {}, true, 6},
      {"second word not 0x40FFFFFF", [](GuestImage& r) { r.put32(kBase + 16 + 2312 + 32 * 2 + 4, 0x40FFFFFEu); }, false, 0},
      {"a vertex moved", [](GuestImage& r) { r.put32(kBase + 16 + 2312 + 8, 0); }, false, 0},
      {"not a line packet", [](GuestImage& r) { r.put8(kBase + 16 + 2312 + 3, 4); }, false, 0},
      {"another group", [](GuestImage& r) { r.put8(kState + 152, 0); }, false, 0},
      {"another count", [](GuestImage& r) { r.put8(kState + 151, 5); }, false, 0},
      {"nothing to draw", [](GuestImage& r) { r.put8(kState + 151, 0); }, true, 0},
      {"state pointer at the top", [](GuestImage& r) { r.put32(0x800D2D28u, 0xFFFFFF67u); }, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Called by hand, since the fixture runs it once per test. It empties g_staged and drops the
    // last capture, while write_group rewrites the packets and state bytes that the case before
    // has changed.
    SetUp();
    write_group(7, 6);
    ram.context().gpr[4] = 7, ram.context().gpr[5] = 6;
    ASSERT_TRUE(od_render_resident_line_f2_capture(&ram.context(), 2, &s));
    c.change(ram);
    EXPECT_EQ(od_render_resident_line_f2_stage(&ram.context(), 2, &s), c.result);
    EXPECT_EQ(g_staged.size(), c.staged);
  }
}

TEST_F(ResidentLinesTest, RefusedStageAbortsAndInvalidationClears) {
  write_group(7, 6);
  ram.context().gpr[4] = 7, ram.context().gpr[5] = 6;
  ASSERT_TRUE(od_render_resident_line_f2_capture(&ram.context(), 2, &s));
  g_refuse = true;
  EXPECT_FALSE(od_render_resident_line_f2_stage(&ram.context(), 2, &s));
  EXPECT_EQ(g_aborts, 1);
  // Kind 2 is tried first because kind 1 clears the capture. That it is still valid after kind 2
  // also shows that a refused stage does not use it up.
  for (uint32_t kind : {2u, 1u}) {
    InvalidationEvent e{};
    e.kind = kind;
    od_render_resident_line_f2_handle_invalidation(&e);
    ResidentLineCapture cap;
    od_render_resident_line_f2_snapshot(&cap);
    EXPECT_EQ(cap.valid, kind == 2 ? 1 : 0) << "kind " << kind;
  }
  EXPECT_EQ(od_render_resident_line_f2_observe(&ram.context(), 0x8007FBE0u, 0x00A04022u, 2, &s), 0);
}

}  // namespace
