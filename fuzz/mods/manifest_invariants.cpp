// Invariants of an accepted package record (see manifest_invariants.h).
#include "fuzz/mods/manifest_invariants.h"

#include <set>
#include <utility>

#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_constraints.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_version.h"

namespace fuzz_mods {

using namespace CorvaneV4;

namespace {

// Like the other checks here, returns the first broken rule as text and an empty text when all
// hold, so no rule's text may be empty.
std::string header(const ModPackage& p) {
  if (p.format_version < 1 || p.format_version > 9) return "format_version out of range";
  if (!mod_id_valid(p.id)) return "invalid package id";
  const ModVersion v = mod_parse_version(p.version);
  // A std::string can hold a NUL in the middle, where a C string would end. The version also names
  // a folder, as in installed/leg/1.0.0, and a slash would add a level to that path.
  if (!v.valid || p.version.find('/') != std::string::npos || p.version.find('\0') != std::string::npos)
    return "invalid version";
  if (p.name.empty()) return "empty name";
  if (p.targets.empty()) return "no targets";
  for (const ModTarget& t : p.targets)
    if (t.game_id.empty()) return "empty game_id";
  for (const ModRequirement& d : p.dependencies)
    if (!mod_id_valid(d.id)) return "invalid dependency id";
  std::set<std::string> seen;
  // insert().second is false for an id already in the set, so a repeated conflict fails here, as
  // does a package that conflicts with itself.
  for (const std::string& c : p.conflicts)
    if (!mod_id_valid(c) || c == p.id || !seen.insert(c).second) return "bad conflict";
  std::set<std::string> links;
  for (const ModAuthorLink& l : p.author_links) {
    if (l.name.empty() || !links.insert(l.name).second) return "bad author link name";
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    if (l.url.rfind("https://", 0) != 0 && l.url.rfind("http://", 0) != 0) return "bad author link url";
  }
  if (!p.source_url.empty() && p.source_name.empty()) return "source without a name";
  if (p.resolver != "declarative" && p.resolver.rfind("builtin:", 0) != 0) return "bad resolver";
  if (p.save_compatibility != "shared" && p.save_compatibility != "isolated") return "bad save_compatibility";
  return {};
}

std::string features(const ModPackage& p) {
  if (p.features.empty()) return "no features";
  std::set<std::string> ids;
  for (const ModFeature& f : p.features) {
    if (!mod_id_valid(f.id) || !ids.insert(f.id).second) return "bad feature id";
    if (f.name.empty()) return "empty feature name";
    // A legacy feature must be the package's only one.
    if (f.legacy && p.features.size() != 1) return "legacy feature beside others";
    if (f.channel != p.channel && p.format_version < 6) return "feature channel below format 6";
  }
  // The keys are pairs of feature and id: two features may each have an option "mode", but one
  // feature may not have it twice. Options and resources have separate sets, so an option and a
  // resource may share an id.
  std::set<std::pair<std::string, std::string>> options, resources;
  for (const ModOption& o : p.options) {
    if (!p.find_feature(o.feature)) return "option of an unknown feature";
    if (!mod_id_valid(o.id) || !options.emplace(o.feature, o.id).second) return "bad option id";
    if (!mod_option_accepts(o, o.default_value)) return "option default not accepted";
    // min equal to max passes, which leaves an option with a single value.
    if (o.type == ModOptionType::Integer && (o.step < 1 || o.min > o.max)) return "bad integer bounds";
    if (!o.disabled_by.empty()) {
      // The lookup stays within the option's own feature, so a switch in another feature does not
      // count.
      const ModOption* by = p.find_option(o.feature, o.disabled_by);
      if (o.disabled_by == o.id || !by || by->type != ModOptionType::Boolean) return "bad disabled_by";
    }
  }
  if (!p.resources.empty() && p.format_version < 5) return "resources below format 5";
  for (const ModResource& r : p.resources) {
    if (!p.find_feature(r.feature)) return "resource of an unknown feature";
    if (!mod_id_valid(r.id) || !resources.emplace(r.feature, r.id).second) return "bad resource id";
    if (r.label.empty()) return "empty resource label";
    if (r.format != "file" && r.format != "directory" && r.format != "folder") return "bad resource format";
  }
  return {};
}

std::string constraints(const ModPackage& p) {
  if (!p.constraints.empty() && p.format_version < 3) return "constraints below format 3";
  for (const ModConstraint& c : p.constraints) {
    if (!p.find_feature(c.feature)) return "constraint of an unknown feature";
    if (c.kind == ModConstraintKind::RequiresFeature) {
      if (p.format_version < 4) return "requires_feature below format 4";
      if (!p.find_feature(c.requires_feature)) return "requires_feature of an unknown feature";
      // The two emptiness tests must agree: either both option and value are given or neither is.
      if (c.requires_option.empty() != c.requires_value.empty()) return "half a requires_feature option";
      // With no option named, the rule asks only for the feature, which was found above.
      if (c.requires_option.empty()) continue;
      const ModOption* o = p.find_option(c.requires_feature, c.requires_option);
      if (!o || !mod_option_accepts(*o, c.requires_value)) return "bad requires_feature option";
      continue;
    }
    if (c.kind != ModConstraintKind::OrderedInteger) return "unknown constraint kind";
    std::set<std::string> seen;
    if (c.options.size() < 2) return "ordered_integer with fewer than two options";
    for (const std::string& id : c.options) {
      const ModOption* o = p.find_option(c.feature, id);
      if (!o || o->type != ModOptionType::Integer || !seen.insert(id).second) return "bad ordered_integer option";
    }
    // Dereferences the lookup without a null test. That holds only because the loop above has
    // already returned for any id that is not an integer option of this feature, so it must stay
    // below that loop.
    const auto default_of = [&](const std::string& id) { return p.find_option(c.feature, id)->default_value; };
    if (!mod_constraint_satisfied(p, c, default_of, nullptr)) return "defaults break an ordered_integer rule";
  }
  return {};
}

// The length is tested on the std::string, since the helper gets a C string and cannot see
// anything behind a NUL.
bool sha256_text(const std::string& s) { return s.size() == 64 && mod_is_lower_hex64(s.c_str()); }

// Subtracts instead of adding at and length, as the sum could wrap. The first test keeps the
// subtraction from going below zero. With size 8, at 6 and length 4, 8 - 6 = 2 is less than 4, so
// the range does not fit.
bool fits(uint64_t at, uint64_t length, size_t size) { return at <= size && size - at >= length; }

std::string patches(const ModPackage& p) {
  // Byte widths indexed by the encoding's numeric value, so the order here must follow the enum
  // and a new encoding needs an entry.
  static const uint64_t kWidth[] = {1, 2, 4, 8};
  for (const ModPatch& patch : p.patches) {
    if (!p.find_feature(patch.feature)) return "patch of an unknown feature";
    if (patch.expected.empty()) return "patch without a guard";
    // Each term is 0 or 1, so the sum counts the forms in use: fixed bytes, one option's value, or
    // a list of fields.
    const int forms = !patch.replace.empty() + !patch.option.empty() + !patch.fields.empty();
    if (forms != 1) return "patch with other than one form";
    if (!patch.replace.empty() && patch.replace.size() != patch.expected.size()) return "replace of another length";
    // The sign is tested before fits, whose unsigned parameter would turn a negative offset into a
    // huge one.
    if (!patch.option.empty() &&
        (patch.offset < 0 || !fits(patch.offset, kWidth[static_cast<uint32_t>(patch.encoding)], patch.expected.size())))
      return "replace_from outside the guard";
    for (const ModPatchField& f : patch.fields) {
      // A field without an option writes its own bytes; one with an option writes the encoded
      // value, so its width comes from the encoding.
      const uint64_t extent = f.option.empty() ? f.replace.size() : kWidth[static_cast<uint32_t>(f.encoding)];
      if (f.offset < 0 || !fits(f.offset, extent, patch.expected.size())) return "field outside the guard";
    }
    // One past the last byte, so a main_exe patch of 4 bytes at 0xFFFFFFFC ends at exactly 2^32
    // and still passes.
    const uint64_t end = patch.address + patch.expected.size();
    if (patch.target == ModPatchTarget::MainExe) {
      if (end > (uint64_t{1} << 32)) return "main_exe patch above 32 bits";
    } else {
      // A raw CD sector has 2352 bytes, its user data 2048. For user data, address 4090 lies 2042
      // bytes into its sector: 6 bytes reach 2048 and pass, 7 cross into the next sector.
      const uint64_t sector = patch.target == ModPatchTarget::DiscRaw ? 2352 : 2048;
      if (patch.address % sector + patch.expected.size() > sector) return "disc patch across a sector";
    }
    for (const auto& [option, value] : patch.when) {
      const ModOption* o = p.find_option(patch.feature, option);
      if (!o || !mod_option_accepts(*o, value)) return "bad patch condition";
    }
  }
  return {};
}

std::string payloads(const ModPackage& p) {
  const bool legacy = mod_is_legacy_package(p);
  if (legacy && (!p.overlays.empty() || !p.plugins.empty() || !p.native_modules.empty() || !p.indexed_files.empty()))
    return "feature content in a legacy package";
  if (!legacy && !p.derived_discs.empty()) return "derived disc in a feature-style package";
  if (!p.plugins.empty() && p.format_version < 5) return "plugins below format 5";
  if (!p.indexed_files.empty() && p.format_version < 6) return "indexed files below format 6";
  if (!p.native_modules.empty() && p.format_version < 9) return "native modules below format 9";
  if (p.native_modules.size() > 64) return "more than 64 native modules";
  if (p.native_modules.empty() != p.native_digest.empty()) return "native digest without native modules";
  for (const ModOverlay& o : p.overlays) {
    if (o.target != ModPatchTarget::DiscRaw && o.target != ModPatchTarget::DiscUser) return "overlay target";
    // The fixture payload/escape.bin links to a file with the same bytes as payload/overlay.bin,
    // so size and digest cannot tell the two apart; only the location can.
    if (o.size == 0 || !sha256_text(o.sha256) || !mod_file_inside(p.root, o.file)) return "bad overlay payload";
  }
  for (const ModNativeModule& m : p.native_modules) {
    if (!sha256_text(m.sha256) || !mod_file_inside(p.root, m.file)) return "bad native module file";
    // The masks ignore the top three address bits, which select the MIPS segment. What remains
    // must be word-aligned and lie from 0x10000 up to, but not including, 0x200000: 0x80010000
    // passes, while 0x8000FFFC and 0x80200000 fail. The expected bytes must be one or more whole
    // 4-byte instructions.
    for (const ModNativeHook& h : m.hooks)
      if ((h.address & 0x1FFF0000) == 0 || (h.address & 0x1FE00003) != 0 || h.expected.size() % 4 != 0 ||
          h.expected.empty())
        return "bad native hook";
  }
  for (const ModIndexedFile& f : p.indexed_files)
    if (f.size == 0 || !sha256_text(f.sha256) || !sha256_text(f.expected_sha256) || !mod_file_inside(p.root, f.file))
      return "bad indexed file";
  for (const ModDerivedDisc& d : p.derived_discs)
    if (d.kind != "vcdiff" || d.output_size == 0 || !mod_file_inside(p.root, d.patch)) return "bad derived disc";
  // Overlays and indexed files depend on the disc's content, so every target must name its disc by
  // digest, not just one of them.
  if (!p.overlays.empty() || !p.indexed_files.empty())
    for (const ModTarget& t : p.targets)
      if (!sha256_text(t.disc_sha256)) return "disc content without exact target discs";
  return {};
}

}  // namespace

std::string broken_invariant(const ModPackage& package) {
  // The list works because all five functions have the same signature; a new check needs it too.
  // The first text that is not empty ends the loop.
  for (auto check : {header, features, constraints, patches, payloads})
    if (std::string why = check(package); !why.empty()) return why;
  return {};
}

}  // namespace fuzz_mods
