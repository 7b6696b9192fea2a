// Member-by-member comparison of package records, so a test names the one
// member that differs.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mods/packages/mod_package.h"

namespace mod_test {

using namespace CorvaneV4;

#define MOD_EXPECT_MEMBER(m) EXPECT_EQ(a.m, b.m) << where << "." #m

template <class T, class F>
void expect_list(const std::vector<T>& a, const std::vector<T>& b, const std::string& where, F each) {
  ASSERT_EQ(a.size(), b.size()) << where;
  for (size_t i = 0; i < a.size(); ++i) each(a[i], b[i], where + "[" + std::to_string(i) + "]");
}

inline void expect_same(const ModFeature& a, const ModFeature& b, const std::string& where) {
  MOD_EXPECT_MEMBER(id);
  MOD_EXPECT_MEMBER(name);
  MOD_EXPECT_MEMBER(author);
  MOD_EXPECT_MEMBER(description);
  MOD_EXPECT_MEMBER(group);
  MOD_EXPECT_MEMBER(channel);
  MOD_EXPECT_MEMBER(default_enabled);
  MOD_EXPECT_MEMBER(hidden);
  MOD_EXPECT_MEMBER(legacy);
}

inline void expect_same(const ModOption& a, const ModOption& b, const std::string& where) {
  MOD_EXPECT_MEMBER(feature);
  MOD_EXPECT_MEMBER(id);
  MOD_EXPECT_MEMBER(label);
  MOD_EXPECT_MEMBER(description);
  MOD_EXPECT_MEMBER(group);
  MOD_EXPECT_MEMBER(type);
  MOD_EXPECT_MEMBER(default_value);
  MOD_EXPECT_MEMBER(min);
  MOD_EXPECT_MEMBER(max);
  MOD_EXPECT_MEMBER(step);
  MOD_EXPECT_MEMBER(disabled_by);
  expect_list(a.choices, b.choices, where + ".choices", [](const ModChoice& a, const ModChoice& b, const std::string& where) {
    MOD_EXPECT_MEMBER(value);
    MOD_EXPECT_MEMBER(label);
  });
}

inline void expect_same(const ModResource& a, const ModResource& b, const std::string& where) {
  MOD_EXPECT_MEMBER(feature);
  MOD_EXPECT_MEMBER(id);
  MOD_EXPECT_MEMBER(label);
  MOD_EXPECT_MEMBER(description);
  MOD_EXPECT_MEMBER(file_patterns);
  MOD_EXPECT_MEMBER(file_description);
  MOD_EXPECT_MEMBER(format);
  MOD_EXPECT_MEMBER(required);
}

inline void expect_same(const ModConstraint& a, const ModConstraint& b, const std::string& where) {
  MOD_EXPECT_MEMBER(feature);
  MOD_EXPECT_MEMBER(kind);
  MOD_EXPECT_MEMBER(direction);
  MOD_EXPECT_MEMBER(options);
  MOD_EXPECT_MEMBER(requires_feature);
  MOD_EXPECT_MEMBER(requires_option);
  MOD_EXPECT_MEMBER(requires_value);
}

// The header, the lists this comparison knows and the sizes of the content
// lists.
inline void expect_same(const ModPackage& a, const ModPackage& b, const std::string& where = "package") {
  MOD_EXPECT_MEMBER(format_version);
  MOD_EXPECT_MEMBER(id);
  MOD_EXPECT_MEMBER(version);
  MOD_EXPECT_MEMBER(name);
  MOD_EXPECT_MEMBER(author);
  MOD_EXPECT_MEMBER(description);
  MOD_EXPECT_MEMBER(license);
  MOD_EXPECT_MEMBER(source_name);
  MOD_EXPECT_MEMBER(source_url);
  MOD_EXPECT_MEMBER(resolver);
  MOD_EXPECT_MEMBER(save_compatibility);
  MOD_EXPECT_MEMBER(channel);
  MOD_EXPECT_MEMBER(origin);
  MOD_EXPECT_MEMBER(root);
  MOD_EXPECT_MEMBER(conflicts);
  MOD_EXPECT_MEMBER(native_digest);
  expect_list(a.author_links, b.author_links, where + ".author_links",
              [](const ModAuthorLink& a, const ModAuthorLink& b, const std::string& where) {
                MOD_EXPECT_MEMBER(name);
                MOD_EXPECT_MEMBER(url);
              });
  expect_list(a.targets, b.targets, where + ".targets", [](const ModTarget& a, const ModTarget& b, const std::string& where) {
    MOD_EXPECT_MEMBER(game_id);
    MOD_EXPECT_MEMBER(exe_sha256);
    MOD_EXPECT_MEMBER(disc_sha256);
  });
  expect_list(a.dependencies, b.dependencies, where + ".dependencies",
              [](const ModRequirement& a, const ModRequirement& b, const std::string& where) {
                MOD_EXPECT_MEMBER(id);
                MOD_EXPECT_MEMBER(version);
              });
  const auto same = [](const auto& a, const auto& b, const std::string& where) { expect_same(a, b, where); };
  expect_list(a.features, b.features, where + ".features", same);
  expect_list(a.options, b.options, where + ".options", same);
  expect_list(a.resources, b.resources, where + ".resources", same);
  expect_list(a.constraints, b.constraints, where + ".constraints", same);
  EXPECT_EQ(a.patches.size(), b.patches.size()) << where;
  EXPECT_EQ(a.overlays.size(), b.overlays.size()) << where;
  EXPECT_EQ(a.plugins.size(), b.plugins.size()) << where;
  EXPECT_EQ(a.native_modules.size(), b.native_modules.size()) << where;
  EXPECT_EQ(a.indexed_files.size(), b.indexed_files.size()) << where;
  EXPECT_EQ(a.derived_discs.size(), b.derived_discs.size()) << where;
}

}  // namespace mod_test
