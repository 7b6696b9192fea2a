// The built program, run with argument lists: exit statuses and the lines it
// writes. Every run gets a clean environment (no launcher, no netplay or
// headless switches from the caller) and its own scratch directory, and runs
// a copy of the program placed in that directory: what a person's runs left
// beside the built program (the launcher's settings.toml, bios.cfg and
// disc.cfg) never reaches a test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "mods/runtime/disc_identity.h"
#include "support/program_copy.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

const char* const kBuiltProgram = CORVANE_BINARY_DIR "/host/corvane";
const char* const kEntered = "corvane: main() entered";
const char* const kNoBios = "corvane: no BIOS selected; exiting.";
const char* const kNoDisc = "corvane: no disc image selected; exiting.";
// What the test ROM's shell prints without a program in place.
const char* const kShellLines[] = {"tty: shell: test rom", "tty: shell: no program"};
const char* const kCompleted = "corvane runtime: execution completed, PC=0x00000000\n";
// What the minimal game.toml below prints on standard output first.
const char* const kConfigLines =
    "corvane: idle_skip disabled\n"
    "corvane: overlay_region_floor = 0x11000 (game text end), text_image_lo = 0x10000\n";

struct ProgramRun {
  int status = -1;
  std::string out, err;
  std::vector<std::string> err_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of text that begin with prefix.
size_t count_lines(const std::string& text, const std::string& prefix) {
  size_t n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
  return n;
}

class ProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("corvane_prog_" + std::to_string(getpid()) + "_" +
           testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string error;
    program = test_support::place_program(kBuiltProgram, dir / "program", &error).string();
    ASSERT_FALSE(program.empty()) << error;
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string at(const char* name) const { return (dir / name).string(); }

  // A started run: the process and where its two streams go.
  struct Started {
    pid_t pid = 0;
    std::string out_path, err_path;
  };

  // Runs the program in the scratch directory with PSX_NO_LAUNCHER set and
  // the extra variables given as NAME=value.
  ProgramRun run(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) const {
    return finish(start(args, env));
  }

  // Starts the program as run() does, in the scratch directory's subfolder
  // sub (created) when given, so that runs at once keep their files apart.
  Started start(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                const std::string& sub = "") const {
    std::vector<std::string> envs{"PSX_NO_LAUNCHER=1"};
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      if (kv.rfind("PSX_", 0) == 0 || kv.rfind("DUD_", 0) == 0 || kv.rfind("APPIMAGE=", 0) == 0) continue;
      envs.push_back(kv);
    }
    envs.insert(envs.end(), env.begin(), env.end());
    std::vector<std::string> argv_texts{program};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (auto& t : argv_texts) argv.push_back(t.data());
    argv.push_back(nullptr);
    for (auto& t : envs) envp.push_back(t.data());
    envp.push_back(nullptr);

    const fs::path cwd = sub.empty() ? dir : dir / sub;
    fs::create_directories(cwd);
    Started started{0, (cwd / ".stdout").string(), (cwd / ".stderr").string()};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, started.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const fs::path old_cwd = fs::current_path();
    fs::current_path(cwd);
    if (posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) started.pid = 0;
    fs::current_path(old_cwd);
    posix_spawn_file_actions_destroy(&actions);
    return started;
  }

  // Waits for a started run and collects its status and streams.
  static ProgramRun finish(const Started& started) {
    ProgramRun r;
    if (started.pid == 0) return r;
    int wstatus = 0;
    waitpid(started.pid, &wstatus, 0);
    r.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    r.out = slurp(started.out_path);
    r.err = slurp(started.err_path);
    fs::remove(started.out_path);
    fs::remove(started.err_path);
    return r;
  }

  // A complete on-close replay of two neutral VBlanks.
  std::string write_replay(const char* name) const {
    std::ofstream f(dir / name);
    f << "schema = \"orvandale.native-render-replay/v3\"\ncomplete = true\nvblank_budget = 2\n"
         "record_on_close = true\n\n[[vblank]]\nrepeat = 2\n";
    for (const char* p : {"p1", "p2"}) {
      f << p << "_connected = true\n" << p << "_mode = \"digital\"\n" << p << "_buttons = []\n";
      for (const char* axis : {"left_x", "left_y", "right_x", "right_y", "trigger_left", "trigger_right"}) {
        f << p << "_" << axis << " = 0\n";
      }
    }
    return at(name);
  }

  fs::path dir;
  std::string program;  // the copy in dir
};

TEST_F(ProgramTest, ValidationErrorsPrintOneLineAfterTheEntryLine) {
  const std::string replay = write_replay("ok.replay");
  std::ofstream(dir / "taken.rec") << "x";
  ASSERT_EQ(mkfifo(at("pipe.replay").c_str(), 0600), 0);  // a replay that would block an open
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::string line;
  } cases[] = {
      {{"--disc-hash"}, {}, "corvane: --disc-hash requires a path"},
      {{"--disc-hash", at("missing.bin")}, {}, "corvane: cannot open mounted disc: " + at("missing.bin")},
      {{"--input-replay", replay}, {},
       "corvane: --evidence-out requires input replay or recording, and replay requires evidence"},
      {{"--evidence-out", at("e.json")}, {},
       "corvane: --evidence-out requires input replay or recording, and replay requires evidence"},
      {{"--input-replay", replay, "--evidence-out", at("e.json"), "--input-record", at("r.rec")}, {},
       "corvane: input replay and input record are mutually exclusive"},
      // A bound that does not parse reads as 0.
      {{"--input-record", at("r.rec"), "--record-on-close", "--record-max-vblanks", "lots"}, {},
       "corvane: input record requires one completion mode, a VBlank bound, and local video"},
      // A stop field above 65,535 is ignored: no completion mode is left.
      {{"--input-record", at("r.rec"), "--record-max-vblanks", "10", "--record-stop-field", "70000"}, {},
       "corvane: input record requires one completion mode, a VBlank bound, and local video"},
      {{"--input-record", at("r.rec"), "--record-max-vblanks", "10", "--record-on-close", "--record-stop-field", "5"},
       {}, "corvane: input record requires one completion mode, a VBlank bound, and local video"},
      {{"--input-record", at("r.rec"), "--record-max-vblanks", "10", "--record-on-close"}, {"PSX_HEADLESS=1"},
       "corvane: input record requires one completion mode, a VBlank bound, and local video"},
      {{"--input-record", at("r.rec"), "--record-max-vblanks", "10", "--record-on-close", "--net-delay", "2"}, {},
       "corvane: input record requires one completion mode, a VBlank bound, and local video"},
      {{"--input-record", at("taken.rec"), "--record-max-vblanks", "10", "--record-on-close"}, {},
       "corvane: cannot start input record: input record destination must not exist"},
      {{"--input-replay", at("missing.replay"), "--evidence-out", at("e.json")}, {},
       "corvane: invalid input replay: cannot open input replay"},
      {{"--input-replay", at("taken.rec"), "--evidence-out", at("e.json")}, {},
       "corvane: invalid input replay: malformed input replay"},
      {{"--input-replay", at("pipe.replay"), "--evidence-out", at("e.json")}, {},
       "corvane: invalid input replay: input replay is not a regular file"},
      {{"--input-replay", "/dev/zero", "--evidence-out", at("e.json")}, {},
       "corvane: invalid input replay: input replay is not a regular file"},
      {{"--input-replay", replay, "--evidence-out", at("e.json"), "--headless"}, {},
       "corvane: input replay refuses netplay and headless modes"},
      {{"--input-replay", replay, "--evidence-out", at("e.json"), "--net-slot", "1"}, {},
       "corvane: input replay refuses netplay and headless modes"},
      {{"--input-replay", replay, "--evidence-out", at("e.json")}, {"PSX_NETPLAY=1"},
       "corvane: input replay refuses netplay and headless modes"},
      {{"--runtime-state", at("taken.rec") + "/sub"}, {}, "corvane: cannot create --runtime-state " + at("taken.rec") + "/sub"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run(c.args, c.env);
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    EXPECT_EQ(r.status, 1) << shown;
    EXPECT_EQ(r.err_lines(), (std::vector<std::string>{kEntered, c.line})) << shown;
    EXPECT_EQ(r.out, "") << shown;
  }
}

// Start-up lines point at what is wrong with the files the player gave:
// each row's fixture is made in a folder of its own, and the run's status
// and one line of its standard error are exact.
TEST_F(ProgramTest, StartupLinesNameWhatIsWrongWithTheGivenFiles) {
  const std::string frames = slurp(fs::path(FRAMES_CUE).replace_extension(".bin"));
  ASSERT_FALSE(frames.empty());
  const std::string track1 = "FILE \"d.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 ";
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> files;  // written into the row's folder
    std::vector<std::string> args;                           // "@" stands for the folder
    int status;
    std::string line;  // "@" stands for the folder
  } cases[] = {
      {"0-byte bin", {{"empty.bin", ""}}, {"--disc", "@/empty.bin"}, 1,
       "Disc Could Not Be Mounted: empty.bin is empty (0 bytes)."},
      {"index out of the file", {{"d.bin", std::string(10 * 2352, '\0')}, {"d.cue", track1 + "99:99:99\n"}},
       {"--disc", "@/d.cue"}, 1,
       "Disc Could Not Be Mounted: track 1 of the cue sheet starts at sector 453024, past the end of d.bin "
       "(10 sectors)."},
      {"second track past the end",
       {{"d.bin", std::string(10 * 2352, '\0')}, {"d.cue", track1 + "00:00:00\n  TRACK 02 AUDIO\n    INDEX 01 70:00:00\n"}},
       {"--disc", "@/d.cue"}, 1,
       "Disc Could Not Be Mounted: track 2 of the cue sheet starts at sector 315000, past the end of d.bin "
       "(10 sectors)."},
      {"missing second FILE",
       {{"d.bin", frames}, {"d.cue", track1 + "00:00:00\nFILE \"gone.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"}},
       {"--disc", "@/d.cue"}, 0,
       "Disc Image Warning: The cue sheet \"d.cue\" references files that are not next to it: \"gone.bin\"; falling "
       "back to \"d.bin\". CD audio tracks described by the cue will not be available."},
      {"one-sector bin", {{"one.bin", std::string(2352, '\0')}}, {"--disc", "@/one.bin"}, 1,
       "corvane: the disc did not boot: one.bin holds no ISO9660 volume"},
      {"corrupt CHD", {{"bad.chd", "MComprHD" + std::string(120, '\x7F')}}, {"--disc", "@/bad.chd"}, 1,
       "Disc Could Not Be Mounted: bad.chd is not a CD image this program can read: unsupported CHD version."},
      {"game.toml without its exe",
       {{"game.toml", "[game]\nname = \"Mini\"\nexe = \"gone.exe\"\ntext_size = \"1000\"\n"
                      "[zudeduiler]\nseeds = \"seeds.txt\"\n"}, {".gitignore", ""}},
       {"--game", "@/game.toml"}, 1,
       "corvane: failed to load --game @/game.toml: game.toml: missing 'load_address' in [game], and its exe "
       "@/gone.exe does not exist"},
  };
  const auto fill = [](std::string text, const fs::path& folder) {
    for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at + 1))
      text.replace(at, 1, folder.string());
    return text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path folder = dir / c.name;
    fs::create_directories(folder);
    for (const auto& [name, bytes] : c.files) std::ofstream(folder / name, std::ios::binary) << bytes;
    std::vector<std::string> args{"--bios", TESTROM_IMAGE, "--memcard-dir", (folder / "cards").string(), "--headless"};
    for (const std::string& a : c.args) args.push_back(fill(a, folder));
    const ProgramRun r = run(args);
    EXPECT_EQ(r.status, c.status) << r.err;
    const std::vector<std::string> lines = r.err_lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), fill(c.line, folder)), 1) << r.err;
    EXPECT_EQ(r.err.find("cannot launch with selected mods"), std::string::npos) << r.err;
  }
}

// The files the launcher's Start leaves beside the program it runs in, as
// scripts/run with Start leaves them: a settings.toml naming the BIOS, the
// disc and the card folder, bios.cfg and disc.cfg.
void plant_launcher_leftovers(const fs::path& beside) {
  const std::string bios = TESTROM_IMAGE, disc = FRAMES_CUE;
  std::ofstream(beside / "settings.toml") << "[bios]\npath = \"" + bios + "\"\n\n[disc]\npath = \"" + disc +
                                                 "\"\n\n[memcard]\ndir = \"" + beside.string() + "\"\n";
  std::ofstream(beside / "bios.cfg") << bios + "\n";
  std::ofstream(beside / "disc.cfg") << disc + "\n";
}

TEST_F(ProgramTest, WithNothingToBootTheRunEndsAtTheBiosChoice) {
  // Unknown options and value options without their value are ignored.
  const std::vector<std::vector<std::string>> arg_lists = {
      {}, {"--frobnicate"}, {"--bios"}, {"--headless"}, {"--renderer", "opengl", "--no-launcher"}, {}};
  for (size_t i = 0; i < arg_lists.size(); ++i) {
    const std::vector<std::string>& args = arg_lists[i];
    if (i + 1 == arg_lists.size()) {
      // The last row's program is placed as every test's is, from a stand-in
      // for the built program's folder that holds the launcher's files: what
      // lies beside the built program stays behind.
      const fs::path built = dir / "built";
      std::string error;
      const fs::path stand_in = test_support::place_program(kBuiltProgram, built, &error);
      ASSERT_FALSE(stand_in.empty()) << error;
      plant_launcher_leftovers(built);
      program = test_support::place_program(stand_in, dir / "placed", &error).string();
      ASSERT_FALSE(program.empty()) << error;
    }
    const ProgramRun r = run(args);
    const std::vector<std::string> lines = r.err_lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines.front(), kEntered);
    // The program carries a BIOS image (the test ROM), so it is no setup host.
    EXPECT_EQ(r.err.find("Setup host"), std::string::npos);
    EXPECT_EQ(lines.back(), kNoBios);
    EXPECT_EQ(r.err.find("frobnicate"), std::string::npos);
  }
  // The runtime-state directory is created, parents included.
  const ProgramRun r = run({"--runtime-state", at("state/run1")});
  EXPECT_EQ(r.err_lines().back(), kNoBios);
  EXPECT_TRUE(fs::is_directory(dir / "state/run1"));
}

TEST_F(ProgramTest, GameConfigIsFoundAndItsErrorsTakeOneLine) {
  const std::string table = "[game]\nname = \"Test Game\"\nexe = \"main.exe\"\nload_address = \"80010000\"\n"
                            "entry_pc = \"80010000\"\ntext_size = \"1000\"\n\n[zudeduiler]\nseeds = \"seeds.txt\"\n";
  std::ofstream(dir / ".gitignore");
  std::ofstream(dir / "good.toml") << table;
  // The TOML library's message spans several lines with a source excerpt.
  std::ofstream(dir / "game.toml") << "[game\nname = 1\n";

  ProgramRun r = run({"--game", at("good.toml")});
  EXPECT_EQ(r.out, "corvane: idle_skip disabled\n"
                   "corvane: overlay_region_floor = 0x11000 (game text end), text_image_lo = 0x10000\n"
                   "corvane: loaded game config " + at("good.toml") + " (Test Game, )\n");
  // A game named on the command line needs its disc.
  EXPECT_EQ(r.err_lines().back(), kNoDisc);

  // Without --game, game.toml is looked for as given (here: the current
  // directory), and a broken one ends the run with one line.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--game", "game.toml"}}) {
    r = run(args);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = r.err_lines();
    ASSERT_EQ(lines.size(), 2u) << r.err;
    const std::string head = "corvane: failed to load --game " + at("game.toml") + ": TOML syntax error in " +
                             at("game.toml") + ": ";
    EXPECT_EQ(lines[1].rfind(head, 0), 0u) << lines[1];
    EXPECT_GT(lines[1].size(), head.size());
  }

  // A relative --game that names nothing runs without a game configuration.
  r = run({"--game", "elsewhere.toml"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err_lines().back(), kNoDisc);
}

// A game.toml of the fewest keys, found in the current folder.
void write_minimal_game(const fs::path& dir, const std::string& extra = "") {
  std::ofstream(dir / ".gitignore");
  std::ofstream(dir / "game.toml") << "[game]\nname = \"Mini\"\nid = \"SLUS-00001\"\nexe = \"main.exe\"\n"
                                      "load_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"1000\"\n"
                                      "[zudeduiler]\nseeds = \"seeds.txt\"\n" << extra;
}

TEST_F(ProgramTest, MinimalGameWithoutBios) {
  write_minimal_game(dir, "[runtime]\nidle_skip = true\n");
  const ProgramRun r = run({});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "corvane: idle_skip enabled\n"
                   "corvane: overlay_region_floor = 0x11000 (game text end), text_image_lo = 0x10000\n"
                   "corvane: loaded game config " + at("game.toml") + " (Mini, SLUS-00001)\n");
  EXPECT_EQ(r.err, std::string(kEntered) +
                       "\nBundled BIOS Missing: This build ships its own BIOS (TESTROM), but the bundled image is "
                       "missing or does not match.\n\nExpected at:\n" +
                       (fs::path(program).parent_path() / "bios/openbios.bin").string() +
                       "\n\nReinstall or rebuild.\n" + kNoBios + "\n");

  // The environment's idle-skip switch wins, and says so.
  const ProgramRun env = run({}, {"PSX_IDLE_SKIP=0"});
  EXPECT_EQ(env.out.substr(0, env.out.find('\n')), "corvane: idle_skip disabled (environment override)");

  // --game names the game, so a disc is required.
  const ProgramRun no_disc = run({"--game", at("game.toml"), "--headless"});
  EXPECT_EQ(no_disc.status, 1);
  EXPECT_EQ(no_disc.err_lines().back(), kNoDisc);
  EXPECT_NE(no_disc.err.find("corvane: headless \u2014 cannot prompt for 'Mini \u2014 Step 2 of 2"),
            std::string::npos) << no_disc.err;
}

TEST_F(ProgramTest, TestRomRunsHeadlessToItsEnd) {
  write_minimal_game(dir);
  std::ofstream(dir / "game_options.toml") << "[[option]]\nname = \"speed\"\naddr = \"800F0000\"\nsize = 1\n";
  // The game's kernel-call HLE would take the intro along; the switch keeps
  // it, so the test ROM's shell runs.
  const ProgramRun r = run({"--bios", TESTROM_IMAGE, "--memcard-dir", at("cards"), "--headless"},
                           {"PSX_BIOS_HLE_KEEP_INTRO=1"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string boot = std::string(kConfigLines) + "corvane: loaded game config " + at("game.toml") +
                           " (Mini, SLUS-00001)\n"
                           "corvane: CLI writable-state directory = " + at("cards") + "\n"
                           "corvane: game options persistence armed (1 field(s)) -> " + at("cards/SLUS-00001.options") +
                           "\ncorvane runtime: loading BIOS from " + TESTROM_IMAGE + "\n";
  EXPECT_EQ(r.out.substr(0, boot.size()), boot);
  EXPECT_NE(r.out.find("corvane: headless frontend enabled\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\ncorvane: bios_backend=HLE (LLE fallback)  bios_boot=LLE (real intro)  image=TESTROM\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find(kCompleted), std::string::npos) << r.out;
  EXPECT_EQ(r.err_lines(), (std::vector<std::string>{kEntered, kShellLines[0], kShellLines[1]}));
  const std::string trace = slurp(dir / "psx_cps_exit_trace.json");
  EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n", 0), 0u) << trace;

  // Without the switch the shell is skipped and prints nothing.
  const ProgramRun skipped = run({"--bios", TESTROM_IMAGE, "--memcard-dir", at("cards"), "--headless"});
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.out.find("\ncorvane: bios_backend=HLE (LLE fallback)  bios_boot=HLE (shell skipped)  "
                             "image=TESTROM\n"),
            std::string::npos)
      << skipped.out;
  EXPECT_EQ(skipped.err_lines(), std::vector<std::string>{kEntered});

  // Without a game configuration too; the runtime-state folder then holds
  // the memory cards.
  fs::remove(dir / "game.toml");
  const ProgramRun bare = run({TESTROM_IMAGE, "--runtime-state", at("rs"), "--headless"});
  EXPECT_EQ(bare.status, 0);
  EXPECT_EQ(bare.out.rfind(std::string("corvane runtime: loading BIOS from ") + TESTROM_IMAGE + "\n", 0), 0u);
  EXPECT_NE(bare.out.find("\ncorvane: bios_backend=LLE (zudeduiled BIOS)  bios_boot=LLE (real intro)  "
                          "image=TESTROM\n"),
            std::string::npos)
      << bare.out;
  EXPECT_NE(bare.out.find(kCompleted), std::string::npos) << bare.out;
}

// The test ROM boots a disc whose program draws a frame and counts 120
// VBlanks. The program's compiled code is the demo's, so the text-image
// guard refuses this one's text and the interpreter runs it; the run ends by
// itself.
TEST_F(ProgramTest, NativeRenderModeWithoutOpenGlFailsClosed) {
  // Headless there is no OpenGL context, the first native step that fails.
  const ProgramRun r = run({"--bios", TESTROM_IMAGE, "--disc", FRAMES_CUE, "--headless", "--render-mode", "native"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("corvane: native render mode failed closed: fail_closed@main:17900 host_state=-1 "
                       "presenter_thread=0/0 drain_failures=0 owner_rejections=0 last_presenter=-1\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out.find("corvane runtime: executing"), std::string::npos) << r.out;
}

TEST_F(ProgramTest, HeadlessDiscProgramRunsToItsEnd) {
  const ProgramRun r = run({"--bios", TESTROM_IMAGE, "--disc", FRAMES_CUE, "--headless"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err_lines(),
            (std::vector<std::string>{
                kEntered,
                "corvane: WARNING: the game executable's text differs from the text this build was compiled from "
                "(SHA-256 mismatch); compiled main-executable code stays off and the interpreter runs it",
                "tty: shell: test rom", "tty: boot: cd-rom", "tty: boot: FRAMES.EXE", "tty: PASS frames",
                "tty: boot: exit 00000000"}));
  EXPECT_NE(r.out.find("corvane: headless frontend enabled\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(kCompleted), std::string::npos) << r.out;
  const std::string trace = slurp(dir / "psx_cps_exit_trace.json");
  EXPECT_EQ(trace.rfind("{\n  \"final_pc\": \"0x00000000\",\n", 0), 0u) << trace;
  EXPECT_NE(trace.find("\"dispatch\": {\"text_guard_armed\":0,"), std::string::npos) << trace;
  const size_t at = trace.find("\"interpreted_insns\":");
  ASSERT_NE(at, std::string::npos) << trace;
  EXPECT_GT(std::stoull(trace.substr(at + 20)), 100000u) << trace;
}

// The run-time performance accounting's variables over headless runs of the
// VBlank-counting program (10 or 410 VBlanks), and the FPS telemetry over a windowed one (SDL's
// offscreen driver), all at once in folders of their own.
TEST_F(ProgramTest, PerformanceVariablesOverTheVblankProgram) {
  const std::string kMsWarning = "corvane: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS=";
  const auto bench_warning = [](const std::string& value) {
    return "corvane: ignoring invalid PSX_BENCH_WINDOW='" + value + "' (expected start:end, start >= 1, end > start)";
  };
  struct Case {
    std::vector<std::string> env;
    int interval;  // -1: the accounting stays off and prints nothing
    std::vector<std::string> warnings;
  } cases[] = {
      {{}, -1, {}},
      {{"PSX_RUNTIME_PERF_DIAG=0", "PSX_BENCH_WINDOW=10:20"}, -1, {}},
      {{"PSX_RUNTIME_PERF_DIAG=", "PSX_RUNTIME_PERF_DIAG_MS=abc"}, -1, {}},
      {{"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=100", "PSX_BENCH_WINDOW=100:100"}, 250,
       {bench_warning("100:100")}},
      {{"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=abc", "PSX_BENCH_WINDOW=0:10"}, 5000,
       {kMsWarning + "'abc'", bench_warning("0:10")}},
      {{"PSX_RUNTIME_PERF_DIAG=yes", "PSX_RUNTIME_PERF_DIAG_MS=5000ms", "PSX_BENCH_WINDOW=10:"}, 5000,
       {kMsWarning + "'5000ms'", bench_warning("10:")}},
      {{"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=9999999", "PSX_BENCH_WINDOW=:10"}, 600000,
       {bench_warning(":10")}},
      {{"PSX_RUNTIME_PERF_DIAG=1", "PSX_BENCH_WINDOW=10:20x"}, 5000, {bench_warning("10:20x")}},
      {{"PSX_RUNTIME_PERF_DIAG=1", "PSX_BENCH_WINDOW="}, 5000, {bench_warning("")}},
  };
  // Ten VBlanks carry the set-up; 410 take the benchmark window 100:400
  // whole.
  const std::vector<std::string> headless{"--bios", TESTROM_IMAGE, "--disc", FRAMES_SHORT_CUE, "--headless"};
  std::vector<Started> started;
  for (size_t i = 0; i < std::size(cases); ++i) started.push_back(start(headless, cases[i].env, std::to_string(i)));
  const Started bench = start({"--bios", TESTROM_IMAGE, "--disc", FRAMES_LONG_CUE, "--headless"},
                              {"PSX_RUNTIME_PERF_DIAG=1", "PSX_RUNTIME_PERF_DIAG_MS=250", "PSX_BENCH_WINDOW=100:400"},
                              "bench");
  const Started window = start({"--bios", TESTROM_IMAGE, "--disc", FRAMES_CUE},
                               {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=dummy", "PSX_FPS_TELEMETRY=1"}, "window");

  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const ProgramRun r = finish(started[i]);
    SCOPED_TRACE(testing::Message() << "case " << i);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("tty: PASS frames"), std::string::npos) << r.err;
    std::vector<std::string> warnings;
    for (const std::string& line : r.err_lines())
      if (line.rfind("corvane: ignoring invalid PSX_", 0) == 0) warnings.push_back(line);
    EXPECT_EQ(warnings, c.warnings);
    EXPECT_EQ(r.out.find("[BENCH]"), std::string::npos);
    if (c.interval < 0) {
      EXPECT_EQ(r.out.find("runtime perf"), std::string::npos) << r.out;
      EXPECT_EQ(r.out.find("runtime cadence"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_NE(r.out.find("corvane: runtime perf diagnostics enabled: interval=" + std::to_string(c.interval) + " ms\n"),
              std::string::npos)
        << r.out;
    // The run lasts well under ten minutes: the first frame only takes the
    // baseline, so a 600,000 ms interval never prints the cadence line.
    if (c.interval == 600000) EXPECT_EQ(r.out.find("runtime cadence"), std::string::npos) << r.out;
  }

  const ProgramRun b = finish(bench);
  EXPECT_EQ(b.status, 0) << b.err;
  const size_t enabled = b.out.find("corvane: runtime perf diagnostics enabled: interval=250 ms, bench=100:400\n");
  ASSERT_NE(enabled, std::string::npos) << b.out;
  EXPECT_EQ(count_lines(b.out, "[BENCH] "), 1u) << b.out;
  EXPECT_NE(b.out.find("\n[BENCH] window=100:400 frames=300 wall_ms="), std::string::npos) << b.out;
  // The run takes longer than the interval, and its cadence lines follow
  // the enable line.
  const size_t cadence = b.out.find("corvane: runtime cadence: guest=");
  EXPECT_NE(cadence, std::string::npos) << b.out;
  EXPECT_GT(cadence, enabled);

  // The telemetry's once-a-second line on standard error.
  const ProgramRun w = finish(window);
  EXPECT_EQ(w.status, 0) << w.err;
  EXPECT_GE(count_lines(w.err, "[FPS] game: "), 1u) << w.err;
}

// A window run on a machine without a display, or without an audio
// device, says what is missing: no display ends the run and names the
// headless switch; no audio plays the run without sound.
TEST_F(ProgramTest, WindowRunsSayWhichDeviceIsMissing) {
  struct Case {
    const char* what;
    std::vector<std::string> env;
    int status;
    std::string line;  // the line that follows SDL's reason
  } cases[] = {
      {"no display", {"SDL_VIDEO_DRIVER=nonexistent"}, 1,
       "corvane: no display to open the window on; --headless runs without a window"},
      {"no audio", {"SDL_VIDEO_DRIVER=offscreen", "SDL_AUDIO_DRIVER=nonexistent"}, 0, ""},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run({"--bios", TESTROM_IMAGE, "--memcard-dir", at("cards")}, c.env);
    EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.err;
    const std::vector<std::string> lines = r.err_lines();
    if (!c.line.empty()) {
      ASSERT_GE(lines.size(), 2u) << r.err;
      EXPECT_EQ(lines[lines.size() - 2].rfind("SDL_Init failed: ", 0), 0u) << r.err;
      EXPECT_EQ(lines.back(), c.line);
      continue;
    }
    size_t audio = 0;
    for (const std::string& l : lines)
      if (l.rfind("corvane: audio could not be opened (", 0) == 0) ++audio;
    EXPECT_EQ(audio, 1u) << r.err;
    EXPECT_NE(r.err.find("); running without sound\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("[FPS]"), std::string::npos) << r.err;  // no PSX_FPS_TELEMETRY
    EXPECT_NE(r.out.find(kCompleted), std::string::npos) << r.out;
  }
}

TEST_F(ProgramTest, StartupRefusalsOfTheSettingsPhase) {
  std::ofstream(dir / "blocker");
  struct Case {
    std::vector<std::string> args, env;
    std::string line;
  } cases[] = {
      {{}, {"PSX_NATIVE_INTERPOLATION_FPS=50"}, "corvane: PSX_NATIVE_INTERPOLATION_FPS must be 30, 60, 120, or 240"},
      {{"--memcard-dir", at("blocker") + "/cards"}, {},
       "corvane: cannot create --memcard-dir " + at("blocker") + "/cards: Not a directory"},
      {{"--disc", at("missing.cue")}, {}, ""},
  };
  for (const Case& c : cases) {
    const ProgramRun r = run(c.args, c.env);
    EXPECT_EQ(r.status, 1);
    const std::vector<std::string> lines = r.err_lines();
    if (c.line.empty()) {
      // A disc on the command line that resolves to nothing ends the run
      // after the disc check's own report, before any BIOS is chosen.
      EXPECT_EQ(r.err.find(kNoBios), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(lines, (std::vector<std::string>{kEntered, c.line}));
    }
  }
}

TEST_F(ProgramTest, DiscHashPrintsTheMountedDiscIdentity) {
  // Several read blocks of raw sectors.
  std::vector<char> bytes(1500 * 2352);
  std::mt19937 rng(7);
  for (char& b : bytes) b = static_cast<char>(rng());
  std::ofstream(dir / "disc.bin", std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  const std::string path = at("disc.bin");
  std::string expected, error;
  ASSERT_TRUE(CorvaneV4::mod_runtime_compute_disc_sha256(path, expected, &error)) << error;

  // --disc-hash ends the run before anything else, whatever else was asked.
  const ProgramRun r = run({"--input-replay", "x", "--disc-hash", path, "--runtime-state", at("never")});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expected + "\n");
  EXPECT_EQ(r.err_lines(), std::vector<std::string>{kEntered});
  EXPECT_FALSE(fs::exists(dir / "never"));
}

TEST_F(ProgramTest, AnUnfinishedRecordLeavesOnlyItsMarker) {
  const ProgramRun r = run({"--input-record", at("play.rec"), "--record-max-vblanks", "100", "--record-on-close"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err_lines().back(), kNoBios);
  EXPECT_FALSE(fs::exists(dir / "play.rec"));
  EXPECT_EQ(slurp(dir / "play.rec.incomplete"),
            "schema = \"orvandale.native-render-replay/v2\"\ncomplete = false\n");
}

TEST_F(ProgramTest, BootTimingMarks) {
  const auto marks = [](const ProgramRun& r) {
    std::vector<std::string> labels;
    for (const std::string& line : r.err_lines()) {
      if (line.rfind("[boot-timing] ", 0) == 0) labels.push_back(line.substr(line.rfind(' ') + 1));
    }
    return labels;
  };
  const std::vector<std::string> skipped = {"host:main_enter", "host:crash_handlers", "host:game_config_done",
                                            "host:pre_overlay_worker"};
  EXPECT_EQ(marks(run({}, {"PSX_LAUNCHER_BOOT_TIMING=1"})), skipped);
  EXPECT_EQ(marks(run({"--headless"}, {"DUD_BOOT_TIMING=yes"})), skipped);
  EXPECT_TRUE(marks(run({}, {"PSX_LAUNCHER_BOOT_TIMING=0", "DUD_BOOT_TIMING=1"})).empty());

  // The launcher runs: when SDL cannot come up for it the marks end at
  // host:before_sdl_init; when it can, the launcher's marks follow.
  std::vector<std::string> with_launcher = skipped;
  for (const char* m : {"host:before_sdl_init", "host:after_sdl_init", "host:setup_checks_done",
                        "host:before_run_window", "host:after_run_window"}) {
    with_launcher.push_back(m);
  }
  const ProgramRun no_video = run({"--launcher"}, {"PSX_LAUNCHER_BOOT_TIMING=1", "SDL_VIDEO_DRIVER=none-such"});
  EXPECT_EQ(marks(no_video), std::vector<std::string>(with_launcher.begin(), with_launcher.begin() + 5));
  EXPECT_EQ(no_video.err_lines().back(), kNoBios);
  // The launcher window opens, draws its first frame and is closed by its
  // script: the run ends there.
  with_launcher.insert(with_launcher.end() - 1,
                       {"vui:run_window:enter", "vui:platform_open:begin", "vui:platform_open:window+gl_ready",
                        "vui:model+binds_ready", "vui:backend_run:begin", "vui:imgui_gl_ready", "vui:textures_loaded",
                        "vui:fonts_built", "vui:first_swap"});
  const ProgramRun r =
      run({"--launcher"}, {"PSX_LAUNCHER_BOOT_TIMING=1", "SDL_VIDEO_DRIVER=offscreen", "DUD_SCRIPT=quit"});
  EXPECT_EQ(marks(r), with_launcher);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "corvane: launcher closed; exiting.\n");
}

}  // namespace
