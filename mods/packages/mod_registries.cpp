// The plugin, built-in resolver and indexed-file format registries.
#include "mods/packages/mod_registries.h"

#include <set>

#include "mods/packages/mod_checks.h"

namespace CorvaneV4 {
namespace {

// Holds three process-wide containers and fills them first come, first served: a taken slot or
// name is refused rather than overwritten. Both plugin kinds share one map and one pair of
// helpers, which a pointer to member steers to the activation or the vblank slot. The psx_ entries
// turn a C string into the id, then take the same path as C++ callers.
struct PluginEntry {
  ModPluginFunction activation = nullptr;
  ModPluginFunction vblank = nullptr;
};

std::map<std::string, PluginEntry>& plugins() {
  static std::map<std::string, PluginEntry> registry;
  return registry;
}

std::set<std::string>& formats() {
  static std::set<std::string> registry;
  return registry;
}

bool register_plugin(const std::string& id, ModPluginFunction fn, ModPluginFunction PluginEntry::*slot) {
  if (!fn || !mod_id_valid(id)) return false;
  // The index operator creates the entry when the id is new, so the checks above come first and a
  // refused id leaves nothing behind. An id that already has its activation function gets its
  // vblank function in the same entry.
  ModPluginFunction& stored = plugins()[id].*slot;
  if (stored) return false;
  stored = fn;
  return true;
}

bool invoke_plugin(const std::string& id, ModPluginFunction PluginEntry::*slot) {
  const auto it = plugins().find(id);
  // Uses find, not the index operator, so asking for an unknown id adds no entry.
  if (it == plugins().end() || !(it->second.*slot)) return false;
  (it->second.*slot)();
  return true;
}

}  // namespace

bool mod_register_activation_plugin(const std::string& id, ModPluginFunction fn) {
  return register_plugin(id, fn, &PluginEntry::activation);
}

bool mod_register_vblank_plugin(const std::string& id, ModPluginFunction fn) {
  return register_plugin(id, fn, &PluginEntry::vblank);
}

bool mod_plugin_registered(const std::string& id) {
  const auto it = plugins().find(id);
  return it != plugins().end() && (it->second.activation || it->second.vblank);
}

bool mod_invoke_activation_plugin(const std::string& id) { return invoke_plugin(id, &PluginEntry::activation); }
bool mod_invoke_vblank_plugin(const std::string& id) { return invoke_plugin(id, &PluginEntry::vblank); }

std::map<std::string, ModBuiltinResolver>& mod_builtin_resolver_registry() {
  static std::map<std::string, ModBuiltinResolver> registry;
  return registry;
}

bool mod_register_builtin_resolver(const std::string& id, ModBuiltinResolver resolver) {
  if (!resolver || !mod_id_valid(id)) return false;
  // On a duplicate id emplace keeps the stored resolver and its second member is false.
  return mod_builtin_resolver_registry().emplace(id, std::move(resolver)).second;
}

bool mod_indexed_file_format_register(const std::string& name) {
  return mod_id_valid(name) && formats().insert(name).second;
}

bool mod_indexed_file_format_registered(const std::string& name) { return formats().count(name) != 0; }

const char* mod_native_platform() { return "linux-x86_64"; }

}  // namespace CorvaneV4

PSX_API int psx_mod_register_activation_plugin(const char* id, void (*fn)(void)) {
  // The null test must come first, because the call builds a std::string from id.
  return id && CorvaneV4::mod_register_activation_plugin(id, fn) ? 1 : 0;
}

PSX_API int psx_mod_register_vblank_plugin(const char* id, void (*fn)(void)) {
  return id && CorvaneV4::mod_register_vblank_plugin(id, fn) ? 1 : 0;
}
