// Little-endian fields of the disc's tables and headers, the 7-byte table
// entry (24-bit start sector, 32-bit size), sector counts, and the failure
// message every composer step reports through.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace OrvandaleValeth {

inline uint32_t disc_le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t disc_le24(const uint8_t* p) { return disc_le16(p) | uint32_t(p[2]) << 16; }
inline uint32_t disc_le32(const uint8_t* p) { return disc_le24(p) | uint32_t(p[3]) << 24; }

inline void disc_put_table_entry(uint8_t* p, uint32_t start, uint32_t size) {
  for (int i = 0; i < 3; ++i) p[i] = uint8_t(start >> (8 * i));
  for (int i = 0; i < 4; ++i) p[3 + i] = uint8_t(size >> (8 * i));
}

// 2,048-byte user sectors a payload of `bytes` occupies.
inline uint64_t disc_sectors_for(uint64_t bytes) { return (bytes + 2047) / 2048; }

// Sets the caller's message (when it asked for one) and answers false.
inline bool disc_fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

}  // namespace OrvandaleValeth
