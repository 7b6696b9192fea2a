// The entry's pieces that need no window: the theme choice, the tail that
// turns the front-end's result into what the host gets back, the relaunch
// path, the texts, and the boot-timing marks (in child processes, since the
// timing switch is read once per process).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/core/boot_timing.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_model.h"
#include "launcher/core/window/launcher_platform_fit.h"
#include "launcher/core/launcher_theme.h"

namespace {

// The themes are shared objects, so most checks compare pointers. Letter case does not matter, and
// a null, empty or unknown code gets the default theme.
TEST(LauncherTheme, ChosenByPlatformCode) {
  struct Case {
    const char* code;
    const LauncherTheme* theme;
  } cases[] = {{"psx", launcher_theme_psx()},    {"PSX", launcher_theme_psx()},
               {"Ps2", launcher_theme_psx()},    {"snes", launcher_theme_default()},
               {nullptr, launcher_theme_default()}, {"N6", launcher_theme_default()},
               {"", launcher_theme_default()}};
  for (const Case& c : cases) EXPECT_EQ(launcher_theme_for_code(c.code), c.theme) << (c.code ? c.code : "(null)");

  // GBA and gbc have themes of their own, although their codes begin with gb, while the unknown
  // GBX falls back to gb. The longer codes must therefore be told apart before the short one
  // matches.
  const LauncherTheme* gb = launcher_theme_for_code("gb");
  EXPECT_NE(gb, launcher_theme_default());
  EXPECT_FLOAT_EQ(gb->accent.g, 0.675f);
  EXPECT_FLOAT_EQ(gb->tile_text.r, 0.043f);
  EXPECT_NE(launcher_theme_for_code("GBA"), gb);
  EXPECT_NE(launcher_theme_for_code("gbc"), gb);
  EXPECT_EQ(launcher_theme_for_code("GBX"), gb);
  EXPECT_FLOAT_EQ(launcher_theme_for_code("n64")->heading.b, 0.878f);
  EXPECT_EQ(launcher_theme_for_code("genesis")->scanlines, 1);
  EXPECT_EQ(launcher_theme_for_code("nds")->scanlines, 0);

  const LauncherTheme& psx = *launcher_theme_psx();
  EXPECT_FLOAT_EQ(psx.accent.r, 0.992f);
  EXPECT_FLOAT_EQ(psx.border.a, 0.85f);
  EXPECT_FLOAT_EQ(psx.scanline_color.a, 0.18f);
  EXPECT_FLOAT_EQ(psx.font_size, 18.0f);
  EXPECT_FLOAT_EQ(psx.focus_width, 2.5f);
  EXPECT_FLOAT_EQ(psx.size_a, 5.0f);
  EXPECT_EQ(psx.scanlines, 0);
  const LauncherTheme& d = *launcher_theme_default();
  EXPECT_FLOAT_EQ(d.rounding, 6.0f);
  EXPECT_FLOAT_EQ(d.focus.g, 0.882f);
  EXPECT_EQ(d.scanlines, 1);
}

TEST(LauncherEntry, TheTailOfTheFrontEndsResult) {
  LauncherModel m;
  launcher_model_init(&m, nullptr, nullptr, nullptr);
  // A mark for the commit: the host's settings start at 0, so 61 appears there only if the model's
  // block was copied.
  m.settings_block.volume = 61;
  // Small on purpose: it holds seven characters and the terminator, so "/d/a.cue" with its eight
  // is cut to "/d/a.cu".
  char out[8];
  char relaunch[600];

  // Result 1 is play and answers 0, and 3 is the relaunch and answers 3, while 2 and 0 both answer
  // 1 and leave the host's data alone. The image goes out first, then the initial path, then an
  // empty string.
  struct Case {
    int result;
    const char* image;     // the model's image
    const char* built;     // the model's built-game path
    const char* initial;
    size_t out_size;
    int answer;
    const char* out;       // null: untouched
    const char* relaunch;  // null: none stored
  } cases[] = {
      {1, "/d/a.cue", "", "/d/i.cue", sizeof out, 0, "/d/a.cu", nullptr},  // cut at out_size - 1
      {1, "", "", "/d/i.cue", sizeof out, 0, "/d/i.cu", nullptr},
      {1, "", "", nullptr, sizeof out, 0, "", nullptr},
      {1, "/d/a.cue", "", nullptr, 0, 0, nullptr, nullptr},
      {2, "/d/a.cue", "", nullptr, sizeof out, 1, nullptr, nullptr},
      {0, "/d/a.cue", "", nullptr, sizeof out, 1, nullptr, nullptr},
      {3, "/d/a.cue", "", nullptr, sizeof out, 3, "/d/a.cu", nullptr},
      {3, "/d/a.cue", "/b/game", nullptr, sizeof out, 3, "/d/a.cu", "/b/game"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    std::snprintf(m.disc_path, sizeof m.disc_path, "%s", c.image);
    std::snprintf(m.built_game_path, sizeof m.built_game_path, "%s", c.built);
    // Kept in step with the path, so the rows with an empty image stand for a launcher without a
    // disc.
    m.disc_loaded = c.image[0] != 0;
    ValethLauncherCSettings settings{};
    // The filler shows whether the buffer was written at all: an empty result would put a zero in
    // the first byte. With an out_size of 0 the filler must stay even for play.
    std::memset(out, '#', sizeof out);
    // The relaunch path is cleared at every run's entry; start each case clean.
    valeth_launcher_finish(&m, 1, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(valeth_launcher_finish(&m, c.result, &settings, c.initial, out, c.out_size), c.answer);
    if (c.out) EXPECT_STREQ(out, c.out);
    else EXPECT_EQ(out[0], '#');
    EXPECT_EQ(settings.volume, c.answer == 1 ? 0 : 61);  // committed for play and relaunch
    if (c.relaunch) {
      ASSERT_EQ(valeth_launcher_relaunch_exe(relaunch, sizeof relaunch), 1);
      EXPECT_STREQ(relaunch, c.relaunch);
    }
  }
  // The path of the last case, "/b/game", is still stored. These refusals, and the read in the
  // loop, do not use it up.
  EXPECT_EQ(valeth_launcher_relaunch_exe(nullptr, 10), 0);
  EXPECT_EQ(valeth_launcher_relaunch_exe(relaunch, 0), 0);
  char small[4];
  // A short buffer still counts as success: three characters and the terminator fit, so the path
  // is cut to "/b/".
  ASSERT_EQ(valeth_launcher_relaunch_exe(small, sizeof small), 1);
  EXPECT_STREQ(small, "/b/");
}

TEST(LauncherEntry, Texts) {
  EXPECT_STREQ(launcher_i18n_language(), "en");
  const char* text = "Play";
  // Compares the pointers: the text itself comes back, not a copy. A null text turns into an empty
  // string, so callers can print the result directly.
  EXPECT_EQ(launcher_i18n_text(text), text);
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
}

TEST(LauncherPlatformFit, FirstSizeAndPlacement) {
  struct Case {
    int bounds_w, bounds_h, w, h;
  } cases[] = {{1024, 700, 820, 636},   // scaled to 795 by 636, raised to 820 wide
               {1280, 1000, 1100, 880}, // fits
               {800, 600, 670, 536},    // no room for the minimum
               {0, 0, 1100, 880}};
  for (const Case& c : cases) {
    // The fit leaves 64 pixels free in each direction. For 1024 by 700 the height is 700 - 64 =
    // 636 and the width 636 * 1100 / 880 = 795. At 800 by 600 only 736 are free, less than the
    // minimum of 820, so the scaled 670 by 536 stays. Bounds of zero keep the wanted size.
    const LauncherSize s = launcher_platform_fit_first(1100, 880, c.bounds_w, c.bounds_h);
    EXPECT_EQ(s.w, c.w) << c.bounds_w << "x" << c.bounds_h;
    EXPECT_EQ(s.h, c.h) << c.bounds_w << "x" << c.bounds_h;
  }
  // The window is centred together with its frame, 30 above and 2 on the other sides: x is 2 + 176
  // / 2 = 90 and y is 30 + 88 / 2 = 74.
  const LauncherPlacement centred = launcher_platform_place(0, 0, 1280, 1000, 30, 2, 2, 2, 1.0f, 1100, 880);
  EXPECT_EQ(centred.w, 1100);
  EXPECT_FALSE(centred.maximise);
  EXPECT_EQ(centred.x, 2 + (1280 - 2 - 1100 - 2) / 2);
  EXPECT_EQ(centred.y, 30 + (1000 - 880 - 30 - 2) / 2);
  // Larger than the bounds in both directions, so it is maximised. The size to go with that leaves
  // 32 pixels on each side: 960 by 636, starting at x = 132.
  const LauncherPlacement big = launcher_platform_place(100, 50, 1024, 700, 0, 0, 0, 0, 2.0f, 2200, 1760);
  EXPECT_TRUE(big.maximise);
  EXPECT_EQ(big.w, 1024 - 64);
  EXPECT_EQ(big.h, 700 - 64);
  EXPECT_EQ(big.x, 100 + 32);
}

// Runs marks in a child with the given environment; its standard error.
std::string marks_in_child(const std::vector<std::pair<const char*, const char*>>& env,
                           const std::vector<const char*>& labels) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  // Each call needs a fresh process: once the switch has been read, a change of the environment
  // would have no effect on later marks.
  const pid_t pid = fork();
  if (pid == 0) {
    // Descriptor 2 is standard error, so whatever the marks print goes into the pipe.
    dup2(fds[1], 2);
    close(fds[0]);
    // Both variables are removed first, so that a case sees only its own settings and not those of
    // the shell running the tests.
    unsetenv("PSX_LAUNCHER_BOOT_TIMING");
    unsetenv("DUD_BOOT_TIMING");
    for (const auto& [name, value] : env) setenv(name, value, 1);
    for (const char* l : labels) launcher_boot_timing_mark(l);
    // Leaves at once, without the exit handlers and buffered output that the child copied from the
    // test program.
    _exit(0);
  }
  // The parent must close its own writing end, or the read loop below would never see the end of
  // the pipe.
  close(fds[1]);
  std::string text;
  char buf[512];
  for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
  close(fds[0]);
  // Collects the finished child, so that no zombie process is left for each case.
  waitpid(pid, nullptr, 0);
  return text;
}

TEST(LauncherBootTiming, Switch) {
  // PSX_LAUNCHER_BOOT_TIMING comes first: when it is set and not empty, it decides alone, so "0"
  // turns the marks off even with DUD_BOOT_TIMING at 1. An empty value passes the choice on to the
  // second variable.
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    bool on;
  } cases[] = {
      {{}, false},
      {{{"PSX_LAUNCHER_BOOT_TIMING", ""}, {"DUD_BOOT_TIMING", "1"}}, true},
      {{{"PSX_LAUNCHER_BOOT_TIMING", "0"}, {"DUD_BOOT_TIMING", "1"}}, false},
      {{{"PSX_LAUNCHER_BOOT_TIMING", "yes"}}, true},
      {{{"DUD_BOOT_TIMING", "0x"}}, false},
  };
  for (const Case& c : cases) {
    // The label in the middle is null and must be printed as "?" instead of breaking the line.
    const std::string err = marks_in_child(c.env, {"first", nullptr, "third"});
    if (!c.on) {
      EXPECT_EQ(err, "");
      continue;
    }
    // The first mark is 0.0 since the start and since the last mark.
    EXPECT_EQ(err.rfind("[boot-timing] +    0.0 ms  total     0.0 ms  first\n", 0), 0u) << err;
    // The later times vary from run to run, so only the labels are checked, searching from the
    // start of the second line.
    const size_t second = err.find('\n') + 1;
    EXPECT_NE(err.find("  ?\n", second), std::string::npos) << err;
    EXPECT_NE(err.find("  third\n", second), std::string::npos) << err;
  }
}

}  // namespace
