// Parsing and placing the render authority's route sites (see hook_sites.h).
#include "tools/translator/hook_sites.h"

#include "tools/translator/decode.h"

namespace xlate {

namespace {

// Turns the text list of route sites into a per-image map from guest address to site kind.
// parse_hook_sites reads the list once, place_hook_sites matches it against one image at a time
// and marks what it finds, and unplaced_hook_sites_report reads those marks, so it tells the truth
// only after the last image has been placed. Parsing and reporting share the spellings in
// hook_site_kind_name.
bool parse_kind(const std::string& text, HookSiteKind& out) {
  static const HookSiteKind kKinds[] = {HookSiteKind::Bypass, HookSiteKind::BypassLeave,
                                         HookSiteKind::ResidentObserve};
  for (HookSiteKind k : kKinds)
    if (text == hook_site_kind_name(k)) {
      out = k;
      return true;
    }
  return false;
}

// A site can start a block: it lies in a translatable unit and is not the
// delay slot of the control transfer before it.
bool site_usable(const Image& image, const std::vector<Unit>& units, uint32_t address) {
  for (const Unit& u : units) {
    if (!u.translatable || !u.contains(address)) continue;
    // Walk the unit in transfer-and-slot steps, as the body emitter does.
    for (uint32_t pc = u.start; pc < u.end; pc += 4) {
      // Tested before the control check, so a site may sit on a branch itself.
      if (pc == address) return true;
      if (is_control(decode(image.word(pc)).op)) {
        // A transfer at 0x80010000 owns the slot at 0x80010004: that address is refused, and the
        // walk goes on at 0x80010008.
        if (pc + 4 == address) return false;
        pc += 4;
      }
    }
  }
  return false;
}

}  // namespace

const char* hook_site_kind_name(HookSiteKind kind) {
  switch (kind) {
    case HookSiteKind::Bypass: return "bypass";
    case HookSiteKind::BypassLeave: return "bypass-leave";
    case HookSiteKind::ResidentObserve: return "resident-observe";
  }
  return "?";
}

bool parse_hook_sites(const std::string& text, std::vector<HookSite>& out, std::string& error) {
  // Filled locally, so a bad line leaves the caller's list untouched.
  std::vector<HookSite> sites;
  for (const SiteLine& line : site_lines(text)) {
    const std::string at = "hook site line " + std::to_string(line.number) + ": ";
    const std::vector<std::string>& f = line.fields;
    HookSite s;
    s.line = line.number;
    // f[0] exists because site_lines drops lines without fields.
    if (!parse_kind(f[0], s.kind)) {
      error = at + "unknown kind " + f[0] + " (bypass, bypass-leave or resident-observe)";
      return false;
    }
    if (f.size() < 3) {
      error = at + "wants a kind, an address or symbol, and an instruction word";
      return false;
    }
    if (f.size() > 3) {
      error = at + "unexpected " + f[3];
      return false;
    }
    if (!parse_hex32(f[2], s.word)) {
      error = at + "the instruction word is not hexadecimal: " + f[2];
      return false;
    }
    if (!parse_site_place(f[1], s.place)) {
      error = at + "the address is not hexadecimal: " + f[1];
      return false;
    }
    sites.push_back(s);
  }
  out = std::move(sites);
  return true;
}

HookSiteMap place_hook_sites(const Image& image, const std::vector<Unit>& units, std::vector<HookSite>& sites) {
  HookSiteMap placed;
  for (HookSite& s : sites) {
    uint32_t address = 0;
    if (!resolve_site_place(image, s.place, address)) continue;
    // has_word must come before the comparison: word() gives 0 outside the image, which would
    // match a listed word of 0.
    if ((address & 3) || !image.has_word(address) || image.word(address) != s.word) continue;
    if (!site_usable(image, units, address)) continue;
    placed[address] = {s.kind, s.word};
    // Set but never cleared here, so the mark survives later images that lack the site.
    s.placed = true;
  }
  return placed;
}

std::string unplaced_hook_sites_report(const std::vector<HookSite>& sites) {
  std::string report;
  for (const HookSite& s : sites) {
    if (s.placed) continue;
    report += "psx_translate: hook site " + std::string(hook_site_kind_name(s.kind)) + " " + s.place.where + " 0x" +
              hex8(s.word) + " (line " + std::to_string(s.line) +
              ") is held by no translated image: its route never matches there\n";
  }
  return report;
}

}  // namespace xlate
