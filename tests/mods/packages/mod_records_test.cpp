// Package records: channel words, the lookups and a fresh record.
#include <gtest/gtest.h>

#include "mods/packages/mod_package.h"

namespace {

using namespace CorvaneV4;

TEST(ModRecords, ChannelNames) {
  const struct {
    uint32_t value;
    const char* name;
  } names[] = {{0, "stable"}, {1, "experimental"}, {2, "developer"}, {3, "stable"}, {7, "stable"}};
  for (const auto& n : names) EXPECT_STREQ(mod_channel_name(static_cast<ModChannel>(n.value)), n.name) << n.value;

  const struct {
    const char* text;
    bool ok;
    ModChannel result;
  } words[] = {
      {"stable", true, ModChannel::Stable},          {"experimental", true, ModChannel::Experimental},
      {"developer", true, ModChannel::Developer},    {"Stable", false, ModChannel::Developer},
      {" stable", false, ModChannel::Developer},     {"stable ", false, ModChannel::Developer},
      {"", false, ModChannel::Developer},
  };
  for (const auto& w : words) {
    ModChannel c = ModChannel::Developer;
    EXPECT_EQ(mod_channel_from_name(w.text, c), w.ok) << w.text;
    EXPECT_EQ(c, w.result) << w.text;
  }
}

TEST(ModRecords, FindOptionMatchesFeatureAndId) {
  ModPackage p;
  for (const auto& [id, name] : {std::pair{"a", ""}, std::pair{"b", ""}, std::pair{"a", "second"}}) {
    p.features.emplace_back();
    p.features.back().id = id;
    p.features.back().name = name;
  }
  for (const auto& [feature, label] : {std::pair{"a", "ax"}, std::pair{"b", "bx"}, std::pair{"b", "bx2"}}) {
    p.options.emplace_back();
    p.options.back().feature = feature;
    p.options.back().id = "x";
    p.options.back().label = label;
  }
  ASSERT_NE(p.find_option("b", "x"), nullptr);
  EXPECT_EQ(p.find_option("b", "x")->label, "bx");
  EXPECT_EQ(p.find_option("a", "x")->label, "ax");
  EXPECT_EQ(p.find_option("c", "x"), nullptr);
  EXPECT_EQ(p.find_option("a", "y"), nullptr);
  EXPECT_EQ(p.find_feature("a")->name, "");
  EXPECT_EQ(p.find_feature("c"), nullptr);
}

TEST(ModRecords, FreshRecordDefaults) {
  const ModPackage p;
  EXPECT_EQ(p.resolver, "declarative");
  EXPECT_EQ(p.save_compatibility, "shared");
  EXPECT_EQ(p.channel, ModChannel::Stable);
  EXPECT_EQ(p.origin, ModPackageOrigin::Installed);
  EXPECT_EQ(p.format_version, 0u);
  EXPECT_TRUE(p.id.empty() && p.version.empty() && p.name.empty() && p.root.empty() && p.native_digest.empty());
  EXPECT_TRUE(p.author_links.empty() && p.targets.empty() && p.dependencies.empty() && p.conflicts.empty() &&
              p.features.empty() && p.options.empty() && p.constraints.empty() && p.patches.empty() &&
              p.overlays.empty() && p.plugins.empty() && p.native_modules.empty() && p.indexed_files.empty() &&
              p.resources.empty() && p.derived_discs.empty());
  EXPECT_EQ(ModOption().step, 1);
  EXPECT_EQ(ModOption().group, "General");
  EXPECT_EQ(ModFeature().group, "General");
  EXPECT_EQ(ModResource().format, "file");
  EXPECT_EQ(ModRequirement().version, "*");
  EXPECT_TRUE(ModFeaturePredicate().enabled);
  EXPECT_FALSE(ModFeatureSelection().enabled.has_value());
}

// Moving a record leaves the source's containers empty, as the catalogue and
// the reader's reset rely on.
TEST(ModRecords, MoveEmptiesTheSource) {
  ModPackage p;
  p.id = "a-rather-long-package-id-beyond-small-strings";
  p.root = "/some/where/far/enough/to/allocate";
  p.features.emplace_back();
  ModPackage q = std::move(p);
  EXPECT_EQ(q.features.size(), 1u);
  EXPECT_TRUE(p.id.empty() && p.root.empty() && p.features.empty());
}

}  // namespace
