// A small read-only ISO9660 layer over the reader's 2048-byte user-data
// sectors: the primary volume descriptor (LBA 16), directory listings, lookup
// by a name or a one-level directory path, whole-file reads and the full tree.
// Nothing is cached between calls. A directory record is trusted only as far
// as its bytes lie inside the directory's sectors and inside its own length.
#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "runtime/disc/image/cue_sheet.h"
#include "runtime/disc/image/iso_reader.h"

namespace PS1 {
namespace {

constexpr uint32_t kPvdLba = 16;
constexpr size_t kRecordHeaderBytes = 33;  // fixed part before the name

}  // namespace

uint32_t ISOReader::Read733(const uint8_t* f) {
  return uint32_t(f[0]) | uint32_t(f[1]) << 8 | uint32_t(f[2]) << 16 | uint32_t(f[3]) << 24;
}

bool ISOReader::ParseVolumeDescriptor() {
  uint8_t pvd[kUserSectorBytes];
  if (!ReadSector(kPvdLba, pvd)) return false;
  if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
  volume_id.clear();
  for (int i = 40; i < 72; ++i)
    if (pvd[i] != 0x00 && pvd[i] != 0x20) volume_id.push_back(char(pvd[i]));
  root_lba = Read733(pvd + 158);
  root_size = Read733(pvd + 166);
  return true;
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* rec, ISOFileEntry& out) {
  uint8_t length = rec[0];
  if (length <= 32) return false;
  out.lba = Read733(rec + 2);
  out.size = Read733(rec + 10);
  out.is_directory = (rec[25] & 0x02) != 0;
  uint8_t name_len = rec[32];
  if (name_len == 0 || kRecordHeaderBytes + name_len > length) return false;
  const char* name = reinterpret_cast<const char*>(rec + kRecordHeaderBytes);
  if (name_len == 1 && name[0] == 0x00) {
    out.name.assign(1, '.');
  } else if (name_len == 1 && name[0] == 0x01) {
    out.name.assign(2, '.');
  } else {
    const void* semi = std::memchr(name, ';', name_len);
    size_t n = semi ? size_t(static_cast<const char*>(semi) - name) : name_len;
    out.name.assign(name, n);
  }
  return true;
}

std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
  std::vector<ISOFileEntry> entries;
  if (!is_open || lba == 0 || size == 0) return entries;
  if (size > UINT32_MAX - (kUserSectorBytes - 1)) return entries;
  uint32_t sectors = (size + kUserSectorBytes - 1) / kUserSectorBytes;
  // A directory lies on the disc; a size reaching past its end is corrupt and
  // is not read (nor allocated for).
  uint32_t disc_sectors = GetSectorCount();
  if (lba >= disc_sectors || sectors > disc_sectors - lba) return entries;

  std::vector<uint8_t> buf(size_t(sectors) * kUserSectorBytes);
  for (uint32_t i = 0; i < sectors; ++i)
    if (!ReadSector(lba + i, buf.data() + size_t(i) * kUserSectorBytes)) return {};

  size_t offset = 0;
  while (offset < size) {
    uint8_t length = buf[offset];
    size_t sector_end = (offset / kUserSectorBytes + 1) * kUserSectorBytes;
    if (length == 0) {
      if (offset % kUserSectorBytes == 0) break;  // an empty sector ends the directory
      offset = sector_end;                        // padding up to the next sector
      continue;
    }
    // Records never span sectors; one that would is malformed and the rest of
    // its sector is skipped.
    if (offset + length > sector_end) {
      offset = sector_end;
      continue;
    }
    ISOFileEntry e;
    if (ParseDirectoryRecord(buf.data() + offset, e) && e.name != "." && e.name != "..")
      entries.push_back(std::move(e));
    offset += length;
  }
  return entries;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& directory) {
  if (directory.empty()) return ListFilesByLBA(root_lba, root_size);
  std::string wanted = CorvaneV4::ascii_upper(directory);
  for (const ISOFileEntry& e : ListFilesByLBA(root_lba, root_size))
    if (e.is_directory && CorvaneV4::ascii_upper(e.name) == wanted)
      return ListFilesByLBA(e.lba, e.size == 0 ? kUserSectorBytes : e.size);
  return {};
}

bool ISOReader::FindFile(const std::string& path, ISOFileEntry& out) {
  size_t sep = path.find('/');
  if (sep == std::string::npos) sep = path.find('\\');
  std::string directory = sep == std::string::npos ? std::string() : path.substr(0, sep);
  std::string wanted =
      CorvaneV4::ascii_upper(sep == std::string::npos ? path : path.substr(sep + 1));
  for (ISOFileEntry& e : ListFiles(directory)) {
    if (CorvaneV4::ascii_upper(e.name) == wanted) {
      out = std::move(e);
      return true;
    }
  }
  return false;
}

size_t ISOReader::ReadFile(const std::string& path, uint8_t* out, size_t max_bytes) {
  ISOFileEntry e;
  if (!out || !FindFile(path, e)) return 0;
  size_t count = std::min<size_t>(max_bytes, e.size);
  size_t copied = 0;
  uint8_t sector[kUserSectorBytes];
  for (uint32_t i = 0; copied < count; ++i) {
    if (!ReadSector(e.lba + i, sector)) break;
    size_t n = std::min<size_t>(kUserSectorBytes, count - copied);
    std::memcpy(out + copied, sector, n);
    copied += n;
  }
  return copied;
}

uint32_t ISOReader::GetFileSize(const std::string& path) {
  ISOFileEntry e;
  return FindFile(path, e) ? e.size : 0;
}

std::vector<ISOFileEntry> ISOReader::ListFilesRecursive() {
  std::vector<ISOFileEntry> all;
  if (!is_open || root_lba == 0 || root_size == 0) return all;
  std::vector<std::pair<uint32_t, uint32_t>> stack{{root_lba, root_size}};
  std::set<std::pair<uint32_t, uint32_t>> listed;
  while (!stack.empty()) {
    std::pair<uint32_t, uint32_t> extent = stack.back();
    stack.pop_back();
    if (!listed.insert(extent).second) continue;
    for (ISOFileEntry& e : ListFilesByLBA(extent.first, extent.second)) {
      if (e.is_directory && e.lba != 0 && e.size != 0) stack.emplace_back(e.lba, e.size);
      all.push_back(std::move(e));
    }
  }
  return all;
}

}  // namespace PS1
