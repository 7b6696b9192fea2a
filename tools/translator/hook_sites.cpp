// Parsing and placing the render authority's route sites (see hook_sites.h).
#include "tools/translator/hook_sites.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

#include "tools/translator/decode.h"

namespace xlate {

namespace {

bool parse_hex(const std::string& text, uint32_t& out) {
  const char* s = text.c_str();
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) s += 2;
  if (!*s) return false;
  for (const char* p = s; *p; ++p)
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  const unsigned long long v = std::strtoull(s, nullptr, 16);
  if (v > 0xFFFFFFFFull || std::string(s).size() > 8) return false;
  out = uint32_t(v);
  return true;
}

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
      if (pc == address) return true;
      if (is_control(decode(image.word(pc)).op)) {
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
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  std::vector<HookSite> sites;
  while (std::getline(in, raw)) {
    ++number;
    const std::string body = raw.substr(0, raw.find('#'));
    std::istringstream fields(body);
    std::string kind, where, word, extra;
    if (!(fields >> kind)) continue;
    const std::string at = "hook site line " + std::to_string(number) + ": ";
    HookSite s;
    s.line = number;
    if (!parse_kind(kind, s.kind)) {
      error = at + "unknown kind " + kind + " (bypass, bypass-leave or resident-observe)";
      return false;
    }
    if (!(fields >> where >> word)) {
      error = at + "wants a kind, an address or symbol, and an instruction word";
      return false;
    }
    if (fields >> extra) {
      error = at + "unexpected " + extra;
      return false;
    }
    if (!parse_hex(word, s.word)) {
      error = at + "the instruction word is not hexadecimal: " + word;
      return false;
    }
    s.where = where;
    const bool numeric = std::isdigit(static_cast<unsigned char>(where[0]));
    if (numeric && !parse_hex(where, s.address)) {
      error = at + "the address is not hexadecimal: " + where;
      return false;
    }
    s.symbolic = !numeric;
    sites.push_back(s);
  }
  out = std::move(sites);
  return true;
}

HookSiteMap place_hook_sites(const Image& image, const std::vector<Unit>& units, std::vector<HookSite>& sites) {
  HookSiteMap placed;
  for (HookSite& s : sites) {
    uint32_t address = s.address;
    if (s.symbolic) {
      const tools::ElfSymbol* sym = image.elf.find_symbol(s.where);
      if (!sym) continue;
      address = sym->value;
    }
    if ((address & 3) || !image.has_word(address) || image.word(address) != s.word) continue;
    if (!site_usable(image, units, address)) continue;
    placed[address] = {s.kind, s.word};
    s.placed = true;
  }
  return placed;
}

std::string unplaced_hook_sites_report(const std::vector<HookSite>& sites) {
  std::string report;
  for (const HookSite& s : sites) {
    if (s.placed) continue;
    report += "psx_translate: hook site " + std::string(hook_site_kind_name(s.kind)) + " " + s.where + " 0x" +
              hex8(s.word) + " (line " + std::to_string(s.line) +
              ") is held by no translated image: its route never matches there\n";
  }
  return report;
}

}  // namespace xlate
