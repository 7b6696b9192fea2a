// Channel words and the lookups of a package record.
#include "mods/packages/mod_package.h"

namespace CorvaneV4 {

const char* mod_channel_name(ModChannel channel) {
  switch (channel) {
    case ModChannel::Experimental: return "experimental";
    case ModChannel::Developer: return "developer";
    default: return "stable";
  }
}

bool mod_channel_from_name(const std::string& text, ModChannel& out) {
  if (text == "stable") out = ModChannel::Stable;
  else if (text == "experimental") out = ModChannel::Experimental;
  else if (text == "developer") out = ModChannel::Developer;
  else return false;
  return true;
}

// The result points into `features`, so it is valid only until that list grows or the package is
// destroyed.
const ModFeature* ModPackage::find_feature(const std::string& wanted) const {
  for (const ModFeature& f : features)
    if (f.id == wanted) return &f;
  return nullptr;
}

const ModOption* ModPackage::find_option(const std::string& feature, const std::string& wanted) const {
  // Both fields must match because two features may each have an option with the same id. The
  // pointer goes stale when `options` grows, as with find_feature.
  for (const ModOption& o : options)
    if (o.feature == feature && o.id == wanted) return &o;
  return nullptr;
}

}  // namespace CorvaneV4
