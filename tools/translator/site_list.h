// The line format of the site lists the translator reads (the render
// authority's route sites, hook_sites.h; the widescreen layer's sites,
// ws_sites.h): one site a line, its fields separated by blanks, the second
// field an address or a symbol of the image's ELF. Blank lines and text
// after '#' are ignored; numbers are hexadecimal, with or without 0x, and
// fit in 32 bits.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/translator/image.h"

namespace xlate {

struct SiteLine {
  int number = 0;                   // in the list, from 1
  std::vector<std::string> fields;  // never empty
};

// The lines of a list that hold something.
std::vector<SiteLine> site_lines(const std::string& text);

bool parse_hex32(const std::string& text, uint32_t& out);

// Where a site lies, as listed: an address (a field that starts with a
// digit) or a symbol.
struct SitePlace {
  std::string where;
  uint32_t address = 0;  // when not symbolic
  bool symbolic = false;
};
// False when a field that starts with a digit is no hexadecimal address.
bool parse_site_place(const std::string& where, SitePlace& out);
// The place's address in this image: a symbol is looked up in the image's
// own symbol table; false when the image has no such symbol.
bool resolve_site_place(const Image& image, const SitePlace& place, uint32_t& address);

}  // namespace xlate
