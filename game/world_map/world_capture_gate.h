// The budgeted guest reads of a world-map capture: every read asks the
// capture's own allow-list (allowed8/16/32 of Derived) and the read budget
// first; the first refusal or failed read sets the capture's code and stops
// every later read. Counts the reads and the bytes read.
#pragma once

#include <cstdint>

namespace world_capture {

template <class Derived, class Reader, uint32_t Budget, int BudgetCode, int ReadCode>
struct BudgetedReads {
  const Reader& reader;
  uint32_t count = 0, bytes = 0;
  int code = 0;

  static bool within(uint32_t a, uint32_t first, uint32_t last) { return a >= first && a <= last; }

  bool open(bool allowed) {
    if (code) return false;
    if (count >= Budget || !allowed) code = BudgetCode;
    return code == 0;
  }
  bool done(bool ok, uint32_t width) {
    if (!ok) return code = ReadCode, false;
    ++count;
    bytes += width;
    return true;
  }
  bool word(uint32_t a, uint32_t& out) {
    return open(self().allowed32(a)) && done(reader.read32(reader.user, a, &out), 4);
  }
  bool half(uint32_t a, uint16_t& out) {
    return open(self().allowed16(a)) && done(reader.read16(reader.user, a, &out), 2);
  }
  bool byte(uint32_t a, uint8_t& out) {
    return open(self().allowed8(a)) && done(reader.read8(reader.user, a, &out), 1);
  }

 private:
  Derived& self() { return static_cast<Derived&>(*this); }
};

}  // namespace world_capture
