// The shared value checks: ids, digests, package-relative paths, canonical
// integers, option values and the ordered_integer rule.
#include <gtest/gtest.h>

#include <map>

#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_constraints.h"

namespace {

using namespace CorvaneV4;

TEST(ModChecks, Ids) {
  const struct {
    std::string id;
    bool valid;
  } cases[] = {
      {std::string(96, 'a'), true}, {std::string(97, 'a'), false}, {"a.b", true},   {"a..b", true},
      {"a_b-1", true},              {"0", true},                   {".a", false},   {"a.", false},
      {"Ab", false},                {"a b", false},                {"a/b", false},  {"", false},
      {".", false},                 {"a\\b", false},               {"a\xc3\xa9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mod_id_valid(c.id), c.valid) << c.id;
}

TEST(ModChecks, LowerHex64) {
  const std::string good = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  EXPECT_TRUE(mod_is_lower_hex64(good.c_str()));
  for (const char bad : {'A', 'g', ' ', 'F'}) {
    std::string s = good;
    s[63] = bad;
    EXPECT_FALSE(mod_is_lower_hex64(s.c_str())) << bad;
  }
}

TEST(ModChecks, RelativePaths) {
  const struct {
    std::string path;
    bool safe;
  } cases[] = {
      {"a/b.bin", true},  {"a//b", true},   {"./a", true},    {"a/./b", true},   {"a\\b", true},
      {"a/b/../c", true}, {"x", true},      {"C", true},      {"1:x", true},     {std::string(512, 'a'), true},
      {"../a", false},    {"a/../..", false}, {".", false},   {"a/..", false},   {"a/", false},
      {"/a", false},      {"C:x", false},   {"c:", false},    {"\\a", false},    {"", false},
      {std::string(513, 'a'), false},       {std::string("..\0x", 4), false}, {std::string("a\0", 2), false},
  };
  for (const auto& c : cases) EXPECT_EQ(mod_relative_path_safe(c.path), c.safe) << c.path;
}

TEST(ModChecks, StrictIntegers) {
  const struct {
    const char* text;
    bool ok;
    int64_t value;
  } cases[] = {
      {"0", true, 0},
      {"15", true, 15},
      {"-7", true, -7},
      {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN},
      {"9223372036854775808", false, 0},
      {"-9223372036854775809", false, 0},
      {"015", false, 0},
      {"00", false, 0},
      {"-0", false, 0},
      {"-05", false, 0},
      {"+15", false, 0},
      {" 15", false, 0},
      {"15 ", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"1e3", false, 0},
      {"0x10", false, 0},
  };
  for (const auto& c : cases) {
    int64_t v = 42;
    EXPECT_EQ(mod_parse_integer_strict(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : 42) << c.text;
  }
}

ModOption integer(int64_t min, int64_t max, int64_t step) {
  ModOption o;
  o.type = ModOptionType::Integer;
  o.min = min;
  o.max = max;
  o.step = step;
  return o;
}

TEST(ModChecks, OptionValues) {
  const ModOption percent = integer(0, 100, 5), offset = integer(-5, 100, 5), stuck = integer(0, 100, 0),
                  negative_step = integer(0, 100, -5), wide = integer(INT64_MIN, INT64_MAX, 1);
  const ModOption flag;
  ModOption pick;
  pick.type = ModOptionType::Choice;
  pick.choices = {{"wide", "Wide"}, {"é", "E"}};
  const struct {
    const ModOption* option;
    std::string value;
    bool accepted;
  } cases[] = {
      {&percent, "0", true},      {&percent, "15", true},    {&percent, "100", true},  {&percent, "16", false},
      {&percent, "105", false},   {&percent, "015", false},  {&percent, "+15", false}, {&percent, " 15", false},
      {&percent, "-0", false},    {&percent, "-5", false},   {&offset, "0", true},     {&offset, "10", true},
      {&offset, "-5", true},      {&offset, "1", false},     {&stuck, "0", false},     {&stuck, "5", false},
      {&negative_step, "0", false}, {&wide, "9223372036854775807", true}, {&wide, "-9223372036854775808", true},
      {&flag, "true", true},      {&flag, "false", true},    {&flag, "True", false},   {&flag, "1", false},
      {&flag, "yes", false},      {&flag, "", false},        {&pick, "wide", true},    {&pick, "Wide", false},
      {&pick, "wide ", false},    {&pick, "é", true},        {&pick, "e", false},
  };
  for (const auto& c : cases) EXPECT_EQ(mod_option_accepts(*c.option, c.value), c.accepted) << c.value;
}

TEST(ModChecks, OrderedIntegerRule) {
  ModPackage p;
  for (const auto& [id, label] : {std::pair{"a", "First"}, std::pair{"b", "Second"}}) {
    ModOption o;
    o.feature = "f";
    o.id = id;
    o.label = label;
    p.options.push_back(o);
  }
  ModConstraint up;
  up.feature = "f";
  up.options = {"a", "b", "c"};
  ModConstraint down = up;
  down.direction = ModOrderDirection::Nonincreasing;
  const struct {
    const ModConstraint* rule;
    std::map<std::string, std::string> values;
    bool ok;
    const char* error;
  } cases[] = {
      {&up, {{"a", "1"}, {"b", "1"}, {"c", "2"}}, true, ""},
      {&up, {{"a", "1"}, {"b", "1"}, {"c", "0"}}, false, "Second must be less than or equal to c"},
      {&up, {{"a", "2"}, {"b", "1"}, {"c", "0"}}, false, "First must be less than or equal to Second"},
      {&down, {{"a", "2"}, {"b", "2"}, {"c", "-3"}}, true, ""},
      {&down, {{"a", "-1"}, {"b", "0"}, {"c", "0"}}, false, "First must be greater than or equal to Second"},
      {&up, {{"a", "+1"}, {"b", "2"}, {"c", "3"}}, false, "constraint references a non-integer value"},
      {&up, {{"a", "1"}, {"b", "02"}, {"c", "3"}}, false, "constraint references a non-integer value"},
      {&up, {{"a", "1"}, {"b", "2"}}, false, "constraint references a non-integer value"},  // c has no value
  };
  for (const auto& c : cases) {
    std::string error;
    const auto lookup = [&](const std::string& id) {
      const auto it = c.values.find(id);
      return it == c.values.end() ? std::string() : it->second;
    };
    EXPECT_EQ(mod_constraint_satisfied(p, *c.rule, lookup, &error), c.ok) << c.error;
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(mod_constraint_satisfied(p, *c.rule, lookup, nullptr), c.ok);
  }
  ModConstraint single = up;
  single.options = {"a"};
  EXPECT_TRUE(mod_constraint_satisfied(p, single, [](const std::string&) { return std::string("x"); }, nullptr));
}

}  // namespace
