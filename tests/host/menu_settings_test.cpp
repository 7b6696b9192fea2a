// The in-game menu's preferences in a temporary settings.toml: the marked
// keys carry the live values and the others keep the file's, a damaged
// file is never replaced, the menu-owned keys are applied again, and the
// fast map load switch works with and without a settings file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "config/user_settings.h"
#include "game/authority/free_camera/free_camera.h"
#include "host/runtime/video_settings.h"
#include "host/startup/settings/menu_settings.h"
#include "host/startup/settings/settings_phase.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "render/native_gpu/native_settings.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/gpu/widescreen/ws_state.h"
#include "support/temp_path.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MenuSettings : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = test_support::temp_path("corvane_menu_settings_XXXXXX");
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    path_ = dir_ / "settings.toml";
    host_set_settings_path(path_);
  }
  void TearDown() override {
    host_set_settings_path({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  CorvaneV4::UserSettings stored() const { return CorvaneV4::load_user_settings(path_); }
  fs::path dir_, path_;
};

// Which antialiasing keys a mask writes: bit 8 both, bit 9 the factor
// alone, no bit (or only bits above the 24 used) neither.
TEST_F(MenuSettings, MarkedKeysCarryTheLiveValues) {
  const int32_t mode = psx_video_get_antialiasing(), factor = psx_video_get_antialiasing_factor();
  psx_video_set_antialiasing(3);  // TAA
  psx_video_set_antialiasing_factor(2);
  struct Case {
    uint32_t mask;
    int32_t mode, factor;  // stored afterwards
  };
  for (const Case& c : {Case{0, 0, 8}, Case{0xFF000000u, 0, 8}, Case{0x200, 0, 2}, Case{0x100, 3, 2}}) {
    std::ofstream(path_) << "[video]\nantialiasing = \"off\"\nantialiasing_factor = 8\nwindow_width = 1600\n";
    ASSERT_TRUE(psx_runtime_menu_save_settings(c.mask, true)) << std::hex << c.mask;
    const CorvaneV4::UserSettings s = stored();
    EXPECT_EQ(s.antialiasing.value, c.mode) << std::hex << c.mask;
    EXPECT_EQ(s.antialiasing_factor.value, c.factor) << std::hex << c.mask;
    EXPECT_EQ(s.window_width.value, 1600) << "an unmarked key keeps the file's value";
    EXPECT_FALSE(s.menu_bar_visible.present) << std::hex << c.mask;
  }
  psx_video_set_antialiasing(uint32_t(mode));
  psx_video_set_antialiasing_factor(uint32_t(factor));
}

// Bit 0 stores the display stretch the player chose over the 4:3 display.
TEST_F(MenuSettings, TheAspectIsTheDisplayStretch) {
  ASSERT_EQ(psx_video_set_display_stretch(16, 9), 1);
  ASSERT_TRUE(psx_runtime_menu_save_settings(0x1, true));
  const CorvaneV4::UserSettings s = stored();
  EXPECT_TRUE(s.aspect_ratio.present);
  EXPECT_EQ(s.aspect_ratio.value, std::make_pair(16, 9));
  EXPECT_TRUE(s.adaptive_view.present);
  EXPECT_FALSE(s.adaptive_view.value);
  psx_video_set_aspect_runtime(4, 3, 0);
}

// A file that is not TOML: the save and the fast map load leave it as it
// is, the restore applies nothing and keeps the bar.
TEST_F(MenuSettings, ADamagedFileIsNotReplaced) {
  const std::string damaged = "[video\nmenu_bar_visible = false\nbackdrop_stretch = true\n";
  std::ofstream(path_) << damaged;
  EXPECT_FALSE(psx_runtime_menu_save_settings(0xFFFFFF, false));
  EXPECT_EQ(read_file(path_), damaged);
  const int32_t stretch = g_ws_bd_stretch_on;
  g_ws_bd_stretch_on = 0;
  EXPECT_TRUE(psx_runtime_menu_restore_settings());
  EXPECT_EQ(g_ws_bd_stretch_on, 0);
  cdrom_set_data_read_policy([](int32_t) { return CdromReadRange{0, 0, 0}; });
  EXPECT_EQ(psx_fast_map_load_set(1), -2);
  EXPECT_EQ(read_file(path_), damaged);
  cdrom_set_data_read_policy(nullptr);
  g_ws_bd_stretch_on = stretch;
}

// The menu-owned keys go back to the renderers, the HD textures and the
// backdrops; the bar's visibility is the result.
TEST_F(MenuSettings, TheMenuOwnedKeysAreApplied) {
  std::ofstream(path_) << "[video]\nz_buffer = false\ntexture_mipmaps = true\nwireframe = true\ndepth_view = 2\n"
                          "backdrop_stretch = true\nbackdrop_stretch_percent = 80\nhd_texture_replacements = false\n"
                          "menu_bar_visible = false\n";
  const int32_t stretch = g_ws_bd_stretch_on, pct = g_ws_bd_stretch_pct;
  EXPECT_FALSE(psx_runtime_menu_restore_settings());
  EXPECT_EQ(psx_video_get_native_depth_test(), 0);
  EXPECT_EQ(gl_renderer_debug_mipmaps(), 1);
  EXPECT_EQ(gl_renderer_native_wireframe(), 1);
  EXPECT_EQ(gl_renderer_native_depth_view(), 2);
  EXPECT_EQ(g_ws_bd_stretch_on, 1);
  EXPECT_EQ(g_ws_bd_stretch_pct, 80);
  HdTextureRuntimeStats hd{};
  hd_texture_runtime_stats(&hd);
  EXPECT_EQ(hd.enabled, 0u);
  std::ofstream(path_) << "[video]\nwireframe = false\n";  // no bar key: shown
  EXPECT_TRUE(psx_runtime_menu_restore_settings());
  psx_video_set_native_depth_test(1);
  gl_renderer_set_debug_mipmaps(0);
  gl_renderer_set_native_depth_view(0);
  hd_texture_runtime_set_enabled(1);
  g_ws_bd_stretch_on = stretch;
  g_ws_bd_stretch_pct = pct;
}

// Without a settings file the switch still reaches the CD-ROM.
TEST_F(MenuSettings, FastMapLoadWithoutASettingsFile) {
  host_set_settings_path({});
  cdrom_set_data_read_policy([](int32_t) { return CdromReadRange{0, 0, 0}; });
  EXPECT_EQ(psx_fast_map_load_set(0), 0);
  EXPECT_EQ(cdrom_data_read_policy_enabled(), 0);
  EXPECT_EQ(psx_fast_map_load_set(1), 0);
  EXPECT_EQ(cdrom_data_read_policy_enabled(), 1);
  cdrom_set_data_read_policy(nullptr);
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace

// Bit 23 writes the whole [camera] table from the free camera's settings,
// and a present table goes back to the free camera, whose range checks keep
// the old value of a float outside its range while the other fields apply.
TEST_F(MenuSettings, TheCameraTableRoundTrips) {
  psx_free_camera_settings before{};
  psx_free_camera_get_settings(&before);
  psx_free_camera_settings live = before;
  live.enabled = 1, live.invert_y = 1, live.pan = 0, live.fly_speed = 100.0f, live.wheel_step = 8.0f;
  psx_free_camera_set_settings(&live);
  std::ofstream(path_) << "[video]\nwindow_width = 1600\n";
  ASSERT_TRUE(psx_runtime_menu_save_settings(0x400000, true));
  EXPECT_FALSE(stored().camera_present) << "an unmarked camera is not written";
  ASSERT_TRUE(psx_runtime_menu_save_settings(0x800000, true));
  const CorvaneV4::UserSettings s = stored();
  EXPECT_TRUE(s.camera_present);
  EXPECT_TRUE(s.camera_enabled);
  EXPECT_TRUE(s.camera_invert_y);
  EXPECT_FALSE(s.camera_pan);
  EXPECT_FLOAT_EQ(s.camera_fly_speed, 100.0f);
  EXPECT_FLOAT_EQ(s.camera_wheel_step, 8.0f);
  EXPECT_EQ(s.window_width.value, 1600);

  psx_free_camera_set_settings(&before);
  std::ofstream(path_) << "[camera]\nenabled = true\nfly_keys = false\nfly_speed = 4096.0\nrotation_speed = 0.25\n";
  EXPECT_TRUE(psx_runtime_menu_restore_settings());
  psx_free_camera_settings got{};
  psx_free_camera_get_settings(&got);
  EXPECT_EQ(got.enabled, 1);
  EXPECT_EQ(got.fly_keys, 0);
  EXPECT_FLOAT_EQ(got.fly_speed, before.fly_speed) << "4096 is outside 1 .. 2048";
  EXPECT_FLOAT_EQ(got.rotation_speed, 0.25f);
  got.fly_speed = std::nanf(""), got.invert_y = 1;
  psx_free_camera_set_settings(&got);
  psx_free_camera_get_settings(&got);
  EXPECT_FLOAT_EQ(got.fly_speed, before.fly_speed) << "NaN keeps the old speed";
  EXPECT_EQ(got.invert_y, 1);
  psx_free_camera_set_settings(&before);
  std::ofstream(path_) << "[video]\nwireframe = false\n";  // no table: the camera is left alone
  live.fly_speed = 7.0f;
  psx_free_camera_set_settings(&live);
  EXPECT_TRUE(psx_runtime_menu_restore_settings());
  psx_free_camera_get_settings(&got);
  EXPECT_FLOAT_EQ(got.fly_speed, 7.0f);
  psx_free_camera_set_settings(&before);
}
