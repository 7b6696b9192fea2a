// The command line reader and the launcher decision.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host/startup/command_line/command_line.h"
#include "host/startup/launcher/launcher_phase.h"

namespace {

namespace fs = std::filesystem;

// Holds an argv built from texts, with the program name in front.
struct Args {
  // The list form hands its texts on as a vector, so both constructors build the argv in one
  // place.
  Args(std::initializer_list<std::string> list) : Args(std::vector<std::string>(list)) {}
  explicit Args(const std::vector<std::string>& list) : texts{"corvane"} {
    texts.insert(texts.end(), list.begin(), list.end());
    // Pointers are taken only after all texts are in place, since a growing vector moves its
    // strings and a short string keeps its characters inside itself. For the same reason an Args
    // may be moved, which leaves the strings where they are, but a copy's ptrs would still point
    // into the source.
    for (std::string& t : texts) ptrs.push_back(t.data());
  }
  std::vector<std::string> texts;
  std::vector<char*> ptrs;
};

// Outcome of one run of the reader. Keep it alive while reading the state's text fields, which may
// point into the argv held here.
struct Parsed {
  std::unique_ptr<Args> args;  // the state points into it
  HostStartupState state;
  bool ok = false;
  std::string error;
  std::string warnings;
};

// Runs the reader on a fresh state. The argv moves to the heap first, so its address stays the
// same when the result is returned or assigned. Netplay defaults go in before the reader because
// options only override what is already there. Refusals come back in error, while warnings go to
// stderr and are captured.
Parsed parse(Args args) {
  Parsed p;
  p.args = std::make_unique<Args>(std::move(args));
  psx_netplay_config_defaults(&p.state.netplay);
  testing::internal::CaptureStderr();
  p.ok = host_read_command_line(static_cast<int>(p.args->ptrs.size()), p.args->ptrs.data(), &p.state, &p.error);
  p.warnings = testing::internal::GetCapturedStderr();
  return p;
}

// Makes a null field comparable and printable; building a std::string from a null pointer is
// undefined.
std::string text(const char* s) { return s ? s : "(null)"; }

// A scratch folder for paths that a shell has split at their spaces. The process id in its name
// keeps test processes running at once apart.
class JoinedPaths : public testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("corvane_cli_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // Which names exist decides each test: "p" and "p q" are both there but "p q r" is not, and
    // neither "my", "no" nor "a" exists alone.
    for (const char* name : {"my game.toml", "p", "p q", "a --headless"}) std::ofstream(dir / name) << "x";
  }
  void TearDown() override { fs::remove_all(dir); }
  std::string at(const char* name) const { return (dir / name).string(); }
  fs::path dir;
};

TEST_F(JoinedPaths, SplitPathsAreRejoinedWhenTheJoinExists) {
  Parsed p = parse(Args{"--game", at("my"), "game.toml"});
  EXPECT_EQ(text(p.state.game_config_path), at("my game.toml"));
  EXPECT_FALSE(p.state.bios_explicit);

  // The longest existing candidate wins, and the rest falls to the
  // positional rule (here after --bios chose the BIOS: a warning).
  p = parse(Args{"--bios", at("p"), "q", "r"});
  // With "p", "p q" and "p q r" as candidates, the join stops at "p q" although "p" alone is a
  // file too, leaving only "r" over.
  EXPECT_EQ(text(p.state.bios_path), at("p q"));
  EXPECT_NE(p.warnings.find("after BIOS selection: r"), std::string::npos) << p.warnings;
}

TEST_F(JoinedPaths, WithoutAnExistingJoinOnlyTheFirstPieceIsTaken) {
  Parsed p = parse(Args{"--game", at("no"), "such.toml"});
  // Neither "no" nor "no such.toml" exists, so the option keeps its own argument unchecked and
  // "such.toml" is read as a separate argument.
  EXPECT_EQ(text(p.state.game_config_path), at("no"));
  EXPECT_EQ(text(p.state.bios_path), "such.toml");  // the first positional names the BIOS
  EXPECT_TRUE(p.state.bios_explicit);
}

TEST_F(JoinedPaths, NeverTakesInAnOption) {
  // "a --headless" exists, yet an argument with two dashes is never joined.
  Parsed p = parse(Args{"--disc", at("a"), "--headless"});
  EXPECT_EQ(text(p.state.disc_arg), at("a"));
  // The option left out of the join still takes effect, and headless brings skip_launcher with it.
  EXPECT_EQ(p.state.headless, 1);
  EXPECT_TRUE(p.state.skip_launcher);
}

TEST(CommandLine, ValueOptionAsLastArgumentIsIgnored) {
  // With no value following, the option changes nothing: the default BIOS path stays, and
  // --net-delay does not turn netplay on.
  for (const char* option : {"--bios", "--game", "--input-replay", "--renderer", "--net-delay"}) {
    Parsed p = parse(Args{option});
    EXPECT_TRUE(p.ok) << option;
    EXPECT_EQ(text(p.state.bios_path), "bios/OpenBIOS.BIN") << option;
    EXPECT_FALSE(p.state.bios_explicit) << option;
    EXPECT_EQ(p.state.netplay.enabled, 0) << option;
    EXPECT_TRUE(p.warnings.empty()) << option << ": " << p.warnings;
  }
}

TEST(CommandLine, DiscHashWithoutPathFails) {
  Parsed p = parse(Args{"--headless", "--disc-hash"});
  EXPECT_FALSE(p.ok);
  // Unlike the options above, a missing value here makes the whole read fail, with the reason in
  // error rather than on stderr.
  EXPECT_EQ(p.error, "corvane: --disc-hash requires a path");
  p = parse(Args{"--disc-hash", "--headless"});  // the value is taken unchanged
  EXPECT_TRUE(p.ok);
  EXPECT_EQ(text(p.state.disc_hash_path), "--headless");
}

TEST(CommandLine, PositionalArguments) {
  Parsed p = parse(Args{"first.bin", "second.bin", "-x"});
  EXPECT_EQ(text(p.state.bios_path), "first.bin");
  // The whole text is compared, so this also shows that "-x" draws no warning: one dash is enough
  // not to count as positional.
  EXPECT_EQ(p.warnings, "corvane: ignoring unexpected positional argument after BIOS selection: second.bin\n");
  // A later --bios still replaces a positional BIOS; unknown options are
  // ignored without a word.
  p = parse(Args{"first.bin", "--unknown", "--bios", "other.bin"});
  EXPECT_EQ(text(p.state.bios_path), "other.bin");
  EXPECT_TRUE(p.warnings.empty()) << p.warnings;
  EXPECT_EQ(p.state.argument_store.size(), 1u);
}

// Both options get the same text, which sets the 16-bit field beside the 64-bit one. The prefix
// picks the base (010 is octal 8), reading stops at the first character that is no digit, and a
// negative number gives 0 instead of wrapping round.
TEST(CommandLine, Numbers) {
  struct Case {
    const char* value;
    uint16_t stop_field;
    uint64_t max_vblanks;
  } cases[] = {
      {"100", 100, 100},
      {"0x10", 16, 16},
      {"010", 8, 8},
      {"12abc", 12, 12},
      {"abc", 0, 0},
      {"-3", 0, 0},
      {"65535", 65535, 65535},
      {"65536", 0, 65536},  // above 65,535 the stop field is ignored
      {"0xFFFFFFFFFFFFFFFF", 0, UINT64_MAX},
  };
  for (const Case& c : cases) {
    Parsed p = parse(Args{"--record-stop-field", c.value, "--record-max-vblanks", c.value});
    EXPECT_EQ(p.state.record_stop_field, c.stop_field) << c.value;
    EXPECT_EQ(p.state.record_max_vblanks, c.max_vblanks) << c.value;
  }
  // 70000 cut to 16 bits would be 4464, so the 7 proves that the value is dropped and not
  // truncated.
  Parsed p = parse(Args{"--record-stop-field", "7", "--record-stop-field", "70000"});
  EXPECT_EQ(p.state.record_stop_field, 7) << "an ignored value keeps the earlier one";
}

// Names match by exact case, and an unknown name keeps the earlier choice.
TEST(CommandLine, RendererChoice) {
  struct Case {
    std::vector<std::string> args;
    int renderer;
  } cases[] = {
      {{"--renderer", "software"}, HOST_RENDERER_SOFTWARE},
      {{"--renderer", "opengl"}, HOST_RENDERER_OPENGL},
      {{"--renderer", "vulkan"}, HOST_RENDERER_VULKAN},
      {{"--renderer", "OpenGL"}, HOST_RENDERER_NOT_GIVEN},
      {{"--renderer", "opengl", "--renderer", "metal"}, HOST_RENDERER_OPENGL},
  };
  for (const Case& c : cases) {
    Parsed p = parse(Args(c.args));
    EXPECT_EQ(p.state.renderer, c.renderer) << c.args.back();
    // Holds for refused names too: if "metal" were left over, it would be taken as the positional
    // BIOS.
    EXPECT_EQ(p.state.bios_explicit, false) << "the value is consumed";
  }
}

// Layers defaults, environment and options in that order. It calls the reader directly because
// parse() sets the defaults itself and leaves no place for the environment between.
TEST(CommandLine, NetplayOptionsOverrideAndEnable) {
  setenv("PSX_NET_DELAY", "5", 1);
  setenv("PSX_NET_SLOT", "1", 1);
  Parsed p;
  psx_netplay_config_defaults(&p.state.netplay);
  psx_netplay_apply_env(&p.state.netplay);
  // The values are already in the config, so the variables can go before they reach other tests in
  // this process.
  unsetenv("PSX_NET_DELAY");
  unsetenv("PSX_NET_SLOT");
  // A delay and a slot from the environment do not turn netplay on, unlike the option below.
  EXPECT_EQ(p.state.netplay.enabled, 0);

  const std::string long_peer(100, 'p');
  Args args{"--net-delay", "7", "--net-peer", long_peer, "--net-session-id", "4294967295"};
  p.ok = host_read_command_line(static_cast<int>(args.ptrs.size()), args.ptrs.data(), &p.state, &p.error);
  EXPECT_EQ(p.state.netplay.enabled, 1) << "--net-delay alone turns netplay on";
  EXPECT_EQ(p.state.netplay.delay, 7);
  EXPECT_EQ(p.state.netplay.slot, 1) << "the environment stays where no option spoke";
  // Of the 100 characters the first 63 are kept, and the read goes on without refusing the long
  // name.
  EXPECT_EQ(std::string(p.state.netplay.peer), long_peer.substr(0, 63));
  EXPECT_EQ(p.state.netplay.session_id, 4294967295u);
  EXPECT_EQ(std::string(p.state.netplay.bind), "0.0.0.0:7777");
}

TEST(CommandLine, FlagsAndTexts) {
  Parsed p = parse(Args{"--record-on-close", "--launcher", "--no-launcher", "--netplay", "--render-mode", "native",
                        "--window-title", "Title", "--runtime-state", "rs", "--input-record", "r.txt",
                        "--evidence-out", "e.json", "--input-replay", "p.txt", "--debug-port", "4370"});
  EXPECT_TRUE(p.state.record_on_close);
  // Both launcher flags are recorded as given; the reader settles no conflict between them, which
  // is left to host_launcher_should_run.
  EXPECT_TRUE(p.state.force_launcher);
  EXPECT_TRUE(p.state.skip_launcher);
  EXPECT_EQ(p.state.headless, 0);
  EXPECT_EQ(p.state.netplay.enabled, 1);
  EXPECT_EQ(text(p.state.render_mode), "native");
  EXPECT_EQ(text(p.state.window_title), "Title");
  EXPECT_EQ(text(p.state.runtime_state_arg), "rs");
  EXPECT_EQ(text(p.state.input_record_path), "r.txt");
  EXPECT_EQ(text(p.state.evidence_path), "e.json");
  EXPECT_EQ(text(p.state.input_replay_path), "p.txt");
  EXPECT_FALSE(p.state.bios_explicit) << "--debug-port consumes its number";
}

// A value that starts with 0 counts as off, even "0yes", and so does an empty one. Turning
// headless on also skips the launcher.
TEST(CommandLine, HeadlessEnvironment) {
  struct Case {
    const char* value;
    int headless;
  } cases[] = {{"1", 1}, {"yes", 1}, {"0", 0}, {"0yes", 0}, {"", 0}, {nullptr, 0}};
  for (const Case& c : cases) {
    HostStartupState s;
    if (c.value) setenv("PSX_HEADLESS", c.value, 1);
    else unsetenv("PSX_HEADLESS");
    host_apply_headless_env(&s);
    EXPECT_EQ(s.headless, c.headless) << text(c.value);
    EXPECT_EQ(s.skip_launcher, c.headless == 1) << text(c.value);
  }
  unsetenv("PSX_HEADLESS");
}

// Force is decided first; without it, one skip from the command line, the environment or the
// settings is enough to keep the launcher away.
TEST(LauncherDecision, Table) {
  struct Case {
    bool force, skip;
    const char* no_launcher_env;
    bool settings_skip;
    bool runs;
  } cases[] = {
      {false, false, nullptr, false, true},
      {true, false, "1", false, true},    // --launcher beats PSX_NO_LAUNCHER
      {true, true, nullptr, true, true},  // ... and every other skip
      {false, false, "", false, false},   // set, even empty, skips
      {false, true, nullptr, false, false},
      {false, false, nullptr, true, false},
  };
  for (const Case& c : cases) {
    HostStartupState s;
    s.force_launcher = c.force;
    s.skip_launcher = c.skip;
    // An empty value and an unset variable are different cases here, so a null entry has to remove
    // the variable left by the row before.
    if (c.no_launcher_env) setenv("PSX_NO_LAUNCHER", c.no_launcher_env, 1);
    else unsetenv("PSX_NO_LAUNCHER");
    EXPECT_EQ(host_launcher_should_run(s, c.settings_skip), c.runs)
        << c.force << c.skip << text(c.no_launcher_env) << c.settings_skip;
  }
  unsetenv("PSX_NO_LAUNCHER");
}

}  // namespace
