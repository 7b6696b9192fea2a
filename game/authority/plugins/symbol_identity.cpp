// The native-mod symbol identity check (see symbol_identity.h).
#include "game/authority/plugins/symbol_identity.h"

#include "runtime/core/overlays/overlay_loader.h"

// Recursion reaches the outermost parent before comparing anything, so one failing ancestor
// answers 0 for every record below it.
int orvandale_symbol_identity_matches(const PsxNativeCodeIdentity* identity) {
  if (!identity) return 0;
  if (identity->parent && !orvandale_symbol_identity_matches(identity->parent)) return 0;
  return psx_overlay_static_code_matches(identity->ranges, identity->range_count, identity->digest) ? 1 : 0;
}
