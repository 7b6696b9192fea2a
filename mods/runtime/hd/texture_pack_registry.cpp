// The texture pack registry (see texture_pack_registry.h). The list is saved
// whole after every change, through a temporary file renamed over the old
// one, so a failed write never leaves a half-written list. `applied` is true
// while the runtime holds exactly the folders of `active_roots`, which lets a
// commit that changes nothing skip the runtime's rescan.
#include "mods/runtime/hd/texture_pack_registry.h"

#include <stdio.h>
#include <string.h>

#include <fstream>
#include <system_error>

#include "config/toml_file.h"
#include "mods/runtime/hd/hd_runtime.h"
#include "mods/runtime/hd/hd_scan.h"

namespace fs = std::filesystem;

namespace CorvaneV4 {

namespace {

constexpr const char* kFileName = "texture_packs.toml";
constexpr const char* kSuffix = "-texture-replacements";
constexpr size_t kErrorSize = 512;

// The order of packs is their priority. An empty directory means no load has set one yet, and
// saving then does nothing.
struct Registry {
  fs::path directory;
  std::vector<HdTexturePackEntry> packs;
  std::vector<std::string> active_roots;
  bool applied = false;
};

Registry& registry() {
  static Registry r;
  return r;
}

void set_error(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// The pointer goes into the packs vector, so adding, removing or loading packs can invalidate it.
HdTexturePackEntry* find_mutable(const std::string& id) {
  for (HdTexturePackEntry& e : registry().packs)
    if (e.id == id) return &e;
  return nullptr;
}

// Expects a normalized path, since id and name both derive from its text. Texture count and status
// are left for hd_texture_pack_refresh.
HdTexturePackEntry entry_for(const std::string& path, bool enabled) {
  HdTexturePackEntry e;
  e.path = path;
  e.id = hd_texture_pack_id(path);
  e.name = hd_texture_pack_display_name(path);
  e.enabled = enabled;
  return e;
}

// A TOML basic string.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if ((u < 0x20 && c != '\t') || u == 0x7F) {
      char code[8];
      snprintf(code, sizeof code, "\\u%04X", u);
      out += code;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The packs of a parsed file; false when the file breaks the list's rules.
bool read_packs(const TomlValue& doc, std::vector<HdTexturePackEntry>& out) {
  // One malformed item rejects the whole file, whereas a missing or non-boolean "enabled" just
  // counts as true.
  if (!doc.is_table()) return false;
  if (!doc.contains("pack")) return true;
  const TomlValue& list = doc.at("pack");
  if (!list.is_array()) return false;
  for (const TomlValue& item : list.as_array()) {
    if (!item.is_table() || !item.contains("path") || !item.at("path").is_string()) return false;
    const bool enabled = !item.contains("enabled") || !item.at("enabled").is_boolean() || item.at("enabled").as_boolean();
    HdTexturePackEntry e = entry_for(hd_texture_pack_normalize_path(item.at("path").as_string()), enabled);
    bool seen = false;
    for (const HdTexturePackEntry& o : out) seen = seen || o.id == e.id;
    // The first of several entries for the same folder wins, which keeps its higher priority.
    if (seen) continue;
    // A folder that fails the probe stays in the list with its status set, so a pack that is
    // temporarily absent is not forgotten.
    hd_texture_pack_refresh(e);
    out.push_back(std::move(e));
  }
  return true;
}

}  // namespace

const std::vector<HdTexturePackEntry>& hd_texture_packs() { return registry().packs; }

const HdTexturePackEntry* hd_texture_pack_find(const std::string& id) { return find_mutable(id); }

const fs::path& hd_texture_packs_directory() { return registry().directory; }

std::string hd_texture_pack_normalize_path(const std::string& folder) {
  std::error_code ec;
  // The error_code overload does not throw for a path that cannot be made absolute; the text is
  // then used as given. "/packs/a/../b/" becomes "/packs/b", and a lone "/" is kept.
  fs::path p = fs::absolute(fs::path(folder), ec);
  if (ec) p = fs::path(folder);
  std::string text = p.lexically_normal().string();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return text;
}

// Hashes every byte of the path, so two spellings of one folder get different ids unless they are
// normalized first. Ids are not saved; loading computes them again from the paths.
std::string hd_texture_pack_id(const std::string& path) {
  uint64_t h = 0x14650fb0739d0383ull;
  for (const char c : path) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  char id[24];
  // The text needs 5 + 16 characters and a terminator, 22 of the 24 bytes.
  snprintf(id, sizeof id, "pack-%016llx", static_cast<unsigned long long>(h));
  return id;
}

// Compares ASCII letters without case, so "Foo-Texture-Replacements" gives "Foo". A name that is
// only the suffix gives an empty string.
std::string hd_texture_pack_strip_suffix(const std::string& name) {
  const size_t n = strlen(kSuffix);
  if (name.size() < n) return name;
  for (size_t i = 0; i < n; ++i) {
    char c = name[name.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != kSuffix[i]) return name;
  }
  return name.substr(0, name.size() - n);
}

std::string hd_texture_pack_display_name(const std::string& path) {
  const fs::path p(path);
  std::string name = hd_texture_pack_strip_suffix(p.filename().string());
  // An empty or bracketed folder name falls back to the parent folder: "/packs/Foo/[v2]" is shown
  // as "Foo". If that is empty too, the full path is shown.
  if (!name.empty() && name[0] != '[') return name;
  if (p.has_parent_path()) name = hd_texture_pack_strip_suffix(p.parent_path().filename().string());
  return name.empty() ? path : name;
}

// An empty status is what marks an entry as usable; hd_texture_packs_add and
// hd_texture_packs_activate both rely on it.
void hd_texture_pack_refresh(HdTexturePackEntry& entry) {
  char error[kErrorSize];
  uint64_t count = 0;
  if (hd_texture_pack_probe(entry.path.c_str(), &count, nullptr, 0, error, sizeof error) == 1) {
    entry.texture_count = count;
    entry.status.clear();
  } else {
    entry.texture_count = 0;
    entry.status = error[0] ? error : "folder is not usable";
  }
}

bool hd_texture_packs_save(std::string* error) {
  const Registry& r = registry();
  if (r.directory.empty()) return true;
  std::error_code ec;
  fs::create_directories(r.directory, ec);  // an open failure below reports it
  // The temporary file sits in the same directory, so the rename stays within one file system.
  const fs::path tmp = r.directory / "texture_packs.toml.tmp";
  const fs::path file = r.directory / kFileName;
  {
    // The block ends the stream's life, closing the file before it is renamed.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) {
      set_error(error, "cannot write " + tmp.string());
      return false;
    }
    out << "# HD texture packs registered from the launcher. Earlier entries win.\n"
        << "format_version = 1\n";
    for (const HdTexturePackEntry& e : r.packs)
      out << "\n[[pack]]\npath = " << quoted(e.path) << "\nenabled = " << (e.enabled ? "true" : "false") << "\n";
    // Buffered data may fail only when written out, so the flush comes before the final check.
    out.flush();
    if (!out) {
      set_error(error, "cannot write " + tmp.string());
      return false;
    }
  }
  fs::rename(tmp, file, ec);
  if (ec) {
    set_error(error, "cannot replace " + file.string() + ": " + ec.message());
    return false;
  }
  return true;
}

void hd_texture_packs_load(const fs::path& directory) {
  Registry& r = registry();
  r.directory = directory;
  // Cleared first, so a missing, unreadable or malformed file leaves an empty list. The runtime is
  // not touched until hd_texture_packs_activate.
  r.packs.clear();
  const fs::path file = directory / kFileName;
  std::error_code ec;
  if (!fs::exists(file, ec) || ec) return;
  std::vector<HdTexturePackEntry> packs;
  try {
    if (!read_packs(parse_toml_file(file), packs)) return;
  } catch (const std::exception&) {
    return;
  }
  r.packs = std::move(packs);
}

// Adding a folder already in the list refreshes and enables its entry in place, so it keeps its
// priority; a new one goes last.
bool hd_texture_packs_add(const std::string& folder, std::string* id_out, std::string* error) {
  if (folder.empty()) {
    set_error(error, "no folder selected");
    return false;
  }
  HdTexturePackEntry e = entry_for(hd_texture_pack_normalize_path(folder), true);
  hd_texture_pack_refresh(e);
  if (!e.status.empty()) {
    set_error(error, "Not a texture pack: " + e.status);
    return false;
  }
  // Copied here because e is moved from just below.
  if (id_out) *id_out = e.id;
  if (HdTexturePackEntry* old = find_mutable(e.id)) *old = std::move(e);
  else registry().packs.push_back(std::move(e));
  return hd_texture_packs_save(error);
}

bool hd_texture_packs_remove(const std::string& id, std::string* error) {
  std::vector<HdTexturePackEntry>& packs = registry().packs;
  for (auto it = packs.begin(); it != packs.end(); ++it) {
    if (it->id != id) continue;
    packs.erase(it);
    // Returns at once because the erase invalidated the iterator; ids are unique, so there is no
    // second match.
    return hd_texture_packs_save(error);
  }
  set_error(error, "unknown texture pack");
  return false;
}

bool hd_texture_packs_set_enabled(const std::string& id, bool enabled, std::string* error) {
  HdTexturePackEntry* e = find_mutable(id);
  if (!e) {
    set_error(error, "unknown texture pack");
    return false;
  }
  // Enabling succeeds even if the folder fails the probe; the status records the reason and
  // activation skips the pack.
  if (enabled) hd_texture_pack_refresh(*e);
  e->enabled = enabled;
  return hd_texture_packs_save(error);
}

// Probes the enabled packs again and hands the usable ones to the runtime in list order.
bool hd_texture_packs_activate(std::string* error) {
  Registry& r = registry();
  std::vector<std::string> roots;
  for (HdTexturePackEntry& e : r.packs) {
    if (!e.enabled) continue;
    hd_texture_pack_refresh(e);
    if (e.status.empty()) roots.push_back(e.path);
  }
  if (r.applied && roots == r.active_roots) return true;
  r.active_roots.clear();
  // Cleared before the call, so after a failure the next activation tries again even with the same
  // folders.
  r.applied = false;
  std::vector<const char*> texts;
  // These pointers refer to the strings in roots, which must stay unchanged until the configure
  // call returns.
  for (const std::string& root : roots) texts.push_back(root.c_str());
  char text[kErrorSize] = "";
  if (hd_texture_runtime_configure(texts.data(), texts.size(), text, sizeof text) != 1) {
    set_error(error, std::string("texture packs unavailable: ") + text);
    return false;
  }
  r.active_roots = std::move(roots);
  r.applied = true;
  return true;
}

// Leaves the list and its enabled flags as they are. With applied true and no active roots, a
// later activation that finds no usable pack returns without another configure call.
void hd_texture_packs_deactivate() {
  Registry& r = registry();
  hd_texture_runtime_configure(nullptr, 0, nullptr, 0);
  r.active_roots.clear();
  r.applied = true;
}

}  // namespace CorvaneV4
