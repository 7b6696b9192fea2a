// The site lists' shared line format (see site_list.h).
#include "tools/translator/site_list.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace xlate {

// Splits a site list into numbered fields and reads the two field forms that both site parsers
// share, hexadecimal words and places. A place is sorted into address or symbol when parsed, but a
// symbol gets its address only in resolve_site_place, once per image. Dropped lines still count,
// so numbers match the text.
std::vector<SiteLine> site_lines(const std::string& text) {
  std::istringstream in(text);
  std::string raw;
  std::vector<SiteLine> lines;
  for (int number = 1; std::getline(in, raw); ++number) {
    std::istringstream fields(raw.substr(0, raw.find('#')));
    SiteLine line;
    line.number = number;
    for (std::string f; fields >> f;) line.fields.push_back(f);
    if (!line.fields.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

bool parse_hex32(const std::string& text, uint32_t& out) {
  const char* s = text.c_str();
  if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) s += 2;
  if (!*s) return false;
  for (const char* p = s; *p; ++p)
    if (!std::isxdigit(static_cast<unsigned char>(*p))) return false;
  const unsigned long long v = std::strtoull(s, nullptr, 16);
  // The digit limit also refuses padding: 000000001 fails although its value fits.
  if (v > 0xFFFFFFFFull || std::string(s).size() > 8) return false;
  out = uint32_t(v);
  return true;
}

bool parse_site_place(const std::string& where, SitePlace& out) {
  out.where = where;
  // An address that begins with a letter needs its prefix: A0000000 is taken as a symbol,
  // 0xA0000000 as an address.
  out.symbolic = !std::isdigit(static_cast<unsigned char>(where[0]));
  return out.symbolic || parse_hex32(where, out.address);
}

bool resolve_site_place(const Image& image, const SitePlace& place, uint32_t& address) {
  if (!place.symbolic) {
    address = place.address;
    return true;
  }
  const tools::ElfSymbol* sym = image.elf.find_symbol(place.where);
  if (!sym) return false;
  address = sym->value;
  return true;
}

}  // namespace xlate
