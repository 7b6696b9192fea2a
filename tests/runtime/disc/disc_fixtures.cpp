// Shared fixtures of the disc tests.
#include "disc_fixtures.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "tools/disc/cd_sector.h"

namespace disc_test {

// Makes temporary folders and fills them with small files and disc images built in memory.
// Numbered sectors come first as 2048-byte user data, which the raw variant wraps into full CD
// sectors. The ISO9660 helpers write single structures into a zeroed image that the caller has
// sized, and make_serial_disc joins them into a minimal bootable layout.
TempDir::TempDir() {
  std::string templ = (fs::temp_directory_path() / "corvane-disc-XXXXXX").string();
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  // The error code overload reports failure without throwing; an exception leaving a destructor
  // would end the test program.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<uint8_t> tagged_user_sectors(uint32_t count, uint32_t first_tag) {
  std::vector<uint8_t> out(size_t(count) * 2048);
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* s = out.data() + size_t(i) * 2048;
    uint32_t tag = first_tag + i;
    // The fill has to come before the tag, or it would overwrite it. Tag 0x0102 gives the bytes 02
    // 01 00 00 and then 02 up to the end.
    std::memset(s, int(tag & 0xFF), 2048);
    std::memcpy(s, &tag, 4);
  }
  return out;
}

std::vector<uint8_t> tagged_raw_sectors(uint32_t count, uint32_t first_tag, bool mode1) {
  return disc_tools::raw_from_iso(tagged_user_sectors(count, first_tag), mode1);
}

uint32_t sector_tag(const uint8_t* user_data) {
  uint32_t tag;
  std::memcpy(&tag, user_data, 4);
  return tag;
}

fs::path built(const std::string& name) { return fs::path(DISC_FIXTURE_DIR) / name; }

namespace {

// Writes eight bytes, little-endian and then big-endian: 18 becomes 12 00 00 00 00 00 00 12 in
// hex.
void put_both_endian(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = uint8_t(v >> (8 * i));
    p[7 - i] = uint8_t(v >> (8 * i));
  }
}

}  // namespace

void IsoImage::put_pvd(const std::string& volume_id, uint32_t root_lba, uint32_t root_size) {
  uint8_t* p = sector(16);
  p[0] = 1;
  std::memcpy(p + 1, "CD001", 5);
  p[6] = 1;
  std::memset(p + 40, ' ', 32);
  std::memcpy(p + 40, volume_id.data(), std::min<size_t>(32, volume_id.size()));
  // The root directory record is embedded at byte 156, so its fields lie at 156 plus the offsets
  // used in put_record: extent at 158, size at 166, flags at 181.
  p[156] = 34;
  put_both_endian(p + 158, root_lba);
  put_both_endian(p + 166, root_size);
  p[181] = 0x02;
  p[188] = 1;
}

size_t IsoImage::put_record(uint32_t lba, size_t offset, const std::string& name, uint32_t extent,
                            uint32_t size, bool directory) {
  size_t len = 33 + name.size();
  // Records have even length: a 12-character name gives 33 + 12 = 45, rounded up to 46.
  len += len & 1;
  uint8_t* r = sector(lba) + offset;
  r[0] = uint8_t(len);
  put_both_endian(r + 2, extent);
  put_both_endian(r + 10, size);
  r[25] = directory ? 0x02 : 0x00;
  r[32] = uint8_t(name.size());
  std::memcpy(r + 33, name.data(), name.size());
  return len;
}

void make_serial_disc(const fs::path& path, const std::string& boot_file) {
  // 24 sectors cover the descriptor at 16, the root directory at 18 and the file at 20.
  IsoImage img(24);
  img.put_pvd("DISC", 18, 2048);
  std::string cnf = "BOOT = cdrom:\\" + boot_file + ";1\r\n";
  img.put_record(18, 0, "SYSTEM.CNF;1", 20, uint32_t(cnf.size()), false);
  std::memcpy(img.sector(20), cnf.data(), cnf.size());
  write_bytes(path, img.bytes);
}

}  // namespace disc_test
