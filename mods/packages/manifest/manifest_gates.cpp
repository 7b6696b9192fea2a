// The checks of the gate and package-kind tables (see manifest_gates.h).
#include "mods/packages/manifest/manifest_gates.h"

#include "mods/packages/manifest/manifest_keys.h"

namespace CorvaneV4::manifest {

void require(const ModPackage& package, Gate gate) {
  const GateRow& row = gate_row(gate);
  if (package.format_version < row.minimum) fail(row.message);
}

void require_kind(const ModPackage& package, Section section) {
  for (const KindRow& row : kKindRows)
    if (row.section == section && row.feature_style == mod_is_legacy_package(package)) fail(row.message);
}

}  // namespace CorvaneV4::manifest
