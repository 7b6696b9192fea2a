// Overlay code provision at start-up, in a program that carries a game
// identity of its own: the capture store, the autocompile command built for a
// source checkout (a snapshot, then the command run through the shell with a
// stand-in interpreter that echoes what it received), the tcc tier and the
// environment overrides.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>

#include "host/startup/game_config/game_config_phase.h"
#include "host/startup/boot/overlay_setup.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/disc/game_identity.h"
#include "startup_fixture.h"

// Places a whole project under a scratch folder with a hostile name, runs host_setup_overlays on
// it under a scoped environment, and reads the outcome back from the autocompile and capture
// getters and the printed text. The configured command outlives a single set-up, so it is cleared
// before a new one whose result depends on it. Raw paths are expected in messages and getters,
// shell-quoted paths in the command. The two identity texts differ, so a command that swapped them
// would not match.
const char psx_game_identity_game_text[] =
    "1111111111111111111111111111111111111111111111111111111111111111";
const char psx_game_identity_manifest_text[] =
    "2222222222222222222222222222222222222222222222222222222222222222";

using namespace startup_test;

namespace {

// A folder name the shell would expand if it were not quoted.
const char* const kNasty = "q'uote $(touch pwned) `touch pwned2`";

// The temporary stream is destroyed at the end of its statement, so the script is written out and
// closed before chmod makes it runnable and before anything tries to start it.
void executable(const fs::path& p, const std::string& script) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << script;
  chmod(p.c_str(), 0755);
}

// The search resumes behind the inserted text. Turning ' into '\'' in q'u matches at 1 and goes on
// at 5, the u; resuming at 1 would find the new quotes again and never end. The text to replace
// must not be empty, since an empty string matches everywhere.
std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  return s;
}

class OverlaySetup : public testing::Test {
 protected:
  void SetUp() override {
    root = dir / kNasty;
    std::ofstream(dir.write(std::string(kNasty) + "/.gitignore", ""));
    game_toml = dir.write(std::string(kNasty) + "/game.toml", "");
    dir.write(std::string(kNasty) + "/corvane/tools/compile_overlays.py", "");
    dir.write(std::string(kNasty) + "/corvane/zudeduiler/build/corvane-game", "");
    fs::create_directories(root / "corvane/runtime/include");
    // The interpreter prints every argument on a line of its own.
    executable(root / "bin/python3", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done\n");
    executable(root / "bin/gcc", "#!/bin/sh\nexit 0\n");
    // Just a path: no file is created there. Its folder is what matters, as the default capture
    // store and the cache are expected beside it.
    program = (root / "build/corvane").string();
    fs::create_directories(root / "build");
    config.project_root = root;
    config.id = "SLUS-00001";
    config.runtime.overlay_cache = true;
    // Borrows the buffer of game_toml, so that member must stay unchanged until TearDown clears
    // the pointer.
    g_active_config_path = game_toml.c_str();
    autocompile_configure(nullptr, nullptr);
  }
  void TearDown() override { g_active_config_path = nullptr; }

  // Runs the set-up and returns what it printed on standard output.
  std::string setup() {
    // Takes standard output only, and googletest allows one capture per stream at a time. A test
    // that wants the warnings captures standard error around this call.
    testing::internal::CaptureStdout();
    host_setup_overlays(config, program.c_str());
    return testing::internal::GetCapturedStdout();
  }

  ScratchDir dir;
  fs::path root, game_toml;
  std::string program;
  CorvaneV4::GameConfig config;
};

TEST_F(OverlaySetup, SourceCheckoutCommandIsQuotedForTheShell) {
  ScopedEnv env({{"PATH", (root / "bin").string() + ":/usr/bin:/bin"},
                 {"PSX_OVERLAY_CAPTURES", std::nullopt},
                 {"PSX_OVERLAY_CAPTURE_ROOT", std::nullopt},
                 {"PSX_OVERLAY_BACKEND", std::nullopt},
                 {"PSX_OVERLAY_AUTOCOMPILE_CMD", std::nullopt},
                 {"PSX_OVERLAY_AUTOCOMPILE_OFF", std::nullopt},
                 {"PSX_OVERLAY_AUTOCOMPILE_CWD", std::nullopt}});
  const std::string out = setup();

  // @R stands inside single quotes, where $ and backquotes are plain text; just the quote in the
  // folder name needs work, so q'uote becomes q'\''uote. The scratch path itself is inserted as it
  // is and must hold no single quote.
  const std::string expected = replace_all(
      "python3 '@R/corvane/tools/compile_overlays.py' --captures '@R/build/overlay_captures.json' "
      "--game-toml '@R/game.toml' "
      "--game-identity-sha256 '1111111111111111111111111111111111111111111111111111111111111111' "
      "--manifest-identity-sha256 '2222222222222222222222222222222222222222222222222222222222222222' "
      "--zudeduiler '@R/corvane/zudeduiler/build/corvane-game' --runtime-include '@R/corvane/runtime/include' "
      "--out-dir '@R/build/cache' --compiler gcc --gcc '@R/bin/gcc'",
      "@R", dir.path().string() + "/q'\\''uote $(touch pwned) `touch pwned2`");
  EXPECT_EQ(std::string(autocompile_command()), expected);
  EXPECT_EQ(std::string(autocompile_working_dir()), root.string());
  EXPECT_EQ(std::string(overlay_capture_path()), (root / "build/overlay_captures.json").string());
  EXPECT_EQ(std::string(overlay_loader_cache_dir()), (root / "build/cache").string());

  const std::string r = root.string();
  // Compares the whole output, so an extra line or a changed order fails too.
  EXPECT_EQ(out, "corvane: additive overlay capture store = " + r + "/build/overlay_captures.json (+ .d history)\n"
                 "corvane: gcc tier using source-checkout toolchain\n"
                 "corvane: overlay autocompile enabled (gcc, activation next launch); cache=" + r +
                 "/build/cache; captures=" + r + "/build/overlay_captures.json\n");

  // Through the shell every value arrives as one argument, as written.
  ScopedEnv cwd_env({{"PATH", (root / "bin").string() + ":/usr/bin:/bin"}});
  // Starts in the scratch folder because an expanded touch would leave its file in the current
  // directory, which is where the checks below look.
  const std::string run = "cd '" + dir.path().string() + "' && " + std::string(autocompile_command());
  FILE* pipe = popen(run.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string echoed;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, pipe)) echoed.append(buf, n);
  // Waits for the shell to finish, so the file checks below see everything it did.
  pclose(pipe);
  EXPECT_EQ(echoed.substr(0, echoed.find('\n')), r + "/corvane/tools/compile_overlays.py");
  // The newlines on both sides demand a complete argument; a path split at its spaces would be
  // spread over several lines.
  EXPECT_NE(echoed.find("\n" + r + "/build/overlay_captures.json\n"), std::string::npos) << echoed;
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  EXPECT_FALSE(fs::exists(dir / "pwned2"));
}

TEST_F(OverlaySetup, BackendsAndEnvironment) {
  // The folder exists in all cases, so the python3 file alone decides whether a toolchain is
  // found. Neither the tcc binary nor the script named in the expected command is created.
  fs::create_directories(root / "build/overlay_toolchain/python/bin");
  struct Case {
    const char* name;
    std::optional<std::string> backend, command, off;
    bool tcc_toolchain;
    std::string configured;  // "" for none; "TCC" for the bundled tcc command
    const char* line;        // a line standard output must hold
  } cases[] = {
      {"tcc without its toolchain", "tcc", std::nullopt, std::nullopt, false, "",
       "corvane: tcc tier active but no bundled toolchain at @B/overlay_toolchain (overlay gaps -> interpreter)\n"},
      {"tcc with its toolchain", "tcc", std::nullopt, std::nullopt, true, "TCC",
       "corvane: tcc tier using bundled toolchain (@B/overlay_toolchain)\n"},
      {"environment command", std::nullopt, "make overlays", std::nullopt, false, "make overlays",
       "corvane: overlay autocompile command overridden by environment\n"},
      {"off with 0 stays on", std::nullopt, "make overlays", "0", false, "make overlays",
       "corvane: overlay autocompile enabled (gcc, activation next launch)"},
      {"off", std::nullopt, "make overlays", "yes", false, "",
       "corvane: overlay autocompile disabled by environment\n"},
  };
  const std::string b = (root / "build").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the last case, which expects an empty command, could still see the "make
    // overlays" left by the case before it.
    autocompile_configure(nullptr, nullptr);
    if (c.tcc_toolchain) executable(root / "build/overlay_toolchain/python/bin/python3", "#!/bin/sh\n");
    else fs::remove(root / "build/overlay_toolchain/python/bin/python3");
    ScopedEnv env({{"PATH", (root / "bin").string() + ":/usr/bin:/bin"},
                   {"PSX_OVERLAY_BACKEND", c.backend},
                   {"PSX_OVERLAY_AUTOCOMPILE_CMD", c.command},
                   {"PSX_OVERLAY_AUTOCOMPILE_OFF", c.off},
                   {"PSX_OVERLAY_AUTOCOMPILE_CWD", "/somewhere"}});
    const std::string out = setup();
    EXPECT_NE(out.find(replace_all(c.line, "@B", b)), std::string::npos) << out;
    if (c.configured == "TCC") {
      const std::string cmd = autocompile_command();
      // Opens a quote and leaves it open; each use below adds the rest of a path and the closing
      // quote.
      const std::string tools = "'" + replace_all(b, "'", "'\\''") + "/overlay_toolchain";
      // Searching backwards from position 0 can match nowhere else, which makes this a starts-with
      // test.
      EXPECT_EQ(cmd.rfind(tools + "/python/bin/python3' " + tools + "/compile_overlays.py'", 0), 0u) << cmd;
      EXPECT_NE(cmd.find(" --out-dir '" + replace_all(b, "'", "'\\''") + "/cache' --compiler tcc --tcc " + tools +
                         "/tcc/tcc'"),
                std::string::npos)
          << cmd;
    } else {
      EXPECT_EQ(std::string(autocompile_command()), c.configured);
    }
    if (!c.configured.empty()) {
      EXPECT_EQ(std::string(autocompile_working_dir()), "/somewhere");
    }
  }
}

// A relative capture root is resolved against the project, its ".." is folded and the game id is
// added, so caps/../caps2 gives caps2/SLUS-00001. A store named directly wins over the root. When
// the store's folder cannot be created, here because a plain file is in the way, the default
// beside the program is used and a warning printed.
TEST_F(OverlaySetup, CaptureStoreUnderTheCaptureRoot) {
  const fs::path blocker = dir.write("file-not-folder", "");
  struct Case {
    std::optional<std::string> captures, root;
    fs::path store;
    bool warned;
  } cases[] = {
      {std::nullopt, "caps/../caps2", root / "caps2/SLUS-00001/overlay_captures.json", false},
      {"one/store.json", "ignored", root / "one/store.json", false},
      {(blocker / "x.json").string(), std::nullopt, root / "build/overlay_captures.json", true},
  };
  for (const Case& c : cases) {
    // Autocompile is switched off to leave the capture store as the one thing that varies.
    ScopedEnv env({{"PSX_OVERLAY_CAPTURES", c.captures},
                   {"PSX_OVERLAY_CAPTURE_ROOT", c.root},
                   {"PSX_OVERLAY_AUTOCOMPILE_OFF", "1"}});
    testing::internal::CaptureStderr();
    setup();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(overlay_capture_path()), c.store.string());
    EXPECT_EQ(err.rfind("corvane: cannot create overlay capture store " + blocker.string() + ": ", 0) == 0,
              c.warned)
        << err;
  }
}

}  // namespace
