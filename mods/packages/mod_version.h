// Version texts: MAJOR.MINOR.PATCH with an optional '-' and a free prerelease
// text, their order, the requirement forms a dependency may state, and the
// catalogue lookup by id and version. Free functions without state.
#pragma once

#include <cstdint>
#include <string>

#include "mods/packages/mod_package.h"

namespace CorvaneV4 {

struct ModVersion {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  std::string prerelease;  // everything after the first '-'
  bool valid = false;
  // A number part does not fit in 64 bits. Such a text is never valid; the
  // manifest and state readers report it as "stoll", and comparisons treat it
  // as any other invalid text.
  bool overflow = false;
};

// After a failure only `valid` and `overflow` may be relied on: the numbers
// read before the fault are kept.
ModVersion mod_parse_version(const std::string& text);
// Negative, 0 or positive as `a` is older than, equal to or newer than `b`.
// Two valid texts compare by number, then prerelease (a release is newer than
// its prereleases); otherwise the raw texts compare in byte order.
int mod_compare_versions(const std::string& a, const std::string& b);
// "" and "*" accept anything; ">=", "<=", ">", "<" compare; "^" needs the
// same major number and no older version; any other text must be equal.
bool mod_version_satisfies(const std::string& version, const std::string& requirement);
// The package stored under exactly `version`, or with an empty version the
// newest one (ties keep the first key in text order); null when none.
const ModPackage* mod_find_package(const ModCatalogue& catalogue, const std::string& id, const std::string& version);

}  // namespace CorvaneV4
