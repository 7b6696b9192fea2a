// The plugin, built-in resolver and indexed-file format registries, and the
// plan record. The registries live for the whole process, so every case uses
// ids of its own.
#include <gtest/gtest.h>

#include "mods/packages/mod_registries.h"

namespace {

using namespace CorvaneV4;

int g_calls[3];
void first() { ++g_calls[0]; }
void second() { ++g_calls[1]; }
void third() { ++g_calls[2]; }

const char* kRefused[] = {"Upper", "a space", ".lead", "trail.", ""};

TEST(ModRegistries, Plugins) {
  EXPECT_TRUE(mod_register_activation_plugin("t.pgxp", first));
  EXPECT_FALSE(mod_register_activation_plugin("t.pgxp", second));  // the first stays
  EXPECT_TRUE(mod_invoke_activation_plugin("t.pgxp"));
  EXPECT_EQ(g_calls[0], 1);
  EXPECT_EQ(g_calls[1], 0);

  // An activation and a VBlank function share one entry.
  EXPECT_FALSE(mod_plugin_registered("t.shared"));
  EXPECT_TRUE(mod_register_vblank_plugin("t.shared", third));
  EXPECT_TRUE(mod_plugin_registered("t.shared"));
  EXPECT_FALSE(mod_invoke_activation_plugin("t.shared"));  // only a VBlank function: nothing runs
  EXPECT_TRUE(mod_invoke_vblank_plugin("t.shared"));
  EXPECT_EQ(g_calls[2], 1);
  EXPECT_TRUE(mod_register_activation_plugin("t.shared", second));
  EXPECT_TRUE(mod_invoke_activation_plugin("t.shared"));
  EXPECT_EQ(g_calls[1], 1);
  EXPECT_FALSE(mod_invoke_vblank_plugin("t.unknown"));

  EXPECT_FALSE(mod_register_activation_plugin("t.null", nullptr));
  EXPECT_FALSE(mod_plugin_registered("t.null"));
  std::vector<std::string> refused(std::begin(kRefused), std::end(kRefused));
  refused.push_back(std::string(97, 'a'));
  for (const std::string& id : refused) {
    EXPECT_FALSE(mod_register_activation_plugin(id, first)) << id;
    EXPECT_FALSE(mod_register_vblank_plugin(id, first)) << id;
    EXPECT_EQ(psx_mod_register_activation_plugin(id.c_str(), first), 0) << id;
    EXPECT_FALSE(mod_plugin_registered(id)) << id;
  }
  EXPECT_TRUE(mod_register_activation_plugin(std::string(96, 'a'), first));

  EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, first), 0);
  EXPECT_EQ(psx_mod_register_vblank_plugin(nullptr, first), 0);
  EXPECT_EQ(psx_mod_register_activation_plugin("t.c-entry", nullptr), 0);
  EXPECT_EQ(psx_mod_register_activation_plugin("t.c-entry", first), 1);
  EXPECT_EQ(psx_mod_register_vblank_plugin("t.c-entry", second), 1);
  EXPECT_EQ(psx_mod_register_vblank_plugin("t.c-entry", second), 0);
}

TEST(ModRegistries, BuiltinResolversAndFormats) {
  const auto resolver = [](const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                           std::vector<ModResolution::Write>& writes, std::vector<std::string>&) {
    writes.emplace_back();
    return true;
  };
  const size_t before = mod_builtin_resolver_registry().size();
  EXPECT_FALSE(mod_register_builtin_resolver("t.empty", ModBuiltinResolver()));
  EXPECT_EQ(mod_builtin_resolver_registry().size(), before);
  EXPECT_TRUE(mod_register_builtin_resolver("t.battle", resolver));
  EXPECT_FALSE(mod_register_builtin_resolver("t.battle", resolver));
  for (const char* id : kRefused) EXPECT_FALSE(mod_register_builtin_resolver(id, resolver)) << id;
  std::vector<ModResolution::Write> writes;
  std::vector<std::string> errors;
  EXPECT_TRUE(mod_builtin_resolver_registry().at("t.battle")(ModPackage(), ModSelection(), ModBuiltinResolverContext(),
                                                            writes, errors));
  EXPECT_EQ(writes.size(), 1u);

  EXPECT_FALSE(mod_indexed_file_format_registered("t.format"));
  EXPECT_TRUE(mod_indexed_file_format_register("t.format"));
  EXPECT_FALSE(mod_indexed_file_format_register("t.format"));
  EXPECT_TRUE(mod_indexed_file_format_registered("t.format"));
  for (const char* name : kRefused) EXPECT_FALSE(mod_indexed_file_format_register(name)) << name;
  EXPECT_STREQ(mod_native_platform(), "linux-x86_64");
}

TEST(ModResolutionRecord, FreshPlanAndDeepCopies) {
  ModResolution plan;
  EXPECT_FALSE(plan.ok);
  EXPECT_TRUE(plan.digest.empty() && plan.packages.empty() && plan.writes.empty() && plan.overlays.empty() &&
              plan.derived_discs.empty() && plan.plugins.empty() && plan.native_modules.empty() &&
              plan.indexed_files.empty() && plan.resources.empty() && plan.diagnostics.empty() && plan.errors.empty());
  ModResolution::Write w;
  w.expected = {1, 2};
  w.fields.push_back({4, {9}});
  plan.writes.push_back(w);
  ModResolution copy = plan;
  copy.writes[0].fields[0].bytes[0] = 7;
  EXPECT_EQ(plan.writes[0].fields[0].bytes[0], 9);
  ModResolution moved = std::move(copy);
  EXPECT_TRUE(copy.writes.empty());
  EXPECT_EQ(moved.writes.size(), 1u);
}

}  // namespace
