// Shared fixtures of the disc tests: temporary folders, small files, raw and
// user-data sectors that carry their own number (so a read shows which sector
// arrived), a hand-built ISO9660 layout for the malformed cases, and the
// images the build made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace disc_test {

namespace fs = std::filesystem;

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

void write_text(const fs::path& path, const std::string& text);
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes);
// The whole file; empty when it cannot be read.
std::string read_text(const fs::path& path);

// Sectors whose user data begins with the little-endian tag first_tag + i and
// is otherwise filled with its low byte.
std::vector<uint8_t> tagged_user_sectors(uint32_t count, uint32_t first_tag);
// The same user data in raw Mode 2 Form 1 (or Mode 1) sectors.
std::vector<uint8_t> tagged_raw_sectors(uint32_t count, uint32_t first_tag, bool mode1 = false);
uint32_t sector_tag(const uint8_t* user_data);

// An image the build made (test_disc.iso, test_disc.bin, test_disc_mode1.bin,
// audio.bin, test_disc.chd).
fs::path built(const std::string& name);

// A 2048-byte-sector image for hand-made ISO9660 layouts.
struct IsoImage {
  std::vector<uint8_t> bytes;
  explicit IsoImage(uint32_t sectors) : bytes(size_t(sectors) * 2048, 0) {}
  uint8_t* sector(uint32_t lba) { return bytes.data() + size_t(lba) * 2048; }
  void put_pvd(const std::string& volume_id, uint32_t root_lba, uint32_t root_size);
  // Writes a directory record at a byte offset of a sector; returns its length.
  size_t put_record(uint32_t lba, size_t offset, const std::string& name, uint32_t extent,
                    uint32_t size, bool directory);
};

// A 2048-byte image whose SYSTEM.CNF boots the given file.
void make_serial_disc(const fs::path& path, const std::string& boot_file);

}  // namespace disc_test
