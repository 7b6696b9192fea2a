// The ranges the guest range check accepted while the builder reads one
// frame. C++ only; guest thread only.
//
// The check answers from the bytes a range covers, its alignment and its
// flags alone (guest RAM, or the scratchpad with its flag), and nothing the
// builder does between two checks can change its answer. So a read or a
// range inside a range accepted with the same flags, at its own alignment,
// is accepted without asking again, and two accepted ranges that touch make
// one. The builder checks a range before it reads inside it (a vertex, a
// source record, a header, the index records of a group): most of its
// reads are answered here.
#pragma once

#include <cstdint>

#include "game/world_map/models/world_models_layout.h"

namespace world_models {

class AcceptedRanges {
 public:
  static constexpr uint32_t kKinds = OD_WORLD_MODELS_RANGE_ORDERING + 1;

  // True when [address, address + length) at the alignment (a power of
  // two) is known readable; false says nothing (ask the check). The range
  // found is looked at first next time: reads come in runs inside one range.
  bool covers(uint32_t address, uint32_t length, uint32_t alignment) {
    return covers_last(address, length, alignment) ||
           (length != 0 && (address & (alignment - 1)) == 0 && find(address, uint64_t{address} + length));
  }
  // The same answer from the range found last alone: true says readable,
  // false nothing.
  bool covers_last(uint32_t address, uint32_t length, uint32_t alignment) const {
    if (length == 0 || (address & (alignment - 1)) != 0) return false;
    const Range& last = ranges_[last_];
    return address >= last.begin && uint64_t{address} + length <= last.end;
  }

  // A range of the kind the check accepted: it joins the kind's range when
  // the two touch or overlap, else replaces it.
  void accept(uint32_t kind, uint32_t address, uint32_t length) {
    if (kind >= kKinds || length == 0) return;
    Range& r = ranges_[kind];
    const uint64_t begin = address, end = begin + length;
    if (r.begin == r.end || end < r.begin || begin > r.end) {
      r = Range{begin, end};
    } else {
      if (begin < r.begin) r.begin = begin;
      if (end > r.end) r.end = end;
    }
    last_ = kind;
  }

 private:
  struct Range {
    uint64_t begin = 0, end = 0;  // empty while equal
  };
  __attribute__((noinline)) bool find(uint64_t address, uint64_t end) {
    for (uint32_t k = 0; k < kKinds; ++k)
      if (address >= ranges_[k].begin && end <= ranges_[k].end) {
        last_ = k;
        return true;
      }
    return false;
  }
  Range ranges_[kKinds];
  uint32_t last_ = 0;  // the kind accepted last, looked at first
};

}  // namespace world_models
