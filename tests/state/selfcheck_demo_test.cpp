// The determinism self-check on the demo booted from its disc, each run in
// a process of its own with the check's settings in its environment and the
// host's audio pump rendering the SPU as in the program: the windows of a
// deterministic machine pass without restore drift, an injected fault shows as one
// cold mismatch, a VBlank hook that writes guest RAM from a host counter
// the restore does not bring back fails the window, and the masher feeds
// port 0 only outside the replays.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "guest_harness.h"
#include "host/audio/audio_pump.h"
#include "runtime/core/trace/fntrace.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/core/cpu/scheduler.h"
#include "runtime/devices/sio/memcard.h"
#include "runtime/devices/sio/pad.h"
#include "runtime/devices/sio/sio.h"
#include "state/savestate/boot_state.h"
#include "state/selfcheck/selfcheck.h"
#include "demo_machine.h"
#include "state_fixture.h"

using namespace state_test;

namespace {

struct RunSetup {
  std::vector<std::pair<const char*, const char*>> env;
  int frames;                // host frames to run
  bool host_counter = false; // the VBlank hook writes a host counter into guest RAM
  bool pad_writer = false;   // the hook writes port 0 as the host's pad writer does
  bool thaw_loader = false;  // the hook lifts the window's freeze of overlay loading once it snapped
};

struct RunRecord {
  int ok;
  int mash_in_replay;    // the masher answered in states 4 or 5
  int mash_outside;      // it answered in states 1..3
  int other_ports_noted; // ports other than 0 were noted
  char log[60000];
  char error[160];
};

RunSetup s_setup;
RunRecord* s_rec;
PsxCpuContext s_ctx;
int s_frames;
uint32_t s_host_counter;

void on_vblank() {
  ++s_frames;
  if (s_setup.host_counter) {
    ++s_host_counter;
    std::memcpy(memory_get_ram_ptr() + 0x1FE000, &s_host_counter, 4);
  }
  if (s_setup.pad_writer) {
    uint16_t word = 0xFFFF;
    const uint32_t state = psx_selfcheck_state();
    const int mashed = psx_selfcheck_mash_override(&word);
    if (mashed && (state == 4 || state == 5)) s_rec->mash_in_replay = 1;
    if (mashed && state >= 1 && state <= 3) s_rec->mash_outside = 1;
    if (!psx_selfcheck_replay_input()) {
      sio_set_pad_state(word);
      psx_selfcheck_note_pad(0, word, 0x80, 0x80, 0x80, 0x80, 0);
    }
  }
  if (s_setup.thaw_loader && psx_selfcheck_state() == 3) overlay_loader_set_load_freeze(0);
  if (s_frames >= s_setup.frames) {
    psx_request_stop();
    return;
  }
  psx_selfcheck_finish_frame(0);
  psx_selfcheck_flush_load();
}

RunRecord run(const RunSetup& setup, const char* name) {
  TempDir dir;
  RunRecord out{};
  const bool exited = guest::run_in_child(&out, sizeof out, [&](void* record) {
    s_rec = static_cast<RunRecord*>(record);
    s_setup = setup;
    for (const auto& [k, v] : setup.env) setenv(k, v, 1);
    std::string error;
    if (!boot_demo_machine(s_ctx, dir.path().c_str(), error)) {
      std::snprintf(s_rec->error, sizeof s_rec->error, "%s", error.c_str());
      return;
    }
    fntrace_set_game_range(kEntry, 0);  // the game starts at the demo's entry, as game.toml says
    psx_audio_install_pump();
    testing::internal::CaptureStderr();
    psx_selfcheck_init(&s_ctx, memory_get_bios_checksum(), kEntry);
    s_frames = 0;
    psx_interrupts_set_vblank_host_hook(on_vblank);
    guest::run_from_reset(s_ctx);
    psx_audio_remove_pump();
    std::string err = testing::internal::GetCapturedStderr();
    std::string log;
    for (size_t at = 0, end; at < err.size(); at = end + 1) {
      end = err.find('\n', at);
      if (end == std::string::npos) end = err.size();
      if (err.compare(at, 18, "corvane: selfcheck") == 0) log += err.substr(at, end - at) + "\n";
    }
    std::snprintf(s_rec->log, sizeof s_rec->log, "%s", log.c_str());
    s_rec->ok = 1;
  });
  if (!exited) std::snprintf(out.error, sizeof out.error, "the %s run's process failed", name);
  return out;
}

std::vector<std::string> lines_matching(const char* log, const char* pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  std::string text(log);
  for (size_t at = 0, end; at < text.size(); at = end + 1) {
    end = text.find('\n', at);
    const std::string line = text.substr(at, end - at);
    if (std::regex_search(line, re)) out.push_back(line);
  }
  return out;
}

const std::pair<const char*, const char*> kOn[] = {
    {"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_INTERVAL", "120"}, {"PSX_RB_SELFCHECK_SPAN", "8"}};

RunSetup with(std::vector<std::pair<const char*, const char*>> more, int frames) {
  RunSetup s;
  s.env.assign(std::begin(kOn), std::end(kOn));
  s.env.insert(s.env.end(), more.begin(), more.end());
  s.frames = frames;
  return s;
}

}  // namespace

// Two windows, the first at frame 900: snapshot, priming pass, three
// counted passes, every one matching.
TEST(SelfcheckDemo, WindowsOfTheDeterministicDemoPass) {
  const RunRecord r = run(with({}, 1130), "pass");
  ASSERT_EQ(r.ok, 1) << r.error;
  EXPECT_EQ(lines_matching(r.log, "enabled interval=120 span=8 fault=0 prime=1 mash=0").size(), 1u) << r.log;
  const auto snaps = lines_matching(r.log, "win#[12] snap boundary=");
  ASSERT_EQ(snaps.size(), 2u) << r.log;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(snaps[0], m, std::regex("boundary=([0-9]+)")));
  EXPECT_GE(std::stoi(m[1]), 900);
  EXPECT_EQ(lines_matching(r.log, "win#1 ambient-prime begin").size(), 1u) << r.log;
  EXPECT_EQ(lines_matching(r.log, "win#1 replay#1 begin .* freeze=1$").size(), 1u) << r.log;
  EXPECT_EQ(lines_matching(r.log, "win#1 replay#[23] begin .* post_load MATCH parts=- .* freeze=1$").size(), 2u)
      << r.log;
  const auto verdicts = lines_matching(r.log, "win#[12] (PASS|FAIL)");
  ASSERT_EQ(verdicts.size(), 2u) << r.log;
  for (int w = 0; w < 2; ++w) {
    char want[160];
    std::snprintf(want, sizeof want,
                  "corvane: selfcheck win#%d PASS warm-resim(#2vs#3) 8/8; cold(#1vs#2) mismatched=0/8; "
                  "restore-drift 0/8 (pass=%d fail=0)",
                  w + 1, w + 1);
    EXPECT_EQ(verdicts[size_t(w)], want);
  }
  EXPECT_TRUE(lines_matching(r.log, "aborted|DIVERGE|COLD").empty()) << r.log;
}

TEST(SelfcheckDemo, AnInjectedFaultIsOneColdMismatchAtTheMiddleOnRamAndStillPasses) {
  const RunRecord r = run(with({{"PSX_RB_SELFCHECK_FAULT", "1"}}, 960), "fault");
  ASSERT_EQ(r.ok, 1) << r.error;
  EXPECT_EQ(lines_matching(r.log, "win#1 fault injected idx=4$").size(), 1u) << r.log;
  const auto cold = lines_matching(r.log, "COLD");
  ASSERT_EQ(cold.size(), 1u) << r.log;
  EXPECT_NE(cold[0].find("win#1 COLD idx=4 parts=ram "), std::string::npos) << cold[0];
  EXPECT_EQ(lines_matching(r.log, "win#1 PASS warm-resim\\(#2vs#3\\) 8/8; cold\\(#1vs#2\\) mismatched=1/8; "
                                  "restore-drift 0/8 \\(pass=1 fail=0\\)$")
                .size(),
            1u)
      << r.log;
}

TEST(SelfcheckDemo, GuestRamWrittenFromAHostCounterFailsTheWindow) {
  RunSetup s = with({}, 960);
  s.host_counter = true;
  const RunRecord r = run(s, "counter");
  ASSERT_EQ(r.ok, 1) << r.error;
  EXPECT_FALSE(lines_matching(r.log, "win#1 DIVERGE idx=0 parts=ram ").empty()) << r.log;
  EXPECT_EQ(lines_matching(r.log, "win#1 FAIL warm-resim\\(#2vs#3\\) mismatched=8/8 first_idx=0;").size(), 1u)
      << r.log;
}

// The post-load lines say whether overlay loading is frozen as the loader
// has it: here the hook lifts the window's freeze before the first replay.
TEST(SelfcheckDemo, PostLoadLinesReportTheLoadersFreeze) {
  RunSetup s = with({}, 960);
  s.thaw_loader = true;
  const RunRecord r = run(s, "thaw");
  ASSERT_EQ(r.ok, 1) << r.error;
  EXPECT_EQ(lines_matching(r.log, "win#1 replay#1 begin .* freeze=0$").size(), 1u) << r.log;
  EXPECT_EQ(lines_matching(r.log, "freeze=1").size(), 0u) << r.log;
}

TEST(SelfcheckDemo, TheMasherFeedsPortZeroOutsideTheReplaysOnly) {
  RunSetup s = with({{"PSX_RB_SELFCHECK_MASH", "1"}}, 960);
  s.pad_writer = true;
  const RunRecord r = run(s, "mash");
  ASSERT_EQ(r.ok, 1) << r.error;
  EXPECT_EQ(r.mash_outside, 1);
  EXPECT_EQ(r.mash_in_replay, 0);
  const auto verdicts = lines_matching(r.log, "win#1 PASS .* mash_edges=[1-9][0-9]*$");
  EXPECT_EQ(verdicts.size(), 1u) << r.log;
}

// The settings' clamps, as the start-up line shows them.
TEST(SelfcheckDemo, SettingsAreClamped) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    const char* line;
  };
  const Case cases[] = {
      {{{"PSX_RB_SELFCHECK", "yes"}}, "enabled interval=600 span=32 fault=0 prime=1 mash=0 rate=75 seed=12648430"},
      {{{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_SPAN", "2"}, {"PSX_RB_SELFCHECK_INTERVAL", "10"},
        {"PSX_RB_SELFCHECK_PRIME", "9"}},
       "enabled interval=120 span=4 fault=0 prime=4 "},
      {{{"PSX_RB_SELFCHECK", "1"}, {"PSX_RB_SELFCHECK_SPAN", "500"}, {"PSX_RB_SELFCHECK_MASH_RATE", "0"},
        {"PSX_RB_SELFCHECK_MASH_SEED", "0"}},
       "span=120 fault=0 prime=1 mash=0 rate=1 seed=1"},
      {{{"PSX_RB_SELFCHECK", "1"}, {"PSX_HLE_SCHEDULER", "0"}},
       "corvane: selfcheck disabled \u2014 requires the HLE scheduler (rewind longjmp)\n"},
      {{{"PSX_RB_SELFCHECK", "0x"}}, nullptr},
      {{{"PSX_RB_SELFCHECK", ""}}, nullptr},
  };
  for (const Case& c : cases) {
    RunSetup s;
    s.env = c.env;
    s.frames = 1;
    const RunRecord r = run(s, "settings");
    ASSERT_EQ(r.ok, 1) << r.error;
    if (c.line) {
      EXPECT_NE(std::string(r.log).find(c.line), std::string::npos) << r.log;
    } else {
      EXPECT_STREQ(r.log, "");
    }
  }
}
