// The built program on the demo disc, started as scripts/run starts it: the
// test ROM as its BIOS, the demo's disc, a memory-card folder of its own. Each
// test runs a copy of the program placed in its own folder, which is then the
// program's folder: the files the program keeps beside itself are the test's.
// - Headless: the test ROM boots the demo through the CD-ROM drive, the demo
//   saves to the card and streams its file, and a stop signal ends the run
//   cleanly with the card written.
// - In a window under Xvfb: a screenshot of the screen, written as
//   e2e_window.png in the test's folder, shows
//   the demo's picture; on the OpenGL renderer (GLX) the same, written as
//   e2e_window_gl.png.
// - On the OpenGL renderer through SDL's offscreen driver (EGL) the demo
//   plays to its milestones; with Mesa refusing a 3.3 core context the
//   program falls back to the software renderer and plays on.
// - With the demo's game.toml: rewind and a slot loaded at start.
// - In native render mode (OpenGL on SDL's offscreen driver): a replay's
//   end and a stop signal end the run as they do on the original road.
// - A first run from a folder holding only the program, the launcher worked
//   by keys under Xvfb, and a second run that plays at Start.
// - With settings.toml's [camera] table on, in a window under Xvfb: the free
//   camera flies the demo's field by keys pressed through XTest and gives
//   the game its camera words back at exit.
// The program has no pad script or VBlank limit of its own, so each run
// goes until the demo has reached its milestones and is then stopped.
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "config/game_config.h"
#include "mods/packages/mod_files.h"
#include "mods/runtime/disc_identity.h"
#include "runtime/disc/image/iso_reader.h"
#include "state/evidence_keys.h"
#include "support/program_copy.h"
#include "support/special_files.h"
#include "support/temp_path.h"
#include "tools/disc/cd_sector.h"
#include "tools/disc/chd_writer.h"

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
  // Starts args[0] in folder `cwd`, standard output to `out`. With
  // `unprivileged`, a run as root gives up the capabilities that override
  // file permissions (they leave the bounding set, so the program does not
  // get them back), so that permissions bind it as they bind a player.
  bool start(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& cwd,
             const fs::path& out, bool unprivileged = false) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return false;  // no other child inherits this run's pipe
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
    const bool drop = unprivileged && geteuid() == 0;
    static const char kNoDrop[] = "test: cannot give up the file-permission capabilities\n";
    pid = fork();
    if (pid == 0) {
      const int in = open("/dev/null", O_RDONLY), o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (in < 0 || o < 0 || dup2(in, 0) < 0 || dup2(o, 1) < 0 || dup2(fds[1], 2) < 0) _exit(126);
      close(fds[0]);
      if (chdir(cwd.c_str()) != 0) _exit(126);
      for (const int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        if (drop && prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) {
          if (write(2, kNoDrop, sizeof kNoDrop - 1) < 0) _exit(126);
          _exit(126);
        }
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    close(fds[1]);
    err = fds[0];
    return pid > 0;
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
  int stop() { return end(SIGTERM); }
  // Waits for a run that ends by itself (reading its standard error for at
  // most `seconds`); the exit status, or -1 when it did not exit (it is
  // then killed).
  int finish(int seconds) {
    const Clock::time_point limit = Clock::now() + std::chrono::seconds(seconds);
    wait_for("\x01never printed\x01", seconds);
    // Its standard error closed when it ended; one still running is killed.
    return end(Clock::now() >= limit ? SIGKILL : 0);
  }
  // Sends `sig` and waits at most limit_ms for the run to end, reading its
  // standard error; the exit status, -1 when a signal ended it, -2 when it
  // did not end in time (it is then killed). *took_ms: the wait.
  int end_within(int sig, int limit_ms, long* took_ms) {
    const Clock::time_point start = Clock::now();
    kill(pid, sig);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() - start < std::chrono::milliseconds(limit_ms))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    *took_ms = long(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    if (done == 0) {
      end(SIGKILL);
      return -2;
    }
    pid = -1;
    char buf[4096];
    for (ssize_t n; (n = read(err, buf, sizeof buf)) > 0;) text.append(buf, size_t(n));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Ends the run with `sig` and waits for it; the exit status, or -1 when
  // it did not exit (a kill).
  int end(int sig) {
    kill(pid, sig);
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

// The demo's game folder as the build made it (game.toml, its EXE, its seed
// list and the .gitignore that makes the folder the root its paths name
// files from), copied to `to`.
void copy_demo_folder(const fs::path& to) {
  const fs::path from = fs::path(DEMO_GAME_TOML).parent_path();
  fs::create_directories(to);
  for (const char* name : {"game.toml", "demo.exe", "seeds.txt", ".gitignore"}) fs::copy_file(from / name, to / name);
}

class DemoProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::current_path() / ("e2e_program_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir / "cards");
    std::string error;
    program = test_support::place_program(CORVANE_PROGRAM, dir, &error);
    ASSERT_FALSE(program.empty()) << error;
  }
  std::vector<std::string> args(bool headless, const fs::path& cards = {}, const std::string& disc = DEMO_CUE) const {
    std::vector<std::string> a = {program.string(), "--bios", TESTROM_ROM, "--disc", disc,
                                  "--memcard-dir", (cards.empty() ? dir / "cards" : cards).string()};
    a.push_back(headless ? "--headless" : "--no-launcher");
    return a;
  }
  // The demo, headless from the game file, played to its stream check and
  // closed; what it printed stays in `run`.
  void play_to_stream_check(Child& run) {
    std::vector<std::string> a = args(true);
    a.insert(a.end(), {"--game", DEMO_GAME_TOML});
    ASSERT_TRUE(run.start(a, {}, dir, dir / "out.txt"));
    EXPECT_TRUE(run.wait_for("tty: demo: stream ok", 240)) << run.text;
    EXPECT_EQ(run.stop(), 0) << run.text;
  }
  // A windowed run's environment on the X display `display` (Xvfb), its
  // program folder the test's.
  std::vector<std::string> x11_env(const std::string& display) const {
    return {"DISPLAY=" + display, "SDL_VIDEO_DRIVER=x11", "SDL_AUDIO_DRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
            "LP_NUM_THREADS=2"};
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
  void expect_card_saved(const fs::path& cards = {}) {
    const std::string card = slurp((cards.empty() ? dir / "cards" : cards) / "card1.mcd");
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
  fs::path program;  // the copy in dir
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

// A disc whose track file has 100 stray bytes after its last sector (the
// cue sheet says MODE2/2352) boots, with one warning that names the file.
TEST_F(DemoProgram, ADiscWithStrayBytesBootsWithOneWarning) {
  std::string image = slurp(fs::path(DEMO_CUE).replace_extension(".bin"));
  ASSERT_FALSE(image.empty());
  image.append(100, '\0');
  std::ofstream(dir / "padded.bin", std::ios::binary) << image;
  std::ofstream(dir / "padded.cue") << "FILE \"padded.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  Child run;
  ASSERT_TRUE(run.start(args(true, {}, (dir / "padded.cue").string()), {}, dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("tty: demo: first frame", 240)) << run.text;
  EXPECT_EQ(run.stop(), 0) << run.text;
  const std::string warning = "Disc Image Warning: " + (dir / "padded.bin").string() +
                              " ends in 100 stray bytes after its last whole sector; they are ignored.\n";
  const size_t at = run.text.find(warning);
  EXPECT_NE(at, std::string::npos) << run.text;
  EXPECT_EQ(run.text.find(warning, at + 1), std::string::npos) << run.text;
}

// A disc identity cache with a field past 64 bits, on a line about another
// disc: a cache only saves time, so the run starts the demo and the cache is
// written anew for the disc it mounted.
TEST_F(DemoProgram, ADamagedDiscIdentityCacheStartsTheDemo) {
  const std::string damaged = "corvane disc identities 2\nimage\t" + std::string(64, 'a') +
                              "\t/elsewhere/other.cue\nfile\t1\t18446744073709551616\t1\t1\t1\t1\t/elsewhere/other.cue\n";
  std::ofstream(dir / "disc_identities.txt") << damaged;
  Child run;
  ASSERT_TRUE(run.start(args(true), {}, dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("tty: demo: first frame", 240)) << run.text;
  EXPECT_EQ(run.stop(), 0) << run.text;
  const std::string cache = slurp(dir / "disc_identities.txt");
  EXPECT_EQ(cache.rfind("corvane disc identities 2\nimage\t", 0), 0u) << cache;
  EXPECT_EQ(cache.find("/elsewhere/"), std::string::npos) << cache;
}

// The demo's disc as a CHD with one hunk inside STREAM.BIN damaged: start-up
// reads every sector for the disc's identity and refuses the disc with one
// line that names the sector, the image and the hunk. (The drive's own
// answer to such a sector, for an image whose identity is remembered from
// before the damage, is the CD-ROM tests'.)
TEST_F(DemoProgram, ADamagedChdHunkIsADiscReadError) {
  PS1::ISOReader disc;
  PS1::ISOFileEntry stream;
  ASSERT_TRUE(disc.Open(DEMO_CUE) && disc.FindFile("STREAM.BIN", stream));
  disc_tools::ChdTrack track;
  ASSERT_TRUE(disc_tools::read_file(fs::path(DEMO_CUE).replace_extension(".bin").string(), track.sectors));
  disc_tools::ChdOptions zlib;
  zlib.zlib = true;
  std::vector<uint8_t> chd = disc_tools::build_chd({track}, zlib);
  const uint32_t hunk = (stream.lba + 24) / zlib.hunk_frames, first_bad = hunk * zlib.hunk_frames;
  ASSERT_TRUE(disc_tools::damage_chd_hunk(chd, hunk));
  const fs::path image = dir / "damaged.chd";
  ASSERT_TRUE(disc_tools::write_file(image.string(), chd));
  Child run;
  ASSERT_TRUE(run.start(args(true, {}, image.string()), {}, dir, dir / "out.txt"));
  EXPECT_EQ(run.finish(120), 1) << run.text;
  const std::string line = "disc read error at sector " + std::to_string(first_bad) + ": " + image.string() +
                           ": hunk " + std::to_string(hunk) + " is damaged (";
  const size_t at = run.text.find(line);
  EXPECT_NE(at, std::string::npos) << run.text;
  EXPECT_EQ(run.text.find("disc read error", at + 1), std::string::npos) << "one line";
  EXPECT_EQ(run.text.find("tty: boot:"), std::string::npos) << "not booted";
}

// A card folder the program cannot write (a player's folder made read-only):
// the demo still saves, to the card in memory; at exit the program names
// the card whose save is lost and ends with status 1. Made writable before
// the exit, the folder gets the card and the status is 0.
TEST_F(DemoProgram, ACardFolderThatCannotBeWrittenIsNamedAtExit) {
  for (const bool writable_at_exit : {false, true}) {
    SCOPED_TRACE(writable_at_exit ? "made writable" : "read-only");
    const fs::path cards = dir / (writable_at_exit ? "fixed" : "read_only");
    fs::create_directories(cards);
    fs::permissions(cards, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    Child run;
    ASSERT_TRUE(run.start(args(true, cards), {}, dir, dir / "out.txt", true));
    ASSERT_TRUE(run.wait_for("tty: demo: stream ok", 240)) << run.text;
    EXPECT_NE(run.text.find("tty: demo: card saved\ntty: demo: card loaded\n"), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("corvane: memory card 1 cannot be saved ("), std::string::npos) << run.text;
    if (writable_at_exit) fs::permissions(cards, fs::perms::all);
    const int status = run.stop();
    const std::string lost = "corvane: memory card 1 could not be saved to " + (cards / "card1.mcd").string() + " (";
    if (writable_at_exit) {
      EXPECT_EQ(status, 0) << run.text;
      EXPECT_EQ(run.text.find(lost), std::string::npos) << run.text;
      expect_card_saved(cards);
    } else {
      EXPECT_EQ(status, 1) << run.text;
      const size_t at = run.text.find(lost);
      ASSERT_NE(at, std::string::npos) << run.text;
      const std::string line = run.text.substr(at, run.text.find('\n', at) - at);
      EXPECT_TRUE(line.ends_with("); its changes are lost")) << line;
      EXPECT_EQ(run.text.find("memory card 2 could not be saved"), std::string::npos) << "nothing saved there";
      EXPECT_FALSE(fs::exists(cards / "card1.mcd"));
    }
    fs::permissions(cards, fs::perms::all);
  }
}

// The program killed at random moments while the demo saves: card1.mcd is
// always a whole card, each of its sectors as it was before or as the save
// leaves it (the save reaches the file a sector at a time, each write of the
// file whole). Ten runs side by side, each in a card folder of its own.
TEST_F(DemoProgram, KilledWhileSavingTheCardIsNeverTorn) {
  // The reference: a run to the end of the save gives the saved card; its
  // untouched card 2 is the fresh card every trial starts from.
  {
    Child run;
    ASSERT_TRUE(run.start(args(true), {}, dir, dir / "out.txt"));
    ASSERT_TRUE(run.wait_for("tty: demo: card loaded", 240)) << run.text;
    ASSERT_EQ(run.stop(), 0) << run.text;
  }
  const std::string before = slurp(dir / "cards/card2.mcd"), after = slurp(dir / "cards/card1.mcd");
  ASSERT_EQ(before.size(), 131072u);
  ASSERT_EQ(after.size(), 131072u);
  ASSERT_NE(before, after);

  constexpr int kTrials = 10;
  std::mt19937 rng(std::random_device{}());
  struct Trial {
    int delay_ms = 0;  // after the demo's first frame; the save ends about 300 ms later, later under load
    bool started = false;
    std::string card;
  } trials[kTrials];
  for (Trial& t : trials) t.delay_ms = std::uniform_int_distribution<int>(100, 700)(rng);
  std::vector<std::thread> threads;
  for (int i = 0; i < kTrials; ++i) {
    threads.emplace_back([&, i] {
      Trial& t = trials[i];
      const fs::path cards = dir / ("trial" + std::to_string(i));
      fs::create_directories(cards);
      std::ofstream(cards / "card1.mcd", std::ios::binary) << before;
      Child run;
      if (!run.start(args(true, cards), {}, dir, cards / "out.txt") || !run.wait_for("tty: demo: first frame", 240))
        return;
      t.started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(t.delay_ms));
      run.end(SIGKILL);
      t.card = slurp(cards / "card1.mcd");
    });
  }
  for (std::thread& th : threads) th.join();
  int old_cards = 0, new_cards = 0;
  for (const Trial& t : trials) {
    SCOPED_TRACE("killed " + std::to_string(t.delay_ms) + " ms after the first frame");
    ASSERT_TRUE(t.started);
    ASSERT_EQ(t.card.size(), 131072u);
    for (size_t at = 0; at < t.card.size(); at += 128) {
      const std::string sector = t.card.substr(at, 128);
      EXPECT_TRUE(sector == before.substr(at, 128) || sector == after.substr(at, 128)) << "sector " << at / 128;
    }
    old_cards += t.card == before;
    new_cards += t.card == after;
  }
  std::printf("killed while saving: %d old cards, %d saved cards, %d part way\n", old_cards, new_cards,
              kTrials - old_cards - new_cards);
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

// The launcher runs before the game: Space in its window plays the disc,
// a closed launcher ends the run. PLAY remembers the choices in the
// program's folder, the test's.
TEST_F(DemoProgram, TheLauncherPlaysTheDemoOrEndsTheRun) {
  std::vector<std::string> a = args(false);
  a.back() = "--launcher";
  const std::vector<std::string> env = {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                                        "ASAN_OPTIONS=detect_leaks=0"};
  {
    Child run;
    std::vector<std::string> e = env;
    e.push_back("DUD_SCRIPT=quit");
    ASSERT_TRUE(run.start(a, e, dir, dir / "quit.txt"));
    EXPECT_EQ(run.end(0), 0) << run.text;  // signal 0: only waits for the exit
    EXPECT_NE(slurp(dir / "quit.txt").find("corvane: launcher closed; exiting.\n"), std::string::npos);
  }
  Child run;
  std::vector<std::string> e = env;
  e.push_back("DUD_SCRIPT=key:Space");
  ASSERT_TRUE(run.start(a, e, dir, dir / "play.txt"));
  EXPECT_TRUE(run.wait_for("tty: demo: first frame", 240)) << run.text;
  EXPECT_EQ(run.stop(), 0) << run.text;
  // PLAY remembered the choices beside the program.
  EXPECT_TRUE(fs::exists(dir / "bios.cfg"));
  EXPECT_TRUE(fs::exists(dir / "settings.toml"));
}

// Xvfb on a display it picks; the display's name, empty when it did not start.
std::string start_xvfb(Child& xvfb, const fs::path& dir) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  if (!xvfb.start({XVFB_PROGRAM, "-displayfd", std::to_string(fds[1]), "-screen", "0", "1024x768x24", "-nolisten",
                   "tcp"},
                  {}, dir, dir / "xvfb.txt"))
    return {};
  close(fds[1]);
  std::string number;
  char c;
  pollfd p = {fds[0], POLLIN, 0};
  while (poll(&p, 1, 20000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  return number.empty() ? std::string() : ":" + number;
}

// The demo's picture: many colours, most of the screen lit.
void expect_demo_picture(const std::vector<uint8_t>& rgb, int w, int h, const char* file) {
  std::set<uint32_t> colours;
  size_t lit = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) {
    colours.insert(uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2]);
    lit += rgb[i] + rgb[i + 1] + rgb[i + 2] > 48;
  }
  EXPECT_GT(colours.size(), 200u) << "see " << file;
  EXPECT_GT(lit, size_t(w) * h / 4) << "see " << file;
}

// The software road's screen after the milestone, for the OpenGL road's run
// to compare with.
struct Screen {
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
};
Screen s_software_screen;

// The share of pixels outside the cube's box (the demo's cube turns about
// the picture's centre) whose channels lie within `tolerance` of the other
// screen's pixel or one of its eight neighbours: dithering differs between
// the roads, and the two scalers round the picture's columns and rows to
// the screen differently by up to a pixel.
double matching_share(const Screen& a, const Screen& b, int tolerance) {
  if (a.w != b.w || a.h != b.h || a.rgb.size() != b.rgb.size()) return 0;
  size_t same = 0, counted = 0;
  for (int y = 0; y < a.h; ++y)
    for (int x = 0; x < a.w; ++x) {
      // The cube of the 320 x 240 picture spans about x 96..224, y 50..180.
      if (x * 320 >= 96 * a.w && x * 320 < 224 * a.w && y * 240 >= 50 * a.h && y * 240 < 180 * a.h) continue;
      const uint8_t* p = &a.rgb[(size_t(y) * a.w + x) * 3];
      bool found = false;
      for (int dy = -1; dy <= 1 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx) {
          const int u = x + dx, v = y + dy;
          if (u < 0 || v < 0 || u >= a.w || v >= a.h) continue;
          const uint8_t* q = &b.rgb[(size_t(v) * a.w + u) * 3];
          found = std::abs(p[0] - q[0]) <= tolerance && std::abs(p[1] - q[1]) <= tolerance &&
                  std::abs(p[2] - q[2]) <= tolerance;
        }
      ++counted;
      same += found;
    }
  return counted ? double(same) / double(counted) : 0;
}

class DemoWindow : public DemoProgram, public ::testing::WithParamInterface<const char*> {};

TEST_P(DemoWindow, UnderXvfbShowsTheDemo) {
  if (access(XVFB_PROGRAM, X_OK) != 0) GTEST_SKIP() << "no Xvfb at " << XVFB_PROGRAM;
  const bool gl = std::string(GetParam()) == "opengl";
  Child xvfb;
  const std::string display = start_xvfb(xvfb, dir);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  Child run;
  std::vector<std::string> a = args(false);
  a.insert(a.end(), {"--renderer", GetParam()});
  // The window system's libraries (D-Bus, the GL driver) keep allocations
  // until exit, which a sanitizer build would report as leaks of the run.
  ASSERT_TRUE(run.start(a, {"DISPLAY=" + display, "SDL_VIDEO_DRIVER=x11", "SDL_AUDIO_DRIVER=dummy",
                            "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=2"},
                        dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("tty: demo: stream ok", 240)) << run.text;
  int w = 0, h = 0;
  const std::vector<uint8_t> rgb = grab_screen(display, w, h);
  EXPECT_EQ(run.stop(), 0) << run.text;
  ASSERT_FALSE(rgb.empty());
  const char* file = gl ? "e2e_window_gl.png" : "e2e_window.png";
  stbi_write_png((fs::current_path() / file).c_str(), w, h, 3, rgb.data(), w * 3);
  expect_milestones(run.text);
  expect_card_saved();
  expect_ran_compiled();
  const std::string out = slurp(dir / "out.txt");
  EXPECT_EQ(out.find("corvane: renderer = opengl (opengl)") != std::string::npos, gl) << out;
  expect_demo_picture(rgb, w, h, file);
  if (!gl) {
    s_software_screen = {w, h, rgb};
  } else if (!s_software_screen.rgb.empty()) {
    const double share = matching_share({w, h, rgb}, s_software_screen, 40);
    std::printf("OpenGL screen matches the software screen in %.2f%% of the pixels outside the cube\n", 100 * share);
    EXPECT_GE(share, 0.98) << "see e2e_window_gl.png and e2e_window.png";
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, DemoWindow, ::testing::Values("software", "opengl"));

// The window of the program: the one viewable top-level window on display
// `d` (the server runs nothing else); 0 when there is none.
Window program_window(Display* d) {
  Window root, parent, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) return 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.width >= 320) found = children[i];
  }
  if (children) XFree(children);
  return found;
}

// Reads "name=value" lines.
std::map<std::string, long> values_file(const fs::path& p) {
  std::map<std::string, long> values;
  std::ifstream f(p);
  for (std::string line; std::getline(f, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos && line[0] != '#')
      values[line.substr(0, eq)] = std::strtol(line.c_str() + eq + 1, nullptr, 10);
  return values;
}

// The free camera in the program, on the OpenGL road in a window under
// Xvfb. settings.toml's [camera] table turns it on at the fastest fly
// speed; once the demo has entered its field (module word 4), the field's
// camera words are the camera's. W is held for three seconds through XTest
// in the focused window (a loaded machine's slow frames, each capped at the
// camera's longest step, carry it less far a second), then F10 hides the menu bar, which makes the program
// save its settings, and a stop signal ends the run. Guest RAM is read
// after the shutdown sequence through the game options the program writes
// at exit: the eye's z saturated at 0x7FFF (W flew it, at a speed only the
// settings give), control word 0x800AF934 back at the demo's
// 0 and bit 15 of 0x800AF9D8 clear (the shutdown gave the camera back),
// 0x800AF984 at 1 where the demo keeps 0 (the thaw's rule for a saved 0:
// the camera froze the field). The [camera] table is in the settings file
// the program wrote, as it was.
TEST_F(DemoProgram, TheFreeCameraFliesTheDemosFieldAndGivesItBackAtExit) {
  if (access(XVFB_PROGRAM, X_OK) != 0) GTEST_SKIP() << "no Xvfb at " << XVFB_PROGRAM;
  Child xvfb;
  const std::string display = start_xvfb(xvfb, dir);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  copy_demo_folder(dir / "game");
  std::ofstream(dir / "game/game_options.toml")
      << "[[option]]\nname = \"module\"\naddr = \"8006FAF0\"\nsize = 1\n"
         "[[option]]\nname = \"control_934\"\naddr = \"800AF934\"\nsize = 2\n"
         "[[option]]\nname = \"control_984\"\naddr = \"800AF984\"\nsize = 2\n"
         "[[option]]\nname = \"control_9d8_high\"\naddr = \"800AF9D9\"\nsize = 1\n"
         "[[option]]\nname = \"eye_z_high\"\naddr = \"800AF88A\"\nsize = 2\n";
  const std::string camera = "[camera]\nenabled = true\nfly_speed = 2048.0\ninvert_y = true\nwheel_step = 8.0\n";
  std::ofstream(dir / "settings.toml") << camera;

  Child run;
  std::vector<std::string> a = args(false);
  a.insert(a.end(), {"--renderer", "opengl", "--game", (dir / "game/game.toml").string()});
  ASSERT_TRUE(run.start(a, x11_env(display), dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("tty: demo: field 1\n", 240)) << run.text;
  Display* x = XOpenDisplay(display.c_str());
  ASSERT_NE(x, nullptr);
  const Window window = program_window(x);
  ASSERT_NE(window, 0u);
  XWindowAttributes attrs;
  XGetWindowAttributes(x, window, &attrs);
  XSetInputFocus(x, window, RevertToPointerRoot, CurrentTime);
  XTestFakeMotionEvent(x, -1, attrs.x + attrs.width / 2, attrs.y + attrs.height / 2, CurrentTime);
  XSync(x, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const auto tap = [x](KeySym key, int hold_ms) {
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), True, CurrentTime);
    XSync(x, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(hold_ms));
    XTestFakeKeyEvent(x, XKeysymToKeycode(x, key), False, CurrentTime);
    XSync(x, False);
  };
  tap(XK_w, 3000);
  tap(XK_F10, 50);
  XCloseDisplay(x);
  const Clock::time_point end = Clock::now() + std::chrono::seconds(20);
  while (slurp(dir / "settings.toml").find("menu_bar_visible = false") == std::string::npos && Clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(run.stop(), 0) << run.text;

  const std::string out = slurp(dir / "out.txt");
  const std::string armed = "corvane: game options persistence armed (5 field(s)) -> ";
  const size_t at = out.find(armed);
  ASSERT_NE(at, std::string::npos) << out;
  const fs::path options = out.substr(at + armed.size(), out.find('\n', at) - at - armed.size());
  std::map<std::string, long> ram = values_file(options);
  EXPECT_EQ(ram["module"], 4) << "the demo's field at exit";
  EXPECT_EQ(ram["eye_z_high"], 0x7FFF) << "W flew the eye out of the field's range";
  EXPECT_EQ(ram["control_934"], 0);
  EXPECT_EQ(ram["control_9d8_high"], 0);
  EXPECT_EQ(ram["control_984"], 1);

  const std::string settings = slurp(dir / "settings.toml");
  EXPECT_NE(settings.find("menu_bar_visible = false"), std::string::npos) << settings;
  const size_t table = settings.find("[camera]\n");
  ASSERT_NE(table, std::string::npos) << settings;
  for (const char* line : {"enabled = true\n", "fly_speed = 2048", "invert_y = true\n", "wheel_step = 8", "pan = true\n"})
    EXPECT_NE(settings.find(line, table), std::string::npos) << line << " in\n" << settings;
}

// One full-state replay entry: player 1 connected (digital) with these
// buttons, player 2 absent.
std::string replay_entry(int repeat, const std::string& buttons) {
  std::string s = "\n[[vblank]]\nrepeat = " + std::to_string(repeat) + "\n";
  for (const char* k : {"p1_", "p2_"}) {
    const bool p1 = k[1] == '1';
    s += std::string(k) + (p1 ? "connected = true\n" : "connected = false\n");
    s += std::string(k) + "mode = \"digital\"\n";
    s += std::string(k) + "buttons = " + (p1 ? buttons : std::string("[]")) + "\n";
    for (const char* axis : {"left_x", "left_y", "right_x", "right_y", "trigger_left", "trigger_right"})
      s += std::string(k) + axis + " = 0\n";
  }
  return s;
}

// Input replays and records through the program on SDL's offscreen driver:
// a close trace holding Right plays to its end and exits 0 on both
// renderers; a record stopping on the demo's second field publishes by
// itself and its replay stops at that checkpoint; a checkpoint never reached
// exits 3; a record ended by a stop signal is published.
TEST_F(DemoProgram, ReplaysAndRecordsInput) {
  const std::vector<std::string> env = {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                                        "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=2"};
  const std::string head = "schema = \"orvandale.native-render-replay/v3\"\ncomplete = true\n";
  std::ofstream(dir / "close.replay") << head << "vblank_budget = 200\nrecord_on_close = true\n"
                                      << replay_entry(150, "[]") << replay_entry(30, "[\"dpright\"]")
                                      << replay_entry(20, "[]");
  std::ofstream(dir / "never.replay") << head << "vblank_budget = 200\nrecord_stop_field = 9\n"
                                      << "record_stable_vblanks = 4\nkind = \"u16\"\naddress = \"0x8006F94E\"\n"
                                      << "equals = 9\n" << replay_entry(60, "[]");
  // The stop-field record ends the run once field 2 has held four frames.
  {
    Child run;
    std::vector<std::string> a = args(false);
    a.insert(a.end(), {"--input-record", (dir / "stop.replay").string(), "--record-stop-field", "2",
                       "--record-max-vblanks", "600"});
    ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
    EXPECT_EQ(run.finish(120), 0) << run.text;
    EXPECT_NE(run.text.find("tty: demo: field 2"), std::string::npos) << run.text;
    const std::string text = slurp(dir / "stop.replay");
    EXPECT_NE(text.find("record_stop_field = 2\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(dir / "stop.replay.incomplete"));
  }
  struct Case {
    const char* file;
    const char* renderer;
    int status;
    const char* status_text;
    int field_id;  // the checkpoint's field in the evidence; -1 for a close trace
  } cases[] = {{"close.replay", "software", 0, "FAIL", -1},
               {"close.replay", "opengl", 0, "PASS", -1},
               {"stop.replay", "opengl", 0, "PASS", 2},
               {"never.replay", "software", 3, "FAIL", 0}};
  for (const Case& c : cases) {
    Child run;
    std::vector<std::string> a = args(false);
    fs::remove(dir / "evidence.json");
    a.insert(a.end(), {"--renderer", c.renderer, "--input-replay", (dir / c.file).string(), "--evidence-out",
                       (dir / "evidence.json").string()});
    ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
    EXPECT_EQ(run.finish(120), c.status) << c.file << " " << c.renderer << "\n" << run.text;
    if (c.field_id < 0) {
      EXPECT_NE(run.text.find("tty: demo: pad FFDF at "), std::string::npos) << run.text;
      EXPECT_NE(run.text.find("tty: demo: pad FFFF at "), std::string::npos) << run.text;
    }
    // The evidence report: one line, its verdict, and the replay's progress.
    const std::string evidence = slurp(dir / "evidence.json");
    SCOPED_TRACE(std::string(c.file) + " " + c.renderer + ": " + evidence.substr(0, 200));
    ASSERT_FALSE(evidence.empty());
    EXPECT_EQ(evidence.find('\n'), evidence.size() - 1);
    EXPECT_EQ(evidence.rfind(std::string("{\"status\":\"") + c.status_text + "\",\"render_mode\":\"original\",", 0),
              0u);
    EXPECT_NE(evidence.find(std::string("\"backend\":\"") + c.renderer + "\""), std::string::npos);
    const std::vector<std::string> keys = {
        "status", "render_mode", "checkpoint", "backend", "native_render", "baseline", "native_midpoint",
        "retired_failures", "context", "media", "media_observation", "loader", "cd", "semantic_overflow",
        "semantic_transitions", "replay", "transitions", "sio", "guest_sequence", "counters", "prohibited_apis",
        "shadow"};
    std::vector<std::string> wanted = keys;
    if (c.field_id < 0) {
      wanted.insert(wanted.begin() + 2, "completion");
      EXPECT_NE(evidence.find("\"completion\":\"trace_complete\",\"checkpoint\":null,"), std::string::npos);
      EXPECT_EQ(number_after(evidence, "\"trace_state_count\":"), 200u);
      EXPECT_EQ(number_after(evidence, "\"trace_index\":"), 200u);
      EXPECT_EQ(number_after(evidence, "\"guest_sequence\":{\"vblank_latches\":"), 200u);
      EXPECT_EQ(number_after(evidence, "\"counters\":{\"vblank_latches\":"), 200u);
    } else {
      EXPECT_NE(evidence.find("\"checkpoint\":{\"field_id\":" + std::to_string(c.field_id) + "},"), std::string::npos);
    }
    EXPECT_EQ(top_level_keys(evidence), wanted);
  }

  // A record on close writes its record evidence beside the record; a second
  // run leaves that evidence as it was.
  const fs::path record = dir / "run.record";
  const fs::path record_evidence = dir / "record_evidence.json";
  std::string first_evidence;
  for (int pass = 0; pass < 2; ++pass) {
    fs::remove(record);
    Child run;
    std::vector<std::string> a = args(false);
    a.insert(a.end(), {"--input-record", record.string(), "--record-on-close", "--record-max-vblanks", "600",
                       "--evidence-out", record_evidence.string()});
    ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
    ASSERT_TRUE(run.wait_for("tty: demo: first frame", 120)) << run.text;
    EXPECT_EQ(run.stop(), 0) << run.text;
    const std::string evidence = slurp(record_evidence);
    if (pass == 0) {
      first_evidence = evidence;
      EXPECT_EQ(evidence.rfind("{\"schema\":\"orvandale.native-render-session-evidence/v2\",\"status\":\"FAIL\","
                               "\"input\":{\"complete\":true,\"vblanks\":",
                               0),
                0u)
          << evidence;
      EXPECT_NE(evidence.find("\"completion\":\"record_on_close\"},\"render\":{\"requested\":\"original\","
                              "\"effective\":\"original\"}"),
                std::string::npos)
          << evidence;
    } else {
      EXPECT_EQ(evidence, first_evidence);
    }
    EXPECT_FALSE(fs::exists(record_evidence.string() + ".partial"));
  }
  const std::string text = slurp(record);
  EXPECT_EQ(text.rfind(head + "vblank_budget = ", 0), 0u) << text;
  EXPECT_NE(text.find("record_on_close = true\n"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(record.string() + ".incomplete"));
  // The published file plays back to its end.
  Child replay;
  std::vector<std::string> b = args(false);
  b.insert(b.end(), {"--input-replay", record.string(), "--evidence-out", (dir / "evidence.json").string()});
  ASSERT_TRUE(replay.start(b, env, dir, dir / "out.txt"));
  EXPECT_EQ(replay.finish(120), 0) << replay.text;
}

const int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopLimitMs = 5000;  // "about a second", on a machine that may be busy

// A stop signal ends the run from each wait the host has along its orderly
// exit, whichever of the three stop signals it is: the launcher's window,
// with status 0, and a replay running, with status 4 and its evidence,
// which says that it stopped before its end; a replay stopped at the
// launcher ends with status 4 too. (The rewind browser's pause is the next
// test's.)
TEST_F(DemoProgram, StopSignalsEndTheLauncherAndAReplay) {
  const std::vector<std::string> env = {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                                        "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=2", "PSX_LAUNCHER_BOOT_TIMING=1"};
  std::ofstream(dir / "long.replay") << "schema = \"orvandale.native-render-replay/v3\"\ncomplete = true\n"
                                     << "vblank_budget = 100000\nrecord_on_close = true\n"
                                     << replay_entry(100000, "[]");
  for (const int sig : kStopSignals) {
    SCOPED_TRACE(strsignal(sig));
    {
      Child run;
      std::vector<std::string> a = args(false);
      a.back() = "--launcher";
      ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
      ASSERT_TRUE(run.wait_for("vui:first_swap", 120)) << run.text;
      long took = 0;
      EXPECT_EQ(run.end_within(sig, kStopLimitMs, &took), 0) << run.text;
      std::printf("%s at the launcher: ended in %ld ms\n", strsignal(sig), took);
      EXPECT_NE(run.text.find("corvane: stop requested; exiting.\n"), std::string::npos) << run.text;
      EXPECT_EQ(slurp(dir / "out.txt").find("launcher closed"), std::string::npos);
    }
    {
      Child run;
      std::vector<std::string> a = args(false);
      a.insert(a.end(), {"--input-replay", (dir / "long.replay").string(), "--evidence-out",
                         (dir / "evidence.json").string()});
      fs::remove(dir / "evidence.json");
      ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
      ASSERT_TRUE(run.wait_for("tty: demo: first frame", 120)) << run.text;
      long took = 0;
      EXPECT_EQ(run.end_within(sig, kStopLimitMs, &took), 4) << run.text;
      std::printf("%s during a replay: ended in %ld ms\n", strsignal(sig), took);
      const std::string evidence = slurp(dir / "evidence.json");
      EXPECT_EQ(evidence.rfind("{\"status\":\"FAIL\",\"render_mode\":\"original\",\"completion\":"
                               "\"stopped_before_end\",\"checkpoint\":null,",
                               0),
                0u)
          << evidence.substr(0, 200);
      EXPECT_EQ(evidence.find('\n'), evidence.size() - 1);
      const uint64_t played = number_after(evidence, "\"trace_index\":");
      EXPECT_GT(played, 0u);
      EXPECT_LT(played, 100000u);
      EXPECT_NE(evidence.find("\"stop_reason\":4,"), std::string::npos);
    }
  }
  // A replay stopped at the launcher, before it began: its status, and no
  // evidence of a run that never started.
  Child run;
  std::vector<std::string> a = args(false);
  a.back() = "--launcher";
  a.insert(a.end(), {"--input-replay", (dir / "long.replay").string(), "--evidence-out",
                     (dir / "evidence.json").string()});
  fs::remove(dir / "evidence.json");
  ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("vui:first_swap", 120)) << run.text;
  long took = 0;
  EXPECT_EQ(run.end_within(SIGTERM, kStopLimitMs, &took), 4) << run.text;
  EXPECT_NE(run.text.find("corvane: stop requested; exiting.\n"), std::string::npos) << run.text;
  EXPECT_FALSE(fs::exists(dir / "evidence.json"));
}

// Something other than a file in place of each file the program reads at
// start (the disc's SBI file and cue sheet, the card, game.toml, keybinds.ini
// and input.ini beside the program, the slot PSX_LOAD_SLOT loads): a FIFO
// nobody writes to, a folder, a link to /dev/zero. Each is taken at once for
// what that file's reader calls missing or unreadable, with that file's own
// message, and is left as it is. A run that cannot start then ends by
// itself with status 1; one that plays on ends on SIGTERM as any run does.
TEST_F(DemoProgram, SomethingOtherThanAFileInPlaceOfAFileItReadsAnswersAtOnce) {
  const fs::path disc = dir / "disc/demo.cue";
  struct Case {
    std::string file;                  // in the test's folder
    std::vector<std::string> options;  // after the usual ones
    std::vector<std::string> env;
    bool windowed;                     // read by a run with a window only
    std::string message;               // on standard error; "{}" stands for the file's path
    int status;                        // 1: the run ends by itself; 0: it plays on until stopped
  };
  const std::vector<std::string> window = {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                                           "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=2"};
  const Case cases[] = {
      {"disc/demo.sbi", {}, {}, false,
       "Disc Could Not Be Mounted: demo.sbi beside the image is not a valid SBI file.\n", 1},
      {"disc/demo.cue", {}, {}, false,
       "Disc Image Warning: The cue sheet \"demo.cue\" could not be read; falling back to \"demo.bin\".", 0},
      {"cards/card1.mcd", {}, {}, false, "corvane: {} is not a memory card image; memory card 1 stays empty\n", 0},
      {"game/game.toml", {"--game", (dir / "game/game.toml").string()}, {}, false,
       "corvane: failed to load --game {}: game config could not be read: {}: ", 1},
      {"keybinds.ini", {}, window, true, "", 0},
      {"input.ini", {}, window, true, "", 0},
      {"cards/openbios/state_80080000_slot00.pst", {"--game", DEMO_GAME_TOML}, {"PSX_LOAD_SLOT=0"}, false,
       "boot_state: reject \u2014 State file is missing or unreadable\n", 0},
  };
  for (const test_support::SpecialFile& k : test_support::kSpecialFiles) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(k.what) + " as " + c.file);
      fs::create_directories(disc.parent_path());
      for (const char* name : {"demo.cue", "demo.bin"})
        fs::copy_file(fs::path(DEMO_CUE).parent_path() / name, disc.parent_path() / name,
                      fs::copy_options::overwrite_existing);
      const fs::path special = dir / c.file;
      fs::remove_all(special);
      fs::create_directories(special.parent_path());
      ASSERT_TRUE(k.make(special));
      const fs::file_type type = fs::symlink_status(special).type();
      std::string message = c.message;
      for (size_t at; (at = message.find("{}")) != std::string::npos;) message.replace(at, 2, special.string());
      std::vector<std::string> a = args(!c.windowed, {}, disc.string());
      a.insert(a.end(), c.options.begin(), c.options.end());
      Child run;
      ASSERT_TRUE(run.start(a, c.env, dir, dir / "out.txt"));
      if (!message.empty()) {
        EXPECT_TRUE(run.wait_for(message, 60)) << run.text;
      }
      if (c.status) {
        EXPECT_EQ(run.finish(60), c.status) << run.text;
      } else {
        EXPECT_TRUE(run.wait_for("tty: demo: first frame", 60)) << run.text;
        long took = 0;
        EXPECT_EQ(run.end_within(SIGTERM, kStopLimitMs, &took), 0) << run.text;
        std::printf("%s as %s: ended on SIGTERM in %ld ms\n", k.what, c.file.c_str(), took);
      }
      EXPECT_EQ(fs::symlink_status(special).type(), type) << "left as it is";
      fs::remove_all(special);
    }
  }
}

// The rewind browser open (F8 through XTest in a window under Xvfb) while
// the run records on close: a stop signal ends the run at once, with
// status 0 and the record published. The browser is seen open by its strip
// at the bottom of the window (its title's yellow).
TEST_F(DemoProgram, StopSignalsEndTheRunWhileTheRewindBrowserIsOpen) {
  if (access(XVFB_PROGRAM, X_OK) != 0) GTEST_SKIP() << "no Xvfb at " << XVFB_PROGRAM;
  Child xvfb;
  const std::string display = start_xvfb(xvfb, dir);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  std::ofstream(dir / "settings.toml") << "[video]\nrewind = true\nrewind_interval = 4\n";
  const auto strip_shown = [&](Display* x, Window window) {
    XWindowAttributes at;
    XGetWindowAttributes(x, window, &at);
    XImage* img = XGetImage(x, window, 0, at.height * 3 / 4, unsigned(at.width), unsigned(at.height / 4), AllPlanes,
                            ZPixmap);
    if (!img) return false;
    int yellow = 0;
    for (int y = 0; y < img->height; ++y)
      for (int xx = 0; xx < img->width; ++xx) {
        const unsigned long p = XGetPixel(img, xx, y);
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        yellow += r > 0xF0 && g > 0xC0 && g < 0xE0 && b > 0x30 && b < 0x68;
      }
    XDestroyImage(img);
    return yellow > 20;
  };
  for (const int sig : kStopSignals) {
    SCOPED_TRACE(strsignal(sig));
    const fs::path record = dir / "stop.record";
    fs::remove(record);
    Child run;
    std::vector<std::string> a = args(false);
    a.insert(a.end(), {"--renderer", "software", "--game", DEMO_GAME_TOML, "--input-record", record.string(),
                       "--record-on-close", "--record-max-vblanks", "100000"});
    ASSERT_TRUE(run.start(a, x11_env(display), dir, dir / "out.txt"));
    ASSERT_TRUE(run.wait_for("tty: demo: card loaded", 240)) << run.text;
    ASSERT_NE(run.text.find("corvane: rewind on ("), std::string::npos) << run.text;
    Display* x = XOpenDisplay(display.c_str());
    ASSERT_NE(x, nullptr);
    const Window window = program_window(x);
    ASSERT_NE(window, 0u);
    XSetInputFocus(x, window, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    bool open = false;
    for (int tries = 0; tries < 3 && !open; ++tries) {
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_F8), True, CurrentTime);
      XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_F8), False, CurrentTime);
      XSync(x, False);
      for (int waited = 0; waited < 3000 && !(open = strip_shown(x, window)); waited += 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    XCloseDisplay(x);
    ASSERT_TRUE(open) << "the rewind strip did not show\n" << run.text;
    long took = 0;
    EXPECT_EQ(run.end_within(sig, kStopLimitMs, &took), 0) << run.text;
    std::printf("%s in the rewind browser: ended in %ld ms\n", strsignal(sig), took);
    EXPECT_EQ(slurp(record).rfind("schema = \"orvandale.native-render-replay/v3\"\n", 0), 0u) << "published";
    EXPECT_FALSE(fs::exists(record.string() + ".incomplete"));
  }
}

// Native render mode, on the OpenGL renderer through SDL's offscreen
// driver, ends a run as the original road does. A close trace plays to its
// end and the run ends by itself with status 0 and the trace's evidence
// (the evidence first drains native presentation, which waits for nothing
// once the last batch is on screen). A stop signal ends a run that records
// on close within the stop limit, with status 0, the card the demo saved,
// the record published and its evidence written.
TEST_F(DemoProgram, NativeRenderRunsEndAtTheReplaysEndAndOnAStopSignal) {
  const std::vector<std::string> env = {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy",
                                        "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=2"};
  const auto native_args = [&] {
    std::vector<std::string> a = args(false);
    a.insert(a.end(), {"--renderer", "opengl", "--render-mode", "native"});
    return a;
  };
  std::ofstream(dir / "close.replay") << "schema = \"orvandale.native-render-replay/v3\"\ncomplete = true\n"
                                      << "vblank_budget = 200\nrecord_on_close = true\n" << replay_entry(150, "[]")
                                      << replay_entry(30, "[\"dpright\"]") << replay_entry(20, "[]");
  {
    Child run;
    std::vector<std::string> a = native_args();
    a.insert(a.end(), {"--input-replay", (dir / "close.replay").string(), "--evidence-out",
                       (dir / "evidence.json").string()});
    ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
    EXPECT_EQ(run.finish(240), 0) << run.text;
    EXPECT_NE(slurp(dir / "out.txt").find("corvane: Native cadence: "), std::string::npos) << "native render mode";
    EXPECT_NE(run.text.find("tty: demo: pad FFDF at "), std::string::npos) << run.text;
    const std::string evidence = slurp(dir / "evidence.json");
    ASSERT_FALSE(evidence.empty());
    EXPECT_EQ(evidence.find('\n'), evidence.size() - 1);
    EXPECT_NE(evidence.find("\"completion\":\"trace_complete\","), std::string::npos) << evidence.substr(0, 200);
    EXPECT_NE(evidence.find("\"backend\":\"opengl\""), std::string::npos);
    EXPECT_EQ(number_after(evidence, "\"trace_index\":"), 200u);
  }
  {
    Child run;
    const fs::path record = dir / "run.record", record_evidence = dir / "record_evidence.json";
    std::vector<std::string> a = native_args();
    a.insert(a.end(), {"--input-record", record.string(), "--record-on-close", "--record-max-vblanks", "100000",
                       "--evidence-out", record_evidence.string()});
    ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
    ASSERT_TRUE(run.wait_for("tty: demo: card saved", 240)) << run.text;
    long took = 0;
    EXPECT_EQ(run.end_within(SIGTERM, kStopLimitMs, &took), 0) << run.text;
    std::printf("SIGTERM in native render mode: ended in %ld ms\n", took);
    expect_card_saved();
    EXPECT_EQ(slurp(record).rfind("schema = \"orvandale.native-render-replay/v3\"\n", 0), 0u) << "published";
    EXPECT_FALSE(fs::exists(record.string() + ".incomplete"));
    EXPECT_NE(slurp(record_evidence).find("\"completion\":\"record_on_close\""), std::string::npos)
        << slurp(record_evidence);
  }
}

// A menu change still inside its save delay (F10 hides the bar) and the
// window closed at once: the change is in settings.toml.
TEST_F(DemoProgram, AMenuChangeBeforeTheWindowClosesIsSaved) {
  if (access(XVFB_PROGRAM, X_OK) != 0) GTEST_SKIP() << "no Xvfb at " << XVFB_PROGRAM;
  Child xvfb;
  const std::string display = start_xvfb(xvfb, dir);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  Child run;
  std::vector<std::string> a = args(false);
  a.insert(a.end(), {"--renderer", "opengl"});
  ASSERT_TRUE(run.start(a, x11_env(display), dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("tty: demo: first frame", 240)) << run.text;
  Display* x = XOpenDisplay(display.c_str());
  ASSERT_NE(x, nullptr);
  const Window window = program_window(x);
  ASSERT_NE(window, 0u);
  XSetInputFocus(x, window, RevertToPointerRoot, CurrentTime);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_F10), True, CurrentTime);
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, XK_F10), False, CurrentTime);
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x, window, False, NoEventMask, &close);
  XSync(x, False);
  XCloseDisplay(x);
  EXPECT_EQ(run.finish(60), 0) << run.text;
  EXPECT_NE(slurp(dir / "settings.toml").find("menu_bar_visible = false"), std::string::npos)
      << slurp(dir / "settings.toml");
}

// The OpenGL renderer on SDL's offscreen driver; and Mesa refusing a 3.3
// core context, after which the software renderer plays the demo.
TEST_F(DemoProgram, OpenGlRendererPlaysOffscreenOrFallsBack) {
  struct Case {
    const char* version_override;
    bool gl;
  };
  for (const Case c : {Case{nullptr, true}, Case{"3.0", false}}) {
    Child run;
    std::vector<std::string> a = args(false);
    a.insert(a.end(), {"--renderer", "opengl"});
    std::vector<std::string> env = {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
                                    "LP_NUM_THREADS=2"};
    if (c.version_override) env.push_back(std::string("MESA_GL_VERSION_OVERRIDE=") + c.version_override);
    ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
    ASSERT_TRUE(run.wait_for("tty: demo: stream ok", 240)) << run.text;
    EXPECT_EQ(run.stop(), 0) << run.text;
    expect_milestones(run.text);
    const std::string out = slurp(dir / "out.txt");
    if (c.gl) {
      EXPECT_NE(out.find("corvane: GL GPU pipeline ready (internal scale"), std::string::npos) << out;
      EXPECT_NE(out.find("corvane: renderer = opengl (opengl)"), std::string::npos) << out;
    } else {
      EXPECT_TRUE(out.find("corvane: GL context creation failed") != std::string::npos ||
                  out.find("corvane: GL pipeline init failed \u2014 falling back to software renderer") !=
                      std::string::npos)
          << out;
      EXPECT_EQ(out.find("corvane: GL GPU pipeline ready"), std::string::npos) << out;
    }
  }
}

}  // namespace

// With the demo's game.toml the entry address is known: rewind reports its
// settings, and PSX_LOAD_SLOT loads a slot file the harness saved at
// VBlank 90, from which the demo plays on to its stream check.
TEST_F(DemoProgram, WithTheGameFileRewindStartsAndASlotLoadsAtStart) {
  std::vector<std::string> a = args(true);
  a.insert(a.end(), {"--game", DEMO_GAME_TOML});
  {
    Child run;
    ASSERT_TRUE(run.start(a, {"PSX_REWIND=1"}, dir, dir / "out.txt"));
    EXPECT_TRUE(run.wait_for("corvane: rewind on (interval=15 fmv=4 depth=50 ~12.5s) \u2014 F8 / View / L3\n", 120))
        << run.text;
    EXPECT_EQ(run.stop(), 0) << run.text;
  }
  const fs::path slots = dir / "slots";
  fs::create_directories(slots);
  ASSERT_EQ(std::system((std::string(DEMO_SLOT_MAKER) + " " + slots.string() + " 2>/dev/null").c_str()), 0);
  ASSERT_TRUE(fs::exists(slots / "openbios/state_80080000_slot00.pst"));
  std::vector<std::string> b = args(true, slots);
  b.insert(b.end(), {"--game", DEMO_GAME_TOML});
  Child run;
  ASSERT_TRUE(run.start(b, {"PSX_LOAD_SLOT=0"}, dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("savestate: LOADED slot 1", 120)) << run.text;
  const size_t loaded = run.text.find("savestate: LOADED slot 1");
  // The staged line names the slot as the load's own lines count it.
  EXPECT_NE(run.text.find("corvane: PSX_LOAD_SLOT=0 staged (slot 1 in the menus: the variable counts from 0)\n"),
            std::string::npos)
      << run.text;
  ASSERT_TRUE(run.wait_for("tty: demo: stream ok", 240)) << run.text;
  EXPECT_GT(run.text.find("tty: demo: stream ok"), loaded) << run.text;
  EXPECT_EQ(run.stop(), 0) << run.text;
}

// Slot files of the demo whose RAM the slot maker emptied: all of it, which
// the loader refuses with one line while the demo boots on as if nothing
// was asked; or all but the exception vector and the page of the resume
// point, which passes every check, stops at an address nothing can run and
// ends the run as a failed load, with status 1.
TEST_F(DemoProgram, ASlotThatCannotRunIsAFailedLoadNotACompletedRun) {
  struct Case {
    const char* variant;
    const char* awaited;
    int status;
  } cases[] = {
      {"ram-zero", "tty: demo: stream ok", 0},
      {"ram-hole", "corvane: LOAD FAILED \u2014 the loaded state stopped at 0x", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    const fs::path slots = dir / c.variant;
    fs::create_directories(slots);
    ASSERT_EQ(std::system((std::string(DEMO_SLOT_MAKER) + " " + slots.string() + " " + c.variant + " 2>/dev/null")
                              .c_str()),
              0);
    std::vector<std::string> a = args(true, slots);
    a.insert(a.end(), {"--game", DEMO_GAME_TOML});
    Child run;
    ASSERT_TRUE(run.start(a, {"PSX_LOAD_SLOT=0"}, dir, dir / "out.txt"));
    ASSERT_TRUE(run.wait_for(c.awaited, 240)) << run.text;
    EXPECT_EQ(c.status ? run.finish(30) : run.stop(), c.status) << run.text;
    size_t rejects = 0;
    for (size_t at = run.text.find("boot_state: reject"); at != std::string::npos;
         at = run.text.find("boot_state: reject", at + 1))
      ++rejects;
    EXPECT_EQ(rejects, c.status ? 0u : 1u) << run.text;
    EXPECT_EQ(run.text.find("savestate: LOADED slot 1") != std::string::npos, c.status == 1) << run.text;
    if (c.status) {
      EXPECT_EQ(slurp(dir / "out.txt").find("execution completed"), std::string::npos);
    }
  }
}

// The demo's folder copied away from the build tree keeps working: its
// game.toml names the EXE beside it, not the one in the build tree, so the
// entry address is known and a slot loads from the copy.
TEST_F(DemoProgram, TheDemoFolderMovedElsewhereNamesItsOwnExeAndLoadsASlot) {
  const fs::path moved = dir / "moved/demo";
  copy_demo_folder(moved);
  EXPECT_EQ(slurp(moved / "game.toml").find(fs::path(DEMO_GAME_TOML).parent_path().string()), std::string::npos)
      << "no path into the build tree";
  const CorvaneV4::GameConfig config = CorvaneV4::load_game_config(moved / "game.toml");
  EXPECT_EQ(config.exe_path, moved / "demo.exe");
  const fs::path slots = dir / "slots";
  fs::create_directories(slots);
  ASSERT_EQ(std::system((std::string(DEMO_SLOT_MAKER) + " " + slots.string() + " 2>/dev/null").c_str()), 0);
  std::vector<std::string> a = args(true, slots);
  a.insert(a.end(), {"--game", (moved / "game.toml").string()});
  Child run;
  ASSERT_TRUE(run.start(a, {"PSX_LOAD_SLOT=0"}, dir, dir / "out.txt"));
  ASSERT_TRUE(run.wait_for("savestate: LOADED slot 1", 120)) << run.text;
  EXPECT_EQ(run.stop(), 0) << run.text;
}

// A mod package in the program's folder changes what the
// CD-ROM delivers: an overlay of one word in the third sector of STREAM.BIN
// fails the demo's stream check there; with a disc write whose guard is off
// by one byte in the file's first sector, the plan's disc changes are
// switched off before the overlay is read and the stream stays intact.
TEST_F(DemoProgram, ADiscModChangesTheStreamUnlessItsGuardFails) {
  PS1::ISOReader disc;
  PS1::ISOFileEntry stream;
  ASSERT_TRUE(disc.Open(DEMO_CUE) && disc.FindFile("STREAM.BIN", stream));
  uint8_t first[2048], third[2048];
  ASSERT_TRUE(disc.ReadSector(stream.lba, first) && disc.ReadSector(stream.lba + 2, third));
  std::string identity, error;
  ASSERT_TRUE(CorvaneV4::mod_runtime_compute_disc_sha256(DEMO_CUE, identity, &error)) << error;

  const uint64_t word = uint64_t(stream.lba + 2) * 2048 + 12, guarded = uint64_t(stream.lba) * 2048 + 12;
  const std::string payload = "\x11\x22\x33\x44", stock(reinterpret_cast<const char*>(third) + 12, 4);
  const auto sha = [](const std::string& b) {
    return CorvaneV4::mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>(b.data()), b.size()));
  };
  std::string wrong_guard = CorvaneV4::mod_hex_bytes(std::span(first + 12, 4));
  wrong_guard[0] = wrong_guard[0] == '0' ? '1' : '0';
  const fs::path package = dir / "mods/bundled/streamer/1.0.0";
  fs::create_directories(package / "payload");
  std::ofstream(package / "payload/word.bin", std::ios::binary) << payload;
  const std::string manifest =
      "format_version = 9\nid = \"streamer\"\nversion = \"1.0.0\"\nname = \"Streamer\"\n\n[[target]]\n"
      "game_id = \"corvane_demo\"\ndisc_sha256 = \"" + identity + "\"\n\n[[feature]]\nid = \"main\"\nname = "
      "\"Main\"\ndefault_enabled = true\n\n[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " +
      std::to_string(word) + "\nfile = \"payload/word.bin\"\nsha256 = \"" + sha(payload) +
      "\"\nexpected_sha256 = \"" + sha(stock) + "\"\n";
  std::ofstream(dir / "mods/state.toml") << "format_version = 2\n\n[[package]]\nid = \"streamer\"\nversion = "
                                             "\"1.0.0\"\nenabled = true\n";
  std::vector<std::string> a = args(true);
  a.insert(a.end(), {"--game", DEMO_GAME_TOML});
  const std::vector<std::string> env = {};
  {
    std::ofstream(package / "manifest.toml") << manifest;
    Child run;
    ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
    EXPECT_TRUE(run.wait_for("tty: demo: stream failed at sector 2\n", 240)) << run.text;
    EXPECT_EQ(run.stop(), 0) << run.text;
  }
  std::ofstream(package / "manifest.toml")
      << manifest + "\n[[patch]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = " + std::to_string(guarded) +
             "\nexpected = \"" + wrong_guard + "\"\nreplace = \"00000000\"\n";
  Child run;
  ASSERT_TRUE(run.start(a, env, dir, dir / "out.txt"));
  EXPECT_TRUE(run.wait_for("tty: demo: stream ok", 240)) << run.text;
  EXPECT_EQ(run.stop(), 0) << run.text;
  const std::string rejected = "corvane: disc mod plan ";
  const size_t at = run.text.find(rejected);
  ASSERT_NE(at, std::string::npos) << run.text;
  EXPECT_NE(run.text.find("rejected at LBA " + std::to_string(stream.lba) + "+12 (expected-byte guard failed", at),
            std::string::npos)
      << run.text;
  EXPECT_EQ(run.text.find(rejected, at + 1), std::string::npos) << "one line";
}

// Hostile package folders under installed/: a manifest whose table header
// has 20,000 parts (past the stack of a recursive parse) and a manifest.toml
// that is a FIFO nobody writes to. Each gives one warning naming it, and the
// program starts and plays the demo.
TEST_F(DemoProgram, HostilePackageFoldersAreIgnoredWithOneWarningEach) {
  const fs::path deep = dir / "mods/installed/deep/1.0.0/manifest.toml";
  const fs::path fifo = dir / "mods/installed/fifo/1.0.0/manifest.toml";
  fs::create_directories(deep.parent_path());
  fs::create_directories(fifo.parent_path());
  std::string header = "[k";
  for (int i = 1; i < 20000; ++i) header += ".k";
  std::ofstream(deep) << "format_version = 9\nid = \"deep\"\nversion = \"1.0.0\"\nname = \"Deep\"\n" << header
                      << "]\n";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Child run;
  play_to_stream_check(run);
  for (const std::string& warning :
       {"corvane: mod manifest ignored: " + deep.string() + ": " + deep.string() + ": " + deep.string() +
            ":5: table headers nest deeper than 64 levels\n",
        "corvane: mod manifest ignored: " + fifo.string() + ": " + fifo.string() + ": cannot read " + fifo.string() +
            ": not a regular file\n"}) {
    const size_t at = run.text.find(warning);
    EXPECT_NE(at, std::string::npos) << warning << "in\n" << run.text.substr(0, 4000);
    EXPECT_EQ(run.text.find(warning, at + 1), std::string::npos) << "once: " << warning;
  }
}

// The packages that ship beside the program switch on a built-in plugin: a
// state file enabling fast loading at 8x makes start-up apply it, and the
// demo's stream still reads intact.
TEST_F(DemoProgram, ABundledPackageTurnsOnFastLoading) {
  ASSERT_TRUE(fs::exists(dir / "mods/bundled/psx.enhancement.fast-loading")) << "placed with the program";
  std::ofstream(dir / "mods/state.toml") << "format_version = 2\n\n[[feature]]\npackage_id = "
                                             "\"psx.enhancement.fast-loading\"\nid = \"fast-loading\"\n"
                                             "enabled = true\n[feature.values]\nmultiplier = 8\n";
  Child run;
  play_to_stream_check(run);
  std::ifstream out_file(dir / "out.txt");
  const std::string out{std::istreambuf_iterator<char>(out_file), {}};
  EXPECT_NE(out.find("corvane: mod selected 8x load acceleration (0 release frames)\n"), std::string::npos) << out;
}

// A player's first run: a fresh folder outside the build tree holding only
// a copy of the program and the BIOS image this build ships beside it
// (bios/openbios.bin: the build compiles in no BIOS a player could choose,
// so its launcher offers no BIOS row), started with --launcher in a window
// under Xvfb, its dashboard worked by keys as a person would (the
// automation script presses them): Start refuses without a disc; Game, the
// game card's options, "Browse for disc / SBI…" opens the built-in browser
// (no desktop picker on PATH), where the demo's .cue is typed and
// accepted; player 1's "Configure buttons…" binds Cross to Z; Start plays
// the demo. The choices are then in the folder's files, and a second run
// plays at Start without picking. Screenshots of the refusal, the chosen
// disc, the new binding and the second run's summary are written beside
// the test for a person to look at.
class FirstRun : public DemoProgram {
 protected:
  void SetUp() override {
    DemoProgram::SetUp();
    // The program looks for its files in the folders above its own too.
    std::string pattern = test_support::temp_path("corvane-first-run-XXXXXX");
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    home = pattern;
    fs::create_directories(home / "bios");
    fs::create_directories(home / "empty-path");
    fs::copy_file(CORVANE_PROGRAM, home / "corvane");
    fs::copy_file(TESTROM_ROM, home / "bios/openbios.bin");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(home, ignored);
  }
  // One launcher run of the copy on display `display` with `script`, until
  // the demo's first frame; then it is stopped.
  void play(const std::string& display, const std::string& script, const char* out) {
    Child run;
    ASSERT_TRUE(run.start({(home / "corvane").string(), "--launcher"},
                          {"DISPLAY=" + display, "SDL_VIDEO_DRIVER=x11", "SDL_AUDIO_DRIVER=dummy",
                           "PATH=" + (home / "empty-path").string(), "HOME=" + home.string(), "APPIMAGE=",
                           "DUD_SCRIPT=" + script, "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=2"},
                          home, home / out));
    EXPECT_TRUE(run.wait_for("tty: demo: first frame", 240)) << run.text;
    EXPECT_EQ(run.stop(), 0) << run.text;
  }
  fs::path home;
};

// Each key, then a few frames for the launcher to answer it.
std::string keys(const std::vector<std::string>& names) {
  std::string s;
  for (const std::string& n : names) s += "key:" + n + ";wait:4;";
  return s;
}

TEST_F(FirstRun, FromAnEmptyFolderToAStartedGame) {
  if (access(XVFB_PROGRAM, X_OK) != 0) GTEST_SKIP() << "no Xvfb at " << XVFB_PROGRAM;
  Child xvfb;
  const std::string display = start_xvfb(xvfb, dir);
  ASSERT_FALSE(display.empty()) << "Xvfb did not start";

  const fs::path shots = fs::current_path();
  std::string script = "wait:30;" + keys({"space"}) + "shot:" + (shots / "first_run_refused.png").string() + ";";
  // Game, the game card's options, "Browse for disc / SBI…".
  script += keys({"right", "return", "return"});
  script += "text:" + std::string(DEMO_CUE) + ";wait:4;" + keys({"tab", "return"});
  script += "wait:10;shot:" + (shots / "first_run_disc.png").string() + ";";
  // Player 1's card, its last row ("Configure buttons…"), Cross (the ninth
  // row) to Z, back to the dashboard, Start.
  script += keys({"escape", "down", "return", "up", "return"});
  script += keys({"down", "down", "down", "down", "down", "down", "down", "down", "return", "z"});
  script += "shot:" + (shots / "first_run_binding.png").string() + ";" + keys({"escape", "space"});
  play(display, script, "first.txt");

  EXPECT_NE(slurp(home / "disc.cfg").find(DEMO_CUE), std::string::npos) << slurp(home / "disc.cfg");
  EXPECT_TRUE(fs::exists(home / "bios.cfg"));
  EXPECT_NE(slurp(home / "settings.toml").find('['), std::string::npos);
  const std::string binds = slurp(home / "keybinds.ini");
  const size_t cross = binds.find("\ncross ");  // player 1's row comes first
  ASSERT_NE(cross, std::string::npos) << binds;
  EXPECT_EQ(binds.substr(cross + 1, binds.find('\n', cross + 1) - cross - 1), "cross     = Z") << binds;

  // The second run finds every choice in the folder.
  play(display, "wait:30;shot:" + (shots / "first_run_second.png").string() + ";key:space", "second.txt");
  EXPECT_EQ(binds, slurp(home / "keybinds.ini"));
}

#ifdef LAUNCHER_SESSION_PROGRAM
// The first run of a host with setup jobs: the launcher session program,
// copied into the fresh folder, runs a host record whose setup job
// succeeds at once and whose executable folder is that folder. Start opens
// the setup wizard; inside it the Browse buttons are clicked and the test
// ROM's and the demo's paths typed into the built-in browser; the focus
// moves down to "Continue to launcher" (which scrolls it into view) and it
// is clicked; Start plays. The program, copied into the same folder, then
// boots the demo headless from the disc.cfg the wizard left there.
TEST_F(FirstRun, TheSetupWizardLeavesTheFilesTheProgramBootsFrom) {
  fs::copy_file(LAUNCHER_SESSION_PROGRAM, home / "launcher_session");
  const fs::path shots = fs::current_path();
  // Window coordinates in the 1100 x 880 launcher window these bounds give;
  // each browser takes the typed path, Tab to "Use selected file", Enter.
  const auto choose = [](const char* browse_at, const std::string& path) {
    return std::string("click:") + browse_at + ";wait:6;text:" + path + ";wait:4;" + keys({"tab", "return"});
  };
  std::string script = "wait:30;" + keys({"space"}) + "shot:" + (shots / "setup_first_run_wizard.png").string() + ";";
  script += choose("443,267", TESTROM_ROM);  // "Browse BIOS"
  script += choose("555,557", DEMO_CUE);     // "Browse Disc", where the chosen BIOS's notice moved it
  script += "wait:10;" + keys({"down", "down"}) + "shot:" + (shots / "setup_first_run_chosen.png").string() + ";";
  script += "click:364,819;wait:6;" + keys({"space"});  // "Continue to launcher", then Start
  {
    Child session;
    ASSERT_TRUE(session.start({(home / "launcher_session").string(), (home / "result.txt").string(), home.string(),
                               "setup"},
                              {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy", "DUD_FORCE_USABLE_BOUNDS=1400x1500",
                               "PATH=" + (home / "empty-path").string(), "HOME=" + home.string(),
                               "DUD_SCRIPT=" + script, "ASAN_OPTIONS=detect_leaks=0", "LP_NUM_THREADS=2"},
                              dir, home / "session.txt"));  // not in its folder: the files go there all the same
    ASSERT_EQ(session.finish(120), 0) << session.text;
  }
  const std::string result = slurp(home / "result.txt");
  EXPECT_EQ(result.find("result=0\nimage=" + std::string(DEMO_CUE) + "\n"), 0u) << "play: " << result.substr(0, 200);
  EXPECT_EQ(slurp(home / "disc.cfg"), std::string(DEMO_CUE) + "\n");
  EXPECT_EQ(slurp(home / "bios.cfg"), fs::canonical(TESTROM_ROM).string() + "\n");

  // Without --disc or --bios. The program looks for disc.cfg when it knows
  // its game (--game); this build boots its shipped BIOS,
  // bios/openbios.bin, whatever bios.cfg names.
  Child run;
  ASSERT_TRUE(run.start({(home / "corvane").string(), "--no-launcher", "--headless", "--game", DEMO_GAME_TOML},
                        {"SDL_AUDIO_DRIVER=dummy", "HOME=" + home.string(), "APPIMAGE=", "ASAN_OPTIONS=detect_leaks=0"},
                        home, home / "game.txt"));
  EXPECT_TRUE(run.wait_for("tty: demo: first frame", 240)) << run.text;
  EXPECT_EQ(run.stop(), 0) << run.text;
  EXPECT_NE(run.text.find("tty: boot: DEMO.EXE\n"), std::string::npos) << run.text;
}
#endif
