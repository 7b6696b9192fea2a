// The native-wide target and the widescreen reports: the renderer's wide
// target following the configuration and the drawing area, the widths the
// host presents, the netplay local viewport, the debug record and the two
// JSON reports with their buffer limits.
#include <string.h>

#include <string>
#include <vector>

#include "recording_backend.h"
#include "support/json_check.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_vblank.h"
#include "runtime/gpu/widescreen/ws_aspect.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/gpu/widescreen/ws_hooks.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "ws_fixture.h"

using namespace ws_test;

namespace {

// Joins the recorded backend calls whose names start with "wide_", in call order and one space
// apart, so a test compares the whole sequence at once and an extra or missing call fails. The
// result is empty when there was none.
std::string wide_calls() {
  std::string out;
  for (const std::string& c : gpu_test::recorder().calls)
    if (c.rfind("wide_", 0) == 0) out += (out.empty() ? "" : " ") + c;
  return out;
}

// A report wrapped in braces, as the debug server sends it.
std::string braced(const std::string& members) {
  // The parentheses matter: they mean one character '{', while braces would build a two-character
  // string from the value 1 and '{'.
  std::string out(1, '{');
  out.append(members).push_back('}');
  return out;
}

// Packs a position as a GP0 vertex word, y in the upper half and x in the lower, 11 bits each:
// xy(20, 30) is 0x001E0014. The mask keeps a negative coordinate in two's complement, so -1
// becomes 0x7FF and does not spill into the other field.
uint32_t xy(int32_t x, int32_t y) { return uint32_t(y & 0x7FF) << 16 | uint32_t(x & 0x7FF); }

}  // namespace

class WsWide : public WsTest {};

TEST_F(WsWide, TargetFollowsTheModeTheDrawingAreaAndSuppression) {
  native_wide_16_9();
  // Cleared before each step, so the string compared next holds only the calls that step caused.
  gpu_test::clear();
  // E4 sets the bottom right corner, x in bits 0 to 9 and y from bit 10: 0x3BD3F is (319, 239).
  gpu_test::feed("gp0 E403BD3F");  // the drawing area is the display
  // The recorder writes arguments in hexadecimal: 1AA is 426 and 35 is 53, from 320 + 2 x 53.
  EXPECT_EQ(wide_calls(), "wide_configure(1AA,35) wide_set_target(0)") << "W + 2H = 426, H = 53";
  EXPECT_EQ(ws_nw_present_width(), 426);
  EXPECT_EQ(gpu_ws_present_native_43(), 0);

  gpu_test::clear();
  gpu_test::feed("gp0 E3000200");  // off screen at x 512: no display buffer there
  EXPECT_EQ(wide_calls(), "wide_configure(1AA,35) wide_disable_target()");

  // A 24-bit movie frame is suppressed: the target goes, 4:3 is presented.
  s_frame_count = 101;
  // Bit 4 selects 24-bit colour and the low bits keep the 320 pixel mode.
  gpu_test::gp1(0x08000011);
  gpu_test::clear();
  gpu_test::feed("gp0 E3000000");
  EXPECT_EQ(wide_calls(), "wide_disable_target()");
  EXPECT_EQ(ws_nw_present_width(), 320);
  EXPECT_EQ(gpu_ws_present_native_43(), 1);

  // Leaving mode 2 disables it as well.
  s_frame_count = 102;
  // Back to 15-bit colour, so the disable expected below comes from the mode change and not from
  // the movie frame.
  gpu_test::gp1(0x08000001);
  gpu_test::clear();
  gpu_ws_configure(16, 9, 0, 0, 1);
  EXPECT_EQ(wide_calls(), "wide_disable_target()");
  EXPECT_EQ(ws_nw_present_width(), 320);
}

TEST_F(WsWide, NetplayLocalViewportOfAVerticalSplit) {
  // The horizontal display range runs from 608 to 3168, which is 2560 video clocks or 320 pixels
  // at 8 clocks each.
  gpu_test::gp1(0x06000000 | 608 | 3168 << 12);
  native_wide_16_9();
  gpu_ws_set_netplay_local_viewport(1, 1);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0) << "no split seen yet";
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);
  // The words set drawing areas of x 0 to 159 and then 160 to 319 (0xA0 to 0x13F), the two halves
  // of the 320 pixel display.
  gpu_test::feed("gp0 E3000000 E403C09F E30000A0 E403C13F");  // left half, then right half
  gpu_vblank_tick();
  // half 160, t = (16 x 240 + 4) / 9 = 427, e = 267: 160 + 2 x 133.
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 426);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 160) << "the right half";
  EXPECT_EQ(ws_nw_present_width(), 426);
  gpu_test::clear();
  gpu_test::feed("gp0 E30000A0");  // the right half again
  // 0x85 is 133, half of the 267 extra pixels worked out above, where the full screen would use
  // 53. The target starts at 0xA0, the x of the right half.
  EXPECT_EQ(wide_calls(), "wide_configure(1AA,85) wide_set_target(A0)") << "H: the viewport's own extra";

  // The second argument picks the half, 0 for the left one at x 0; a first argument of 0 turns the
  // local viewport off and its width returns to 0.
  gpu_ws_set_netplay_local_viewport(1, 0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_base_x(), 0);
  gpu_ws_set_netplay_local_viewport(0, 0);
  EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0);
}

TEST_F(WsWide, DebugRecord) {
  gpu_ws_get_debug(nullptr);  // ignored
  squeezed_16_9();
  gpu_ws_set_activation_guard_pixels(4);
  GpuWsDebugInfo d;
  // The fill makes a field the call leaves unwritten show up as garbage instead of passing as a
  // plausible zero.
  memset(&d, 0xCC, sizeof d);
  gpu_ws_get_debug(&d);
  EXPECT_EQ(d.ratio_active, 1);
  EXPECT_EQ(d.widescreen_active, 1);
  EXPECT_EQ(d.frame_suppressed, 0);
  EXPECT_EQ(d.margin, 53);
  // The margin of 53 plus the guard of 4 pixels set above.
  EXPECT_EQ(d.activation_margin, 57);
  // 16:9 divided by 4:3 is 4:3, the factor by which the picture is squeezed.
  EXPECT_EQ(d.ratio_num, 4);
  EXPECT_EQ(d.ratio_den, 3);
  EXPECT_EQ(d.mode, 1);
  EXPECT_EQ(d.native_extra, 0);
  EXPECT_EQ(d.frame, 100u);
  EXPECT_EQ(d.last_sprite_tag_frame, -1000) << "never";
  EXPECT_EQ(d.rank, -1);
  EXPECT_EQ(d.cone_calls, 0u);

  native_wide_16_9();
  gpu_ws_get_debug(&d);
  EXPECT_EQ(d.mode, 2);
  // Both sides together: 2 x 53, the difference between 426 and 320.
  EXPECT_EQ(d.native_extra, 106);
  EXPECT_EQ(d.widescreen_active, 0) << "native-wide has no squash ratio";
}

TEST_F(WsWide, EmptyBackdropRingAndItsEntries) {
  char buf[4096];
  EXPECT_EQ(psx_ws_backdrop_ring_json(nullptr, 10), 0);
  const int n = psx_ws_backdrop_ring_json(buf, sizeof buf);
  EXPECT_STREQ(buf, "\"seq\":0,\"n\":0,\"ents\":[]");
  // The returned size counts the terminator, hence the one added to the text length.
  EXPECT_EQ(n, int(strlen(buf)) + 1);

  // The values 1 to 7 differ from each other, so two fields swapped in the report would show in
  // the text expected below.
  psx_ws_backdrop_ring_note(0x80012340, 1, 2, 3, 4, 5, 6, 7, 0x80100000, 0x80100400);
  psx_ws_backdrop_ring_note(0x80012344, 2, 2, 3, 4, 5, 6, 8, 0x80100000, 0x80100400);
  psx_ws_backdrop_ring_json(buf, sizeof buf);
  EXPECT_TRUE(test_support::valid_json(braced(buf))) << buf;
  EXPECT_NE(strstr(buf, "\"seq\":2,\"n\":2,\"ents\":[{\"f\":100,\"pc\":\"80012340\",\"k\":1,\"wc\":2,\"o\":3,"
                        "\"fin\":4,\"ext\":5,\"cam\":6,\"cnt\":7,\"base\":\"80100000\",\"dl\":\"80100400\"},"
                        "{\"f\":100,\"pc\":\"80012344\""),
            nullptr)
      << buf;

  // Fewer than 200 bytes left: no entry is started, the text stays whole.
  char small[230];
  // The head takes 22 characters and leaves 208 of the 230, enough to start the first entry. That
  // entry takes 110, so 98 remain and the second is not started.
  psx_ws_backdrop_ring_json(small, sizeof small);
  EXPECT_TRUE(test_support::valid_json(braced(small))) << small;
  EXPECT_EQ(std::string(small).find("80012344"), std::string::npos) << small;
  char tiny[8];
  EXPECT_EQ(psx_ws_backdrop_ring_json(tiny, sizeof tiny), 8) << "cut at the buffer, terminated";
  EXPECT_STREQ(tiny, "\"seq\":2");
}

TEST_F(WsWide, UiGroupsReport) {
  squeezed_16_9();
  gpu_ws_set_auto_ui_squash(1);
  // A 16 x 16 textured sprite in three words: command with colour, position, and texture
  // coordinates with palette.
  const auto sprite = [](int32_t x, int32_t y) { return std::vector<uint32_t>{0x7C808080, xy(x, y), 0}; };
  const OtNode empty{};
  const OrderingTable t =
      build_list(0x00100000, {OtNode{{sprite(5, 5)}}, empty, OtNode{{sprite(20, 30), sprite(280, 200)}}, empty,
                              OtNode{{sprite(30, 40)}}});
  gpu_ws_prepass_linked_list(t.start);
  std::vector<char> buf(8192);
  const int n = psx_ws_ui_groups_json(buf.data(), buf.size());
  const std::string text(buf.data());
  EXPECT_EQ(n, int(text.size()) + 1);
  ASSERT_TRUE(test_support::valid_json(braced(text))) << text;
  EXPECT_EQ(text.rfind("\"active\":1,\"squash\":1,\"dense\":0,\"rank\":1,\"disp_x\":0,\"disp_w\":320,\"join_gap\":24,",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\"n\":1,\"rank_dropped\":[{\"op\":\"7c\",\"rank\":0,\"x\":20,\"w\":16,\"y\":30,\"h\":16},"
                      "{\"op\":\"7c\",\"rank\":0,\"x\":280"),
            std::string::npos)
      << text;
  char src[16];
  // The expected source address is taken from the table that was built, node 4 and its first
  // packet, so it follows the layout of the list. This sprite at (30, 40) is the report's one
  // item, while the two of node 2 are listed as dropped.
  snprintf(src, sizeof src, "%08x", t.packet(4, 0));
  EXPECT_NE(text.find("\"items\":[{\"i\":0,\"op\":\"7c\""), std::string::npos) << text;
  EXPECT_NE(text.find("\"x\":30,\"w\":16,\"y\":40,\"h\":16,\"band\":2,\"family\":2,\"anchor\":0,\"src\":\"" +
                      std::string(src) + "\"}]"),
            std::string::npos)
      << text;

  // Truncation: the item needs 220 bytes, the dropped entries 120.
  const size_t head = text.find("\"rank_dropped\":[") + strlen("\"rank_dropped\":[");
  // Room for 100 more bytes is below both limits, so neither an entry nor an item is started, yet
  // both arrays are still closed.
  std::vector<char> cut(head + 100);
  psx_ws_ui_groups_json(cut.data(), cut.size());
  EXPECT_TRUE(test_support::valid_json(braced(cut.data()))) << cut.data();
  EXPECT_NE(std::string(cut.data()).find("\"rank_dropped\":[],\"items\":[]"), std::string::npos) << cut.data();
}

TEST_F(WsWide, CensusIsOnlyAFlag) {
  gpu_ws_census_set(1);
  // With the flag on, the sequence number stays 0 and a dump returns 0.
  EXPECT_EQ(gpu_ws_census_seq(), 0u);
  EXPECT_EQ(gpu_ws_census_dump(0, 9, "unused.csv"), 0);
  gpu_ws_census_set(0);
}
