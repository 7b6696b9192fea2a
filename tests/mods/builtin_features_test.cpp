// The built-in enhancement plugins over the packages that ship with the
// program, against the host's own setters, and the in-game feature list and
// switch.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/runtime_settings.h"
#include "mods/packages/mod_registries.h"
#include "mods/runtime/builtin_features.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_host.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/plugins.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/gpu.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

// Each test writes a state.toml, initializes and commits the mod runtime over a copy of the
// bundled packages, then activates plugins and reads what arrived in the host's policy and device
// switches. Options travel from the manager's selections through a plugin to a host setter, so a
// test can change them in memory after the commit and activate again. The last test adds packages
// of its own and follows the in-game switch from the list through the host to the saved file.
// Runtime state, policy and device switches are global, which is why the fixture resets them.
const std::string kFast = "psx.enhancement.fast-loading", kCd = "psx.enhancement.cd-speed",
                  kPgxp = "psx.enhancement.pgxp", kBezel = "psx.enhancement.bezel";

// The packages are copied into a temporary folder because tests add manifests beside them and the
// runtime saves its state there.
class Builtin : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "mods");
    fs::copy(BUNDLED_PACKAGES, dir_ / "mods/bundled", fs::copy_options::recursive);
    // After a reset the policy fields read -1, meaning that no plugin has set them; the expected
    // values below depend on this.
    host_mod_policy_reset();
  }
  // These settings outlive the fixture object. Left alone, a PGXP mode or an artwork path from one
  // test would satisfy or break the checks of the next.
  void TearDown() override {
    mod_runtime_reset_toggles();
    ModRuntimeState& s = mod_runtime_state();
    s.initialized = false;
    s.active = ModResolution{};
    gte_geometry_correction_set(0);
    gpu_texture_correction_set(0);
    pgxp_set_cpu_mode(0);
    host_runtime_settings().bezel_artwork_path.clear();
  }
  // Starts the runtime with the state text's selections and commits.
  void start(const std::string& state) {
    dir_.write("mods/state.toml", "format_version = 2\n" + state);
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir_ / "mods", "orvandale", 0x80010000, dir_ / "none.exe", &error)) << error;
    // The commit's own messages are swallowed here. The capture ends before the assertion, because
    // a failed ASSERT returns at once and would leave stdout captured.
    testing::internal::CaptureStdout();
    const bool committed = mod_runtime_commit(MOD_IDENTITY_CUE, &error);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(committed) << error;
  }
  // One TOML table entry for state.toml. It starts with a blank line so that several can be
  // joined, and a [feature.resources] table appended to the result belongs to the last feature in
  // it.
  static std::string on(const std::string& package, const std::string& feature) {
    return "\n[[feature]]\npackage_id = \"" + package + "\"\nid = \"" + feature + "\"\nenabled = true\n";
  }
  // Changes the selection in memory only. It takes effect when a plugin next reads its options,
  // and missing map entries are created on the way.
  static void set(const std::string& package, const std::string& feature, const std::string& option,
                  const std::string& value) {
    mod_runtime_state().manager.selections[package].features[feature].values[option] = value;
  }
  TempDir dir_;
};

TEST_F(Builtin, OptionTextsReachTheHostSetters) {
  start(on(kFast, "fast-loading") + on(kCd, "cd-speed"));
  // -1 marks a field that the plugin must leave unset. For fast loading "True", "8x", "0" and "-3"
  // all end at the factor 4, since only the exact text "true" and a whole positive number are
  // taken. "uncapped" wins over a multiplier of 12 and gives 0. An instant disc speed is divisor 0
  // with a budget, 32 when the option is empty.
  const struct {
    const char* plugin;
    std::vector<std::pair<std::string, std::string>> values;  // option -> text; empty text: unset
    int32_t factor, divisor, budget;
    const char* err;
  } cases[] = {
      {"psx.fast-loading", {{"uncapped", "True"}}, 4, -1, -1, ""},
      {"psx.fast-loading", {{"multiplier", "8x"}}, 4, -1, -1, ""},
      {"psx.fast-loading", {{"multiplier", "0"}}, 4, -1, -1, ""},
      {"psx.fast-loading", {{"multiplier", "-3"}}, 4, -1, -1, ""},
      {"psx.fast-loading", {{"multiplier", "12"}}, 12, -1, -1, ""},
      {"psx.fast-loading", {{"uncapped", "true"}, {"multiplier", "12"}}, 0, -1, -1, ""},
      {"psx.cd-speed", {{"multiplier", "3"}}, -1, 3, -1, ""},
      {"psx.cd-speed", {{"instant", "true"}, {"instant_budget", ""}}, -1, 0, 32, ""},
      {"psx.cd-speed", {{"instant", "true"}, {"instant_budget", "9"}}, -1, 0, 9, ""},
      // The host refuses the budget with its own line; the old speed stays.
      {"psx.cd-speed",
       {{"multiplier", "3"}, {"instant", "true"}, {"instant_budget", "500"}},
       -1, 3, -1, "corvane: mod rejected disc speed (divisor 0, instant budget 500)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.plugin) + " " + c.values.front().first + "=" + c.values.front().second);
    host_mod_policy_reset();
    ModSelection& fast = mod_runtime_state().manager.selections[kFast];
    ModSelection& cd = mod_runtime_state().manager.selections[kCd];
    // Options and policy are both cleared for each row, so a multiplier from an earlier row cannot
    // pass for this row's result.
    fast.features["fast-loading"].values.clear();
    cd.features["cd-speed"].values.clear();
    const std::string package = std::string(c.plugin) == "psx.cd-speed" ? kCd : kFast;
    const std::string feature = package == kCd ? "cd-speed" : "fast-loading";
    // A case that keeps an old speed first sets it through a plain run.
    if (c.values.size() == 3) {
      set(package, feature, "multiplier", "3");
      // Only the last row has three options. This run sets divisor 3, so the refused request for
      // divisor 0 and budget 500 has an earlier speed to leave in place.
      mod_invoke_activation_plugin(c.plugin);
    }
    for (const auto& [option, value] : c.values) set(package, feature, option, value);
    testing::internal::CaptureStderr();
    // The result is true for the refused budget as well, so it does not tell whether the host took
    // the values; the policy and stderr do.
    EXPECT_TRUE(mod_invoke_activation_plugin(c.plugin));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    const HostModPolicy& p = host_mod_policy();
    EXPECT_EQ(p.load_accel_factor, c.factor);
    EXPECT_EQ(p.disc_speed_divisor, c.divisor);
    EXPECT_EQ(p.instant_read_budget, c.budget);
  }
}

TEST_F(Builtin, PgxpAndBezelActivation) {
  const fs::path art = dir_.write("bezel.png", "png");
  // The bezel entry must come last, as the resources table attaches to the feature just before it.
  start(on(kPgxp, "pgxp") + on(kBezel, "bezel") + "[feature.resources]\nartwork = \"" + art.string() + "\"\n");
  set(kPgxp, "pgxp", "cpu_mode", "true");
  // The capture starts after start(), which captures stdout itself; googletest allows one stdout
  // capture at a time.
  testing::internal::CaptureStdout();
  mod_runtime_activate_plugins();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(gte_geometry_correction_enabled(), 1);
  EXPECT_EQ(gpu_texture_correction_enabled(), 1);
  EXPECT_EQ(pgxp_cpu_mode(), 1);
  EXPECT_EQ(host_runtime_settings().bezel_artwork_path, art.string());
  EXPECT_EQ(out, "corvane: mod selected bezel artwork " + art.string() + "\n");

  // The second start shares the globals of the first. The path is cleared by hand so that the
  // final check shows the activation without an image sets none.
  host_runtime_settings().bezel_artwork_path.clear();
  start(on(kBezel, "bezel"));
  testing::internal::CaptureStdout();
  mod_runtime_activate_plugins();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "corvane: bezel artwork enabled with no image selected\n");
  EXPECT_EQ(pgxp_cpu_mode(), 1) << "the PGXP package is off: nothing switched it";
  EXPECT_EQ(host_runtime_settings().bezel_artwork_path, "");
}

// Turns the rows into one text in their given order, such as "test.patcher/main on", so that a
// single comparison checks order, state and the live mark.
std::string listed(const std::vector<ModRuntimeFeature>& rows) {
  std::string out;
  for (const ModRuntimeFeature& r : rows)
    out += r.package_id + "/" + r.feature_id + (r.enabled ? " on" : " off") + (r.live ? " live\n" : "\n");
  return out;
}

TEST_F(Builtin, TheFeatureListAndItsSwitch) {
  // Written before start() so that the scan finds it. The three features differ in one respect
  // each: hidden, on the developer channel, or plain. The hidden one appears in neither listing.
  dir_.write("mods/bundled/test.extras/1.0.0/manifest.toml",
             "format_version = 9\nid = \"test.extras\"\nversion = \"1.0.0\"\nname = \"Extras\"\n\n[[target]]\n"
             "game_id = \"*\"\n\n[[feature]]\nid = \"hidden\"\nname = \"H\"\nhidden = true\n\n[[feature]]\nid = "
             "\"dev\"\nname = \"D\"\nchannel = \"developer\"\n\n[[feature]]\nid = \"late\"\nname = \"L\"\n");
  // This feature carries a patch to the main executable. It is listed as on without "live", and
  // the switch refuses it further down.
  dir_.write("mods/bundled/test.patcher/1.0.0/manifest.toml",
             "format_version = 9\nid = \"test.patcher\"\nversion = \"1.0.0\"\nname = \"Patcher\"\n\n[[target]]\n"
             "game_id = \"*\"\n\n[[feature]]\nid = \"main\"\nname = \"M\"\ndefault_enabled = true\n\n[[patch]]\n"
             "feature = \"main\"\ntarget = \"main_exe\"\naddress = 0x80010000\nexpected = \"00000000\"\n"
             "replace = \"00000000\"\n");
  start(on(kFast, "fast-loading") + on(kCd, "cd-speed"));
  ModRuntimeState& s = mod_runtime_state();
  s.manager.selections["test.extras"].features["late"].enabled = true;  // after the commit
  // "late" is still listed as off although its selection was just enabled: the list shows what was
  // committed, not what is selected for later.
  EXPECT_EQ(listed(mod_runtime_features()),
            "psx.enhancement.bezel/bezel off\n"
            "psx.enhancement.cd-speed/cd-speed on live\n"
            "psx.enhancement.fast-loading/fast-loading on live\n"
            "test.extras/dev off\ntest.extras/late off\ntest.patcher/main on\n");
  // Turning the channel off removes the "dev" row, and the override alone is enough to show "late"
  // as on.
  s.manager.developer_channel = false;
  s.feature_overrides[{"test.extras", "late"}] = true;
  EXPECT_EQ(listed(mod_runtime_features()),
            "psx.enhancement.bezel/bezel off\npsx.enhancement.cd-speed/cd-speed on live\n"
            "psx.enhancement.fast-loading/fast-loading on live\ntest.extras/late on\ntest.patcher/main on\n");
  s.feature_overrides.clear();

  std::string error;
  EXPECT_FALSE(mod_runtime_set_feature_enabled("test.patcher", "main", false, &error));
  EXPECT_EQ(error, "This feature requires a restart or is unavailable in this session.");

  // Off at once, then on again with the options read anew.
  host_mod_policy_reset();
  ASSERT_TRUE(mod_runtime_set_feature_enabled(kCd, "cd-speed", false, &error)) << error;
  // Switching off sets divisor 1 actively; it does not return the policy to the unset -1.
  EXPECT_EQ(host_mod_policy().disc_speed_divisor, 1);
  EXPECT_FALSE(s.manager.feature_enabled(kCd, "cd-speed"));
  set(kCd, "cd-speed", "multiplier", "6");
  ASSERT_TRUE(mod_runtime_set_feature_enabled(kCd, "cd-speed", true, &error)) << error;
  EXPECT_EQ(host_mod_policy().disc_speed_divisor, 6);
  EXPECT_NE(listed(mod_runtime_features()).find("cd-speed/cd-speed on live\n"), std::string::npos);
  // A second manager reads the folder from disk, so this cannot pass on the first one's memory.
  ModPackageManager reread(dir_ / "mods");
  ASSERT_TRUE(reread.scan(&error) && reread.load_state(&error)) << error;
  EXPECT_TRUE(reread.feature_enabled(kCd, "cd-speed")) << "the switch is saved";

  // state.toml cannot be written: nothing changes and no toggle runs.
  fs::create_directory(dir_ / "mods/state.toml.tmp");
  // With the policy back at -1, any toggle that ran despite the failed save would show up as a
  // divisor of 1.
  host_mod_policy_reset();
  EXPECT_FALSE(mod_runtime_set_feature_enabled(kCd, "cd-speed", false, &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(s.manager.feature_enabled(kCd, "cd-speed"));
  EXPECT_EQ(host_mod_policy().disc_speed_divisor, -1);
  EXPECT_TRUE(s.feature_overrides.at({kCd, "cd-speed"})) << "the earlier switch's override stays";
}

}  // namespace
