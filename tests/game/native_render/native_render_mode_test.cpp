// The native render mode: parsing from its three sources, and the mode
// control's hook sequence at boundaries, over recording hooks.
#include "game/native_render/bridge/native_render_mode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the mode resolver and the mode control against hooks that append their name and argument to
// a shared list, so the tests can compare the exact order of hook calls. The fixture points the
// hooks at a fresh recorder for each test, and a test sets the recorder's answers before the call
// they should steer. Tests that go through start() see only the calls made after initialisation,
// while the control's own view of its state comes back through out.
struct Recorder {
  std::vector<std::string> calls;
  bool can_present = true;
  uint32_t depth = 0;
  uint64_t passed[3] = {};
};
// The hooks find the recorder through this pointer rather than their user value, and dereference
// it unchecked, so the control may call them only between SetUp and TearDown.
Recorder* g_rec = nullptr;

std::string flag(const char* name, bool on) { return std::string(name) + (on ? "(1)" : "(0)"); }

// The kind becomes part of the recorded name: a native boundary logs "can1", a shadow one "can0".
bool can_present(uint64_t user, uint32_t kind, void*, uint64_t a, uint64_t b, uint64_t c) {
  EXPECT_EQ(user, 77u);
  g_rec->passed[0] = a, g_rec->passed[1] = b, g_rec->passed[2] = c;
  g_rec->calls.push_back("can" + std::to_string(kind));
  return g_rec->can_present;
}
void set_interp(bool on, uint64_t) { g_rec->calls.push_back(flag("interp", on)); }
void set_suspend(bool on, uint64_t) { g_rec->calls.push_back(flag("suspend", on)); }
void set_smooth(bool on, uint64_t) { g_rec->calls.push_back(flag("smooth", on)); }
void reset_history(uint64_t) { g_rec->calls.push_back("reset"); }
// Records nothing, so reads of the history depth do not show up in the expected call lists.
uint32_t depth(uint64_t) { return g_rec->depth; }

// Filled by position: the three bool setters share one signature, so swapping them would still
// compile and only the call lists would show it.
const NativeRenderModeControlHooks kHooks = {can_present, set_interp, set_suspend, set_smooth, reset_history, depth};

struct ModeControl : ::testing::Test {
  Recorder rec;
  NativeRenderModeControl control{};
  NativeRenderModeControlState out{};
  void SetUp() override { g_rec = &rec; }
  void TearDown() override { g_rec = nullptr; }
  void start(bool interpolation, bool smoothing) {
    ASSERT_TRUE(native_render_mode_control_init(&control, &kHooks, 77, interpolation, smoothing));
    // Drops the suspend, interp and smooth calls that initialisation makes.
    rec.calls.clear();
  }
};

}  // namespace

// The strongest source that is not null decides alone. Text that is not an exact mode name gives
// original instead of falling through to a weaker source, and case and trailing spaces count.
TEST(NativeRenderMode, ParseResolveAndNames) {
  struct Case {
    const char *configured, *environment, *command_line;
    NativeRenderMode mode;
  } cases[] = {
      {"native", nullptr, "shadow", NATIVE_RENDER_MODE_SHADOW},
      {"shadow", nullptr, nullptr, NATIVE_RENDER_MODE_SHADOW},
      {"Native", nullptr, nullptr, NATIVE_RENDER_MODE_ORIGINAL},
      {"original", "native", nullptr, NATIVE_RENDER_MODE_NATIVE},  // environment beats settings
      {"native", "shadow", "native", NATIVE_RENDER_MODE_NATIVE},    // command line beats environment
      {"native", "native", "", NATIVE_RENDER_MODE_ORIGINAL},        // an empty text still decides
      {"native ", nullptr, nullptr, NATIVE_RENDER_MODE_ORIGINAL},
      {nullptr, nullptr, nullptr, NATIVE_RENDER_MODE_ORIGINAL},
  };
  // Null texts are printed as "null" because streaming a null char pointer is undefined.
  for (const Case& c : cases)
    EXPECT_EQ(native_render_mode_resolve(c.configured, c.environment, c.command_line), c.mode)
        << (c.configured ? c.configured : "null") << " / " << (c.environment ? c.environment : "null") << " / "
        << (c.command_line ? c.command_line : "null");

  EXPECT_STREQ(native_render_mode_name(0), "original");
  EXPECT_STREQ(native_render_mode_name(1), "shadow");
  EXPECT_STREQ(native_render_mode_name(2), "native");
  // 3 is past the last mode and falls back to the name of mode 0.
  EXPECT_STREQ(native_render_mode_name(3), "original");
  const char* gates[] = {"none", "requested_original", "opengl_required", "history_not_empty", "unknown"};
  for (uint32_t r = 0; r < 5; ++r) EXPECT_STREQ(native_render_presentation_gate_reason_name(r), gates[r]);
}

TEST_F(ModeControl, InitRefusesMissingHooksAndAppliesTheRequests) {
  NativeRenderModeControlHooks partial = kHooks;
  partial.interpolation_history_depth = nullptr;
  // A marker other than 77, so a refused init that had already stored its user would be noticed.
  control.user = 5;
  EXPECT_FALSE(native_render_mode_control_init(&control, &partial, 77, true, true));
  EXPECT_EQ(control.user, 5u);  // untouched
  EXPECT_FALSE(native_render_mode_control_init(&control, nullptr, 77, true, true));
  EXPECT_FALSE(native_render_mode_control_init(nullptr, &kHooks, 77, true, true));
  EXPECT_FALSE(native_render_mode_control_snapshot(&control, &out));  // not initialised

  rec.depth = 4;
  ASSERT_TRUE(native_render_mode_control_init(&control, &kHooks, 77, true, false));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"suspend(0)", "interp(1)", "smooth(0)"}));
  ASSERT_TRUE(native_render_mode_control_snapshot(&control, &out));
  EXPECT_EQ(out.interpolation_applied, 1);
  EXPECT_EQ(out.smoothing_applied, 0);
  EXPECT_EQ(out.last_history_depth, 4u);
  EXPECT_FALSE(native_render_mode_control_snapshot(&control, nullptr));
}

// The recorder's reset leaves the depth at 2, which stands for history that survives the reset.
// The boundary then fails, yet native_held is 1 and no call lifts the suspension.
TEST_F(ModeControl, NativeBoundaryWithHistoryLeftIsRefusedAndStaysSuspended) {
  start(true, true);
  rec.depth = 2;
  EXPECT_FALSE(native_render_mode_control_boundary(&control, NATIVE_RENDER_MODE_NATIVE, &out, 1, 2, 3));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"can1", "suspend(1)", "interp(0)", "smooth(0)", "reset"}));
  EXPECT_EQ(out.gate_reason, uint32_t(NATIVE_RENDER_GATE_HISTORY_NOT_EMPTY));
  EXPECT_EQ(out.native_held, 1);
  EXPECT_EQ(out.last_history_depth, 2u);
  EXPECT_EQ(rec.passed[0], 1u);
  EXPECT_EQ(rec.passed[2], 3u);

  // With the history now empty, the next boundary passes from the held state.
  rec.depth = 0;
  rec.calls.clear();
  EXPECT_TRUE(native_render_mode_control_boundary(&control, NATIVE_RENDER_MODE_SHADOW, &out, 0, 0, 0));
  EXPECT_EQ(rec.calls.front(), "can0");
  EXPECT_EQ(out.gate_reason, uint32_t(NATIVE_RENDER_GATE_NONE));
}

TEST_F(ModeControl, RefusalsAndOtherRequests) {
  start(false, false);
  // The null output is refused before a hook runs; 2 itself is a valid mode, named native.
  EXPECT_FALSE(native_render_mode_control_boundary(&control, 2, nullptr, 0, 0, 0));
  EXPECT_TRUE(rec.calls.empty());

  rec.can_present = false;
  EXPECT_FALSE(native_render_mode_control_boundary(&control, NATIVE_RENDER_MODE_NATIVE, &out, 0, 0, 0));
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"can1"}));
  EXPECT_EQ(out.gate_reason, uint32_t(NATIVE_RENDER_GATE_OPENGL_REQUIRED));
  EXPECT_EQ(out.native_held, 0);  // hook 0 refused: held stays as it was

  rec.calls.clear();
  EXPECT_FALSE(native_render_mode_control_boundary(&control, 3, &out, 0, 0, 0));
  EXPECT_TRUE(rec.calls.empty());
  // The unknown mode 3 leaves the reason of the previous refusal in place.
  EXPECT_EQ(out.gate_reason, uint32_t(NATIVE_RENDER_GATE_OPENGL_REQUIRED));
}

TEST_F(ModeControl, RequestsWhileHeldWaitForTheOriginalBoundary) {
  start(true, false);
  ASSERT_TRUE(native_render_mode_control_boundary(&control, NATIVE_RENDER_MODE_NATIVE, &out, 0, 0, 0));
  rec.calls.clear();

  native_render_mode_control_set_smooth(&control, true);
  native_render_mode_control_set_interpolation(&control, false);
  // Both requests together cause this single call: smoothing is kept off and the interpolation
  // change is not forwarded yet.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"smooth(0)"}));
  ASSERT_TRUE(native_render_mode_control_snapshot(&control, &out));
  EXPECT_EQ(out.smoothing_requested, 1);
  EXPECT_EQ(out.smoothing_applied, 0);

  rec.calls.clear();
  EXPECT_TRUE(native_render_mode_control_boundary(&control, NATIVE_RENDER_MODE_ORIGINAL, &out, 0, 0, 0));
  // Suspension is lifted first, then the latest requests are applied: interpolation started on but
  // was turned off while held, hence interp(0).
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"suspend(0)", "interp(0)", "smooth(1)"}));
  EXPECT_EQ(out.gate_reason, uint32_t(NATIVE_RENDER_GATE_REQUESTED_ORIGINAL));
  EXPECT_EQ(out.native_held, 0);
  EXPECT_EQ(out.smoothing_applied, 1);

  // No longer held, so a request reaches its hook at once.
  rec.calls.clear();
  native_render_mode_control_set_interpolation(&control, true);
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"interp(1)"}));
  // Passes if a null control is tolerated without a crash.
  native_render_mode_control_set_interpolation(nullptr, true);
}
