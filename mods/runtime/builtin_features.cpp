// Built-in enhancement plugins and the in-game feature switches (see
// builtin_features.h). Option values are texts: a switch is on only when it
// reads exactly "true", and a number counts only when its whole text is a
// base-10 integer above 0; otherwise the default applies.
#include "mods/runtime/builtin_features.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "host/runtime/mod_settings.h"
#include "mods/packages/mod_registries.h"
#include "mods/runtime/mod_state.h"
#include "mods/runtime/plugins.h"
#include "runtime/devices/gte/gte_widescreen.h"
#include "runtime/devices/gte/pgxp.h"
#include "runtime/gpu/gpu.h"

namespace CorvaneV4 {
namespace {

// Load acceleration, disc speed, PGXP and bezel plugins read their package's options and hand the
// result to the runtime's setters. They are registered by id while static objects are initialised,
// before anything asks for them by name. The menu half lists the selected packages' features and
// switches one by saving the choice first and then calling the toggle registered under the same
// plugin id. Overrides kept in the shared mod state carry such a switch back into the next
// listing.
constexpr const char* kFastLoading = "psx.enhancement.fast-loading";
constexpr const char* kCdSpeed = "psx.enhancement.cd-speed";
constexpr const char* kPgxp = "psx.enhancement.pgxp";

bool option_on(const char* package, const char* feature, const char* option) {
  char value[16];
  return psx_mod_option_value(package, feature, option, value, sizeof value) && std::strcmp(value, "true") == 0;
}

// "8" gives 8. "8x" stops before the end, "0" is not positive and "4294967296" overflows 32 bits,
// so each of these gives the fallback.
uint32_t positive_option(const char* package, const char* feature, const char* option, uint32_t fallback) {
  char value[32];
  if (!psx_mod_option_value(package, feature, option, value, sizeof value)) return fallback;
  uint32_t n = 0;
  const char* end = value + std::strlen(value);
  const auto [at, ec] = std::from_chars(value, end, n);
  return ec == std::errc() && at == end && n > 0 ? n : fallback;
}

// Uncapped is passed as multiplier 0. positive_option never returns 0 here, so a multiplier text
// of "0" gives 4 and cannot select uncapped by accident.
void fast_loading_activate() {
  if (option_on(kFastLoading, "fast-loading", "uncapped")) {
    psx_mod_set_load_acceleration(0, 0);
    return;
  }
  psx_mod_set_load_acceleration(positive_option(kFastLoading, "fast-loading", "multiplier", 4), 0);
}
// Switching on reads the options again through the activation, and switching off sets multiplier
// 1.
void fast_loading_toggle(int on) {
  if (on) fast_loading_activate();
  else psx_mod_set_load_acceleration(1, 0);
}

// Instant mode is speed 0 plus a budget, 32 unless the option gives another. In the multiplier
// mode the budget is passed as 0.
void cd_speed_activate() {
  if (option_on(kCdSpeed, "cd-speed", "instant")) {
    psx_mod_set_disc_speed(0, positive_option(kCdSpeed, "cd-speed", "instant_budget", 32));
    return;
  }
  psx_mod_set_disc_speed(positive_option(kCdSpeed, "cd-speed", "multiplier", 4), 0);
}
void cd_speed_toggle(int on) {
  if (on) cd_speed_activate();
  else psx_mod_set_disc_speed(1, 0);
}

// The CPU mode is written in both cases, so an option that is off also clears a mode set earlier.
void pgxp_activate() {
  gte_geometry_correction_set(1);
  gpu_texture_correction_set(1);
  pgxp_set_cpu_mode(option_on(kPgxp, "pgxp", "cpu_mode") ? 1 : 0);
}

void bezel_activate() {
  char path[1024];
  if (psx_mod_current_resource_path("artwork", path, sizeof path)) psx_mod_set_bezel_artwork(path);
  else std::printf("corvane: bezel artwork enabled with no image selected\n");
}

// The constant exists only so that its initialiser runs the registrations. PGXP and bezel register
// an activation but no toggle.
const bool kRegistered = [] {
  psx_mod_register_activation_plugin("psx.fast-loading", fast_loading_activate);
  psx_mod_register_runtime_toggle_plugin("psx.fast-loading", fast_loading_toggle);
  psx_mod_register_activation_plugin("psx.cd-speed", cd_speed_activate);
  psx_mod_register_runtime_toggle_plugin("psx.cd-speed", cd_speed_toggle);
  psx_mod_register_activation_plugin("psx.pgxp", pgxp_activate);
  psx_mod_register_activation_plugin("psx.bezel", bezel_activate);
  return true;
}();

bool in_active_plan(const ModRuntimeState& s, const std::string& package_id) {
  for (const ModPackage* p : s.active.packages)
    if (p->id == package_id) return true;
  return false;
}

}  // namespace

// A feature counts as enabled when its package is in the active plan and its stored choice is on,
// unless it was switched during this session.
std::vector<ModRuntimeFeature> mod_runtime_features() {
  const ModRuntimeState& s = mod_runtime_state();
  std::vector<ModRuntimeFeature> rows;
  for (const auto& entry : s.manager.catalogue) {
    const ModPackage* package = s.manager.selected_package(entry.first);
    if (!package || package->id == kPgxp) continue;
    const bool planned = in_active_plan(s, package->id);
    for (const ModFeature& f : package->features) {
      if (f.hidden || (f.channel == ModChannel::Developer && !s.manager.developer_channel)) continue;
      bool enabled = planned && s.manager.feature_enabled(package->id, f.id);
      // The override wins even over the plan: a feature whose package is not in it still shows as
      // on after being switched on.
      if (auto o = s.feature_overrides.find({package->id, f.id}); o != s.feature_overrides.end()) enabled = o->second;
      rows.push_back({package->id, f.id, f.name, f.description, enabled, mod_runtime_toggle_plugin(*package, f) != nullptr});
    }
  }
  return rows;
}

// The steps run from what can fail to what cannot be refused: store, save, then override and
// toggle. A failed save therefore leaves the running game untouched.
bool mod_runtime_set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                                     std::string* error) {
  ModRuntimeState& s = mod_runtime_state();
  const ModPackage* package = s.manager.selected_package(package_id);
  const ModFeature* feature = package ? package->find_feature(feature_id) : nullptr;
  const ModPlugin* plugin = feature ? mod_runtime_toggle_plugin(*package, *feature) : nullptr;
  if (!plugin) {
    if (error) *error = "This feature requires a restart or is unavailable in this session.";
    return false;
  }
  const std::string plugin_id = plugin->id;  // the catalogue stays, but keep no pointer across the setters
  const bool was = s.manager.feature_enabled(package_id, feature_id);
  if (!s.manager.set_feature_enabled(package_id, feature_id, enabled, error)) return false;
  if (!s.manager.save_state(error)) {
    // Puts the stored choice back without passing `error`, which keeps the reason reported by
    // save_state.
    s.manager.set_feature_enabled(package_id, feature_id, was);
    return false;
  }
  s.feature_overrides[{package_id, feature_id}] = enabled;
  mod_runtime_toggles().at(plugin_id)(enabled ? 1 : 0);
  if (error) error->clear();
  return true;
}

}  // namespace CorvaneV4
