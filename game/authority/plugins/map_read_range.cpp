// The CD-ROM's data-read policy for the game's map files (see
// game_plugins.h). The game keeps the disc's primary file table in RAM; the
// map files lie between two directory markers of it. A read positioned in
// one map file is answered with the file's whole span, which the drive then
// delivers at 32 times its normal rate.
//
// The table's address checks keep every entry (and the u16 at R + 8) inside
// the 2 MiB of main RAM, so the walk reads the entries straight from RAM:
// the same bytes the bus would give, without a bus call per byte.
#include <cstdlib>
#include <cstring>

#include "game/authority/plugins/game_addresses.h"
#include "game/authority/plugins/game_plugins.h"
#include "mods/runtime/guarded_writes.h"
#include "runtime/core/memory/memory.h"

using orvandale::kMapTable;

namespace {

struct TableEntry {
  uint32_t start;
  int32_t size;
};

// Two unaligned little-endian loads (guest RAM is little-endian, as the host).
TableEntry entry_at(const uint8_t* ram, uint32_t table, uint32_t index) {
  const uint8_t* e = ram + table + kMapTable.entry_bytes * index;
  uint32_t start;
  int32_t size;
  std::memcpy(&start, e, 4);
  std::memcpy(&size, e + 3, 4);
  return {start & 0xFFFFFF, size};
}

}  // namespace

CdromReadRange orvandale_map_read_range(int32_t lba) {
  const CdromReadRange fallback{lba, int32_t(uint32_t(lba) + 1), 0};
  if (lba < 0 || !psx_mod_game_started()) return fallback;
  const uint8_t* ram = memory_get_ram_ptr();
  const uint32_t table = psx_mod_read_word(kMapTable.table_pointer) - 0x80000000u;
  const uint32_t base = psx_mod_read_word(kMapTable.base_pointer) - 0x80000000u;
  if (!ram || table > kMapTable.table_limit || base > kMapTable.base_limit) return fallback;
  const uint32_t b = uint32_t(ram[base + kMapTable.base_offset]) | uint32_t(ram[base + kMapTable.base_offset + 1]) << 8;
  if (b < 1 || b > kMapTable.base_max) return fallback;
  const TableEntry first = entry_at(ram, table, b + kMapTable.first_marker);
  const TableEntry end = entry_at(ram, table, b + kMapTable.end_marker);
  if (first.size != kMapTable.first_marker_size || end.size != kMapTable.end_marker_size) return fallback;
  const uint32_t from = first.start, to = end.start, at = uint32_t(lba);
  if (at < from || at >= to) return fallback;
  for (uint32_t i = 1; i <= kMapTable.file_count; ++i) {
    const TableEntry file = entry_at(ram, table, b + kMapTable.first_marker + i);
    if (file.size <= 0 || file.start < from || file.start >= to) continue;
    const uint32_t sectors = (uint32_t(file.size) + 2047) / 2048;
    if (sectors > to - file.start) continue;
    if (at >= file.start && at < file.start + sectors)
      return {int32_t(file.start), int32_t(file.start + sectors), kMapTable.fast_rate};
  }
  return fallback;
}

namespace {
// Installed always; OD_FAST_MAP_READS, when set, decides the policy switch
// (on unless it begins with '0'), else the drive's default stands.
const bool kRegistered = [] {
  cdrom_set_data_read_policy(orvandale_map_read_range);
  if (const char* value = std::getenv("OD_FAST_MAP_READS")) cdrom_set_data_read_policy_enabled(value[0] != '0');
  return true;
}();
}  // namespace
