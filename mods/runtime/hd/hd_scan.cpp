// HD texture pack folders and scanning (see hd_scan.h).
#include "mods/runtime/hd/hd_scan.h"

#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <vector>

#include "config/text_file.h"

namespace fs = std::filesystem;

namespace {

// Accepts one to eight digits, which always fit 32 bits, with no prefix or sign. out is written
// only on success.
bool parse_hex(const std::string& text, uint32_t* out) {
  if (text.empty() || text.size() > 8) return false;
  uint32_t v = 0;
  for (const char c : text) {
    uint32_t d;
    if (c >= '0' && c <= '9') d = uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') d = uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = uint32_t(c - 'A' + 10);
    else return false;
    // Each digit shifts the value by four bits: "1a" gives 1, then 16 + 10 = 26.
    v = v << 4 | d;
  }
  *out = v;
  return true;
}

// Changes ASCII letters only, so the result does not depend on the locale.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// The error_code form does not throw; an entry that cannot be examined simply does not count as a
// file.
bool is_regular(const fs::directory_entry& e) {
  std::error_code ec;
  return e.is_regular_file(ec);
}

bool is_directory(const fs::directory_entry& e) {
  std::error_code ec;
  return e.is_directory(ec);
}

// Text that does not fit is cut and still terminated. A null or zero-sized buffer is ignored.
void write_text(const std::string& text, char* buffer, size_t size) {
  if (buffer && size) snprintf(buffer, size, "%s", text.c_str());
}

// Byte-wise, component by component.
bool path_less(const fs::path& a, const fs::path& b) {
  auto ia = a.begin(), ib = b.begin();
  for (; ia != a.end() && ib != b.end(); ++ia, ++ib) {
    // char_traits<char> compares as unsigned char.
    const int c = ia->native().compare(ib->native());
    if (c) return c < 0;
  }
  // With all shared components equal, the shorter path comes first.
  return ia == a.end() && ib != b.end();
}

}  // namespace

std::string hd_texture_trim(const std::string& text) {
  const char* ws = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(ws);
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(ws) - first + 1);
}

// Needs exactly one dash with hex on both sides: "1a2b-3c" gives 0x1a2b and 0x3c. The outputs stay
// untouched unless both halves parse.
bool hd_texture_parse_key(const std::string& text, uint32_t* texture_hash, uint32_t* palette_hash) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos || text.find('-', dash + 1) != std::string::npos) return false;
  uint32_t t, p;
  if (!parse_hex(text.substr(0, dash), &t) || !parse_hex(text.substr(dash + 1), &p)) return false;
  *texture_hash = t, *palette_hash = p;
  return true;
}

// The extension may be in either case. Anything else in the stem, such as a second dot, fails the
// hex parse and the file is passed over.
bool hd_texture_parse_file_name(const std::string& file_name, uint32_t* texture_hash, uint32_t* palette_hash) {
  const fs::path name(file_name);
  if (lower(name.extension().string()) != ".png") return false;
  return hd_texture_parse_key(name.stem().string(), texture_hash, palette_hash);
}

void hd_texture_read_hashes_ini(const std::string& path, std::unordered_map<uint64_t, std::string>& names) {
  // A FIFO or a device in its place names nothing, at once.
  std::string text;
  if (CorvaneV4::read_text_file(path, text) != CorvaneV4::TextFileRead::ok) return;
  std::istringstream f(text);
  std::string line;
  while (std::getline(f, line)) {
    // getline removes only the newline, so a CRLF file leaves a carriage return behind.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = hd_texture_trim(line);
    // Section headers are skipped like comments, so keys count whichever section they stand in.
    if (line.empty() || line[0] == '#' || line[0] == '[') continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    uint32_t t, p;
    if (!hd_texture_parse_key(hd_texture_trim(line.substr(0, eq)), &t, &p)) continue;
    // Only the first equals sign splits the line, so a name may contain more of them.
    const std::string name = hd_texture_trim(line.substr(eq + 1));
    if (name.empty()) continue;
    // Keys are stored as numbers, so case and leading zeros do not matter, and a later line for
    // the same key replaces an earlier one.
    names[hd_texture_key(t, p)] = name;
  }
}

// Accepts two layouts: images directly in the root, or in exactly one subfolder whose name ends in
// the suffix below. Images in the root take precedence.
bool hd_texture_pack_scan_root(const char* root_text, ScannedRoot& out, std::string& error) {
  std::error_code ec;
  const fs::path root = fs::absolute(fs::path(root_text), ec).lexically_normal();
  if (ec || !fs::is_directory(root, ec)) {
    error = "not a directory";
    return false;
  }
  fs::path folder, ini;
  uint32_t t, p;
  {
    fs::directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec))
      if (is_regular(*it) && hd_texture_parse_file_name(it->path().filename().string(), &t, &p)) {
        folder = root;
        ini = root / "Hashes.ini";
        // When the images lie in the root itself, the names file may be beside them or one level
        // up.
        if (!fs::is_regular_file(ini, ec)) ini = root.parent_path() / "Hashes.ini";
        // One image is enough to settle the layout; the full listing comes later.
        break;
      }
  }
  if (folder.empty()) {
    std::vector<fs::path> candidates;
    const std::string suffix = "-texture-replacements";
    fs::directory_iterator it(root, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const std::string name = lower(it->path().filename().string());
      if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0 &&
          is_directory(*it))
        candidates.push_back(it->path());
    }
    if (candidates.empty()) {
      error = "no <hash>-<palette>.png textures or *-texture-replacements folder found";
      return false;
    }
    // Choosing one silently would depend on the listing order, so the user has to decide.
    if (candidates.size() > 1) {
      error = "folder holds several *-texture-replacements folders; pick one";
      return false;
    }
    folder = candidates[0];
    ini = root / "Hashes.ini";
  }
  out.root = root.string();
  out.folder = folder.lexically_normal().string();
  std::unordered_map<uint64_t, std::string> names;
  // A missing or unreadable names file leaves the table empty and the scan goes on without names.
  hd_texture_read_hashes_ini(ini.string(), names);
  out.named_count = names.size();

  std::vector<fs::path> images;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec))
    if (is_regular(*it) && hd_texture_parse_file_name(it->path().filename().string(), &t, &p))
      images.push_back(it->path());
  // A listing that breaks off fails the whole root rather than yielding a partial pack.
  if (ec) {
    error = "failed to scan replacement directory";
    return false;
  }
  if (images.empty()) {
    error = "replacement directory has no <hash>-<palette>.png textures";
    return false;
  }
  // Directory order is unspecified; sorting makes the path kept for a duplicated key the same on
  // each run.
  std::sort(images.begin(), images.end(), path_less);
  for (const fs::path& image : images) {
    hd_texture_parse_file_name(image.filename().string(), &t, &p);
    ++out.image_count;
    const uint64_t key = hd_texture_key(t, p);
    const auto found = out.entries.find(key);
    if (found != out.entries.end()) {
      // Two spellings can share a key, as 1a-2b.png and 001A-2B.png do. The first path stays in
      // the entry, but lookups then answer 2. Both files count in image_count.
      found->second.ambiguous = true;
      continue;
    }
    HdTextureEntry e;
    e.texture_hash = t, e.palette_hash = p;
    e.path = image.lexically_normal().string();
    const auto name = names.find(key);
    if (name != names.end()) e.name = name->second;
    out.entries.emplace(key, std::move(e));
  }
  return true;
}

// Builds one pack from several roots, the earlier ones taking priority. One failing root fails the
// whole call, and *out stays null.
int hd_texture_pack_create_multi(const char* const* roots, size_t count, HdTexturePack** out, char* error,
                                 size_t error_size) {
  if (!out) {
    write_text("out_pack is null", error, error_size);
    return 0;
  }
  *out = nullptr;
  write_text("", error, error_size);
  if (!roots || count == 0) {
    write_text("no HD asset roots", error, error_size);
    return 0;
  }
  std::unique_ptr<HdTexturePack> pack;
  try {
    pack = std::make_unique<HdTexturePack>();
    for (size_t i = 0; i < count; ++i) {
      const char* root = roots[i];
      ScannedRoot scanned;
      std::string scan_error;
      if (!root || !*root || !hd_texture_pack_scan_root(root, scanned, scan_error)) {
        write_text(std::string(root ? root : "") + ": " + scan_error, error, error_size);
        return 0;
      }
      // Only the first root is reported as the pack's root and folder.
      if (i == 0) pack->root = scanned.root, pack->folder = scanned.folder;
      // Both counts are sums over the roots and include images hidden by an earlier root, so they
      // can exceed the number of entries.
      pack->image_count += scanned.image_count;
      pack->named_count += scanned.named_count;
      for (auto& [key, entry] : scanned.entries) {
        // The first root holding a key decides it, even if it is ambiguous there: a usable image
        // in a later root does not take its place.
        if (pack->entries.count(key)) continue;
        if (entry.ambiguous) ++pack->ambiguous_count;
        // Lets a prefetch find the palettes of a texture hash before any draw names one. Ambiguous
        // keys are listed too.
        pack->palettes_by_texture[entry.texture_hash].push_back(entry.palette_hash);
        pack->entries.emplace(key, entry);
      }
    }
  } catch (const std::exception& e) {
    // Filesystem and memory exceptions become an error text here, and the unique_ptr frees the
    // half-built pack.
    write_text(e.what(), error, error_size);
    return 0;
  }
  *out = pack.release();
  return 1;
}

int hd_texture_pack_create(const char* root, HdTexturePack** out, char* error, size_t error_size) {
  // The environment variable is only a fallback for a null or empty root.
  if (!root || !*root) root = getenv("CORVANE_HD_TEXTURE_ROOT");
  if (!root || !*root) {
    if (out) *out = nullptr;
    write_text("HD asset root is unset (CORVANE_HD_TEXTURE_ROOT)", error, error_size);
    return 0;
  }
  return hd_texture_pack_create_multi(&root, 1, out, error, error_size);
}

// Runs the same scan as pack creation but keeps only the image count and folder. An unset root
// returns 0 with an empty error text.
int hd_texture_pack_probe(const char* root, uint64_t* image_count, char* folder, size_t folder_size, char* error,
                          size_t error_size) {
  if (image_count) *image_count = 0;
  write_text("", folder, folder_size);
  write_text("", error, error_size);
  if (!root || !*root) return 0;
  try {
    ScannedRoot scanned;
    std::string scan_error;
    if (!hd_texture_pack_scan_root(root, scanned, scan_error)) {
      write_text(scan_error, error, error_size);
      return 0;
    }
    if (image_count) *image_count = scanned.image_count;
    write_text(scanned.folder, folder, folder_size);
    return 1;
  } catch (const std::exception& e) {
    write_text(e.what(), error, error_size);
    return 0;
  }
}
