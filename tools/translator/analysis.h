// Translation units and their resume labels. A unit is one function, or the
// group of functions whose code overlaps (an alias body with several
// entries). Its labels are the addresses at which the dispatcher may re-enter
// it: the return point after each call, every internal branch target, the
// address after a SYSCALL or BREAK in BIOS code, the address after a GTE
// command that starts a block, and any interior address that data or an
// address constant in code refers to.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tools/translator/decode.h"
#include "tools/translator/image.h"

namespace xlate {

struct Unit {
  std::vector<uint32_t> entries;  // run addresses, ascending; more than one: alias body
  uint32_t start = 0, end = 0;    // run addresses, end exclusive
  std::set<uint32_t> labels;      // run addresses inside, entries excluded
  bool translatable = true;
  std::string why;                // when not translatable

  bool alias() const { return entries.size() > 1; }
  bool contains(uint32_t a) const { return a >= start && a < end; }
  bool is_entry(uint32_t a) const;
};

std::vector<Unit> build_units(const Image& image);

}  // namespace xlate
