// The built program on the demo disc, started as scripts/run starts it: the
// test ROM as its BIOS, the demo's disc, a memory-card folder of its own.
// - Headless: the test ROM boots the demo through the CD-ROM drive, the demo
//   saves to the card and streams its file, and a stop signal ends the run
//   cleanly with the card written.
// - In a window under Xvfb: a screenshot of the screen, written as
//   e2e_window.png next to the test binary for a person to look at, shows
//   the demo's picture.
// The program has no pad script or VBlank limit of its own, so each run
// goes until the demo has reached its milestones and is then stopped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A child process whose standard error the test reads.
struct Child {
  pid_t pid = -1;
  int err = -1;
  std::string text;

  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (err >= 0) close(err);
  }
  // Starts args[0] in folder `cwd`, standard output to `out`.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd,
             const fs::path& out) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    std::vector<char*> argv, envp;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The given variables over the inherited ones.
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    for (char** e = environ; *e; ++e) {
      const std::string inherited = *e;
      bool replaced = false;
      for (const std::string& v : env) replaced |= v.substr(0, v.find('=') + 1) == inherited.substr(0, inherited.find('=') + 1);
      if (!replaced) envp.push_back(*e);
    }
    envp.push_back(nullptr);
    const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    err = fds[0];
    if (rc != 0) pid = -1;
    return rc == 0;
  }
  // Reads standard error until it holds `want` (true) or the child ends or
  // `seconds` pass (false).
  bool wait_for(const std::string& want, int seconds) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    while (text.find(want) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p = {err, POLLIN, 0};
      if (poll(&p, 1, int(left)) <= 0) continue;
      char buf[4096];
      const ssize_t n = read(err, buf, sizeof buf);
      if (n <= 0) return false;
      text.append(buf, size_t(n));
    }
    return true;
  }
  // Asks the run to stop; the exit status, or -1 when it did not exit.
  int stop() {
    kill(pid, SIGTERM);
    int status = 0;
    const pid_t done = waitpid(pid, &status, 0);
    pid = -1;
    char buf[4096];
    for (ssize_t n; (n = read(err, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    return done > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class DemoProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::current_path() / ("e2e_program_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cards");
  }
  std::vector<std::string> args(bool headless) const {
    std::vector<std::string> a = {CORVANE_PROGRAM, "--bios", TESTROM_ROM, "--disc", DEMO_CUE,
                                  "--memcard-dir", (dir / "cards").string()};
    if (headless) a.push_back("--headless");
    return a;
  }
  // The milestones of the demo's first seconds, in the order it reaches them.
  void expect_milestones(const std::string& err) {
    size_t at = 0;
    for (const char* line : {"tty: boot: cd-rom\n", "tty: boot: DEMO.EXE\n", "tty: demo: first frame\n",
                             "tty: demo: card saved\n", "tty: demo: card loaded\n", "tty: demo: stream ok"}) {
      const size_t found = err.find(line, at);
      EXPECT_NE(found, std::string::npos) << line << " in\n" << err;
      if (found != std::string::npos) at = found;
    }
  }
  void expect_card_saved() {
    const std::string card = slurp(dir / "cards" / "card1.mcd");
    EXPECT_EQ(card.size(), 131072u);
    EXPECT_NE(card.find("BADEMO-00026CVDEMO"), std::string::npos);
    EXPECT_NE(card.find("CORVANE DEMO SAVE 1"), std::string::npos);
  }
  // The demo ran compiled: the guard armed on the disc's boot EXE, compiled
  // entries dispatched and none refused, no instruction interpreted.
  void expect_ran_compiled() {
    const std::string out = slurp(dir / "out.txt");
    EXPECT_NE(out.find("corvane: text image guard armed (0x00080000..0x"), std::string::npos) << out;
    EXPECT_NE(out.find(", disc DEMO.EXE)\n"), std::string::npos) << out;
    const std::string trace = slurp(dir / "psx_cps_exit_trace.json");
    const auto figure = [&](const std::string& key) -> long long {
      const size_t at = trace.find("\"" + key + "\":");
      return at == std::string::npos ? -1 : std::stoll(trace.substr(at + key.size() + 3));
    };
    EXPECT_EQ(figure("text_guard_armed"), 1) << trace;
    EXPECT_GT(figure("rounds"), 1000) << trace;
    EXPECT_EQ(figure("native_blocked"), 0) << trace;
    EXPECT_EQ(figure("interpreted_insns"), 0) << trace;
  }
  fs::path dir;
};

TEST_F(DemoProgram, HeadlessRunBootsTheDiscAndStopsCleanly) {
  Child run;
  ASSERT_TRUE(run.start(args(true), {}, dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("tty: demo: stream ok", 240)) << run.text;
  EXPECT_EQ(run.stop(), 0) << run.text;
  expect_milestones(run.text);
  expect_card_saved();
  expect_ran_compiled();
}

// The screen of display `name` as RGB; empty when it cannot be read.
std::vector<uint8_t> grab_screen(const std::string& name, int& w, int& h) {
  Display* d = XOpenDisplay(name.c_str());
  if (!d) return {};
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attrs;
  XGetWindowAttributes(d, root, &attrs);
  w = attrs.width;
  h = attrs.height;
  XImage* img = XGetImage(d, root, 0, 0, unsigned(w), unsigned(h), AllPlanes, ZPixmap);
  std::vector<uint8_t> rgb;
  if (img) {
    rgb.resize(size_t(w) * h * 3);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        uint8_t* o = &rgb[(size_t(y) * w + x) * 3];
        o[0] = uint8_t((p & img->red_mask) >> __builtin_ctzl(img->red_mask));
        o[1] = uint8_t((p & img->green_mask) >> __builtin_ctzl(img->green_mask));
        o[2] = uint8_t((p & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
      }
    XDestroyImage(img);
  }
  XCloseDisplay(d);
  return rgb;
}

TEST_F(DemoProgram, WindowUnderXvfbShowsTheDemo) {
  if (access(XVFB_PROGRAM, X_OK) != 0) GTEST_SKIP() << "no Xvfb at " << XVFB_PROGRAM;
  // Xvfb picks a free display and writes its number to a pipe.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  Child xvfb;
  ASSERT_TRUE(xvfb.start({XVFB_PROGRAM, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24",
                          "-nolisten", "tcp"},
                         {}, dir, dir / "xvfb.txt"));
  close(fds[1]);
  std::string number;
  char c;
  pollfd p = {fds[0], POLLIN, 0};
  while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  ASSERT_FALSE(number.empty()) << "Xvfb did not start";
  const std::string display = ":" + number;

  Child run;
  // The window system's libraries (D-Bus, the GL driver) keep allocations
  // until exit, which a sanitizer build would report as leaks of the run.
  ASSERT_TRUE(run.start(args(false),
                        {"DISPLAY=" + display, "SDL_VIDEO_DRIVER=x11", "SDL_AUDIO_DRIVER=dummy",
                         "ASAN_OPTIONS=detect_leaks=0"},
                        dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("tty: demo: stream ok", 240)) << run.text;
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = grab_screen(display, w, h);
  EXPECT_EQ(run.stop(), 0) << run.text;
  ASSERT_FALSE(rgb.empty());
  stbi_write_png((fs::current_path() / "e2e_window.png").c_str(), w, h, 3, rgb.data(), w * 3);
  expect_milestones(run.text);
  expect_card_saved();
  expect_ran_compiled();

  // The demo's picture: many colours, most of the window lit.
  std::set<uint32_t> colours;
  size_t lit = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    lit += rgb[i] + rgb[i + 1] + rgb[i + 2] > 48;
  }
  EXPECT_GT(colours.size(), 200u) << "see e2e_window.png";
  EXPECT_GT(lit, size_t(w) * h / 4) << "see e2e_window.png";
}

}  // namespace
