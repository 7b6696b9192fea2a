// Plugin registries and services (see plugins.h).
#include "mods/runtime/plugins.h"

#include <cstring>
#include <vector>

#include "mods/packages/mod_package.h"
#include "mods/packages/mod_registries.h"
#include "mods/runtime/mod_host.h"
#include "mods/runtime/mod_runtime.h"
#include "mods/runtime/native/native_session.h"

namespace CorvaneV4 {
namespace {

// One handler for one guest address. The registration call refuses a null entry and address 0, so
// the dispatch below calls the pointer without testing it, and vector order is the order in which
// handlers sharing an address are asked.
struct FunctionEntryPlugin {
  std::string id;
  uint32_t address;
  int (*entry)(PsxCpuContext*, uint32_t);
};

// A function-local static is built on first use, so registrations made from static initialisers
// work whatever order the translation units are initialised in.
std::vector<FunctionEntryPlugin>& function_entry_plugins() {
  static std::vector<FunctionEntryPlugin> plugins;
  return plugins;
}

bool plan_in_force(const ModRuntimeState& s) { return s.initialized && s.active.ok; }

// One matching target is enough, and a package with no targets matches nothing. Within a target,
// "*" accepts any game id and an empty hash accepts any executable or disc, so a target with only
// a game id ignores both hashes.
bool targets_this_game(const ModPackage& package, const ModRuntimeState& s) {
  for (const ModTarget& t : package.targets) {
    if ((t.game_id == "*" || t.game_id == s.game_id) && (t.exe_sha256.empty() || t.exe_sha256 == s.exe_sha256) &&
        (t.disc_sha256.empty() || t.disc_sha256 == s.disc_sha256))
      return true;
  }
  return false;
}

// Only options, features and plugins: nothing whose effect needs a restart.
bool declares_only_switchable_content(const ModPackage& p) {
  return p.patches.empty() && p.overlays.empty() && p.indexed_files.empty() && p.derived_discs.empty() &&
         p.native_modules.empty() && p.resources.empty() && p.dependencies.empty() && p.conflicts.empty() &&
         p.constraints.empty();
}

// Toggles are stored by plugin id alone, without package or feature. If two selected plugins
// shared an id, one toggle call would serve both, so the caller accepts a count of exactly 1.
size_t plugins_with_id_across_selected(const ModRuntimeState& s, const std::string& id) {
  size_t count = 0;
  for (const auto& entry : s.manager.catalogue) {
    const ModPackage* package = s.manager.selected_package(entry.first);
    if (!package) continue;
    for (const ModPlugin& plugin : package->plugins)
      if (plugin.id == id) ++count;
  }
  return count;
}

// Copies a non-empty text that fits with its terminator; out stays empty otherwise.
int copy_whole(const std::string& text, char* out, uint32_t out_size) {
  // The terminator counts: an 8-character text needs out_size 9. A longer text is refused whole,
  // never cut, and the callers have already emptied out.
  if (text.empty() || text.size() + 1 > out_size) return 0;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 1;
}

}  // namespace

bool mod_runtime_register_indexed_file_handler(const std::string& format, ModIndexedFileHandler handler) {
  // Duplicates are turned away before the package manager is asked, and the handler is stored
  // last, so a refused format never leaves a handler behind.
  if (!handler || mod_indexed_file_handlers().count(format)) return false;
  if (!mod_indexed_file_format_register(format)) return false;
  mod_indexed_file_handlers().emplace(format, std::move(handler));
  return true;
}

// Walks through every reason why a live switch is impossible and returns null at the first one.
// The result points into the given package, so it is valid only as long as that package's plugin
// list is.
const ModPlugin* mod_runtime_toggle_plugin(const ModPackage& package, const ModFeature& feature) {
  const ModRuntimeState& s = mod_runtime_state();
  if (!plan_in_force(s)) return nullptr;
  if (feature.legacy) return nullptr;
  if (package.resolver != "declarative") return nullptr;
  if (!declares_only_switchable_content(package)) return nullptr;
  if (!targets_this_game(package, s)) return nullptr;
  if (!s.manager.conflict_blocker(package.id).empty()) return nullptr;
  const ModPlugin* found = nullptr;
  for (const ModPlugin& plugin : package.plugins) {
    if (plugin.feature != feature.id) continue;
    // The feature must have exactly one plugin, with no condition and with a registered toggle.
    // The last point lets callers use at() on the toggle map without it throwing.
    if (found) return nullptr;
    if (!plugin.when.empty() || !mod_runtime_toggles().count(plugin.id)) return nullptr;
    found = &plugin;
  }
  if (!found || plugins_with_id_across_selected(s, found->id) != 1) return nullptr;
  return found;
}

void mod_runtime_reset_toggles() {
  ModRuntimeState& s = mod_runtime_state();
  for (const auto& entry : s.manager.catalogue) {
    const ModPackage* package = s.manager.selected_package(entry.first);
    if (!package) continue;
    for (const ModFeature& feature : package->features) {
      const ModPlugin* plugin = mod_runtime_toggle_plugin(*package, feature);
      if (!plugin) continue;
      // An override outranks the stored setting: a feature enabled in the manager but overridden
      // to off gets no second off call here.
      auto override_it = s.feature_overrides.find({package->id, feature.id});
      bool on = override_it != s.feature_overrides.end() ? override_it->second
                                                          : s.manager.feature_enabled(package->id, feature.id);
      if (on) mod_runtime_toggles().at(plugin->id)(0);
    }
  }
  // Cleared only after the loop, which still reads the overrides. With no plan in force no toggle
  // is called and this is the only effect.
  s.feature_overrides.clear();
}

}  // namespace CorvaneV4

using namespace CorvaneV4;

int psx_mod_register_runtime_toggle_plugin(const char* id, void (*toggle)(int)) {
  if (!id || !*id || !toggle) return 0;
  // The first registration of an id wins; emplace leaves the existing toggle in place and reports
  // false.
  return mod_runtime_toggles().emplace(id, toggle).second ? 1 : 0;
}

int psx_mod_register_function_entry_plugin(const char* id, uint32_t address, int (*entry)(PsxCpuContext*, uint32_t)) {
  if (!id || !*id || address == 0 || !entry) return 0;
  auto& plugins = function_entry_plugins();
  for (const FunctionEntryPlugin& p : plugins)
    if (p.address == address && p.id == id) return 0;
  plugins.push_back({id, address, entry});
  return 1;
}

// Asks the plugins at this address in registration order until one returns nonzero. That one
// stands in for the guest function; 0 means that none did.
int psx_mod_function_entry(PsxCpuContext* ctx, uint32_t address) {
  if (!ctx) return 0;
  for (const FunctionEntryPlugin& p : function_entry_plugins()) {
    if (p.address != address || !p.entry(ctx, address)) continue;
    // Register 31 holds the MIPS return address, so the guest continues in the caller. It is read
    // after the entry has run, so a value the plugin put there is the one used.
    ctx->pending_pc = ctx->gpr[31];
    return 1;
  }
  return 0;
}

// Native modules go first, then the plan's plugins, then the overrides. With an override of false
// for a feature, the first loop skips its plugin and the second calls its toggle with 0, so the
// plan's setting is never applied in between.
void mod_runtime_activate_plugins(void) {
  ModRuntimeState& s = mod_runtime_state();
  if (!plan_in_force(s)) return;
  mod_native_activate();
  for (const ModResolution::Plugin& plugin : s.active.plugins) {
    if (s.feature_overrides.count({plugin.package_id, plugin.feature_id})) continue;
    // Set only around the call, because the resource lookup uses it to tell whose resources are
    // meant. It is null again while toggles run, so a toggle gets no resource path.
    s.current_plugin = &plugin;
    mod_invoke_activation_plugin(plugin.plugin_id);
    s.current_plugin = nullptr;
  }
  for (const auto& [key, on] : s.feature_overrides) {
    const ModPackage* package = s.manager.selected_package(key.first);
    const ModFeature* feature = package ? package->find_feature(key.second) : nullptr;
    // An override whose package is no longer selected, or whose feature cannot be switched now, is
    // passed over but stays stored.
    const ModPlugin* plugin = feature ? mod_runtime_toggle_plugin(*package, *feature) : nullptr;
    if (plugin) mod_runtime_toggles().at(plugin->id)(on ? 1 : 0);
  }
}

void mod_runtime_on_vblank(void) {
  ModRuntimeState& s = mod_runtime_state();
  if (!plan_in_force(s)) return;
  mod_native_vblank();
  for (const ModResolution::Plugin& plugin : s.active.plugins) {
    s.current_plugin = &plugin;
    mod_invoke_vblank_plugin(plugin.plugin_id);
    s.current_plugin = nullptr;
  }
}

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option_id, char* out,
                         uint32_t out_size) {
  // Emptied before any check, so each failure below leaves a terminated empty text.
  if (out && out_size > 0) out[0] = '\0';
  const ModRuntimeState& s = mod_runtime_state();
  if (!package_id || !feature_id || !option_id || !out || out_size == 0 || !plan_in_force(s)) return 0;
  return copy_whole(s.manager.feature_option_value(package_id, feature_id, option_id), out, out_size);
}

int psx_mod_current_resource_path(const char* resource_id, char* out, uint32_t out_size) {
  if (out && out_size > 0) out[0] = '\0';
  const ModRuntimeState& s = mod_runtime_state();
  if (!resource_id || !*resource_id || !out || out_size == 0 || !plan_in_force(s) || !s.current_plugin) return 0;
  // Resource ids are matched within the running plugin's own package and feature, so equal ids
  // elsewhere do not clash. The first match decides, even when its path does not fit.
  for (const ModResolution::Resource& r : s.active.resources) {
    if (r.package_id == s.current_plugin->package_id && r.feature_id == s.current_plugin->feature_id &&
        r.resource_id == resource_id)
      return copy_whole(r.path.string(), out, out_size);
  }
  return 0;
}
