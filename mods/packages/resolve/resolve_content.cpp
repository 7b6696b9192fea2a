// The places of the resolution phases that read disc and content entries:
// derived discs (before a package's patches), overlays, native modules,
// plugins, indexed files and resources (after them), and the checks across
// packages once all are resolved. They contribute nothing yet, so a plan
// holds the writes of patches and built-in resolvers only.
#include "mods/packages/resolve/resolve.h"

namespace CorvaneV4 {

void mod_resolve_derived_discs(const ModResolveInput&, ModResolution&) {}

void mod_resolve_content(const ModResolveInput&, ModResolution&) {}

void mod_resolve_cross_checks(const ModPackageManager&, const std::string&, ModResolution&) {}

}  // namespace CorvaneV4
