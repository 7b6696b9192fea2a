// game.toml [video], [audio] and [controller] stages.
#include "config/game_config.h"

#include "config/game_toml_fixture.h"

#include <gtest/gtest.h>

#include <cmath>

using corvane_test::ErrorCase;
using corvane_test::game_toml;

namespace {

// Drives the TOML loader with one short text per case and compares either the error it reports or
// the RuntimeConfig fields it fills. The helpers put a table header in front of the keys, and
// game_toml turns that into the text that load or expect_error receives. The failure table covers
// values outside the limits, wrong types and bad spellings, while the other tests cover defaults
// and accepted values. Each case loads its own text, so none depends on keys set by another.
class GameTomlVideo : public corvane_test::GameTomlTest {};

// The header comes first, so body must hold key lines ending in a newline; a second table header
// inside it would end the [video] table.
std::string video(const std::string& body) { return game_toml("[video]\n" + body); }
std::string pad(const std::string& body) { return game_toml("[controller]\n" + body); }

// Shared start of the aspect errors; the rejected text follows it unchanged. The cases wrap it in
// std::string because two C strings cannot be joined with +.
constexpr const char* kAspect =
    "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. \"4:3\", \"16:9\"): ";

// Several values sit one step outside a limit: 639 for 640..7680, 3 and 3601 for 4..3600, 29 and
// 501 for 30..500. The renderer and filter names are matched by case, so "OpenGL" and "Nearest"
// fail, unlike the pad modes further down.
TEST_F(GameTomlVideo, FailureTable) {
  // 4294967304 is 2^32 + 8: cut to 32 bits it would be the valid factor 8, so the loader has to
  // test the full value before narrowing it. 100:75 equals 4:3, which leaves the limit of 99 on a
  // side as the reason it fails. nan compares false against both 0 and 1, so tests for "below 0"
  // and "above 1" alone would let it through.
  const ErrorCase cases[] = {
      {"supersampling", video("supersampling = 9\n"), "[video] supersampling out of range (1..8): 9"},
      {"supersampling negative", video("supersampling = -1\n"), "[video] supersampling out of range (1..8): -1"},
      {"window_width", video("window_width = 639\n"), "[video] window_width out of range (640..7680): 639"},
      {"antialiasing text", video("antialiasing = \"FXAA\"\n"), "[video] invalid antialiasing mode: FXAA"},
      {"antialiasing integer", video("antialiasing = 1\n"), "~bad_cast to string"},
      {"antialiasing_factor", video("antialiasing_factor = 3\n"),
       "[video] antialiasing_factor must be 1, 2, 4, 8 or 16"},
      {"antialiasing_factor low 32 bits 8", video("antialiasing_factor = 4294967304\n"),
       "[video] antialiasing_factor must be 1, 2, 4, 8 or 16"},
      {"texture_filtering", video("texture_filtering = \"linear\"\n"),
       "[video] texture_filtering must be \"nearest\" or \"bilinear\": linear"},
      {"sprite_filtering", video("sprite_filtering = \"Nearest\"\n"),
       "[video] sprite_filtering must be \"nearest\" or \"bilinear\": Nearest"},
      {"anisotropic", video("anisotropic_filtering = 1\n"), "[video] anisotropic_filtering must be 0, 2, 4, 8 or 16"},
      {"renderer", video("renderer = \"OpenGL\"\n"),
       "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": OpenGL"},
      {"crt_filter", video("crt_filter = \"pvm\"\n"),
       "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
      {"hold 3", video("fmv_skip_no_xa_hold = 3\n"), "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"hold 3601", video("fmv_skip_no_xa_hold = 3601\n"),
       "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
      {"vsync", video("vsync = \"fast\"\n"), "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": fast"},
      {"fps", video("fps = 90\n"), "[video] fps must be 30, 60, 120, or 240"},
      {"aspect narrower than 4:3", video("aspect_ratio = \"3:4\"\n"), std::string(kAspect) + "3:4"},
      {"aspect wider than 32:9", video("aspect_ratio = \"33:9\"\n"), std::string(kAspect) + "33:9"},
      {"aspect side above 99", video("aspect_ratio = \"100:75\"\n"), std::string(kAspect) + "100:75"},
      {"aspect trailing text", video("aspect_ratio = \"16:9x\"\n"), std::string(kAspect) + "16:9x"},
      {"aspect missing side", video("aspect_ratio = \"16:\"\n"), std::string(kAspect) + "16:"},
      {"aspect without digits", video("aspect_ratio = \"x:9\"\n"), std::string(kAspect) + "x:9"},
      {"aspect beyond 32 bits", video("aspect_ratio = \"99999999999:9\"\n"), std::string(kAspect) + "99999999999:9"},
      {"scanline integer", video("scanline_strength = 1\n"), "~bad_cast to floating"},
      {"scanline nan", video("scanline_strength = nan\n"),
       "[video] scanline_strength must be a number from 0 to 1: nan"},
      {"pgxp integer", video("pgxp_tolerance = 1\n"), "~bad_cast to floating"},
      {"buffer_ms", game_toml("[audio]\nbuffer_ms = 29\n"), "[audio] buffer_ms out of range (30..500): 29"},
      {"buffer_ms above", game_toml("[audio]\nbuffer_ms = 501\n"), "[audio] buffer_ms out of range (30..500): 501"},
      {"deadzone", pad("deadzone = 32768\n"), "[controller] deadzone out of range (0..32767): 32768"},
      {"multitap 0", pad("multitap_port = 0\n"), "[controller] multitap_port must be 1 or 2, got 0"},
      {"multitap 3", pad("multitap_port = 3\n"), "[controller] multitap_port must be 1 or 2, got 3"},
      {"anti_deadzone", pad("anti_deadzone = -1\n"), "[controller] anti_deadzone out of range (0..32767): -1"},
      {"hybrid", pad("p2_mode = \"hybrid\"\n"),
       "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, not a game.toml value. "
       "Use \"analog\" or \"digital\" here."},
      {"analog not a bool", pad("p1_analog = \"yes\"\n"), "~bad_cast to boolean"},
  };
  for (const ErrorCase& c : cases) {
    // The cases share one expect_error line, so the trace is what names the failing row.
    SCOPED_TRACE(c.name);
    expect_error(c.text, c.error);
  }
}

// Settings for a file without the three tables. The has_ flags stay false, which lets later code
// tell a default from a value written in the file.
TEST_F(GameTomlVideo, DefaultsWithoutTheTables) {
  const CorvaneV4::RuntimeConfig r = load(game_toml()).runtime;
  EXPECT_EQ(r.supersampling, 1);
  // 0 is outside the 640..7680 accepted for the key, so it can only mean that no width was given.
  EXPECT_EQ(r.window_width, 0);
  EXPECT_EQ(r.antialiasing, 1);
  EXPECT_EQ(r.antialiasing_factor, 4);
  EXPECT_EQ(r.texture_filtering, 0);
  EXPECT_EQ(r.sprite_filtering, 0);
  EXPECT_EQ(r.renderer, 1);
  EXPECT_TRUE(r.dithering);
  EXPECT_TRUE(r.low_latency_input);
  EXPECT_TRUE(r.offer_frame_interpolation);
  EXPECT_TRUE(r.offer_skip_fmv);
  EXPECT_EQ(r.vsync, 1);
  EXPECT_EQ(r.fps, 30);
  EXPECT_EQ(r.crt_filter, 0);
  // 0.5 has an exact binary form, so plain equality is enough here and no tolerance is needed.
  EXPECT_EQ(r.scanline_strength, 0.5);
  EXPECT_EQ(r.pgxp_tolerance, 0.5);
  EXPECT_EQ(r.fmv_skip_no_xa_hold, 4);
  EXPECT_EQ(r.aspect_width, 4);
  EXPECT_EQ(r.aspect_height, 3);
  EXPECT_EQ(r.buffer_ms, 180);
  EXPECT_FALSE(r.spu_hq);
  EXPECT_EQ(r.p1_mode, 1);
  EXPECT_EQ(r.p2_mode, 1);
  EXPECT_FALSE(r.has_pad_modes);
  EXPECT_EQ(r.multitap_port, 1);
  EXPECT_TRUE(r.multitap_analog);
  EXPECT_FALSE(r.has_multitap_port);
}

TEST_F(GameTomlVideo, VideoValues) {
  struct Case {
    const char* line;
    // A pointer to member lets each row name the field it checks. It only fits fields declared
    // int32_t; bools, doubles and strings need their own checks, as below.
    int32_t CorvaneV4::RuntimeConfig::*field;
    int32_t value;
  } cases[] = {
      {"antialiasing = true", &CorvaneV4::RuntimeConfig::antialiasing, 1},
      {"antialiasing = false", &CorvaneV4::RuntimeConfig::antialiasing, 0},
      {"antialiasing = \"ssaa\"", &CorvaneV4::RuntimeConfig::antialiasing, 5},
      {"antialiasing_factor = 16", &CorvaneV4::RuntimeConfig::antialiasing_factor, 16},
      {"texture_filtering = \"bilinear\"", &CorvaneV4::RuntimeConfig::texture_filtering, 1},
      {"anisotropic_filtering = 16", &CorvaneV4::RuntimeConfig::anisotropic_filtering, 16},
      {"renderer = \"vulkan\"", &CorvaneV4::RuntimeConfig::renderer, 2},
      {"renderer = \"software\"", &CorvaneV4::RuntimeConfig::renderer, 0},
      {"crt_filter = \"trinitron\"", &CorvaneV4::RuntimeConfig::crt_filter, 3},
      {"vsync = \"vsync\"", &CorvaneV4::RuntimeConfig::vsync, 1},
      {"vsync = \"immediate\"", &CorvaneV4::RuntimeConfig::vsync, 0},
      {"vsync = \"adaptive\"", &CorvaneV4::RuntimeConfig::vsync, -1},
      {"fps = 240", &CorvaneV4::RuntimeConfig::fps, 240},
      {"fmv_skip_no_xa_hold = 4", &CorvaneV4::RuntimeConfig::fmv_skip_no_xa_hold, 4},
      {"fmv_skip_no_xa_hold = 3600", &CorvaneV4::RuntimeConfig::fmv_skip_no_xa_hold, 3600},
      {"fmv_skip_movie_id = 4294967298", &CorvaneV4::RuntimeConfig::fmv_skip_movie_id, 2},
      {"supersampling = 8", &CorvaneV4::RuntimeConfig::supersampling, 8},
      {"window_width = 7680", &CorvaneV4::RuntimeConfig::window_width, 7680},
  };
  // 4294967298 is 2^32 + 2 and loads as movie id 2: this key keeps the low 32 bits, whereas
  // antialiasing_factor rejects such a value. antialiasing takes a bool or a name, but an integer
  // is a type error.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // The .* operator binds more loosely than the dots, so this reads the member c.field of the
    // loaded runtime.
    EXPECT_EQ(load(video(std::string(c.line) + "\n")).runtime.*c.field, c.value);
  }
  // 4:3 and 32:9 are the two limits and both are accepted. 4:3 is also the default, so the other
  // rows are the ones that prove the text was parsed.
  struct Aspect {
    const char* text;
    int w, h;
  } aspects[] = {{"16:9", 16, 9}, {"21:9", 21, 9}, {"32:9", 32, 9}, {"4:3", 4, 3}};
  for (const Aspect& a : aspects) {
    const CorvaneV4::RuntimeConfig r = load(video(std::string("aspect_ratio = \"") + a.text + "\"\n")).runtime;
    EXPECT_EQ(r.aspect_width, a.w) << a.text;
    EXPECT_EQ(r.aspect_height, a.h) << a.text;
  }
  // Numbers outside 0..1 are clamped, not rejected: 1.5 and inf become 1.0, and -0.2 becomes 0.0.
  // Only nan is an error, since it has no nearest limit.
  struct Strength {
    const char* text;
    double value;
  } strengths[] = {{"1.5", 1.0}, {"-0.2", 0.0}, {"0.25", 0.25}, {"inf", 1.0}};
  for (const Strength& s : strengths) {
    EXPECT_EQ(load(video(std::string("scanline_strength = ") + s.text + "\n")).runtime.scanline_strength, s.value)
        << s.text;
  }
  // dithering, low_latency_input and offer_frame_interpolation default to true, so they are set to
  // false here to show that the keys are read.
  const CorvaneV4::RuntimeConfig r =
      load(video("dithering = false\ngeometry_correction = true\npgxp_tolerance = 2.5\nauto_skip_fmv = true\n"
                 "fmv_skip_no_xa = true\nlow_latency_input = false\noffer_frame_interpolation = false\n"))
          .runtime;
  EXPECT_FALSE(r.dithering);
  EXPECT_TRUE(r.geometry_correction);
  // Unlike scanline_strength, this value is not clamped to 1.
  EXPECT_EQ(r.pgxp_tolerance, 2.5);
  EXPECT_TRUE(r.auto_skip_fmv);
  EXPECT_TRUE(r.fmv_skip_no_xa);
  EXPECT_FALSE(r.low_latency_input);
  EXPECT_FALSE(r.offer_frame_interpolation);
}

// Mode 1 is analog and 2 is digital. A default_ key sets both pads and a p1_ or p2_ key sets one,
// so a later read overwrites an earlier one. In the second row default_analog gives 2, 2 and
// p1_analog then turns the first into 1.
TEST_F(GameTomlVideo, PadModesFollowTheLastKeyRead) {
  // Mode names ignore case here. An unknown name such as "joystick" leaves mode 1 without an
  // error, while "hybrid" is refused in the failure table.
  struct Case {
    const char* keys;
    int p1, p2;
  } cases[] = {
      {"default_analog = false", 2, 2},
      {"default_analog = false\np1_analog = true", 1, 2},
      {"p1_analog = true\ndefault_mode = \"digital\"", 2, 2},  // default_mode is read after p1_analog
      {"default_mode = \"Digital\"\np2_mode = \"ANALOG\"", 2, 1},
      {"p1_mode = \"joystick\"", 1, 1},
      {"p2_analog = false", 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const CorvaneV4::RuntimeConfig r = load(pad(std::string(c.keys) + "\n")).runtime;
    // The flag records that a mode key was present, even when its value was not recognised.
    EXPECT_TRUE(r.has_pad_modes);
    EXPECT_EQ(r.p1_mode, c.p1);
    EXPECT_EQ(r.p2_mode, c.p2);
  }
}

// 500, 0 and 32767 are the ends of their ranges and must load.
TEST_F(GameTomlVideo, ControllerAndAudio) {
  const CorvaneV4::RuntimeConfig r =
      load(game_toml("[audio]\nbuffer_ms = 500\nspu_hq = true\n"
                     "[controller]\np1_device = \"\"\np2_device = \"keyboard\"\nlock_mode = true\ndeadzone = 0\n"
                     "multitap_port = 2\nmultitap_analog = false\nanti_deadzone = 32767\n"))
          .runtime;
  EXPECT_EQ(r.buffer_ms, 500);
  EXPECT_TRUE(r.spu_hq);
  EXPECT_FALSE(r.has_p1_device);
  EXPECT_TRUE(r.has_p2_device);
  EXPECT_EQ(r.p2_device, "keyboard");
  EXPECT_TRUE(r.lock_mode);
  // Zero is a real setting, so the flag and not the number shows that the key was given.
  EXPECT_TRUE(r.has_deadzone);
  EXPECT_EQ(r.deadzone, 0);
  EXPECT_TRUE(r.has_multitap_port);
  EXPECT_EQ(r.multitap_port, 2);
  EXPECT_TRUE(r.has_multitap_analog);
  EXPECT_FALSE(r.multitap_analog);
  EXPECT_TRUE(r.has_anti_deadzone);
  EXPECT_EQ(r.anti_deadzone, 32767);
  // Other [controller] keys, lock_mode included, do not count as choosing a pad mode.
  EXPECT_FALSE(r.has_pad_modes);
}

}  // namespace
