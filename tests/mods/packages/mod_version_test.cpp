// Version texts: validity, order, requirements and the catalogue lookup.
#include <gtest/gtest.h>

#include "mods/packages/mod_version.h"

namespace {

using namespace CorvaneV4;

const char* kHuge = "99999999999999999999";

TEST(ModVersion, Validity) {
  const struct {
    std::string text;
    bool valid;
    int64_t major, minor, patch;
    const char* prerelease;
  } cases[] = {
      {"1.2.3", true, 1, 2, 3, ""},
      {"1.2.3.", true, 1, 2, 3, ""},
      {"1.2.3-", true, 1, 2, 3, ""},
      {"01.02.03", true, 1, 2, 3, ""},
      {"1.0.0-rc.1", true, 1, 0, 0, "rc.1"},
      {"1.0.0-a-b/c", true, 1, 0, 0, "a-b/c"},
      {"9223372036854775807.0.0", true, INT64_MAX, 0, 0, ""},
      {"1.2", false, 0, 0, 0, nullptr},
      {"1", false, 0, 0, 0, nullptr},
      {"", false, 0, 0, 0, nullptr},
      {"1..3", false, 0, 0, 0, nullptr},
      {"a.b.c", false, 0, 0, 0, nullptr},
      {"1.2.3.4", false, 0, 0, 0, nullptr},
      {"1.2.3..", false, 0, 0, 0, nullptr},
      {"1.2-3.4", false, 0, 0, 0, nullptr},
      {"1.2.3+build", false, 0, 0, 0, nullptr},
      {"+1.2.3", false, 0, 0, 0, nullptr},
      {" 1.2.3", false, 0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    const ModVersion v = mod_parse_version(c.text);
    EXPECT_EQ(v.valid, c.valid) << c.text;
    EXPECT_FALSE(v.overflow) << c.text;
    if (!c.valid) continue;
    EXPECT_EQ(v.major, c.major) << c.text;
    EXPECT_EQ(v.minor, c.minor) << c.text;
    EXPECT_EQ(v.patch, c.patch) << c.text;
    EXPECT_EQ(v.prerelease, c.prerelease) << c.text;
  }
  for (const std::string& text : {std::string(kHuge) + ".0.0", "1." + std::string(kHuge) + ".0",
                                  std::string("1.0.9223372036854775808-x")}) {
    const ModVersion v = mod_parse_version(text);
    EXPECT_FALSE(v.valid) << text;
    EXPECT_TRUE(v.overflow) << text;
  }
  // A fault before the oversized part is a plain invalid text.
  EXPECT_FALSE(mod_parse_version(std::string("x.") + kHuge + ".0").overflow);
}

TEST(ModVersion, Comparison) {
  const std::string huge = std::string(kHuge) + ".0.0";
  const struct {
    std::string a, b;
    int sign;
  } cases[] = {
      {"1.2.3", "1.2.3", 0},
      {"1.2.3.", "1.2.3", 0},
      {"1.2.3-", "1.2.3", 0},
      {"01.0.0", "1.0.0", 0},
      {"1.0.0-rc.1", "1.0.0", -1},
      {"1.0.0", "1.0.0-rc.1", 1},
      {"1.0.0-rc.1", "1.0.0-rc.2", -1},
      {"1.0.0-rc10", "1.0.0-rc9", -1},
      {"1.0.0-beta", "1.0.0-alpha", 1},
      {"1.0.0-rc", "1.0.0-rc.1", -1},
      {"10.0.0-x", "2.0.0", 1},
      {"1.10.0", "1.9.0", 1},
      {"2.0.0", "1.99.99", 1},
      {"1.0.0", "banana", -1},
      {"banana", "1.0.0", 1},
      {"1.2", "1.10", 1},  // both invalid: text order
      // A number beyond 64 bits makes the text invalid: text order, no exception.
      {huge, "2.0.0", 1},
      {"10.0.0", huge, -1},
      {huge, huge, 0},
  };
  for (const auto& c : cases) {
    int r = 0;
    EXPECT_NO_THROW(r = mod_compare_versions(c.a, c.b)) << c.a << " vs " << c.b;
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

TEST(ModVersion, Requirements) {
  const std::string huge = std::string(kHuge) + ".0.0";
  const struct {
    std::string version, requirement;
    bool satisfied;
  } cases[] = {
      {"banana", "", true},
      {"banana", "*", true},
      {"1.2.0", ">=1.2.0", true},
      {"1.10.0", ">=1.2.0", true},
      {"1.2.0-beta", ">=1.2.0", false},
      {"2.0.0-rc1", "<2.0.0", true},
      {"2.0.0", "<2.0.0", false},
      {"2.0.0", "<=2.0.0", true},
      {"2.0.1", ">2.0.0", true},
      {"2.0.0", ">2.0.0", false},
      {"1.9.9", "^1.2.0", true},
      {"2.0.0", "^1.2.0", false},
      {"1.1.9", "^1.2.0", false},
      {"0.9.0", "^0.2.0", true},
      {"1.9.9", "^banana", false},
      {"1.0.0", "1.0.0", true},
      {"1.0.0", "1.0.0.", false},
      {"1.0.0", "01.0.0", false},
      {"1.0.0", ">= 1.0.0", true},  // " 1.0.0" is no version: text order, "1" > " "
      // Oversized numbers in the requirement: text order, no exception.
      {"1.0.0", ">=" + huge, false},
      {"99999999999999999999.0.1", ">=" + huge, true},
      {"1.0.0", "<" + huge, true},
      {"1.0.0", "^" + huge, false},
      {huge, "*", true},
  };
  for (const auto& c : cases) {
    bool r = false;
    EXPECT_NO_THROW(r = mod_version_satisfies(c.version, c.requirement)) << c.version << " " << c.requirement;
    EXPECT_EQ(r, c.satisfied) << c.version << " " << c.requirement;
  }
}

TEST(ModVersion, FindPackage) {
  ModCatalogue catalogue;
  for (const char* v : {"1.0.0", "1.10.0", "1.9.0"}) catalogue["a"][v].version = v;
  catalogue["empty"];
  catalogue["tie"]["1.0.0"].version = "1.0.0";
  catalogue["tie"]["01.0.0"].version = "01.0.0";
  const struct {
    const char *id, *version, *found;
  } cases[] = {
      {"a", "", "1.10.0"},        {"a", "1.9.0", "1.9.0"}, {"a", "1.9.0.", nullptr}, {"a", "01.9.0", nullptr},
      {"b", "", nullptr},         {"empty", "", nullptr},  {"tie", "", "01.0.0"},
  };
  for (const auto& c : cases) {
    const ModPackage* p = mod_find_package(catalogue, c.id, c.version);
    if (!c.found) {
      EXPECT_EQ(p, nullptr) << c.id << " " << c.version;
    } else {
      ASSERT_NE(p, nullptr) << c.id << " " << c.version;
      EXPECT_EQ(p->version, c.found);
    }
  }
}

}  // namespace
