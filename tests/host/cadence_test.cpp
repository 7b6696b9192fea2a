// The present cadence: the swap interval, the trust in driver vsync, the
// native presentation period, the WSL detection, the panel refresh that
// moves the pacer and the cadence report, each from a small record or with
// a display and a /proc/version text put in place of the machine's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "host/frame/pacing_state.h"
#include "host/run/presenter_cadence.h"
#include "host/runtime/runtime_settings.h"

namespace {

// The guest's frame time, about 16.6834 ms, which the pacer falls back to when the panel cannot be
// followed.
constexpr double kNtscMs = 1000.0 / 59.94;

// A record for the native path with the pacer at the guest's own period. The presenter thread is
// left to the caller, as only some rows need it.
HostCadenceInputs native_inputs(double panel, int32_t rate, int32_t vsync) {
  HostCadenceInputs in;
  in.native_mode = in.gl_ready = true;
  in.panel_hz = panel;
  in.native_rate = rate;
  in.vsync_pref = vsync;
  in.pacer_period_ms = in.guest_cadence_ms = kNtscMs;
  return in;
}

// The interval is the panel rate over the present rate, rounded, and it is used only when it fits
// closely: 120/60 gives 2. 144/60 rounds to 2 as well, but two refreshes per present would need a
// 120 Hz panel, so it becomes 0 and the pacer keeps time.
TEST(Cadence, NativeSwapIntervalFollowsThePanel) {
  const struct {
    double panel;
    int32_t rate, vsync;
    bool thread;
    int swap;
  } cases[] = {
      {60.0, 60, 1, false, 1},
      {144.0, 60, 1, false, 0},  // 144/60 rounds to 2, 120 is more than 1% off
      {120.0, 60, 1, false, 2},
      {60.0, 60, -1, false, -1},  // adaptive at one refresh per present
      {60.0, 60, 0, false, 0},
      {0.0, 30, 1, false, 2},    // unknown panel at 30: every second refresh
      {144.0, 120, 1, false, 0}, // above 60 without a presenter thread
      {144.0, 120, 1, true, 1},
  };
  for (const auto& c : cases) {
    HostCadenceInputs in = native_inputs(c.panel, c.rate, c.vsync);
    in.presenter_thread = c.thread;
    EXPECT_EQ(host_choose_swap_interval(in), c.swap) << c.panel << " Hz, rate " << c.rate << ", vsync " << c.vsync;
  }
}

// The guest runs at 59.94 Hz: a 61 Hz panel is 1.8% away and trusted, 62 Hz is 3.4% away and not.
// An unknown panel, vsync off, WSL or frame interpolation each end the trust even at 60 Hz.
TEST(Cadence, DriverVsyncTrustedOnlyNearTheGuestRate) {
  HostCadenceInputs in;
  in.pacer_period_ms = in.guest_cadence_ms = kNtscMs;
  const struct {
    double panel;
    int32_t vsync, wsl;
    bool interpolation;
    bool trusted;
  } cases[] = {
      {60.0, 1, 0, false, true},  {59.94, 1, 0, false, true}, {61.0, 1, 0, false, true},
      {62.0, 1, 0, false, false}, {144.0, 1, 0, false, false}, {0.0, 1, 0, false, false},
      {60.0, 0, 0, false, false}, {60.0, 1, 1, false, false},  {60.0, 1, 0, true, false},
  };
  // One record serves all the rows, so every field that varies is set again each time.
  for (const auto& c : cases) {
    in.panel_hz = c.panel;
    in.vsync_pref = c.vsync;
    in.wsl = c.wsl;
    in.frame_interpolation = c.interpolation;
    EXPECT_EQ(host_driver_vsync_trusted(in), c.trusted) << c.panel << " Hz";
    // Outside the native path the interval follows the trust: the preference itself when trusted,
    // otherwise 0.
    EXPECT_EQ(host_choose_swap_interval(in), c.trusted ? c.vsync : 0) << c.panel << " Hz";
  }
}

// Only the first row locks to the display: it has a presenter thread, vsync and a panel close to
// 120 Hz. Its period is then 1/32 shorter than nominal, 8333333 - 260416 = 8072917, and the
// nominal value moves to display_locked_ns, which is 0 in the other rows. A rate of 30 still
// presents with the 60 Hz period.
TEST(Cadence, NativePeriodLocksAFastMatchingPanel) {
  const struct {
    int32_t rate;
    bool thread;
    int32_t vsync;
    double panel;
    uint64_t period, locked;
  } cases[] = {
      {120, true, 1, 120.5, 8072917, 8333333},
      {120, false, 1, 120.5, 8333333, 0},
      {120, true, 0, 120.5, 8333333, 0},
      {120, true, 1, 144.0, 8333333, 0},
      {60, true, 1, 60.0, 16666667, 0},
      {30, true, 1, 60.0, 16666667, 0},
      {90, true, 1, 60.0, 11111111, 0},
  };
  for (const auto& c : cases) {
    const HostNativePeriod p = host_native_present_period(c.rate, c.thread, c.vsync, c.panel);
    EXPECT_EQ(p.period_ns, c.period) << c.rate << " on " << c.panel;
    EXPECT_EQ(p.display_locked_ns, c.locked) << c.rate << " on " << c.panel;
  }
}

// The text the fake reader hands out; null stands for a file that cannot be read.
const char* s_version = nullptr;
bool fake_version(char* buffer, int size) {
  if (!s_version) return false;
  std::strncpy(buffer, s_version, size_t(size - 1));
  // strncpy adds no terminator when the text fills the buffer, so the last byte is set by hand.
  buffer[size - 1] = '\0';
  return true;
}

// Clears the three variables before and after a test, so neither the machine's environment nor an
// earlier test decides the result. The end also takes the fake version reader out and resets the
// cadence state, so later tests do not see a faked answer.
struct EnvGuard {
  const char* names[3] = {"WSL_INTEROP", "WSL_DISTRO_NAME", "PSX_TRUST_DRIVER_VSYNC"};
  EnvGuard() {
    for (const char* n : names) unsetenv(n);
  }
  ~EnvGuard() {
    for (const char* n : names) unsetenv(n);
    host_cadence_set_version_reader(nullptr);
    host_cadence_reset();
  }
};

// Both spellings, "microsoft" and "Microsoft", count as WSL. A text that cannot be read counts as
// plain Linux.
TEST(Cadence, WindowsHostedLinuxDetection) {
  EnvGuard env;
  host_cadence_set_version_reader(fake_version);
  const struct {
    const char* text;
    int wsl;
  } texts[] = {{"Linux version 5.15.90.1-microsoft-standard-WSL2", 1},
               {"Linux version 6.1.0-18-amd64 (debian-kernel@lists.debian.org)", 0},
               {"Linux 4.4.0-19041-Microsoft", 1},
               {nullptr, 0}};
  for (const auto& t : texts) {
    s_version = t.text;
    EXPECT_EQ(wsl_host_detect(), t.wsl) << (t.text ? t.text : "(unreadable)");
  }
}

TEST(Cadence, WslEnvironmentAndTheTrustOverride) {
  EnvGuard env;
  host_cadence_set_version_reader(fake_version);
  // A plain kernel text, so a 1 in the rows below can only come from the environment.
  s_version = "Linux version 6.1.0";
  host_runtime_settings_reset();
  const struct {
    const char* var;
    const char* value;
    int wsl;
  } cases[] = {{"WSL_DISTRO_NAME", "Debian", 1},
               {"WSL_INTEROP", "/run/WSL/1_interop", 1},
               {"PSX_TRUST_DRIVER_VSYNC", "0", 0},
               {nullptr, nullptr, 0}};
  for (const auto& c : cases) {
    // Each row starts from a reset, so an answer found for the row before is not used again.
    host_cadence_reset();
    if (c.var) setenv(c.var, c.value, 1);
    EXPECT_EQ(host_cadence_inputs().wsl, c.wsl) << (c.var ? c.var : "none");
    if (c.var) unsetenv(c.var);
  }
  // Trust wins over a Windows-hosted Linux.
  host_cadence_reset();
  setenv("WSL_DISTRO_NAME", "Debian", 1);
  setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
  // The variable and the version text now both point to WSL, and the override still gives 0.
  s_version = "Linux version 5.15-microsoft-standard-WSL2";
  EXPECT_EQ(host_cadence_inputs().wsl, 0);
}

// The probe is made of plain function pointers, which cannot carry an object, so the functions and
// the values they return are static and the tests change those values directly.
struct FakeDisplay {
  static int64_t display;
  static double hz;
  static uint64_t ticks;
  static int64_t window_display() { return display; }
  static double refresh(int64_t) { return hz; }
  static uint64_t now() { return ticks; }
};
// Static members that are not inline need a definition outside the class.
int64_t FakeDisplay::display = 1;
double FakeDisplay::hz = 60.0;
uint64_t FakeDisplay::ticks = 0;

class DisplayRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because its address is handed over and has to stay valid after SetUp returns, until
    // TearDown takes the probe out.
    static const HostDisplayProbe probe = {FakeDisplay::window_display, FakeDisplay::refresh, FakeDisplay::now};
    host_runtime_settings_reset();
    host_runtime_settings().vsync_mode = 0;  // no WSL look-up
    host_cadence_set_display_probe(&probe);
    host_cadence_reset();
    // Puts the pacer back on the 59.94 Hz guest period that the expected lines name.
    frame_pacer_set_guest_region(0);
    FakeDisplay::display = 1;
    FakeDisplay::ticks = 5000;
  }
  void TearDown() override {
    host_cadence_set_display_probe(nullptr);
    host_cadence_reset();
    frame_pacer_set_guest_region(0);
  }
  // Runs one tracking step and returns what it printed; an empty text means that it had nothing to
  // report.
  std::string track(bool force_report, bool force) {
    ::testing::internal::CaptureStdout();
    track_display_refresh(force_report, force);
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(DisplayRefresh, PanelWithinTwoPercentMovesThePacer) {
  FakeDisplay::hz = 60.0;
  EXPECT_EQ(track(true, true), "corvane: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n");
  // 60 Hz is only 0.1% from 59.94, so the pacer takes the panel's period in place of the guest's.
  EXPECT_NEAR(pacing_period_ms, 1000.0 / 60.0, 1e-9);
  EXPECT_DOUBLE_EQ(host_panel_refresh_hz(), 60.0);

  FakeDisplay::hz = 75.0;
  FakeDisplay::ticks += 999;  // measured at most once a second
  EXPECT_EQ(track(false, false), "");
  // The 999 ms before were one short. This makes exactly 1000, so the 75 Hz panel is measured now;
  // it is too far from the guest rate and the pacer goes back to the guest period.
  FakeDisplay::ticks += 1;
  EXPECT_EQ(track(false, false),
            "corvane: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n");
  EXPECT_DOUBLE_EQ(pacing_period_ms, kNtscMs);

  FakeDisplay::ticks += 1000;
  FakeDisplay::hz = 75.04;  // within 0.05 Hz: nothing to say
  EXPECT_EQ(track(false, false), "");
}

TEST_F(DisplayRefresh, UnknownPanelOrNoDisplayKeepsTheGuestPeriod) {
  FakeDisplay::hz = 0.0;
  EXPECT_EQ(track(true, true), "corvane: host refresh unknown; keeping 59.94 Hz pacing\n");
  EXPECT_DOUBLE_EQ(pacing_period_ms, kNtscMs);

  FakeDisplay::hz = 60.0;
  FakeDisplay::display = 2;  // moving to another display measures at once
  EXPECT_EQ(track(false, false), "corvane: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n");
  // The fake still reports 60 Hz, so it is the missing display alone that makes the refresh
  // unknown.
  FakeDisplay::display = -1;
  EXPECT_EQ(track(false, false), "corvane: host refresh unknown; keeping 59.94 Hz pacing\n");
  EXPECT_DOUBLE_EQ(host_panel_refresh_hz(), 0.0);
  EXPECT_DOUBLE_EQ(pacing_period_ms, kNtscMs);
}

// Each row sets vsync, panel and pacer period and expects one line. A period of 0 means no pacer,
// and the report then says uncapped even with vsync preferred on a 60 Hz panel.
TEST_F(DisplayRefresh, CadenceReportLines) {
  const struct {
    int32_t vsync;
    double panel, period;
    const char* line;
  } cases[] = {
      {1, 60.0, 1000.0 / 60.0, "corvane: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n"},
      {0, 60.0, 1000.0 / 60.0, "corvane: present cadence: wall-clock pacer (16.6667 ms/frame)\n"},
      {1, 144.0, kNtscMs, "corvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off on 144 Hz panel\n"},
      {1, 0.0, kNtscMs,
       "corvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off (host refresh unknown)\n"},
      {1, 60.0, 0.0, "corvane: present cadence: uncapped (no pacer, no vsync)\n"},
  };
  EnvGuard env;
  // Without the override, a machine that itself runs under WSL would report driver vsync as off in
  // every row.
  setenv("PSX_TRUST_DRIVER_VSYNC", "1", 1);
  for (const auto& c : cases) {
    host_cadence_reset();
    host_runtime_settings().vsync_mode = c.vsync;
    FakeDisplay::hz = c.panel;
    track(true, true);
    // Set after track(), which writes the pacer period itself and would overwrite the row's value.
    pacing_period_ms = c.period;
    ::testing::internal::CaptureStdout();
    host_print_cadence_report();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.line);
  }
  host_cadence_reset();
  // Trust wins over WSL, so it has to go before the last report can name WSL as the reason.
  unsetenv("PSX_TRUST_DRIVER_VSYNC");
  setenv("WSL_DISTRO_NAME", "Debian", 1);
  host_runtime_settings().vsync_mode = 1;
  pacing_period_ms = kNtscMs;
  ::testing::internal::CaptureStdout();
  host_print_cadence_report();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "corvane: present cadence: wall-clock pacer (16.6834 ms/frame); driver vsync off under WSL\n");
}

}  // namespace
