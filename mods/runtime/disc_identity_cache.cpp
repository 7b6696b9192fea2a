// Remembered mounted-disc identities (see disc_identity_cache.h).
//
// The file is text, one record a line, fields separated by tabs:
//   corvane disc identities 2
//   image <identity> <path>
//   file <0|1 present> <device> <inode> <size> <mtime ns> <ctime ns> <path>
// each "image" line followed by the "file" lines of its key. Newest first and
// at most kMaxImages images in at most kMaxBytes; a path holding a tab or a
// line break is never remembered. The file is read afresh at every look-up,
// so what a start finds is what an earlier start wrote. A cache only saves
// time: a file that is not a regular file of its own (a link, a FIFO, a
// device), is larger than kMaxBytes or is damaged anywhere reads as empty,
// and the next remember replaces it whole. Files of the format before, whose
// keys lack the change time, read as empty too.
#include "mods/runtime/disc_identity_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "config/text_file.h"
#include "runtime/disc/image/iso_reader.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

constexpr const char* kHeader = "corvane disc identities 2";
constexpr const char* kFileName = "disc_identities.txt";
constexpr size_t kMaxImages = 64;
constexpr size_t kMaxBytes = 1 << 20;
// A file written this close to the read may share its timestamp tick with a
// later write (coarse kernel clocks, file systems with 2 s times).
constexpr int64_t kSettleNs = 2'000'000'000;

fs::path s_folder;

struct Entry {
  std::string image, identity;
  std::vector<DiscFileKey> keys;
};

DiscFileKey key_of(const std::string& path) {
  DiscFileKey k;
  k.path = path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return k;
  k.present = true;
  k.device = uint64_t(st.st_dev);
  k.inode = uint64_t(st.st_ino);
  k.size = uint64_t(st.st_size);
  k.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
  k.ctime_ns = int64_t(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
  return k;
}

std::string image_name(const fs::path& image) { return fs::absolute(image).lexically_normal().string(); }

bool storable(const std::string& path) { return path.find_first_of("\t\r\n") == std::string::npos; }

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    size_t tab = line.find('\t', at);
    out.push_back(line.substr(at, tab == std::string::npos ? std::string::npos : tab - at));
    if (tab == std::string::npos) return out;
    at = tab + 1;
  }
}

// A whole field in decimal that fits the type; anything else (a sign where
// none belongs, a value past the type's range, trailing bytes) is damage.
template <typename T>
bool parse_decimal(const std::string& s, T& v) {
  if (s.empty() || s[0] == '+') return false;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && end == s.data() + s.size();
}

bool lower_hex64(const std::string& s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The text of the cache file when it is a regular file of its own within
// the bound; empty otherwise. The read is bounded too, so a file swapped
// after the check can cost no more.
std::string read_cache_text() {
  std::string text;
  struct stat st;
  const fs::path file = disc_identity_cache_file();
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxBytes ||
      read_text_file(file, text, nullptr, kMaxBytes) != TextFileRead::ok)
    return {};
  return text;
}

// The remembered entries; a file that is missing, unreadable or not in this
// format gives none.
std::vector<Entry> read_entries() {
  std::vector<Entry> entries;
  if (s_folder.empty()) return entries;
  std::istringstream in(read_cache_text());
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return {};
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split_tabs(line);
    if (f.size() == 3 && f[0] == "image") {
      if (!lower_hex64(f[1])) return {};
      entries.push_back(Entry{f[2], f[1], {}});
      continue;
    }
    DiscFileKey k;
    uint64_t present = 0;
    if (entries.empty() || f.size() != 8 || f[0] != "file" || !parse_decimal(f[1], present) || present > 1 ||
        !parse_decimal(f[2], k.device) || !parse_decimal(f[3], k.inode) || !parse_decimal(f[4], k.size) ||
        !parse_decimal(f[5], k.mtime_ns) || !parse_decimal(f[6], k.ctime_ns))
      return {};
    k.present = present == 1;
    k.path = f[7];
    entries.back().keys.push_back(k);
  }
  return entries;
}

std::string format_entries(const std::vector<Entry>& entries) {
  std::string text = std::string(kHeader) + "\n";
  for (const Entry& e : entries) {
    text += "image\t" + e.identity + "\t" + e.image + "\n";
    for (const DiscFileKey& k : e.keys)
      text += "file\t" + std::to_string(k.present ? 1 : 0) + "\t" + std::to_string(k.device) + "\t" +
              std::to_string(k.inode) + "\t" + std::to_string(k.size) + "\t" + std::to_string(k.mtime_ns) + "\t" +
              std::to_string(k.ctime_ns) + "\t" + k.path + "\n";
  }
  return text;
}

}  // namespace

std::vector<DiscFileKey> disc_identity_file_keys(const fs::path& image, const PS1::ISOReader& reader) {
  std::vector<std::string> paths{image.string()};
  for (const std::string& track : reader.TrackFilePaths())
    if (std::find(paths.begin(), paths.end(), track) == paths.end()) paths.push_back(track);
  fs::path sbi = image;
  paths.push_back(sbi.replace_extension(".sbi").string());
  std::vector<DiscFileKey> keys;
  for (const std::string& p : paths) keys.push_back(key_of(image_name(p)));
  return keys;
}

void disc_identity_cache_set_folder(const fs::path& folder) {
  s_folder = folder;
  // What a killed remember left beside the cache.
  if (!folder.empty()) remove_stale_temporaries_of(folder / kFileName);
}

fs::path disc_identity_cache_file() { return s_folder.empty() ? fs::path() : s_folder / kFileName; }

bool disc_identity_cache_lookup(const fs::path& image, const std::vector<DiscFileKey>& keys, std::string& identity) {
  if (s_folder.empty()) return false;
  const std::string name = image_name(image);
  for (const Entry& e : read_entries()) {
    if (e.image != name) continue;
    if (e.keys != keys) return false;
    identity = e.identity;
    return true;
  }
  return false;
}

void disc_identity_cache_remember(const fs::path& image, const std::vector<DiscFileKey>& keys,
                                  const std::string& identity, int64_t hash_began_ns) {
  if (s_folder.empty() || !lower_hex64(identity)) return;
  const std::string name = image_name(image);
  if (!storable(name)) return;
  const int64_t settled = hash_began_ns - kSettleNs;
  for (const DiscFileKey& k : keys)
    if (!storable(k.path) || (k.present && (k.mtime_ns > settled || k.ctime_ns > settled))) return;
  std::vector<Entry> entries = read_entries();
  std::erase_if(entries, [&](const Entry& e) { return e.image == name; });
  entries.insert(entries.begin(), Entry{name, identity, keys});
  if (entries.size() > kMaxImages) entries.resize(kMaxImages);
  // The oldest go first until the file is one the look-up reads.
  std::string text = format_entries(entries);
  while (text.size() > kMaxBytes && entries.size() > 1) {
    entries.pop_back();
    text = format_entries(entries);
  }
  if (text.size() > kMaxBytes) return;
  std::string error;
  if (!write_text_file_atomic(disc_identity_cache_file(), text, &error, AtomicLink::replace))
    std::fprintf(stderr, "corvane: cannot remember the disc identity: %s\n", error.c_str());
}

int64_t disc_identity_wall_clock_ns() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace CorvaneV4
