// The indexed fixture disc. Sectors: 16 the primary volume descriptor, 17
// the set terminator, 18 the root directory, 24..39 the primary table, from
// 40 the XA group's sectors, the ordinary files back to back and the Form 2
// run. The embedded copy starts at byte 2040 of its file, so it crosses a
// sector boundary.
#include "tools/disc/indexed_image.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/disc/cd_sector.h"
#include "tools/disc/xa_encoder.h"

namespace disc_tools {
namespace {

constexpr uint32_t kTableSector = 24;
constexpr uint32_t kTableBytes = 16 * 2048;
constexpr uint32_t kSlots = kTableBytes / 7;  // 4,681
constexpr uint32_t kCopyOffset = 2040;
constexpr uint32_t kOverlapBorder = 12;  // the table bytes a self-overlapping copy shares

struct Entry {
  uint32_t start = 0;
  int32_t size = 0;
};

void put733(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    p[i] = uint8_t(v >> (8 * i));
    p[7 - i] = uint8_t(v >> (8 * i));
  }
}

// A directory record; returns its length.
size_t dir_record(uint8_t* p, uint32_t lba, uint32_t size, bool dir, const std::string& name) {
  const size_t len = (33 + name.size() + 1) & ~size_t(1);
  std::memset(p, 0, len);
  p[0] = uint8_t(len);
  put733(p + 2, lba);
  put733(p + 10, size);
  p[25] = dir ? 2 : 0;
  p[28] = 1;
  p[31] = 1;  // volume sequence number 1, both byte orders
  p[32] = uint8_t(name.size());
  std::memcpy(p + 33, name.data(), name.size());
  return len;
}

uint32_t sectors_of(uint32_t bytes) { return (bytes + 2047) / 2048; }

void put_entry(uint8_t* p, uint32_t start, int32_t size) {
  for (int i = 0; i < 3; ++i) p[i] = uint8_t(start >> (8 * i));
  for (int i = 0; i < 4; ++i) p[3 + i] = uint8_t(uint32_t(size) >> (8 * i));
}

void splice(std::vector<uint8_t>& file, size_t at, const std::vector<uint8_t>& bytes) {
  std::copy(bytes.begin(), bytes.end(), file.begin() + long(at));
}

}  // namespace

std::vector<uint8_t> indexed_file_bytes(uint32_t index, uint32_t size) {
  std::vector<uint8_t> out(size);
  for (uint32_t j = 0; j < size; ++j) out[j] = uint8_t(j * 131 + index * 29 + (j >> 8));
  return out;
}

bool write_indexed_image(const IndexedImageOptions& o, const std::string& bin, const std::string& cue,
                         std::string& error) {
  const bool overlap = o.embedded == EmbeddedCopy::Overlap;
  const uint32_t group = overlap ? 2 : o.xa_group;
  const uint32_t first_file = group + 1;
  const uint32_t extra = overlap ? 2 : 0;  // the two entries that close a self-overlapping table
  const uint32_t count = first_file + o.files + (o.form2_sectors ? 1 : 0) + extra;
  if (count + 1 > kSlots) {
    error = "too many entries for the table";
    return false;
  }
  const uint32_t carrier = o.carrier ? o.carrier : first_file;
  if (carrier < first_file || carrier >= first_file + o.files) {
    error = "the carrier is not an ordinary file";
    return false;
  }
  const uint32_t table_length = 7 * (count + 1);
  const uint32_t copy_end = kCopyOffset + 2 * (table_length + 4) + 200;

  std::vector<Entry> entries(count);
  uint32_t cursor = kIndexedFirstFileSector;
  entries[0] = {cursor, -int32_t(group)};
  for (uint32_t i = 1; i <= group; ++i) entries[i] = {cursor++, 2048};
  if (overlap) entries[1] = {0xFF, 0};  // with the root's size, the table's first 12 bytes end like a sentinel
  std::vector<std::vector<uint8_t>> contents(count);
  for (uint32_t k = 0; k < o.files; ++k) {
    const uint32_t index = first_file + k;
    uint32_t size = 3000 + 1700 * (k % 8);
    if (k == 2) size = 10;  // a file of a few bytes for byte-wise merges
    if (o.small_files && k > 2) size = 100;
    if (k < 2) size = std::max(size, copy_end);
    if (o.carrier && index == carrier) size = std::max(size, kCopyOffset + kTableBytes + 5000);
    entries[index] = {cursor, int32_t(size)};
    contents[index] = indexed_file_bytes(index, size);
    cursor += sectors_of(size);
  }
  const uint32_t form2_index = first_file + o.files;
  const uint32_t form2_start = cursor;
  if (o.form2_sectors) {
    entries[form2_index] = {cursor, int32_t(o.form2_sectors * 2048)};
    cursor += o.form2_sectors;
  }
  std::vector<uint8_t> table(kTableBytes, 0);
  for (uint32_t i = 0; i < count; ++i) put_entry(&table[7 * i], entries[i].start, entries[i].size);
  if (overlap) {
    // The table's last 16 bytes become 0xFF x 4 and its first 12 bytes, so
    // a copy of (0xFF x 4, table) may begin again 12 bytes before its end.
    put_entry(&table[7 * (count - 2)], 16, int32_t(0xFFFF0000u));
    std::memset(&table[table_length - 16], 0xFF, 4);
    std::memcpy(&table[table_length - 12], &table[0], kOverlapBorder);
  }
  if (o.no_sentinel) {
    // Slots the entries leave hold empty entries: none is the sentinel.
  } else {
    put_entry(&table[7 * count], 0xFFFFFF, o.sentinel_size);
  }

  std::vector<uint8_t> copy(4, 0xFF);
  copy.insert(copy.end(), table.begin(), table.begin() + table_length);
  if (o.files >= 1 && o.embedded != EmbeddedCopy::None) {
    std::vector<uint8_t>& bytes = contents[carrier];
    if (overlap) {
      std::vector<uint8_t> twice = copy;
      twice.insert(twice.end(), table.begin() + kOverlapBorder, table.begin() + table_length);
      splice(bytes, kCopyOffset, twice);
    } else {
      splice(bytes, kCopyOffset, copy);
    }
    if (o.embedded == EmbeddedCopy::Twice) splice(bytes, kCopyOffset + copy.size() + 100, copy);
    if (o.embedded == EmbeddedCopy::Two && o.files >= 2) splice(contents[first_file + 1], kCopyOffset, copy);
  }

  // The user data of the laid-out sectors.
  const uint32_t laid_out = cursor;
  std::vector<uint8_t> user(size_t(laid_out) * 2048, 0);
  uint8_t* pvd = &user[16 * 2048];
  pvd[0] = 1;
  std::memcpy(pvd + 1, "CD001", 5);
  pvd[6] = 1;
  std::memset(pvd + 8, ' ', 64);
  std::memcpy(pvd + 40, "INDEXED", 7);
  put733(pvd + 80, std::max(laid_out, o.sectors));
  dir_record(pvd + 156, 18, 2048, true, std::string(1, '\0'));
  uint8_t* term = &user[17 * 2048];
  term[0] = 255;
  std::memcpy(term + 1, "CD001", 5);
  term[6] = 1;
  uint8_t* root = &user[18 * 2048];
  size_t at = dir_record(root, 18, 2048, true, std::string(1, '\0'));
  at += dir_record(root + at, 18, 2048, true, std::string(1, '\1'));
  if (o.files >= 1) {
    const Entry& visible = entries[first_file + o.files - 1];
    dir_record(root + at, visible.start, uint32_t(visible.size), false, "VISIBLE.BIN;1");
  }
  std::memcpy(&user[kTableSector * 2048], table.data(), kTableBytes);
  for (uint32_t i = 0; i < count; ++i)
    if (!contents[i].empty())
      std::memcpy(&user[size_t(entries[i].start) * 2048], contents[i].data(), contents[i].size());

  const uint32_t total = o.sectors ? o.sectors : laid_out;
  const uint32_t written = std::min(total, laid_out);
  std::vector<uint8_t> raw(size_t(written) * kRawSector);
  for (uint32_t lba = 0; lba < written; ++lba) {
    uint8_t* out = &raw[size_t(lba) * kRawSector];
    if (o.form2_sectors && lba >= form2_start && lba < form2_start + o.form2_sectors) {
      uint8_t data[2324];
      for (size_t j = 0; j < sizeof data; ++j) data[j] = uint8_t(j + lba);
      const bool last = lba + 1 == form2_start + o.form2_sectors;
      xa_adpcm::make_xa_sector(lba, 1, 0, uint8_t(last ? 0xA3 : 0x22), 0, data, out);  // Form 2 video
    } else {
      make_mode2_form1_sector(lba, &user[size_t(lba) * 2048], out);
    }
  }
  if (!write_file(bin, raw)) {
    error = "cannot write " + bin;
    return false;
  }
  if (total > written && truncate(bin.c_str(), off_t(total) * off_t(kRawSector)) != 0) {
    error = "cannot extend " + bin;
    return false;
  }
  const std::string base = bin.substr(bin.find_last_of('/') + 1);
  const std::string sheet = "FILE \"" + base + "\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
  if (!write_file(cue, std::vector<uint8_t>(sheet.begin(), sheet.end()))) {
    error = "cannot write " + cue;
    return false;
  }
  return true;
}

}  // namespace disc_tools
