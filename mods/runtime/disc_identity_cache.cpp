// Remembered mounted-disc identities (see disc_identity_cache.h).
//
// The file is text, one record a line, fields separated by tabs:
//   corvane disc identities 1
//   image <identity> <path>
//   file <0|1 present> <device> <inode> <size> <mtime ns> <path>
// each "image" line followed by the "file" lines of its key. Newest first and
// at most kMaxImages images; a path holding a tab or a line break is never
// remembered. The file is read afresh at every look-up, so what a start finds
// is what an earlier start wrote.
#include "mods/runtime/disc_identity_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "config/text_file.h"
#include "runtime/disc/image/iso_reader.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {
namespace {

constexpr const char* kHeader = "corvane disc identities 1";
constexpr const char* kFileName = "disc_identities.txt";
constexpr size_t kMaxImages = 64;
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

bool parse_u64(const std::string& s, uint64_t& v) {
  if (s.empty() || s.find_first_not_of("0123456789") != std::string::npos) return false;
  v = std::stoull(s);
  return true;
}

bool parse_i64(const std::string& s, int64_t& v) {
  const bool negative = !s.empty() && s[0] == '-';
  uint64_t u;
  if (!parse_u64(negative ? s.substr(1) : s, u)) return false;
  v = negative ? -int64_t(u) : int64_t(u);
  return true;
}

// The remembered entries; a file that is missing, unreadable or not in this
// format gives none.
std::vector<Entry> read_entries() {
  std::vector<Entry> entries;
  std::string text;
  if (s_folder.empty() || read_text_file(disc_identity_cache_file(), text) != TextFileRead::ok) return entries;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kHeader) return {};
  while (std::getline(in, line)) {
    const std::vector<std::string> f = split_tabs(line);
    if (f.size() == 3 && f[0] == "image" && f[1].size() == 64) {
      entries.push_back(Entry{f[2], f[1], {}});
      continue;
    }
    DiscFileKey k;
    uint64_t present = 0;
    if (entries.empty() || f.size() != 7 || f[0] != "file" || !parse_u64(f[1], present) || present > 1 ||
        !parse_u64(f[2], k.device) || !parse_u64(f[3], k.inode) || !parse_u64(f[4], k.size) ||
        !parse_i64(f[5], k.mtime_ns))
      return {};
    k.present = present == 1;
    k.path = f[6];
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
              k.path + "\n";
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

void disc_identity_cache_set_folder(const fs::path& folder) { s_folder = folder; }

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
  if (s_folder.empty() || identity.size() != 64) return;
  const std::string name = image_name(image);
  if (!storable(name)) return;
  for (const DiscFileKey& k : keys)
    if (!storable(k.path) || (k.present && k.mtime_ns > hash_began_ns - kSettleNs)) return;
  std::vector<Entry> entries = read_entries();
  std::erase_if(entries, [&](const Entry& e) { return e.image == name; });
  entries.insert(entries.begin(), Entry{name, identity, keys});
  if (entries.size() > kMaxImages) entries.resize(kMaxImages);
  std::string error;
  if (!write_text_file_atomic(disc_identity_cache_file(), format_entries(entries), &error))
    std::fprintf(stderr, "corvane: cannot remember the disc identity: %s\n", error.c_str());
}

int64_t disc_identity_wall_clock_ns() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace CorvaneV4
