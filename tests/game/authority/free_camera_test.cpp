// The free camera on synthetic guest RAM through the memory bus: freezing and
// thawing each module kind, flight and its limits, the world map's hold, the
// locks, input capture and the settings.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "game/authority/free_camera/free_camera.h"
#include "game/authority/free_camera/free_camera_internal.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"

namespace {

// Answers the seam gives about the two locks: g_netplay nonzero locks the camera, and so does
// g_bindings at zero, the replay case below. They are globals because the seam's lambdas capture
// nothing.
int g_netplay = 0;
int g_bindings = 1;

namespace fc = free_camera;

// The fake host clock in milliseconds. It moves only through frame, so every gap the camera
// measures is chosen by the test.
uint64_t g_now = 0;
// Scancodes held down at the moment. A key stays held over any number of frames until the test
// clears the set.
std::set<int> g_keys;
float g_mouse_x = 0, g_mouse_y = 0;
SDL_MouseButtonFlags g_buttons = 0;
bool g_focus = true;

// The word that tells the camera which module runs: 4 the field, 5 the world map, 6 battle, 7 the
// fourth kind. Each kind has its own set of words to freeze.
constexpr uint32_t kModule = 0x8006FAF0;
constexpr uint32_t kWorldPointer = 0x80100000;  // P: C at +0x480, K at +0x500
// In both records the halfword at +0 marks the record valid and the word at +0x1C is its handler.
// K's words at +0x54, +0x58 and +0x60 are saved and held during a freeze.
constexpr uint32_t kC = kWorldPointer + 0x480, kK = kWorldPointer + 0x500;
SDL_Window* const kWindow = reinterpret_cast<SDL_Window*>(0x1000);

uint32_t rd(uint32_t a) { return fc::read32(a); }
void wr(uint32_t a, uint32_t v) { fc::write32(a, v); }

// Each test gets fresh guest RAM, default host answers and a camera that is switched off. Tests
// then write the module word and its data, call enable, and run one frame to freeze. That first
// frame pulls the live pose into the state, so a pose set directly in the state must come after
// it.
class FreeCamera : public testing::Test {
 protected:
  void SetUp() override {
    memory_init(zero_bios_path().c_str());
    ram = memory_get_ram_ptr();
    g_netplay = 0, g_bindings = 1, g_now = 1000, g_keys.clear();
    g_mouse_x = g_mouse_y = 0, g_buttons = 0, g_focus = true;
    fc::HostSeam seam;
    seam.ticks = [] { return g_now; };
    seam.key_held = [](SDL_Scancode c) { return g_keys.count(int(c)) != 0; };
    seam.mouse = [](float* x, float* y) {
      *x = g_mouse_x, *y = g_mouse_y;
      return g_buttons;
    };
    seam.has_focus = [](SDL_Window*) { return g_focus; };
    seam.keyboard_focus = []() { return kWindow; };
    seam.netplay_active = [] { return g_netplay; };
    seam.bindings_available = [] { return g_bindings; };
    fc::set_host_seam(seam);
    // Positional values, so a member added in the middle shifts those after it. The expected
    // numbers below rest on the floats: fly speed 32, rotation 0.05, look sensitivity 0.005, wheel
    // step 64, glide 0.002.
    psx_free_camera_settings s{0, 1, 1, 1, 0, 1, 1, 0, 32.0f, 0.05f, 0.005f, 64.0f, 0.002f};
    psx_free_camera_set_settings(&s);
    psx_free_camera_init(kWindow);
    fc::state().frame_scale = 1.0f, fc::state().loop_rate = 0;
  }
  void TearDown() override {
    psx_free_camera_shutdown();
    fc::set_host_seam({});
  }
  // Changes only the enabled member. Switching off thaws within this call, so tests check the
  // restored words without running another frame.
  void enable(bool on = true) {
    psx_free_camera_settings s{};
    psx_free_camera_get_settings(&s);
    s.enabled = on;
    psx_free_camera_set_settings(&s);
  }
  // One host frame, 1/60 s after the last.
  void frame(uint64_t ms = 17, bool menu = false) {
    g_now += ms;
    psx_free_camera_update(nullptr, menu);
  }
  // Writes only the first of the field's two pose copies, the one a freeze reads. Values are 16.16
  // fixed point: 10 is stored as 655360. The step through int32_t keeps negative values in two's
  // complement.
  void field_pose(float ex, float ey, float ez, float ax, float ay, float az) {
    const float v[6] = {ex, ey, ez, ax, ay, az};
    for (int i = 0; i < 3; ++i) {
      wr(0x800AF880 + 4 * i, uint32_t(int32_t(v[i] * 65536)));
      wr(0x800AF890 + 4 * i, uint32_t(int32_t(v[3 + i] * 65536)));
    }
  }
  // The reverse of field_pose's conversion; the signed cast is what brings negative coordinates
  // back.
  float field(uint32_t a) { return float(int32_t(rd(a))) / 65536.0f; }
  // A world map with its records found, origin 0, yaw and pitch 0.
  void world_records() {
    // The camera accepts the world map only when these validity halfwords and handler words are
    // present. Distance has 12 fraction bits, so 1024 * 4096 means 1024.
    wr(kModule, 5);
    wr(0x8009BE24, kWorldPointer);
    fc::write16(kC, 1);
    fc::write16(kK, 1);
    wr(kC + 0x1C, 0x800914D0);
    wr(kK + 0x1C, 0x80091C18);
    wr(0x8009D3F0, 1024 * 4096);
  }
  // Copies all 2 MiB of main RAM, so a comparison catches a stray write anywhere in it.
  std::vector<uint8_t> snapshot() { return std::vector<uint8_t>(ram, ram + 0x200000); }
  uint8_t* ram = nullptr;
};

// The scale is the gap divided by 16.6667 ms, within limits: 1 ms would give 0.06 and is raised to
// 0.1, while 400 ms counts as 250 and gives just under 15.
TEST_F(FreeCamera, FrameGapSetsTheFrameScale) {
  struct Case {
    uint64_t gap;
    float scale;
  };
  for (const Case c : {Case{1, 0.1f}, Case{17, 17 / 16.6667f}, Case{400, 250.0f / 16.6667f}}) {
    SCOPED_TRACE(c.gap);
    psx_free_camera_init(kWindow);
    wr(kModule, 4);
    enable();
    frame();  // the first frame only takes the clock
    frame(c.gap);
    EXPECT_NEAR(fc::state().frame_scale, c.scale, 1e-4f);
    enable(false);
  }
  // Still the scale of the last case, 400 ms. Comparing the bits pins the exact float, which the
  // tolerance above would not.
  uint32_t bits;
  std::memcpy(&bits, &fc::state().frame_scale, 4);
  EXPECT_EQ(bits, 0x416FFFE0u) << "a long gap counts as 250 ms";
}

// One frame moves the eye by fly speed times scale, 32 units, or 256 with Shift's factor of 8.
// Sideways flight carries the target along, hence at_x of 32 for D.
TEST_F(FreeCamera, FieldKeysFlyAlongTheView) {
  struct Case {
    const char* name;
    std::vector<int> keys;
    float eye[3];  // after one frame of scale 1 from eye (0,0,0) at (0,0,10)
    float at_x;    // unchanged otherwise
  };
  const std::vector<Case> cases = {
      {"W", {SDL_SCANCODE_W}, {0, 0, 32}, 0},
      {"Shift W", {SDL_SCANCODE_W, SDL_SCANCODE_LSHIFT}, {0, 0, 256}, 0},
      {"S", {SDL_SCANCODE_S}, {0, 0, -32}, 0},
      {"D", {SDL_SCANCODE_D}, {32, 0, 0}, 32},
      {"A", {SDL_SCANCODE_A}, {-32, 0, 0}, -32},
      {"E goes up (y down)", {SDL_SCANCODE_E}, {0, -32, 0}, 0},
      {"Q", {SDL_SCANCODE_Q}, {0, 32, 0}, 0},
      {"W and S cancel", {SDL_SCANCODE_W, SDL_SCANCODE_S}, {0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    psx_free_camera_init(kWindow);
    wr(kModule, 4);
    field_pose(0, 0, 0, 0, 0, 10);
    enable();
    // Freezes and takes over the pose written above; no key is held yet, so nothing moves.
    frame();
    fc::state().frame_scale = 1.0f;
    fc::state().last_tick = 0;  // keep the scale of 1 for the flown frame
    g_keys = std::set<int>(c.keys.begin(), c.keys.end());
    frame();
    g_keys.clear();
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(field(0x800AF880 + 4 * i), c.eye[i], 1e-3f);
      // The second copy lies 0x30 bytes after the first and must match it bit for bit.
      EXPECT_EQ(rd(0x800AF880 + 4 * i), rd(0x800AF8B0 + 4 * i)) << "both copies";
    }
    EXPECT_NEAR(field(0x800AF890), c.at_x, 1e-3f);
    enable(false);
  }
}

// Eye and target share x and z, so the view has no horizontal direction to normalise. W then falls
// back to +z: z goes from 5 to 5 + 32 = 37 and x stays.
TEST_F(FreeCamera, WithNoHorizontalOffsetWMovesAlongZ) {
  wr(kModule, 4);
  field_pose(5, 0, 5, 5, -100, 5);  // target straight above
  enable();
  frame();
  fc::state().last_tick = 0, fc::state().frame_scale = 1.0f;
  g_keys = {SDL_SCANCODE_W};
  frame();
  EXPECT_NEAR(field(0x800AF880), 5, 1e-3f);
  EXPECT_NEAR(field(0x800AF888), 37, 1e-3f);
}

TEST_F(FreeCamera, FieldComponentsOutsideSixteenBitsSaturate) {
  wr(kModule, 4);
  // The write works with the camera switched off and reports success as 0, even though two
  // components are out of range.
  EXPECT_EQ(psx_free_camera_write(40000, -40000, 100, 1, 2, 3), 0);
  // The write clamps first; the flight writes what it holds.
  EXPECT_EQ(rd(0x800AF880), 32767u << 16);
  fc::state().eye[0] = 40000, fc::state().eye[1] = -40000;
  enable();
  frame();  // freezes: pulls the live pose, so set it again and fly
  fc::state().eye[0] = 40000, fc::state().eye[1] = -40000;
  frame();
  // 32767 and -32768 are the limits of the integer half, so 40000 ends as 0x7FFF0000 and -40000 as
  // 0x80000000 instead of wrapping to the other sign.
  EXPECT_EQ(rd(0x800AF880), 0x7FFF0000u);
  EXPECT_EQ(rd(0x800AF884), 0x80000000u);
  EXPECT_EQ(rd(0x800AF8B4), 0x80000000u);
}

// With the eye at the origin, atan2(x, z) of the target is the yaw. One Right press adds 0.05, and
// the drag another 10 x 0.005 = 0.05, making 0.10.
TEST_F(FreeCamera, ArrowsAndMouseTurnTheView) {
  wr(kModule, 4);
  field_pose(0, 0, 0, 0, 0, 100);
  enable();
  frame();
  fc::state().last_tick = 0, fc::state().frame_scale = 1.0f;
  g_keys = {SDL_SCANCODE_RIGHT};
  frame();
  g_keys.clear();
  float eye[3], at[3];
  psx_free_camera_get_pose(eye, at);
  EXPECT_NEAR(std::atan2(at[0], at[2]), 0.05f, 1e-4f);
  EXPECT_NEAR(std::hypot(at[0], at[2]), 100, 1e-3f) << "rotation keeps the distance";
  // Right-drag of 10 px: yaw by 10 x 0.005.
  g_buttons = SDL_BUTTON_RMASK, g_mouse_x = 10;
  frame();
  psx_free_camera_get_pose(eye, at);
  EXPECT_NEAR(std::atan2(at[0], at[2]), 0.10f, 1e-4f);
  // Pitch is held short of straight up.
  g_mouse_x = 10, g_mouse_y = 100000;
  frame();
  psx_free_camera_get_pose(eye, at);
  EXPECT_NEAR(std::asin(at[1] / 100), 1.5533f, 1e-3f);
}

// Freezing treats the words differently: one is set to 1, one cleared to 0, and one only gains bit
// 0x8000, so 0x11 becomes 0x8011. The distinct start values show that each word gets its own value
// back.
TEST_F(FreeCamera, DisablingOnTheFieldRestoresTheControlWords) {
  wr(kModule, 4);
  wr(0x800AF934, 7), wr(0x800AF984, 0), wr(0x800AF988, 3), wr(0x800AF9D8, 0x11), wr(0x800AFA28, 9);
  enable();
  frame();
  EXPECT_EQ(rd(0x800AF934), 1u);
  EXPECT_EQ(rd(0x800AF9D8), 0x8011u);
  EXPECT_EQ(rd(0x800AFA28), 0u);
  enable(false);
  EXPECT_EQ(rd(0x800AF934), 7u);
  EXPECT_EQ(rd(0x800AF984), 1u) << "a saved 0 comes back as 1";
  EXPECT_EQ(rd(0x800AF988), 3u);
  EXPECT_EQ(rd(0x800AF9D8), 0x11u);
  EXPECT_EQ(rd(0x800AFA28), 9u);
}

TEST_F(FreeCamera, FreezeThenThawLeavesEverySavedWordAsItWas) {
  struct Case {
    int kind;
    std::vector<uint32_t> words;
  };
  const std::vector<Case> cases = {
      {4, {0x800AF934, 0x800AF984, 0x800AF988, 0x800AF9D8, 0x800AFA28}},
      {5, {kC + 0x1C, kK + 0x54, kK + 0x58, kK + 0x60}},
      {6, {0x800C3CC0, 0x800C3CBC}},
      {7, {0x80092904}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    memory_init(zero_bios_path().c_str());
    ram = memory_get_ram_ptr();
    psx_free_camera_init(kWindow);
    if (c.kind == 5) world_records();
    wr(kModule, uint32_t(c.kind));
    uint32_t seed = 0x12345678u;
    // C's handler word is left alone, since the camera would not recognise the record with another
    // value there. The seeds are all different and nonzero, so swapped words show up and the rule
    // that turns a saved 0 into 1 does not apply.
    for (uint32_t a : c.words)
      if (a != kC + 0x1C) wr(a, seed += 0x01030507u);
    std::vector<uint32_t> before;
    for (uint32_t a : c.words) before.push_back(rd(a));
    enable();
    frame();
    EXPECT_EQ(fc::state().frozen, c.kind);
    // A second frozen frame: if it saved the words again, the frozen values would replace the
    // originals and the comparison would fail.
    frame();
    enable(false);
    for (size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(rd(c.words[i]), before[i]) << std::hex << c.words[i];
  }
}

// When the module changes under a freeze, the field's saved words must not be written back. The
// snapshot is taken after the freeze, so equality means the field words were neither restored nor
// touched.
TEST_F(FreeCamera, LeavingTheFieldForABattleLeavesTheFieldWords) {
  wr(kModule, 4);
  enable();
  frame();
  const std::vector<uint8_t> field_frozen = snapshot();
  wr(kModule, 6);
  // Battle's own words before its freeze, which replaces 11 and 12 with 4 and 5.
  wr(0x800C3CC0, 11), wr(0x800C3CBC, 12);
  frame();
  EXPECT_EQ(fc::state().frozen, 6);
  EXPECT_EQ(rd(0x800C3CC0), 4u);
  EXPECT_EQ(rd(0x800C3CBC), 5u);
  for (uint32_t a = 0x800AF934; a <= 0x800AFA28; a += 4)
    EXPECT_EQ(std::memcmp(ram + (a & 0x1FFFFF), field_frozen.data() + (a & 0x1FFFFF), 4), 0) << std::hex << a;
}

// Battle poses are signed halfwords: eye at +0, +2, +4 and target at +8, +10, +12 of the record,
// with padding at +6 and +14. 40000 is clamped to 32767.
TEST_F(FreeCamera, BattlePoseGoesToBothPlacesAndKeepsTheRecordsPadding) {
  wr(kModule, 6);
  wr(0x800D30A6, 0xBEEF), wr(0x800D30AE, 0xCAFE);
  EXPECT_EQ(psx_free_camera_write(1, -2, 40000, 4, 5, 6), 0);
  EXPECT_EQ(int16_t(fc::read16(0x800D3354 + 2)), -2);
  EXPECT_EQ(int16_t(fc::read16(0x800D3354 + 4)), 32767);
  EXPECT_EQ(fc::read16(0x800D30A0 + 10), 5);
  EXPECT_EQ(fc::read16(0x800D30A6), 0xBEEF);
  EXPECT_EQ(fc::read16(0x800D30AE), 0xCAFE);
  // The pose write does not serve the world map and answers -3.
  wr(kModule, 5);
  EXPECT_EQ(psx_free_camera_write(1, 2, 3, 4, 5, 6), -3);
}

// A full turn is 4096 yaw units, hence the factor 651.9 per radian. In the first case 4063 + 33 =
// 4096 wraps to 0. Pitch 300 is cut to 256 and distance 10 raised to 32, which is stored as 32 *
// 4096 = 131072.
TEST_F(FreeCamera, WorldMapLimits) {
  struct Case {
    const char* name;
    int yaw, pitch;
    float distance;
    int keys;  // one scancode held, 0 for none
    int want_yaw, want_pitch;
    float want_distance;
  };
  // rotation_speed 0.05 x 651.9 = 32.6: one Right press adds 33.
  const std::vector<Case> cases = {
      {"yaw wraps", 4095 - 32, 0, 1000, SDL_SCANCODE_RIGHT, 0, 0, 1000},
      {"pitch held", 0, 300, 1000, 0, 0, 256, 1000},
      {"distance raised", 0, 0, 10, 0, 0, 0, 32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    psx_free_camera_init(kWindow);
    world_records();
    enable();
    frame();
    ASSERT_EQ(fc::state().frozen, 5);
    // Set after the freezing frame, which would otherwise overwrite these values with the ones
    // read from RAM.
    fc::state().yaw = c.yaw, fc::state().pitch = c.pitch, fc::state().distance = c.distance;
    fc::state().last_tick = 0, fc::state().frame_scale = 1.0f;
    g_keys.clear();
    if (c.keys) g_keys.insert(c.keys);
    frame();
    g_keys.clear();
    EXPECT_EQ(fc::read16(0x8009BD3A), c.want_yaw);
    EXPECT_EQ(int16_t(fc::read16(0x8009BD38)), c.want_pitch);
    EXPECT_EQ(int32_t(rd(0x8009D3F0)), int32_t(c.want_distance * 4096));
    // The K record has to carry the same distance and pitch as the main words, in the same 12-bit
    // fixed point.
    EXPECT_EQ(rd(kK + 0x54), rd(0x8009D3F0));
    EXPECT_EQ(int32_t(rd(kK + 0x60)), c.want_pitch * 4096);
    enable(false);
  }
}

// Moving the origin by -32 writes -131072 at 0x8009BE30, and the z follow counter shifts by that
// same amount: 200 - 131072 = -130872. The x counter keeps its 100.
TEST_F(FreeCamera, WorldMapOriginMovesTheFollowCounters) {
  world_records();
  wr(0x8009BBB4, 100), wr(0x8009BBBC, 200);
  enable();
  frame();
  fc::state().last_tick = 0, fc::state().frame_scale = 1.0f;
  g_keys = {SDL_SCANCODE_W};  // yaw 0: forward is -z
  frame();
  EXPECT_EQ(int32_t(rd(0x8009BE30)), -32 * 4096);
  EXPECT_EQ(rd(0x8009BBB4), 100u);
  EXPECT_EQ(rd(0x8009BBBC), uint32_t(200 - 32 * 4096));
}

TEST_F(FreeCamera, WorldMapRecordsMissingAndHoldBroken) {
  wr(kModule, 5);
  wr(0x8009BE24, kWorldPointer);  // records not valid yet
  enable();
  // Taken after enable, so the comparison covers just the two updates that look for the records
  // and do not find them.
  const std::vector<uint8_t> before = snapshot();
  frame();
  frame();
  EXPECT_EQ(fc::state().frozen, -1);
  EXPECT_EQ(snapshot(), before) << "nothing frozen, nothing written";
  world_records();
  frame();
  ASSERT_EQ(fc::state().frozen, 5);
  // A cinematic takes the camera: the handler word comes back.
  wr(kC + 0x1C, 0x800914D0);
  wr(kK + 0x54, 777);
  frame();
  EXPECT_EQ(fc::state().frozen, -1);
  EXPECT_STREQ(fc::state().status, "World camera retaken by a cinematic \xE2\x80\x94 re-enable to freeze again.");
  EXPECT_EQ(fc::state().status_count, 120);
  EXPECT_EQ(rd(kK + 0x54), 777u) << "the saved words are dropped, not written";
  // Enabled was never cleared, and the handler word is again the one the lookup expects, so the
  // next update freezes without any new setting.
  frame();
  EXPECT_EQ(fc::state().frozen, 5) << "freezes again once the records are there";
}

// A lock acts in two steps: input capture ends at once, because it asks the seam on each call,
// while the frozen word (3, held at 6) comes back only with the next update.
TEST_F(FreeCamera, LocksThawAtTheNextUpdate) {
  struct Case {
    const char* name;
    int netplay, bindings;
  };
  for (const Case c : {Case{"netplay", 1, 1}, Case{"replay", 0, 0}}) {
    SCOPED_TRACE(c.name);
    g_netplay = 0, g_bindings = 1;
    wr(kModule, 7);
    wr(0x80092904, 3);
    enable();
    frame();
    EXPECT_EQ(rd(0x80092904), 6u);
    EXPECT_EQ(psx_free_camera_capture_input(), 1);
    g_netplay = c.netplay, g_bindings = c.bindings;
    EXPECT_EQ(psx_free_camera_capture_input(), 0);
    frame();
    EXPECT_EQ(fc::state().frozen, -1);
    EXPECT_EQ(rd(0x80092904), 3u);
    g_netplay = 0, g_bindings = 1;
    enable(false);
  }
}

TEST_F(FreeCamera, InputCaptureAndWheelEvents) {
  wr(kModule, 4);
  enable();
  frame();
  EXPECT_EQ(psx_free_camera_capture_input(), 1);
  psx_free_camera_settings s{};
  psx_free_camera_get_settings(&s);
  // Capturing input and flying are separate: with this off the game keeps receiving input while
  // the freeze goes on.
  s.capture_input = 0;
  psx_free_camera_set_settings(&s);
  EXPECT_EQ(psx_free_camera_capture_input(), 0) << "the game keeps its input";
  EXPECT_EQ(fc::state().frozen, 4) << "and the camera still flies";

  SDL_Event wheel{};
  wheel.type = SDL_EVENT_MOUSE_WHEEL;
  wheel.wheel.windowID = 0;  // SDL_GetWindowID of a window SDL does not know
  wheel.wheel.y = 2;
  EXPECT_FALSE(psx_free_camera_process_event(&wheel, true)) << "the menu has it";
  SDL_Event key{};
  key.type = SDL_EVENT_KEY_DOWN;
  EXPECT_FALSE(psx_free_camera_process_event(&key, false));
  // Only this event may count. Had the one refused over the menu been added too, the eye would
  // move 256 instead of 128.
  ASSERT_TRUE(psx_free_camera_process_event(&wheel, false));
  field_pose(0, 0, 0, 0, 0, 10);
  fc::state().eye[0] = 0, fc::state().eye[1] = 0, fc::state().eye[2] = 0;
  fc::state().at[0] = 0, fc::state().at[1] = 0, fc::state().at[2] = 10;
  // Runs 17 ms after the last frame without pinning the scale. Wheel travel is not multiplied by
  // it, or the result would be about 130.6.
  frame();
  EXPECT_NEAR(field(0x800AF888), 128, 1e-3f) << "two notches of 64 along the view";
}

// Whether a drag may glide is decided when the button goes down, and that decision lasts until
// release. Closing the menu in the middle of a hold does not start a glide.
TEST_F(FreeCamera, LeftDragGlidesOnlyWhenArmedOutsideTheMenu) {
  wr(kModule, 4);
  field_pose(0, 0, 0, 0, 0, 100);
  enable();
  frame();
  g_buttons = SDL_BUTTON_LMASK;
  frame(17, true);  // the hold starts over the menu: no glide
  g_mouse_y = -10;
  frame();
  EXPECT_NEAR(field(0x800AF888), 0, 1e-3f);
  // The release must be seen by a frame of its own; without it the next press would look like the
  // same hold.
  g_buttons = 0;
  frame();
  g_buttons = SDL_BUTTON_LMASK;
  frame();
  g_mouse_y = -20;
  frame();
  // s = 0.002 x 100; z += s x (-dy x f.z) = 0.2 x 10
  EXPECT_NEAR(field(0x800AF888), 2, 1e-3f);
}

// Each round breaks one condition alone: round 0 takes the focus away, round 1 opens the menu.
// Either must keep a held W from moving the eye.
TEST_F(FreeCamera, UnfocusedOrMenuCapturedInputStays) {
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    psx_free_camera_init(kWindow);
    wr(kModule, 4);
    field_pose(0, 0, 0, 0, 0, 10);
    enable();
    frame();
    g_focus = variant != 0;
    g_keys = {SDL_SCANCODE_W};
    frame(17, variant == 1);
    g_keys.clear(), g_focus = true;
    EXPECT_NEAR(field(0x800AF888), 0, 1e-3f);
    enable(false);
  }
}

// Each member is judged on its own: the rejected fly speed keeps its old value while wheel_step
// and invert_y from the same call are taken. NaN is tried because it compares false with
// everything, so a check that only looks for too small or too large would let it pass.
TEST_F(FreeCamera, SettingsKeepOutOfRangeFloatsAndTakeTheRest) {
  for (float bad : {4096.0f, NAN}) {
    psx_free_camera_settings s{};
    psx_free_camera_get_settings(&s);
    const float old = s.fly_speed;
    s.fly_speed = bad, s.wheel_step = 100, s.invert_y = 1;
    psx_free_camera_set_settings(&s);
    psx_free_camera_get_settings(&s);
    EXPECT_EQ(s.fly_speed, old);
    EXPECT_EQ(s.wheel_step, 100);
    EXPECT_EQ(s.invert_y, 1);
  }
}

}  // namespace
