// Version parsing, ordering and requirement matching.
#include "mods/packages/mod_version.h"

#include <limits>

namespace CorvaneV4 {
namespace {

// Parses version texts into three numbers and a prerelease, and builds ordering, requirement
// matching and the choice of the newest package on that parse. Comparisons and the "^" form both
// end in compare_parsed, which falls back to text order, so a malformed version still gets an
// answer instead of an error.
int sign_of(int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; }

// Digits only (leading zeros allowed) into a signed 64-bit number; false
// when the value does not fit.
bool read_number(const std::string& digits, int64_t& out) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  int64_t value = 0;
  for (char c : digits) {
    const int d = c - '0';
    // Tested before multiplying, since signed overflow is undefined. With value 922337203685477580
    // a next digit 7 just fits, while 8 lowers the limit to 922337203685477579 and is refused.
    if (value > (kMax - d) / 10) return false;
    value = value * 10 + d;
  }
  out = value;
  return true;
}

int compare_text(const std::string& a, const std::string& b) { return sign_of(a.compare(b)); }

// The two texts parsed as versions, or the plain text order when either is
// not a valid version.
int compare_parsed(const std::string& a, const ModVersion& va, const std::string& b, const ModVersion& vb) {
  // By text, "1.2" is newer than "1.10.0", because '2' sorts after '1'.
  if (!va.valid || !vb.valid) return compare_text(a, b);
  const int64_t na[3] = {va.major, va.minor, va.patch};
  const int64_t nb[3] = {vb.major, vb.minor, vb.patch};
  for (int i = 0; i < 3; ++i)
    if (na[i] != nb[i]) return na[i] < nb[i] ? -1 : 1;
  const bool ea = va.prerelease.empty(), eb = vb.prerelease.empty();
  if (ea && eb) return 0;
  if (ea != eb) return ea ? 1 : -1;  // the release is newer than its prereleases
  // Digits get no numeric treatment here: "rc10" is older than "rc9".
  return compare_text(va.prerelease, vb.prerelease);
}

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

ModVersion mod_parse_version(const std::string& text) {
  ModVersion v;
  const size_t dash = text.find('-');
  // Cutting at the first dash keeps later dots out of the number loop: "1.2.3-rc.1" gives core
  // "1.2.3" and prerelease "rc.1".
  const std::string core = dash == std::string::npos ? text : text.substr(0, dash);
  if (dash != std::string::npos) v.prerelease = text.substr(dash + 1);
  int64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  size_t pos = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t dot = core.find('.', pos);
    const std::string part = core.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    if (part.empty()) return v;
    for (char c : part)
      if (c < '0' || c > '9') return v;
    if (!read_number(part, *parts[i])) {
      v.overflow = true;
      return v;
    }
    if (dot == std::string::npos) {
      // The text ended after part i, so "1.2" stops at i = 1 and is invalid.
      v.valid = i == 2;
      return v;
    }
    if (i == 2) {
      // One trailing dot after the third number is allowed; anything more is
      // a fourth part.
      v.valid = dot + 1 == core.size();
      return v;
    }
    pos = dot + 1;
  }
  return v;
}

int mod_compare_versions(const std::string& a, const std::string& b) {
  return compare_parsed(a, mod_parse_version(a), b, mod_parse_version(b));
}

bool mod_version_satisfies(const std::string& version, const std::string& requirement) {
  if (requirement.empty() || requirement == "*") return true;
  // The two-character operators must be tried first; otherwise ">" would take ">=1.0.0" and
  // compare with "=1.0.0".
  if (starts_with(requirement, ">=")) return mod_compare_versions(version, requirement.substr(2)) >= 0;
  if (starts_with(requirement, "<=")) return mod_compare_versions(version, requirement.substr(2)) <= 0;
  if (starts_with(requirement, ">")) return mod_compare_versions(version, requirement.substr(1)) > 0;
  if (starts_with(requirement, "<")) return mod_compare_versions(version, requirement.substr(1)) < 0;
  if (starts_with(requirement, "^")) {
    const std::string base = requirement.substr(1);
    const ModVersion vb = mod_parse_version(base), vv = mod_parse_version(version);
    // Both must be valid, since text order says nothing about majors. "^1.4.0" accepts 1.9.2 but
    // refuses 2.0.0 and 1.4.0-rc.
    return vb.valid && vv.valid && vb.major == vv.major && compare_parsed(version, vv, base, vb) >= 0;
  }
  return version == requirement;
}

const ModPackage* mod_find_package(const ModCatalogue& catalogue, const std::string& id, const std::string& version) {
  const auto found = catalogue.find(id);
  if (found == catalogue.end() || found->second.empty()) return nullptr;
  const auto& versions = found->second;
  if (!version.empty()) {
    const auto exact = versions.find(version);
    // Points into the catalogue, so it is good only while that entry exists.
    return exact == versions.end() ? nullptr : &exact->second;
  }
  const ModPackage* best = nullptr;
  // Compares the key with the version inside the best record, so the two must agree.
  for (const auto& [key, package] : versions)
    if (!best || mod_compare_versions(key, best->version) > 0) best = &package;
  return best;
}

}  // namespace CorvaneV4
