// The identity text of a plan: one line per fact, each ending in a line
// feed, in nine sections (source disc, packages with their feature states
// and option values, writes, overlays, derived discs, plugins, native
// modules, indexed files, resources). Two plans have the same text exactly
// when they select the same disc, package versions, feature states and
// option values and produce the same entries in the same order; the plan's
// digest is the SHA-256 of the text. Payload paths and option maps are not
// part of it: the option values stand in the feature lines.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "mods/packages/resolve/resolve.h"

namespace CorvaneV4 {

namespace {

std::string hex(uint64_t value) {
  char text[20];
  std::snprintf(text, sizeof text, "%" PRIx64, value);
  return text;
}

const char* target_name(ModPatchTarget target) {
  switch (target) {
    case ModPatchTarget::MainExe: return "main_exe";
    case ModPatchTarget::DiscRaw: return "disc_raw";
    default: return "disc_user";
  }
}

// "feature:" lines of one package: every feature with its state, then each
// of its options with the stored value or the default, disabled features
// included.
void package_lines(std::string& out, const ModPackage& package, const ModSelection* stored) {
  out += package.id + "@" + package.version + "\n";
  for (const ModFeature& f : package.features) {
    bool on = f.default_enabled;
    const std::map<std::string, std::string>* values = nullptr;
    if (stored && f.legacy) {
      on = stored->enabled;
      values = &stored->values;
    } else if (stored) {
      if (const auto entry = stored->features.find(f.id); entry != stored->features.end()) {
        if (entry->second.enabled) on = *entry->second.enabled;
        values = &entry->second.values;
      }
    }
    out += "feature:" + f.id + "=" + (on ? "enabled" : "disabled") + "\n";
    for (const ModOption& o : package.options) {
      if (o.feature != f.id) continue;
      const auto value = values ? values->find(o.id) : std::map<std::string, std::string>::const_iterator();
      const bool has = values && value != values->end();
      out += "feature:" + f.id + ":" + o.id + "=" + (has ? value->second : o.default_value) + "\n";
    }
  }
}

void write_line(std::string& out, const ModResolution::Write& w) {
  const std::string owner = ":" + w.package_id + ":" + w.feature_id + "\n";
  if (w.fields.empty()) {
    out += std::string(target_name(w.target)) + "@" + hex(w.address) + ":" + mod_hex_bytes(w.expected) + ">" +
           mod_hex_bytes(w.replacement) + owner;
    return;
  }
  out += std::string("sparse_") + target_name(w.target) + "@" + hex(w.address) + ":guard=" + mod_hex_bytes(w.expected) +
         ":owned=";
  for (const auto& field : w.fields) out += hex(field.offset) + "=" + mod_hex_bytes(field.bytes) + ",";
  out += owner;
}

}  // namespace

std::string mod_plan_identity_text(const ModResolution& plan, const std::string& disc_sha256,
                                   const std::map<std::string, ModSelection>& selections) {
  std::string out = "source_disc=" + disc_sha256 + "\n";
  for (const ModPackage* package : plan.packages) {
    const auto stored = selections.find(package->id);
    package_lines(out, *package, stored == selections.end() ? nullptr : &stored->second);
  }
  for (const auto& w : plan.writes) write_line(out, w);
  for (const auto& o : plan.overlays) {
    out += std::string(o.target == ModPatchTarget::DiscRaw ? "disc_raw_overlay" : "disc_user_overlay") + "@" +
           hex(o.offset) + ":" + o.sha256 + ":" + o.expected_sha256 + ":" + o.package_id + ":" + o.feature_id + "\n";
  }
  for (const auto& d : plan.derived_discs) {
    out += "derived_disc:" + d.kind + ":" + d.patch_sha256 + ":" + std::to_string(d.output_size) + ":" +
           d.output_sha256 + ":" + d.package_id + "\n";
  }
  for (const auto& p : plan.plugins) out += "plugin:" + p.plugin_id + ":" + p.package_id + ":" + p.feature_id + "\n";
  for (const auto& n : plan.native_modules) {
    const ModNativeModule& m = n.module;
    out += "native-v1:" + n.package_id + ":" + m.feature + ":" + m.id + ":" + m.platform + ":" + m.sha256 + "\n";
    for (const ModNativeHook& h : m.hooks) {
      out += "hook:" + std::to_string(h.address) + ":" + mod_hex_bytes(h.expected) + ":" +
             std::to_string(h.resume_address) + "\n";
    }
  }
  for (const auto& f : plan.indexed_files) {
    std::vector<std::string> supersedes = f.supersedes;
    std::sort(supersedes.begin(), supersedes.end());
    out += "indexed-file-v2:" + f.format + ":" + std::to_string(f.index) + ":" + f.sha256 + ":" +
           std::to_string(f.payload.size()) + ":" + f.expected_sha256 + ":" + f.package_id + ":" + f.feature_id +
           ":" + f.compose + ":supersedes=";
    for (const std::string& id : supersedes) out += id + ",";
    out += "\n";
  }
  for (const auto& r : plan.resources)
    out += "resource:" + r.package_id + ":" + r.feature_id + ":" + r.resource_id + "=" + r.path.string() + "\n";
  return out;
}

}  // namespace CorvaneV4
