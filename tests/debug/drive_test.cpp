// The commands that drive the emulation, over loopback: the input route as
// the per-frame override plays it, turbo, savestate refusals, the GTE
// registers after a GTE command, the event stepping and the two renderer
// tuning values, and the overlay stubs.
#include <gtest/gtest.h>

#include <string>

#include "debug/debug_server.h"
#include "debug/input_override.h"
#include "debug_fixture.h"
#include "render/native_gpu/native_settings.h"
#include "runtime/core/time/clock.h"
#include "runtime/devices/gte/gte.h"
#include "state/savestate/savestate.h"

namespace {

using debug_fixture::error;
using debug_fixture::serve;

// The route, the manual pad word, turbo and the registered CPU record belong to the process, not
// to the fixture. There is no TearDown, so each case relies on SetUp for clean input state and
// sets up whatever else it needs.
class DebugDrive : public ::testing::Test {
 protected:
  void SetUp() override {
    debug_fixture::reset_memory();
    ASSERT_GT(debug_fixture::start_server(), 0);
    ASSERT_EQ(debug_server_init(0), 0);
    // A pressed word and a route are cleared by separate commands. A leftover route would break
    // the "route is empty" check, and one case leaves its route full.
    serve(R"({"cmd":"clear_input","id":0})");
    serve(R"({"cmd":"input_route_clear","id":0})");
  }
};

TEST_F(DebugDrive, InputRoutePlaysItsStepsFrameByFrame) {
  EXPECT_EQ(serve(R"({"cmd":"input_route_start","id":1})").text, error(1, "input route is empty"));
  EXPECT_EQ(serve(R"({"cmd":"input_route_append","id":2,"frames":2,"buttons":16})").text,
            "{\"id\":2,\"ok\":true,\"steps\":1}\n\n");
  EXPECT_EQ(serve(R"({"cmd":"input_route_append","id":3,"frames":1,"buttons":32})").text,
            "{\"id\":3,\"ok\":true,\"steps\":2}\n\n");
  // Nine frames would outlast the four read below, so a word that survived the start would show up
  // as 0x0040 in place of the final -1.
  serve(R"({"cmd":"press","id":4,"buttons":64,"frames":9})");  // the start clears a manual word
  EXPECT_EQ(serve(R"({"cmd":"input_route_start","id":5})").text,
            "{\"id\":5,\"ok\":true,\"steps\":2,\"start_frame\":0}\n\n");
  // Steps can't be added while the route plays; the refused step also stays out of the count
  // checked at the end.
  EXPECT_EQ(serve(R"({"cmd":"input_route_append","id":6,"frames":1,"buttons":1})").text,
            error(6, "input route is active"));
  std::vector<int32_t> words;
  // Each call stands for one frame and moves the route on by one. The first step holds 16 for two
  // frames, the second holds 32 for one, and -1 then means that no override applies.
  for (int frame = 0; frame < 4; ++frame) words.push_back(debug_server_get_input_override());
  EXPECT_EQ(words, (std::vector<int32_t>{0x0010, 0x0010, 0x0020, -1}));
  // The steps stay after the route ends.
  EXPECT_EQ(debug_input_override().route_steps, 2u);
}

// 65536 is the first value past 16 bits. A missing pad word gets the same error as one out of
// range, while 0 is a valid word.
TEST_F(DebugDrive, InputRouteAppendLimits) {
  const struct {
    const char* request;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"input_route_append","id":1,"frames":0,"buttons":1})", error(1, "frames must be positive")},
      {R"({"cmd":"input_route_append","id":2,"buttons":1})", error(2, "frames must be positive")},
      {R"({"cmd":"input_route_append","id":3,"frames":1,"buttons":65536})",
       error(3, "buttons must be a 16-bit pad word")},
      {R"({"cmd":"input_route_append","id":4,"frames":1})", error(4, "buttons must be a 16-bit pad word")},
      {R"({"cmd":"input_route_append","id":5,"frames":1,"buttons":0})", "{\"id\":5,\"ok\":true,\"steps\":1}\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.request).text, c.reply) << c.request;
  DebugInputOverride& in = debug_input_override();
  // Setting the count directly avoids sending thousands of requests. The next append takes the
  // last place, giving 4096 steps, and the one after it must be refused.
  in.route_steps = DEBUG_INPUT_ROUTE_STEPS - 1;
  EXPECT_EQ(serve(R"({"cmd":"input_route_append","id":6,"frames":1,"buttons":2})").text,
            "{\"id\":6,\"ok\":true,\"steps\":4096}\n\n");
  EXPECT_EQ(serve(R"({"cmd":"input_route_append","id":7,"frames":1,"buttons":2})").text,
            error(7, "input route is full"));
}

// The rows depend on their order: the last request is refused and must leave turbo at 1, as the
// row before it set it. Any non-zero value is reported as 1, so 7 becomes 1.
TEST_F(DebugDrive, TurboPrefersEnabledOverOn) {
  const struct {
    const char* request;
    std::string reply;
    int enabled;
  } cases[] = {
      {R"({"cmd":"turbo","id":1,"on":1})", "{\"id\":1,\"ok\":true,\"enabled\":1}\n", 1},
      {R"({"cmd":"turbo","id":2,"enabled":0,"on":1})", "{\"id\":2,\"ok\":true,\"enabled\":0}\n", 0},
      {R"({"cmd":"turbo","id":3,"enabled":7})", "{\"id\":3,\"ok\":true,\"enabled\":1}\n", 1},
      {R"({"cmd":"turbo","id":4})", error(4, "missing enabled"), 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serve(c.request).text, c.reply) << c.request;
    // The state is checked through the function and again through turbo_state, so a reply that
    // merely echoes the request would not pass.
    EXPECT_EQ(debug_server_turbo_enabled(), c.enabled) << c.request;
    EXPECT_EQ(serve(R"({"cmd":"turbo_state","id":9})").text,
              "{\"id\":9,\"ok\":true,\"enabled\":" + std::to_string(c.enabled) + "}\n");
  }
}

// A negative slot counts as missing, and the op is matched with its case, so "Save" is refused.
TEST_F(DebugDrive, SavestateRequestErrors) {
  savestate_reset();
  const struct {
    const char* request;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"savestate","id":1,"op":"save"})", error(1, "missing slot")},
      {R"({"cmd":"savestate","id":2,"slot":-2,"op":"save"})", error(2, "missing slot")},
      {R"({"cmd":"savestate","id":3,"slot":1})", error(3, "missing op")},
      {R"({"cmd":"savestate","id":4,"slot":1,"op":"Save"})", error(4, "op must be save|load")},
      // Nothing configured: the request is refused.
      {R"({"cmd":"savestate","id":5,"slot":1,"op":"save"})",
       error(5, "savestate request refused (LLE run cannot load states; check slot / configuration / netplay host)")},
  };
  // Keeps whatever the requests write to stderr out of the test output. gtest allows one capture
  // at a time, so it must be ended after the loop.
  testing::internal::CaptureStderr();
  for (const auto& c : cases) EXPECT_EQ(serve(c.request).text, c.reply) << c.request;
  testing::internal::GetCapturedStderr();
  // None of the refused requests may leave a save or load waiting.
  EXPECT_EQ(savestate_pending(), 0);
}

TEST_F(DebugDrive, CpuCommandsNeedARegisteredRecord) {
  EXPECT_EQ(serve(R"({"cmd":"call_func","id":1,"addr":"80010000"})").text, error(1, "no cpu"));
  EXPECT_EQ(serve(R"({"cmd":"gte_state","id":2})").text, error(2, "no cpu"));
  PsxCpuContext ctx{};
  // The server now holds a pointer to a local variable, so it must be unregistered before the test
  // returns.
  debug_server_set_cpu(&ctx);
  EXPECT_EQ(serve(R"({"cmd":"call_func","id":3})").text, error(3, "missing addr"));
  // NCLIP of three screen points leaves its cross product in MAC0.
  gte_write_data(&ctx, 12, 0x00000000);
  // Each word packs Y in the high half and X in the low half, so the points are (0,0), (16,0) and
  // (0,16). Their cross product is 16 x 16 = 256, or 0x100.
  gte_write_data(&ctx, 13, 0x00000010);
  gte_write_data(&ctx, 14, 0x00100000);
  gte_write_ctrl(&ctx, 31, 0);
  gte_execute(&ctx, 0x06);
  // The count is read after the command has run, so it includes that command.
  std::string expect = "{\"id\":4,\"ok\":true,\"gte_exec\":" + std::to_string(gte_get_exec_count()) + ",\"gte_ctrl\":[";
  char word[16];
  for (int r = 0; r < 32; ++r) {
    // The longest piece, a comma and a quoted ten-character number, takes 13 characters plus the
    // terminator and fits the 16-byte buffer.
    snprintf(word, sizeof word, "%s\"0x%08X\"", r ? "," : "", ctx.gte_ctrl[r]);
    expect += word;
  }
  expect += "],\"gte_data\":[";
  for (int r = 0; r < 32; ++r) {
    snprintf(word, sizeof word, "%s\"0x%08X\"", r ? "," : "", ctx.gte_data[r]);
    expect += word;
  }
  const std::string reply = serve(R"({"cmd":"gte_state","id":4})").text;
  EXPECT_EQ(reply, expect + "]}\n");
  // The expected text is built from the same registers as the reply, so it can't show that the
  // command computed anything; this check does.
  EXPECT_NE(reply.find("\"0x00000100\""), std::string::npos) << reply;  // MAC0 = 16 x 16
  // Without this the server would keep the address of a context that is about to go out of scope.
  debug_server_set_cpu(nullptr);
}

TEST_F(DebugDrive, TuningSwitchesAndStubs) {
  // Known starting values for the requests that carry no value and only report. They follow
  // refused ones, so they also show that a refusal leaves the setting alone: 4 after the rejected
  // 1, and 30 after 101 and -2.
  gl_renderer_set_anisotropy(4);
  gl_renderer_set_scene_filter_strength(30);
  const struct {
    const char* request;
    std::string reply;
  } cases[] = {
      {R"({"cmd":"overlay_native_event_granularity","id":1,"mode":"conservative"})",
       "{\"id\":1,\"ok\":true,\"event_granularity\":\"conservative\"}\n\n"},
      {R"({"cmd":"overlay_native_event_granularity","id":2,"mode":"Conservative"})",
       "{\"id\":2,\"ok\":true,\"event_granularity\":\"normal\"}\n\n"},
      {R"({"cmd":"overlay_native_event_granularity","id":3})", error(3, "missing mode (conservative|normal)")},
      {R"({"cmd":"anisotropy","id":4,"value":1})", error(4, "value must be 0, 2, 4, 8 or 16")},
      {R"({"cmd":"anisotropy","id":5})", "{\"id\":5,\"ok\":true,\"value\":4}\n\n"},
      {R"({"cmd":"anisotropy","id":6,"value":16})", "{\"id\":6,\"ok\":true,\"value\":16}\n\n"},
      {R"({"cmd":"texture_filter_strength","id":7,"value":101})", error(7, "value must be 0..100")},
      {R"({"cmd":"texture_filter_strength","id":8,"value":-2})", error(8, "value must be 0..100")},
      {R"({"cmd":"texture_filter_strength","id":9})", "{\"id\":9,\"ok\":true,\"value\":30}\n\n"},
      {R"({"cmd":"texture_filter_strength","id":10,"value":0})", "{\"id\":10,\"ok\":true,\"value\":0}\n\n"},
      {R"({"cmd":"overlay_widget_action","id":11})", error(11, "missing name")},
      {R"({"cmd":"overlay_widget_action","id":12,"name":"fps","value":1})",
       "{\"id\":12,\"ok\":false,\"err\":\"unknown name\"}\n\n"},
      {R"({"cmd":"overlay_toggle","id":13})", "{\"id\":13,\"ok\":true,\"visible\":false}\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(c.request).text, c.reply) << c.request;
  // The second row's "Conservative" does not match exactly and selects normal; the third is
  // refused and changes nothing, so the switch ends at 0.
  EXPECT_EQ(g_event_step_conservative, 0);
  // This program carries no savestate writer: its timing record is empty.
  EXPECT_EQ(serve(R"({"cmd":"snapshot_perf","id":14})").text, error(14, "snapshot_perf response overflow"));
}

}  // namespace
