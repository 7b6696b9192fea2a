// The free camera in a real window under an X server of the test's own:
// keys, pointer drags and wheel notches made through XTest reach the
// camera as a person's would, through SDL's keyboard and mouse state, the
// window's input focus and the keyboard focus. The test loop plays the
// host frame: every event SDL delivers goes to the camera's event step,
// then the camera's update runs once. Only time comes through the seam, 17
// ms a frame. The field pose lives in guest RAM, where it is read back.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "game/authority/free_camera/free_camera.h"
#include "game/authority/free_camera/free_camera_internal.h"
#include "game/authority/x_session.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/zero_bios.h"

namespace {

namespace fc = free_camera;

constexpr uint32_t kModuleWord = 0x8006FAF0, kFieldEye = 0x800AF880, kFieldAt = 0x800AF890;
constexpr float kFrameScale = 17.0f / 16.6667f;
constexpr float kFly = 32.0f * kFrameScale;     // default fly speed
constexpr float kLook = 0.05f * kFrameScale;    // default arrow look
constexpr float kDrag = 0.005f;                 // default look sensitivity, radians per pixel
constexpr float kGlide = 0.002f * 100.0f;       // default glide factor at distance 100

uint64_t g_now = 1000;
bool g_menu = false;
int g_consumed = 0;  // wheel events the camera took

struct Vec {
  float x, y, z;
};

Vec field_point(uint32_t address) {
  return {float(int32_t(fc::read32(address))) / 65536.0f, float(int32_t(fc::read32(address + 4))) / 65536.0f,
          float(int32_t(fc::read32(address + 8))) / 65536.0f};
}

struct Key {
  unsigned long sym;
  SDL_Scancode code;
};
constexpr Key kW{XK_w, SDL_SCANCODE_W}, kA{XK_a, SDL_SCANCODE_A}, kS{XK_s, SDL_SCANCODE_S}, kD{XK_d, SDL_SCANCODE_D},
    kQ{XK_q, SDL_SCANCODE_Q}, kE{XK_e, SDL_SCANCODE_E}, kShift{XK_Shift_L, SDL_SCANCODE_LSHIFT},
    kLeft{XK_Left, SDL_SCANCODE_LEFT}, kRight{XK_Right, SDL_SCANCODE_RIGHT}, kUp{XK_Up, SDL_SCANCODE_UP},
    kDown{XK_Down, SDL_SCANCODE_DOWN};

class CameraWindow : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!x_session::start("1024x768x24", &why_)) return;
    game_ = x_session::open_window("game", 0, 0, 320, 240);
    other_ = x_session::open_window("other", 500, 0, 100, 100);
  }
  static void TearDownTestSuite() {
    if (game_) SDL_DestroyWindow(game_);
    if (other_) SDL_DestroyWindow(other_);
    game_ = other_ = nullptr;
    x_session::stop();
  }
  void SetUp() override {
    if (!game_ || !other_) GTEST_SKIP() << why_;
    memory_init(zero_bios_path().c_str());
    fc::HostSeam seam;
    seam.ticks = [] { return g_now; };
    fc::set_host_seam(seam);
    x_session::set_event_handler([](const SDL_Event& e) { g_consumed += psx_free_camera_process_event(&e, g_menu); });
    g_menu = false;
    psx_free_camera_init(game_);
    psx_free_camera_settings s{};
    psx_free_camera_get_settings(&s);
    s.enabled = 1;
    psx_free_camera_set_settings(&s);
    ASSERT_TRUE(x_session::focus(game_));
    ASSERT_TRUE(x_session::move(game_, 100, 100));
    fc::write32(kModuleWord, 4);
    frame();
    ASSERT_EQ(fc::state().frozen, 4);
    place();
  }
  void TearDown() override {
    psx_free_camera_settings s{};
    psx_free_camera_get_settings(&s);
    s.enabled = 0;
    psx_free_camera_set_settings(&s);
    psx_free_camera_shutdown();
    fc::set_host_seam({});
    x_session::set_event_handler(nullptr);
  }
  // One host frame: the events, then the update.
  void frame() {
    g_now += 17;
    x_session::drain();
    psx_free_camera_update(nullptr, g_menu);
  }
  // The eye at the origin looking 100 along +z, and one frame flown with
  // nothing held so that the next frame's gap is 17 ms.
  void place() {
    ASSERT_EQ(psx_free_camera_write(0, 0, 0, 0, 0, 100), 0);
    frame();
  }
  static void hold(const std::vector<Key>& keys, bool down) {
    for (const Key& k : keys) ASSERT_TRUE(x_session::key(k.sym, k.code, down)) << k.sym;
  }
  static std::string why_;
  static SDL_Window* game_;
  static SDL_Window* other_;
};
std::string CameraWindow::why_;
SDL_Window* CameraWindow::game_;
SDL_Window* CameraWindow::other_;

// Keys held for one frame: W/S/D/A move both points along the ground
// (eight times as far with Shift), Q/E up and down, the arrows turn the
// view about the eye.
TEST_F(CameraWindow, KeysFlyTheFieldPose) {
  struct Case {
    const char* name;
    std::vector<Key> keys;
    Vec move;           // of both points, in fly steps
    float yaw, pitch;   // of the view, in look steps
  };
  const Case cases[] = {
      {"W", {kW}, {0, 0, 1}, 0, 0},         {"Shift+W", {kShift, kW}, {0, 0, 8}, 0, 0},
      {"S", {kS}, {0, 0, -1}, 0, 0},        {"D", {kD}, {1, 0, 0}, 0, 0},
      {"A", {kA}, {-1, 0, 0}, 0, 0},        {"E", {kE}, {0, -1, 0}, 0, 0},
      {"Q", {kQ}, {0, 1, 0}, 0, 0},         {"W+D", {kW, kD}, {1, 0, 1}, 0, 0},
      {"Right", {kRight}, {0, 0, 0}, 1, 0}, {"Left", {kLeft}, {0, 0, 0}, -1, 0},
      {"Down", {kDown}, {0, 0, 0}, 0, 1},   {"Up", {kUp}, {0, 0, 0}, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    place();
    hold(c.keys, true);
    frame();
    hold(c.keys, false);
    const Vec eye = field_point(kFieldEye), at = field_point(kFieldAt);
    EXPECT_NEAR(eye.x, c.move.x * kFly, 0.01f);
    EXPECT_NEAR(eye.y, c.move.y * kFly, 0.01f);
    EXPECT_NEAR(eye.z, c.move.z * kFly, 0.01f);
    const Vec d{at.x - eye.x, at.y - eye.y, at.z - eye.z};
    EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 100.0f, 0.01f) << "the view keeps its length";
    EXPECT_NEAR(std::atan2(d.x, d.z), c.yaw * kLook, 1e-4f);
    EXPECT_NEAR(std::asin(d.y / 100.0f), c.pitch * kLook, 1e-4f);
  }
}

// Pointer drags: the right and the middle button turn the view by the
// pixels moved, the left button glides both points across the ground; the
// wheel dollies along the view by a step per notch.
TEST_F(CameraWindow, DragsTurnOrGlideAndTheWheelDollies) {
  struct Case {
    const char* name;
    int button, dx, dy;
    float yaw, pitch;  // radians
    Vec move;          // of both points
  };
  const Case cases[] = {
      {"right across", 3, 40, 0, 40 * kDrag, 0, {0, 0, 0}},
      {"right down", 3, 0, 30, 0, 30 * kDrag, {0, 0, 0}},
      {"middle across", 2, -20, 0, -20 * kDrag, 0, {0, 0, 0}},
      {"left across", 1, 40, 0, 0, 0, {40 * kGlide, 0, 0}},
      {"left down", 1, 0, 20, 0, 0, {0, 0, -20 * kGlide}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(x_session::move(game_, 100, 100));
    place();
    ASSERT_TRUE(x_session::button(c.button, true));
    frame();  // the press; the left button arms the glide
    ASSERT_TRUE(x_session::move(game_, 100 + c.dx, 100 + c.dy));
    frame();
    ASSERT_TRUE(x_session::button(c.button, false));
    const Vec eye = field_point(kFieldEye), at = field_point(kFieldAt);
    EXPECT_NEAR(eye.x, c.move.x, 0.01f);
    EXPECT_NEAR(eye.y, c.move.y, 0.01f);
    EXPECT_NEAR(eye.z, c.move.z, 0.01f);
    const Vec d{at.x - eye.x, at.y - eye.y, at.z - eye.z};
    EXPECT_NEAR(std::atan2(d.x, d.z), c.yaw, 1e-4f);
    EXPECT_NEAR(std::asin(d.y / 100.0f), c.pitch, 1e-4f);
  }

  ASSERT_TRUE(x_session::move(game_, 100, 100));
  place();
  g_consumed = 0;
  ASSERT_TRUE(x_session::wheel_notch(true));
  ASSERT_TRUE(x_session::wheel_notch(true));
  frame();
  EXPECT_EQ(g_consumed, 2);
  EXPECT_NEAR(field_point(kFieldEye).z, 128.0f, 0.01f) << "two notches of 64";
  EXPECT_NEAR(field_point(kFieldAt).z, 228.0f, 0.01f);
  ASSERT_TRUE(x_session::wheel_notch(false));
  frame();
  EXPECT_EQ(g_consumed, 3);
  EXPECT_NEAR(field_point(kFieldEye).z, 64.0f, 0.01f);
}

// With another window focused, or the menu taking input, the same keys,
// drag and wheel notch leave the pose where it is, and the game's wheel
// events are left to the host.
TEST_F(CameraWindow, UnfocusedOrUnderTheMenuItStays) {
  struct Case {
    const char* name;
    bool other_focused, menu;
  };
  for (const Case c : {Case{"another window focused", true, false}, Case{"menu captures", false, true}}) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(x_session::focus(c.other_focused ? other_ : game_));
    EXPECT_EQ((SDL_GetWindowFlags(game_) & SDL_WINDOW_INPUT_FOCUS) != 0, !c.other_focused);
    g_menu = c.menu;
    ASSERT_TRUE(x_session::move(game_, 100, 100));
    place();
    g_consumed = 0;
    hold({kW, kRight}, true);
    frame();
    hold({kW, kRight}, false);
    ASSERT_TRUE(x_session::button(3, true));
    frame();
    ASSERT_TRUE(x_session::move(game_, 160, 130));
    frame();
    ASSERT_TRUE(x_session::button(3, false));
    ASSERT_TRUE(x_session::wheel_notch(true));
    frame();
    EXPECT_EQ(g_consumed, 0);
    const Vec eye = field_point(kFieldEye), at = field_point(kFieldAt);
    EXPECT_EQ(eye.x, 0.0f);
    EXPECT_EQ(eye.y, 0.0f);
    EXPECT_EQ(eye.z, 0.0f);
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, 100.0f);
    EXPECT_EQ(fc::state().frozen, 4) << "still holding the game's camera";
  }
}

}  // namespace
