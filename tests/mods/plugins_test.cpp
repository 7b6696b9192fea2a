// Plugin registries and services over plans committed from packages the
// tests write: registrations, function entries, activation and VBlank with
// the running plugin's option and resource questions, which features can be
// toggled while the game runs, and overrides at activation and reset.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "config/temp_dir.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_registries.h"
#include "mods/runtime/disc_identity.h"
#include "mods/runtime/mod_commit.h"
#include "mods/runtime/mod_host.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/plugins.h"
#include "runtime/disc/image/iso_reader.h"

namespace {

namespace fs = std::filesystem;
using namespace CorvaneV4;

// Runs small plugins through the mod runtime and compares the order of their calls, which they
// append to this log. The probe functions are registered once for the whole process, while the
// packages naming them are written anew by the fixture's start. start initialises the runtime from
// those packages and commit puts a plan in force; after that the tests activate plugins, raise a
// VBlank, ask for toggles or reset. The runtime's state is shared between tests, so the fixture
// clears it after each one.
std::vector<std::string> g_calls;

// Returning 0 leaves the call to the next registration for the address; the log entry proves that
// this one was asked.
int entry_declines(PsxCpuContext*, uint32_t) {
  g_calls.push_back("declines");
  return 0;
}
int entry_takes_over(PsxCpuContext* ctx, uint32_t) {
  g_calls.push_back("takes over");
  // Register 2 carries a MIPS function's return value, so 77 shows that the context changed here
  // is the caller's own.
  ctx->gpr[2] = 77;
  return 1;
}

// What the probe plugin saw during its calls.
struct Seen {
  // Neither -1 nor "x" is an expected answer, so a call that never ran can be told from one that
  // returned 0 and cleared its buffer.
  int short_result = -1, long_result = -1;
  std::string short_text = "x", long_text, resource;
} g_seen;

// Runs inside activation, where the runtime knows which plugin is asking. The value "true" needs
// five bytes with its NUL, so the four-byte buffer is one short: that call is expected to return 0
// and leave an empty string in place of "abc", while the five-byte one succeeds.
void probe_activation() {
  char four[4] = "abc", five[5];
  g_seen.short_result = psx_mod_option_value("plugin.probe", "main", "fast", four, sizeof four);
  g_seen.short_text = four;
  g_seen.long_result = psx_mod_option_value("plugin.probe", "main", "fast", five, sizeof five);
  g_seen.long_text = five;
  char path[512];
  if (psx_mod_current_resource_path("artwork", path, sizeof path)) g_seen.resource = path;
  g_calls.push_back("activate probe");
}
void probe_vblank() { g_calls.push_back("vblank probe"); }
void probe_toggle(int on) { g_calls.push_back("toggle probe " + std::to_string(on)); }
void other_toggle(int on) { g_calls.push_back("toggle other " + std::to_string(on)); }

// Registers during static initialisation, ahead of the tests, because a second registration of a
// toggle id is refused. test.probe comes first here although its activation is expected last, so
// registration order does not decide the calls. test.other gets no VBlank function.
const bool kRegistered = [] {
  psx_mod_register_activation_plugin("test.probe", probe_activation);
  psx_mod_register_vblank_plugin("test.probe", probe_vblank);
  psx_mod_register_runtime_toggle_plugin("test.probe", probe_toggle);
  psx_mod_register_activation_plugin("test.other", [] { g_calls.push_back("activate other"); });
  psx_mod_register_runtime_toggle_plugin("test.other", other_toggle);
  return true;
}();

TEST(PluginRegistry, FunctionEntriesToggleIdsAndIndexedFormats) {
  // 1 means accepted and 0 refused. The same id at the same address is refused even with another
  // function, while another id may share the address. An empty id, address 0 and a null function
  // are refused as well.
  EXPECT_EQ(psx_mod_register_function_entry_plugin("orvandale.field-pacing", 0x8004B54C, entry_declines), 1);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("orvandale.field-pacing", 0x8004B54C, entry_takes_over), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("test.take-over", 0x8004B54C, entry_takes_over), 1);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("", 0x8004B54C, entry_declines), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("test.zero", 0, entry_declines), 0);
  EXPECT_EQ(psx_mod_register_function_entry_plugin("test.null", 0x80010000, nullptr), 0);

  EXPECT_EQ(psx_mod_register_runtime_toggle_plugin("test.probe", other_toggle), 0) << "the first stays";
  EXPECT_EQ(psx_mod_register_runtime_toggle_plugin(nullptr, other_toggle), 0);
  EXPECT_EQ(psx_mod_register_runtime_toggle_plugin("test.none", nullptr), 0);

  const ModIndexedFileHandler handler = [](PS1::ISOReader&, const std::vector<ModResolution::IndexedFile>&, uint32_t,
                                           ModVirtualDisc&, std::string*) { return true; };
  EXPECT_TRUE(mod_runtime_register_indexed_file_handler("plugin-test.format", handler));
  EXPECT_FALSE(mod_runtime_register_indexed_file_handler("plugin-test.format", handler));
  // The handler is good and the name is new, so the capital letter is what gets it refused; in the
  // next line it is the trailing dot.
  EXPECT_FALSE(mod_runtime_register_indexed_file_handler("plugin-Test", handler));
  EXPECT_FALSE(mod_runtime_register_indexed_file_handler("plugin-test.", handler));
  EXPECT_FALSE(mod_runtime_register_indexed_file_handler("plugin-test-null", nullptr));
  EXPECT_FALSE(mod_indexed_file_format_registered("plugin-test-null")) << "refused before reaching the manager";

  // The earlier registration is asked first; the first non-zero result ends
  // the walk and returns to r31. Only the exact address matches.
  PsxCpuContext ctx{};
  ctx.gpr[31] = 0x80012345;
  g_calls.clear();
  // On the PlayStation 0xA004B54C is the uncached view of the same memory as 0x8004B54C, yet it is
  // not treated as the same entry.
  EXPECT_EQ(psx_mod_function_entry(&ctx, 0xA004B54C), 0);
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(psx_mod_function_entry(&ctx, 0x8004B54C), 1);
  EXPECT_EQ(g_calls, (std::vector<std::string>{"declines", "takes over"}));
  EXPECT_EQ(ctx.pending_pc, 0x80012345u);
  EXPECT_EQ(ctx.gpr[2], 77u);
  // Without a context the walk is not started, although two functions are registered for this
  // address.
  EXPECT_EQ(psx_mod_function_entry(nullptr, 0x8004B54C), 0);
}

// A package of one feature "main" off by default unless `on`.
struct Package {
  std::string id;
  std::string sections;
  bool on = true;
  std::string top;   // top-level keys
  std::string disc;  // the target's disc_sha256
};

// The static keeps the hash after the first call, so the disc image is read once per process. The
// check inside is non-fatal, because a lambda that returns a value cannot use ASSERT.
std::string identity_disc() {
  static const std::string identity = [] {
    std::string sha, error;
    EXPECT_TRUE(mod_runtime_compute_disc_sha256(MOD_IDENTITY_CUE, sha, &error)) << error;
    return sha;
  }();
  return identity;
}

class Plugins : public testing::Test {
 protected:
  void SetUp() override { g_calls.clear(); }
  // The toggles are reset while the plan is still in place, and only then is the plan dropped. The
  // log is cleared afterwards, since the reset may itself call toggle functions that write to it.
  void TearDown() override {
    mod_runtime_reset_toggles();
    ModRuntimeState& s = mod_runtime_state();
    s.initialized = false;
    s.active = ModResolution{};
    g_calls.clear();
    g_seen = Seen{};
  }
  // Rebuilds the mods folder from nothing, so a test can call it several times. The state file
  // holds no selections, which leaves default_enabled in the manifests to decide what is on. A
  // failed ASSERT leaves only this method, and the calling test goes on.
  void start(const std::vector<Package>& packages) {
    fs::remove_all(dir_ / "mods");
    std::string state = "format_version = 2\n";
    for (const Package& p : packages) {
      const std::string folder = "mods/bundled/" + p.id + "/1.0.0/";
      // Order matters in TOML: a key belongs to the table header above it, so the top-level keys
      // have to come before [[target]] and the hash directly after the game id.
      dir_.write(folder + "manifest.toml",
                 "format_version = 9\nid = \"" + p.id + "\"\nversion = \"1.0.0\"\nname = \"" + p.id + "\"\n" + p.top +
                     "\n[[target]]\ngame_id = \"*\"\n" + (p.disc.empty() ? "" : "disc_sha256 = \"" + p.disc + "\"\n") +
                     "\n[[feature]]\nid = \"main\"\nname = \"Main\"\n"
                     "default_enabled = " + (p.on ? "true" : "false") + "\n\n" + p.sections);
      dir_.write(folder + "payload.bin", "P");
    }
    dir_.write("mods/state.toml", state);
    std::string error;
    ASSERT_TRUE(mod_runtime_initialize(dir_ / "mods", "orvandale", 0x80010000, dir_ / "none.exe", &error)) << error;
  }
  void commit() {
    std::string error;
    // The captured output is thrown away, which keeps the commit's printing out of the test log.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(mod_runtime_commit(MOD_IDENTITY_CUE, &error)) << error;
    testing::internal::GetCapturedStdout();
  }
  // Null has two meanings here: the package is not selected, or its feature cannot be toggled now.
  // find_feature's result is used unchecked, which holds because start gives every package a
  // feature "main".
  const ModPlugin* toggle_of(const std::string& id) {
    const ModPackage* p = mod_runtime_state().manager.selected_package(id);
    return p ? mod_runtime_toggle_plugin(*p, *p->find_feature("main")) : nullptr;
  }
  TempDir dir_;
};

// Ends inside the [[plugin]] table, so a row can append a further key such as "when" to the same
// plugin.
const std::string kProbe = "[[plugin]]\nfeature = \"main\"\nid = \"test.probe\"\n";
// The hash of the single byte that start writes to payload.bin; the two have to change together.
const std::string kPayloadSha = mod_sha256_hex(std::span(reinterpret_cast<const uint8_t*>("P"), 1));
const std::string kOther = "[[plugin]]\nfeature = \"main\"\nid = \"test.other\"\n";

TEST_F(Plugins, ActivationAndVBlankAnswerTheRunningPluginsQuestions) {
  const fs::path art = dir_.write("art.png", "png");
  // The probe is listed first but plugin.other sorts before it, so the expected order cannot come
  // from this list.
  start({{"plugin.probe", kProbe +
                              "[[option]]\nfeature = \"main\"\nid = \"fast\"\nlabel = \"Fast\"\ntype = \"boolean\"\n"
                              "default = \"true\"\n[[resource]]\nfeature = \"main\"\nid = \"artwork\"\nlabel = \"Art\"\n"},
         {"plugin.other", kOther}});
  std::string error;
  ASSERT_TRUE(mod_runtime_state().manager.set_feature_resource_path("plugin.probe", "main", "artwork", art, &error))
      << error;
  commit();
  mod_runtime_activate_plugins();
  mod_runtime_on_vblank();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"activate other", "activate probe", "vblank probe"}))
      << "plan order (by package id); an id without a VBlank function passes silently";
  EXPECT_EQ(g_seen.short_result, 0);
  EXPECT_EQ(g_seen.short_text, "");
  EXPECT_EQ(g_seen.long_result, 1);
  EXPECT_EQ(g_seen.long_text, "true");
  EXPECT_EQ(fs::path(g_seen.resource), art);

  // The buffer starts with "x" to show that a refused call still clears it.
  char path[512] = "x";
  EXPECT_EQ(psx_mod_current_resource_path("artwork", path, sizeof path), 0) << "no plugin is running";
  EXPECT_STREQ(path, "");
}

TEST_F(Plugins, OnlyPurePluginFeaturesOfOneOwnerToggle) {
  // The first row is the feature that toggles; each later row adds or takes away one thing. The
  // twin package is off by default, and being selected with the same plugin id is enough to block
  // the toggle.
  const struct {
    const char* name;
    std::vector<Package> packages;
    bool toggles;
  } cases[] = {
      {"a plugin feature", {{"plugin.probe", kProbe}}, true},
      {"also an overlay",
       {{"plugin.probe", kProbe + "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_raw\"\noffset = 0\n"
                                  "file = \"payload.bin\"\nsha256 = \"" + kPayloadSha + "\"\n",
         true, "", identity_disc()}},
       false},
      {"the plugin id in a second selected package", {{"plugin.probe", kProbe}, {"plugin.twin", kProbe, false}}, false},
      {"a plugin with a when", {{"plugin.probe", kProbe + "when = { fast = \"true\" }\n[[option]]\nfeature = \"main\"\n"
                                                          "id = \"fast\"\nlabel = \"F\"\ntype = \"boolean\"\n"
                                                          "default = \"true\"\n"}},
       false},
      {"two plugins on the feature", {{"plugin.probe", kProbe + kOther}}, false},
      {"a plugin without a toggle", {{"plugin.probe", "[[plugin]]\nfeature = \"main\"\nid = \"test.no-toggle\"\n"}},
       false},
  };
  // Gives the id an activation function but no toggle, so the last row fails for that reason and
  // not because the id is unknown.
  psx_mod_register_activation_plugin("test.no-toggle", [] {});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.packages);
    ASSERT_NE(mod_runtime_state().manager.selected_package("plugin.probe"), nullptr) << "the manifest is read";
    // From the second row on, this also shows that a new initialisation drops the plan committed
    // for the row before.
    EXPECT_EQ(toggle_of("plugin.probe"), nullptr) << "no plan in force yet";
    commit();
    EXPECT_EQ(toggle_of("plugin.probe") != nullptr, c.toggles);
  }
}

TEST_F(Plugins, AConflictingEnabledPackageBlocksTheToggle) {
  start({{"plugin.probe", kProbe}, {"plugin.rival", "", false, "conflicts = [\"plugin.probe\"]\n"}});
  commit();
  EXPECT_NE(toggle_of("plugin.probe"), nullptr);
  ModRuntimeState& s = mod_runtime_state();
  // The rival is switched on in the manager's selections without a new commit. The next question
  // already gets null, so the conflict is judged against current selections at the time of asking.
  s.manager.selections["plugin.rival"].features["main"].enabled = true;
  EXPECT_EQ(toggle_of("plugin.probe"), nullptr);
}

TEST_F(Plugins, OverridesReplaceActivationAndResetSwitchesOff) {
  start({{"plugin.probe", kProbe}, {"plugin.other", kOther}});
  commit();
  ModRuntimeState& s = mod_runtime_state();
  // Set after the commit and before activation: the probe's toggle is then called with 0 in place
  // of its activation function, while plugin.other, without an override, is activated as usual.
  s.feature_overrides[{"plugin.probe", "main"}] = false;
  mod_runtime_activate_plugins();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"activate other", "toggle probe 0"}));

  // Reset: the overridden-off feature stays untouched, the enabled one goes off.
  g_calls.clear();
  // Both plugins are in the plan, but only plugin.other is on, so it alone gets a call. The
  // overrides are emptied afterwards.
  mod_runtime_reset_toggles();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"toggle other 0"}));
  EXPECT_TRUE(s.feature_overrides.empty());

  // A new initialisation resets through the toggles too.
  s.feature_overrides[{"plugin.other", "main"}] = true;
  s.feature_overrides[{"plugin.probe", "main"}] = true;
  g_calls.clear();
  // The new tree holds no packages, yet both toggles are called with 0. The switching off
  // therefore has to use what was known before the reload.
  start({});
  EXPECT_EQ(g_calls, (std::vector<std::string>{"toggle other 0", "toggle probe 0"}));
}

}  // namespace
