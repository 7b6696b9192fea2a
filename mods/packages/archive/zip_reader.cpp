// The ZIP container of package archives, read over the archive's bytes in
// memory. Every position and length is checked against the buffer before it
// is read; the entry count before the entry list is reserved; the declared
// sizes while listing, so nothing is extracted from an archive that declares
// more than the limit, and a deflate entry's output is sized to its declared
// length before decoding.
//
// Deflate data is decoded by zlib (raw inflate), into exactly the declared
// number of bytes: a stream that wants more output, ends early or is
// malformed fails; input after the final block is ignored.
//
// A name is tested after lexical normalisation and written at the normalised
// form the test passed, so the file system never reads a name other than the
// one that was checked; a NUL byte, which would end the name early for the
// system, is refused. An archive that names one path twice (a file and a
// folder, a file and the folder a deeper name implies, or two spellings of
// one name, among them) is refused: which of its entries would land there
// is not the reader's to choose.
#include "mods/packages/archive/zip_reader.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <string>
#include <system_error>
#include <unordered_set>

#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_error.h"
#include "mods/packages/mod_files.h"
#include "runtime/core/util/checksum.h"

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr size_t kMaxComment = 65535;

// Little-endian reads; callers have checked the range.
uint16_t u16(std::span<const uint8_t> b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint32_t u32(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 | static_cast<uint32_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(b[at + 3]) << 24;
}

// The name the safety test sees: a folder's without its final '/'.
std::string tested_name(const ModZipEntry& entry) {
  return entry.is_directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
}

// The name the entry is written at: the tested name in its normal form.
std::string written_name(const ModZipEntry& entry) {
  return fs::path(tested_name(entry)).lexically_normal().string();
}

// The normal forms the entries so far write at, and the folders their names
// pass through.
struct NamedPaths {
  std::unordered_set<std::string> entries;
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> folders;

  // Adds one entry; false with the path it names twice: its own name when an
  // earlier entry has it (a file's also when a deeper name implies a folder
  // there), or a folder on its way that an earlier file holds.
  bool add(const ModZipEntry& entry, std::string& twice) {
    const std::string name = written_name(entry);
    if (entries.count(name) || (!entry.is_directory && folders.count(name))) {
      twice = entry.name;
      return false;
    }
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
      std::string folder = name.substr(0, slash);
      if (files.count(folder)) {
        twice = folder;
        return false;
      }
      folders.insert(std::move(folder));
    }
    entries.insert(name);
    if (!entry.is_directory) files.insert(name);
    return true;
  }
};

bool find_end_record(std::span<const uint8_t> archive, size_t& at) {
  const size_t lowest = archive.size() > kEndSize + kMaxComment ? archive.size() - kEndSize - kMaxComment : 0;
  for (size_t pos = archive.size() - kEndSize;; --pos) {
    if (u32(archive, pos) == kEndSignature) {
      at = pos;
      return true;
    }
    if (pos == lowest) return false;
  }
}

bool inflate_exact(std::span<const uint8_t> data, std::vector<uint8_t>& out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  uint8_t none = 0;  // zlib wants somewhere to write even when nothing may be written
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.empty() ? &none : out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int result = inflate(&z, Z_FINISH);
  const bool ok = result == Z_STREAM_END && z.total_out == out.size();
  inflateEnd(&z);
  return ok;
}

bool write_file(const fs::path& path, std::span<const uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = mod_write_all(fd, bytes);
  return ::close(fd) == 0 && written;
}

// One file entry: its data checked, decoded and written.
bool extract_file(std::span<const uint8_t> archive, const ModZipEntry& entry, const fs::path& target,
                  std::string* error) {
  const uint64_t header = entry.local_header_offset;
  if (header + kLocalSize > archive.size() || u32(archive, header) != kLocalSignature)
    return mod_fail(error, "ZIP local entry is invalid");
  const uint64_t start = header + kLocalSize + u16(archive, header + 26) + u16(archive, header + 28);
  if (start + entry.compressed_size > archive.size()) return mod_fail(error, "ZIP entry payload is invalid");
  std::span<const uint8_t> data = archive.subspan(start, entry.compressed_size);

  std::vector<uint8_t> inflated;
  if (entry.method == 0) {
    if (entry.compressed_size != entry.uncompressed_size)
      return mod_fail(error, "stored ZIP entry has inconsistent size");
  } else {
    inflated.resize(entry.uncompressed_size);
    if (!inflate_exact(data, inflated)) return mod_fail(error, "cannot inflate ZIP entry: " + entry.name);
    data = inflated;
  }
  if (crc32_compute(data.data(), data.size()) != entry.crc32)
    return mod_fail(error, "ZIP entry checksum failed: " + entry.name);

  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return mod_fail(error, "cannot create archive parent directory: " + ec.message());
  if (!write_file(target, data)) return mod_fail(error, "cannot extract archive entry: " + entry.name);
  return true;
}

}  // namespace

bool mod_zip_read_directory(std::span<const uint8_t> archive, std::vector<ModZipEntry>& entries, std::string* error) {
  if (archive.size() < kEndSize) return mod_fail(error, "not a ZIP archive");
  size_t end = 0;
  if (!find_end_record(archive, end)) return mod_fail(error, "ZIP end record is missing");
  const uint32_t count = u16(archive, end + 10);
  const uint64_t directory_size = u32(archive, end + 12);
  const uint64_t directory_offset = u32(archive, end + 16);
  if (count > kModZipMaxEntries)
    return mod_fail(error, "ZIP archive has more than " + std::to_string(kModZipMaxEntries) + " entries");
  if (directory_offset + directory_size > archive.size()) return mod_fail(error, "ZIP central directory is invalid");
  entries.reserve(entries.size() + count);

  uint64_t pos = directory_offset;
  uint64_t expanded = 0;
  NamedPaths paths;
  std::string twice;
  for (uint32_t i = 0; i < count; ++i) {
    if (archive.size() - pos < kCentralSize || u32(archive, pos) != kCentralSignature)
      return mod_fail(error, "ZIP entry record is invalid");
    if (u16(archive, pos + 8) & 1) return mod_fail(error, "encrypted ZIP entries are not supported");
    ModZipEntry entry;
    entry.method = u16(archive, pos + 10);
    if (entry.method != 0 && entry.method != 8) return mod_fail(error, "ZIP compression method is not supported");
    entry.crc32 = u32(archive, pos + 16);
    entry.compressed_size = u32(archive, pos + 20);
    entry.uncompressed_size = u32(archive, pos + 24);
    const uint64_t name_length = u16(archive, pos + 28);
    const uint64_t record = kCentralSize + name_length + u16(archive, pos + 30) + u16(archive, pos + 32);
    entry.local_header_offset = u32(archive, pos + 42);
    if (archive.size() - pos < record) return mod_fail(error, "ZIP entry name is truncated");

    entry.name.assign(reinterpret_cast<const char*>(archive.data() + pos + kCentralSize), name_length);
    for (char& c : entry.name)
      if (c == '\\') c = '/';
    entry.is_directory = !entry.name.empty() && entry.name.back() == '/';
    if (!mod_relative_path_safe(tested_name(entry))) return mod_fail(error, "unsafe ZIP path: " + entry.name);
    if (!paths.add(entry, twice)) return mod_fail(error, "ZIP archive names one path twice: " + twice);
    expanded += entry.uncompressed_size;
    if (expanded > kModZipMaxExpanded) return mod_fail(error, "expanded archive exceeds the size limit");
    entries.push_back(std::move(entry));
    pos += record;
  }
  return true;
}

bool mod_zip_extract(std::span<const uint8_t> archive, const std::vector<ModZipEntry>& entries,
                     const fs::path& destination, std::string* error) {
  std::error_code ec;
  fs::create_directories(destination, ec);
  if (ec) return mod_fail(error, "cannot create staging directory: " + ec.message());
  for (const ModZipEntry& entry : entries) {
    // The directory read tested every name; an entry made elsewhere is held
    // to the same rule, so nothing lands outside the destination.
    if (!mod_relative_path_safe(tested_name(entry))) return mod_fail(error, "unsafe ZIP path: " + entry.name);
    const fs::path target = destination / written_name(entry);
    if (entry.is_directory) {
      fs::create_directories(target, ec);
      if (ec) return mod_fail(error, "cannot create archive directory: " + ec.message());
    } else if (!extract_file(archive, entry, target, error)) {
      return false;
    }
  }
  return true;
}

}  // namespace CorvaneV4
