// Growth of the producers' record arrays: plain records in one malloc'd
// block, grown by doubling from 16 entries up to a limit, reused across
// calls. C++ only; the caller owns the block and frees it with std::free.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <type_traits>

namespace producer_records {

// Room for `needed` records: true when the block already holds them or
// grew to hold them; false, with the block unchanged, beyond the limit or
// when memory is short.
template <class T>
bool reserve(T*& items, uint32_t& capacity, uint32_t needed, uint32_t limit) {
  static_assert(std::is_trivially_copyable_v<T>, "records are moved by realloc");
  if (needed > limit) return false;
  if (needed <= capacity) return true;
  uint32_t next = capacity ? capacity : 16;
  while (next < needed) next = next > limit / 2 ? limit : next * 2;
  if (next > limit) next = limit;
  void* grown = std::realloc(items, size_t(next) * sizeof(T));
  if (!grown) return false;
  items = static_cast<T*>(grown);
  capacity = next;
  return true;
}

}  // namespace producer_records
