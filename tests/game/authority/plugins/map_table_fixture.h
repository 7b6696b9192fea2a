// The game's file table in synthetic guest RAM for the map read range: the
// table at T of 7-byte entries {u24 start sector, u32 size}, B at R + 8, the
// map directory's markers at entries B + 181 (sector F) and B + 1718
// (sector G) and map files between them.
#pragma once

#include <cstdint>
#include <cstring>

namespace map_fixture {

constexpr uint32_t kT = 0x80100000, kR = 0x80180000, kB = 5, kF = 1000, kG = 5000;

inline void write_entry(uint8_t* ram, uint32_t index, uint32_t start, int32_t size) {
  uint8_t* e = ram + (kT & 0x1FFFFF) + 7 * index;
  e[0] = uint8_t(start);
  e[1] = uint8_t(start >> 8);
  e[2] = uint8_t(start >> 16);
  std::memcpy(e + 3, &size, 4);
}

inline void write_table(uint8_t* ram) {
  const uint32_t t = kT, r = kR;
  std::memcpy(ram + 0x4FDF0, &t, 4);
  std::memcpy(ram + 0x4FDF4, &r, 4);
  ram[(kR + 8) & 0x1FFFFF] = kB;
  ram[(kR + 9) & 0x1FFFFF] = 0;
  write_entry(ram, kB + 181, kF, -1460);
  write_entry(ram, kB + 1718, kG, -145);
  write_entry(ram, kB + 182, 1000, 4096);        // 1000 .. 1001
  write_entry(ram, kB + 183, 1010, 2049);        // 1010 .. 1011
  write_entry(ram, kB + 184, 4990, 11 * 2048);   // would cross G: ignored
  write_entry(ram, kB + 185, 1020, 0);           // no size
  write_entry(ram, kB + 186, 900, 0x80000);      // starts before F
  write_entry(ram, kB + 187, 4997, 3 * 2048);    // ends at G
  write_entry(ram, kB + 1641, 4000, 100);        // the last of the 1,460
  write_entry(ram, kB + 1642, 4100, 100);        // past the walk
}

}  // namespace map_fixture
