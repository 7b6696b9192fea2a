// [[plugin]] entries: a host plugin, registered by the program under its id,
// that a declared feature switches on. Whether the id is registered is asked
// at resolution time. Unknown keys are ignored.
#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"

namespace CorvaneV4::manifest {

void read_plugins(const Input& in, ModPackage& package) {
  if (!has(in.doc, "plugin")) return;
  require_kind(package, Section::Plugin);
  require(package, Gate::Plugins);
  int64_t position = 0;
  for (const Value& element : *tables(in.doc, "plugin")) {
    const Value& t = entry(element);
    ModPlugin plugin;
    plugin.feature = required_string(t, "feature");
    if (!in.ids->feature(plugin.feature)) fail("plugin references unknown feature");
    plugin.id = required_string(t, "id");
    if (!mod_id_valid(plugin.id)) fail("invalid plugin id");
    plugin.order = lenient_integer(t, "order", position++);
    read_when_conditions(t, in, plugin.feature, plugin.when, "plugin");
    package.plugins.push_back(std::move(plugin));
  }
}

}  // namespace CorvaneV4::manifest
