// What a package contributes besides its patches: derived discs (a
// declarative legacy package's, before its patches), then overlays, native
// modules, plugins, indexed files and resources. Files are checked against
// the digests the manifest recorded, so a payload edited after installation
// is refused; native modules also need the player's trust (rule 3 of
// archive/archive_install.cpp). Overlay payloads are read once per file and
// shared by the entries that name it, up to kModPlanPayloadLimit laid in
// one plan. A failing entry is left out with its message and the next is
// taken. Conflicts between entries are decided later
// (resolve_conflicts.cpp, resolve_indexed_files.cpp).
#include <algorithm>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include "mods/packages/mod_files.h"
#include "mods/packages/mod_registries.h"
#include "mods/packages/mod_selection.h"
#include "mods/packages/resolve/resolve.h"

namespace CorvaneV4 {

namespace {

// The entry's feature exists and is on; an unknown feature skips the entry
// without a message.
bool feature_on(const ModResolveInput& in, const std::string& feature) {
  const ModFeature* f = in.package.find_feature(feature);
  return f && mod_feature_active(*f, in.selection);
}

std::string origin(const ModResolveInput& in, const std::string& feature) { return in.package.id + "/" + feature; }

// The entries that `take` selects, stably sorted by their `order`.
template <typename Entry, typename Take>
std::vector<const Entry*> selected_in_order(const std::vector<Entry>& entries, Take take) {
  std::vector<const Entry*> out;
  for (const Entry& e : entries)
    if (take(e)) out.push_back(&e);
  std::stable_sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
  return out;
}

// Every option of the feature mapped to its effective value.
std::map<std::string, std::string> option_values(const ModResolveInput& in, const std::string& feature) {
  std::map<std::string, std::string> out;
  for (const ModOption& o : in.package.options)
    if (o.feature == feature) out[o.id] = mod_option_value(in.package, in.selection, feature, o.id);
  return out;
}

// The state of another package's feature that an overlay's when_feature
// names: off unless that package is active and has the feature.
bool named_feature_on(const ModResolveInput& in, const ModOverlay& overlay) {
  const auto found = in.active.find(overlay.when_feature_package);
  if (found == in.active.end()) return false;
  const ModFeature* f = found->second->find_feature(overlay.when_feature_feature);
  return f && mod_feature_active(*f, in.manager.effective_selection(overlay.when_feature_package));
}

// One payload file as a resolution read it: its bytes and digest, or the
// reader's error.
struct PayloadRead {
  ModSharedBytes bytes;
  std::string sha256;
  std::string error;
};

// The payload at `file`, read the first time an entry names it (by the path
// with its links resolved) and shared by every later one.
const PayloadRead& read_payload(std::map<std::string, PayloadRead>& reads, const std::filesystem::path& file) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(file, ec);
  const auto [at, first] = reads.try_emplace(ec ? file.lexically_normal().string() : real.string());
  PayloadRead& r = at->second;
  if (!first) return r;
  ModBytes bytes;
  if (!mod_read_file(file, bytes, &r.error)) return r;
  r.sha256 = mod_sha256_hex(bytes);
  r.bytes = std::move(bytes);
  return r;
}

void resolve_overlays(const ModResolveInput& in, ModResolution& plan) {
  const auto take = [&](const ModOverlay& o) {
    return feature_on(in, o.feature) && mod_when_satisfied(in.package, in.selection, o.feature, o.when) &&
           (!o.has_when_feature || named_feature_on(in, o) == o.when_feature_enabled);
  };
  // The bytes the plan lays over the disc, counted per entry before any is
  // read: they bound what the commit indexes and checks sector by sector.
  uint64_t laid = 0;
  for (const ModResolution::Overlay& o : plan.overlays) laid += o.payload.size();
  std::map<std::string, PayloadRead> reads;
  for (const ModOverlay* o : selected_in_order(in.package.overlays, take)) {
    if (o->size > kModPlanPayloadLimit - laid) {
      plan.errors.push_back(origin(in, o->feature) + ": resolved active overlay payloads exceed the size limit of " +
                            std::to_string(kModPlanPayloadLimit) + " bytes");
      return;
    }
    laid += o->size;
    const PayloadRead& payload = read_payload(reads, o->file);
    if (!payload.error.empty()) {
      plan.errors.push_back(origin(in, o->feature) + ": " + payload.error);
    } else if (payload.bytes.size() != o->size || payload.sha256 != o->sha256) {
      plan.errors.push_back(origin(in, o->feature) + ": overlay payload changed after installation");
    } else {
      plan.overlays.push_back({o->target, static_cast<uint64_t>(o->offset), payload.bytes, o->sha256,
                               o->expected_sha256, in.package.id, o->feature});
    }
  }
}

// The manifest on disk still has the native digest that was catalogued, and
// the player trusted exactly that digest for this id and version.
bool native_trusted(const ModResolveInput& in, std::string& read_error) {
  ModPackage fresh;
  if (!ModPackageManager::read_manifest(in.package.root / "manifest.toml", fresh, &read_error)) return false;
  const auto trusted = in.manager.native_trust.find({in.package.id, in.package.version});
  return fresh.native_digest == in.package.native_digest && trusted != in.manager.native_trust.end() &&
         trusted->second == fresh.native_digest;
}

void resolve_native_modules(const ModResolveInput& in, ModResolution& plan) {
  if (in.package.native_modules.empty()) return;
  // Checked whether or not any module is wanted: an untrusted package is
  // reported as soon as it takes part.
  std::string read_error;
  if (!native_trusted(in, read_error)) {
    plan.errors.push_back(in.package.id +
                          ": native content changed or has not been explicitly trusted; reinstall through the "
                          "launcher. " +
                          read_error);
    return;
  }
  const std::string platform = mod_native_platform();
  std::set<std::pair<std::string, std::string>> wanted, available;
  for (const ModNativeModule& m : in.package.native_modules) {
    if (!feature_on(in, m.feature) || !mod_when_satisfied(in.package, in.selection, m.feature, m.when)) continue;
    wanted.emplace(m.feature, m.id);
    if (m.platform != platform) continue;
    available.emplace(m.feature, m.id);
    ModResolution::NativeModule module{m, in.package.id, {}};
    // The package is the effective one of its id, so its own values are the
    // manager's feature_option_value.
    for (const ModOption& o : in.package.options) {
      if (o.feature != m.feature) continue;
      const bool disabled =
          !o.disabled_by.empty() && mod_option_value(in.package, in.selection, m.feature, o.disabled_by) == "true";
      module.options[o.id] = disabled ? o.default_value : mod_option_value(in.package, in.selection, m.feature, o.id);
    }
    plan.native_modules.push_back(std::move(module));
  }
  for (const auto& [feature, id] : wanted)
    if (!available.contains({feature, id}))
      plan.errors.push_back(origin(in, feature) + ": native module " + id + " is unavailable for " + platform);
}

void resolve_plugins(const ModResolveInput& in, ModResolution& plan) {
  const auto take = [&](const ModPlugin& p) {
    return feature_on(in, p.feature) && mod_when_satisfied(in.package, in.selection, p.feature, p.when);
  };
  for (const ModPlugin* p : selected_in_order(in.package.plugins, take)) {
    if (mod_plugin_registered(p->id)) plan.plugins.push_back({p->id, in.package.id, p->feature});
    else plan.errors.push_back(origin(in, p->feature) + ": trusted plugin is unavailable: " + p->id);
  }
}

void resolve_indexed_files(const ModResolveInput& in, ModResolution& plan) {
  const auto take = [&](const ModIndexedFile& f) {
    return (f.disc_sha256.empty() || f.disc_sha256 == in.disc_sha256) && feature_on(in, f.feature) &&
           mod_when_satisfied(in.package, in.selection, f.feature, f.when) &&
           mod_when_features_satisfied(f.when_features, in.active, in.manager.selections);
  };
  for (const ModIndexedFile* f : selected_in_order(in.package.indexed_files, take)) {
    std::string error;
    if (!mod_indexed_file_format_registered(f->format)) {
      plan.errors.push_back(origin(in, f->feature) + ": indexed file format is unavailable: " + f->format);
    } else if (!mod_file_matches(f->file, f->size, f->sha256, &error)) {
      plan.errors.push_back(origin(in, f->feature) + ": " +
                            (error.empty() ? "indexed file payload changed after installation" : error));
    } else {
      // The payload is read later, once the slot checks have kept the entry.
      plan.indexed_files.push_back({f->format, f->index, {}, f->sha256, f->expected_sha256, in.package.id,
                                    f->feature, f->supersedes, f->compose, option_values(in, f->feature), f->file,
                                    f->size});
    }
  }
}

void resolve_resources(const ModResolveInput& in, ModResolution& plan) {
  for (const ModResource& r : in.package.resources) {
    const ModFeature* f = in.package.find_feature(r.feature);
    if (!f || !mod_feature_active(*f, in.selection)) continue;
    std::filesystem::path chosen;
    if (!f->legacy) {
      const auto choice = in.selection.features.find(r.feature);
      if (choice != in.selection.features.end()) {
        const auto path = choice->second.resources.find(r.id);
        if (path != choice->second.resources.end()) chosen = path->second;
      }
    }
    if (!chosen.empty()) plan.resources.push_back({in.package.id, r.feature, r.id, std::move(chosen)});
    else if (r.required) plan.errors.push_back(origin(in, r.feature) + ": required resource not selected: " + r.id);
  }
}

}  // namespace

void mod_resolve_derived_discs(const ModResolveInput& in, ModResolution& plan) {
  const std::vector<ModFeature>& features = in.package.features;
  if (features.empty() || !features.front().legacy || !in.selection.enabled) return;
  for (const ModDerivedDisc& d : in.package.derived_discs)
    if (mod_when_satisfied(in.package, in.selection, "legacy", d.when))
      plan.derived_discs.push_back({d.kind, d.patch, d.patch_sha256, d.output_size, d.output_sha256, in.package.id});
}

void mod_resolve_content(const ModResolveInput& in, ModResolution& plan) {
  resolve_overlays(in, plan);
  resolve_native_modules(in, plan);
  resolve_plugins(in, plan);
  resolve_indexed_files(in, plan);
  resolve_resources(in, plan);
}

}  // namespace CorvaneV4
