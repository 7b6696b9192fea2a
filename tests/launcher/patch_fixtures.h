// Patch files for the patch tests and the fuzz corpus: IPS and IPS32 built
// from records, BPS from actions by a small encoder whose footer carries the
// real CRC-32s unless a test asks otherwise.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

namespace patch_fixture {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string& text);

// One IPS record: data at offset, or a run of `run_length` fill bytes when
// data is empty.
struct IpsRecord {
  uint32_t offset;
  Bytes data;
  uint16_t run_length = 0;
  uint8_t fill = 0;
};
// "PATCH"/"IPS32", the records, and the end marker when `end` is set.
Bytes ips(const std::vector<IpsRecord>& records, bool end = true, bool ips32 = false);

// A BPS patch built action by action.
class Bps {
 public:
  Bps(const Bytes& source, uint64_t target_size, const std::string& metadata = "");
  void source_read(uint64_t length);
  void target_read(const Bytes& data);
  void source_copy(uint64_t length, int64_t move);
  void target_copy(uint64_t length, int64_t move);
  // Raw bytes before the footer.
  void raw(const Bytes& data);
  // The patch with its footer: the source's CRC-32, the target's, and the
  // patch's, which wrong_patch_crc spoils.
  Bytes finish(const Bytes& target, bool wrong_patch_crc = false) const;
  // The same for a target too large to hold, named by its CRC-32.
  Bytes finish_with_target_crc(uint32_t target_crc, bool wrong_patch_crc = false) const;

  static void number(Bytes& out, uint64_t value);

 private:
  Bytes source_, body_;
};

// The CRC-32 of count copies of one byte, without the bytes.
uint32_t crc32_of_run(uint8_t byte, uint64_t count);

// The source image and patch pairs of the tables, named for the corpus.
struct Seed {
  std::string name;
  Bytes source, patch;
};
std::vector<Seed> seeds();
// The fuzz targets' input: the source's length (4 bytes, little-endian),
// the source, then the patch.
Bytes fuzz_input(const Seed& seed);

}  // namespace patch_fixture
