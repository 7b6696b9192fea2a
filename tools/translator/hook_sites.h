// The render authority's drawing-route sites that the translator compiles
// into generated code. A site list holds one site a line:
//
//   <kind> <guest address or ELF symbol> <expected instruction word>
//
// kinds: "bypass" (ask the authority whether the route was drawn natively;
// the answer is ignored), "bypass-leave" (a true answer leaves the function
// for the caller in r31, or for the pending PC the route set), and
// "resident-observe" (let the authority observe the instruction). The lines
// are read as site_list.h says.
//
// Several overlay images share load addresses, so a site belongs to an
// image only where that image holds the listed word at the site's address,
// inside code it translates and outside a delay slot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/translator/analysis.h"
#include "tools/translator/image.h"
#include "tools/translator/site_list.h"

namespace xlate {

struct HookSite {
  HookSiteKind kind = HookSiteKind::Bypass;
  SitePlace place;
  uint32_t word = 0;
  int line = 0;            // in the list, for reports
  bool placed = false;     // some translated image holds it
};

const char* hook_site_kind_name(HookSiteKind kind);
// false with a message naming the line for an unknown kind, a missing or
// malformed field, or a field too many.
bool parse_hook_sites(const std::string& text, std::vector<HookSite>& out, std::string& error);
// The sites that this image holds, marked placed in the list. A symbol is
// looked up in the image's own symbol table.
HookSiteMap place_hook_sites(const Image& image, const std::vector<Unit>& units, std::vector<HookSite>& sites);
// One line per site that no image holds ("" when every site was placed).
std::string unplaced_hook_sites_report(const std::vector<HookSite>& sites);

}  // namespace xlate
