// A small writer of ZIP archives for the tests: stored entries and deflate
// entries (zlib's deflate, or compressed bytes given as they are), optional
// data descriptors, names, extra fields and comments as given. The result
// keeps the position of every record, so a malformed case is a good archive
// with one field changed: `zip.put16(zip.central[0] + kCentralMethod, 99)`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zip_test {

// Field positions inside the records.
inline constexpr size_t kLocalNameLength = 26, kLocalExtraLength = 28;
inline constexpr size_t kCentralFlags = 8, kCentralMethod = 10, kCentralCrc = 16, kCentralCompressed = 20,
                        kCentralUncompressed = 24, kCentralNameLength = 28, kCentralExtraLength = 30,
                        kCentralCommentLength = 32, kCentralExternal = 38, kCentralLocalOffset = 42;
inline constexpr size_t kEndCount = 10, kEndSize = 12, kEndOffset = 16, kEndCommentLength = 20;

struct ZipFile {
  std::string name;
  std::string data;  // the uncompressed bytes
  bool deflate = false;
  // Stored in place of zlib's output for a deflate entry (the CRC and
  // uncompressed size still come from `data`).
  std::optional<std::string> compressed;
  bool descriptor = false;  // local CRC and sizes 0, flag bit 3, a data descriptor after the data
  std::string extra;
  std::string comment;
};

struct Zip {
  std::vector<uint8_t> bytes;
  std::vector<size_t> local;    // each entry's local header
  std::vector<size_t> central;  // each entry's central directory record
  size_t end = 0;               // the end record

  void put16(size_t at, uint16_t value);
  void put32(size_t at, uint32_t value);
  uint32_t get32(size_t at) const;
};

Zip zip_build(const std::vector<ZipFile>& files, const std::string& comment = "");

// Raw deflate of `data` at level 9.
std::string zip_deflate(const std::string& data);

// Bits in deflate's order: values least significant bit first, Huffman codes
// most significant bit first.
struct DeflateBits {
  std::string bytes;
  int used = 0;  // bits of the last byte taken
  void put(uint32_t value, int count);
  void put_code(uint32_t code, int length);
};

}  // namespace zip_test
