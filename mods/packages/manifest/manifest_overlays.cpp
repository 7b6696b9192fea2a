// [[overlay]] entries: a package file laid over a stretch of the disc, owned
// by a declared feature. The payload is read and checked against its digest
// now (once, however many entries name it); only its length is kept.
// Unknown keys are ignored.
#include <limits>

#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"

namespace CorvaneV4::manifest {
namespace {

void read_when_feature(const Value& t, const ModPackage& package, ModOverlay& overlay) {
  require(package, Gate::OverlayWhenFeature);
  only_keys(t, {"package", "feature", "enabled"}, "overlay when_feature has unknown field: ");
  overlay.has_when_feature = true;
  overlay.when_feature_package = required_string(t, "package");
  overlay.when_feature_feature = required_string(t, "feature");
  overlay.when_feature_enabled = required_bool(t, "enabled");
  if (!mod_id_valid(overlay.when_feature_package) || !mod_id_valid(overlay.when_feature_feature))
    fail("overlay when_feature references an invalid id");
}

void read_overlay(const Value& t, const Input& in, const ModPackage& package, int64_t position, ModOverlay& overlay) {
  overlay.feature = required_string(t, "feature");
  if (!in.ids->feature(overlay.feature)) fail("overlay references unknown feature");
  const std::string target = required_string(t, "target");
  if (target == "disc_raw") overlay.target = ModPatchTarget::DiscRaw;
  else if (target == "disc_user") overlay.target = ModPatchTarget::DiscUser;
  else fail("overlay target must be disc_raw or disc_user");
  overlay.offset = required_integer(t, "offset");
  if (overlay.offset < 0) fail("overlay offset is negative");
  const std::string file = required_string(t, "file");
  if (!mod_relative_path_safe(file)) fail("overlay file path is unsafe");
  overlay.file = package.root / file;
  overlay.sha256 = required_string(t, "sha256");
  overlay.expected_sha256 = strict_string(t, "expected_sha256", "");
  if (!sha256_text(overlay.sha256) || (!overlay.expected_sha256.empty() && !sha256_text(overlay.expected_sha256)))
    fail("overlay hashes must be lowercase SHA-256");
  overlay.size =
      payload_size(in, package, overlay.file, overlay.sha256, "overlay", "overlay file escapes package root");
  if (overlay.size > std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(overlay.offset))
    fail("overlay range overflows");
  overlay.order = lenient_integer(t, "order", position);
  read_when_conditions(t, in, overlay.feature, overlay.when, "overlay");
  if (has(t, "when_feature")) read_when_feature(required(t, "when_feature"), package, overlay);
}

}  // namespace

void read_overlays(const Input& in, ModPackage& package) {
  if (!has(in.doc, "overlay")) return;
  require_kind(package, Section::Overlay);
  int64_t position = 0;
  for (const Value& element : *tables(in.doc, "overlay")) {
    ModOverlay overlay;
    read_overlay(entry(element), in, package, position++, overlay);
    package.overlays.push_back(std::move(overlay));
  }
  if (!package.overlays.empty())
    require_exact_target_discs(package, "feature disc overlays require an exact disc_sha256 on every [[target]]");
}

}  // namespace CorvaneV4::manifest
