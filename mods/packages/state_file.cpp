// state.toml in the mods root: the player's selections and the native trust
// records, from one run to the next.
//
// The writer writes format 2 and every value as a string. The reader also
// takes format 1 (whose [[feature]] tables it ignores) and booleans and
// integers as values, and applies every [[feature]] table after all
// [[package]] tables. A load starts by clearing what is in memory, so a
// failed load leaves what it had read before the failing entry.
//
// Saving never leaves the folder without a state file: the text goes to
// state.toml.tmp, which is flushed to the disk and renamed over state.toml
// (atomic on Linux), and then the folder itself is flushed. A failure at any
// step leaves the old state.toml as it was. A save whose text is the file's
// already writes nothing, so a start that changes no selection leaves the
// file (and its time) alone; the state.toml.tmp a failed or killed save
// left is removed at the next load.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "config/toml_read.h"
#include "mods/packages/manifest/manifest_keys.h"
#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_files.h"
#include "mods/packages/mod_error.h"
#include "mods/packages/mod_package_manager.h"
#include "mods/packages/mod_state_file.h"
#include "mods/packages/mod_version.h"

namespace CorvaneV4 {

namespace fs = std::filesystem;

namespace {

using manifest::fail;
using manifest::Value;

// ---- writing ----

const char* bool_text(bool value) { return value ? "true" : "false"; }

void append_table(std::string& out, const char* header, const std::map<std::string, std::string>& entries) {
  if (entries.empty()) return;
  out += header;
  out += '\n';
  for (const auto& [key, value] : entries) out += mod_toml_key(key) + " = " + mod_toml_quote(value) + "\n";
}

// The whole file. Selections of packages that are not installed keep their
// identity, version and feature choices; only a legacy package's switch and
// values need its record.
std::string state_text(const ModPackageManager& m) {
  std::string out = "format_version = 2\n";
  for (const auto& [key, digest] : m.native_trust) {
    out += "\n[[native_trust]]\nid = " + mod_toml_quote(key.first) + "\nversion = " + mod_toml_quote(key.second) +
           "\ndigest = " + mod_toml_quote(digest) + "\n";
  }
  for (const auto& [id, selection] : m.selections) {
    out += "\n[[package]]\nid = " + mod_toml_quote(id) + "\n";
    if (!selection.version.empty()) out += "version = " + mod_toml_quote(selection.version) + "\n";
    const ModPackage* package = m.selected_package(id);
    if (package && mod_is_legacy_package(*package)) {
      out += std::string("enabled = ") + bool_text(selection.enabled) + "\n";
      append_table(out, "[package.values]", selection.values);
    }
  }
  for (const auto& [id, selection] : m.selections) {
    const ModPackage* package = m.selected_package(id);
    for (const auto& [feature_id, choice] : selection.features) {
      bool enabled = false;
      if (choice.enabled.has_value()) {
        enabled = *choice.enabled;
      } else if (const ModFeature* f = package ? package->find_feature(feature_id) : nullptr) {
        enabled = f->default_enabled;  // an unset choice is fixed at the default it has now
      }
      out += "\n[[feature]]\npackage_id = " + mod_toml_quote(id) + "\nid = " + mod_toml_quote(feature_id) +
             "\nenabled = " + bool_text(enabled) + "\n";
      append_table(out, "[feature.values]", choice.values);
      append_table(out, "[feature.resources]", choice.resources);
    }
  }
  return out;
}

// Makes the rename itself durable. A failure here is not reported: the new
// file is already in place, and saying otherwise would make callers undo
// what the file now holds.
void flush_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// ---- reading ----

// A values table: strings as they are, booleans and integers as their text.
std::map<std::string, std::string> scalar_values(const Value& table, const char* message) {
  std::map<std::string, std::string> out;
  if (!manifest::has(table, "values")) return out;
  for (const auto& [key, value] : manifest::required(table, "values").as_table()) {
    if (value.is_string()) out[key] = value.as_string();
    else if (value.is_boolean()) out[key] = bool_text(value.as_boolean());
    else if (value.is_integer()) out[key] = std::to_string(value.as_integer());
    else fail(message);
  }
  return out;
}

// The resources table, checked in key order so the same file always gives
// the same message.
std::map<std::string, std::string> resource_paths(const Value& table) {
  std::map<std::string, const Value*> sorted;
  if (manifest::has(table, "resources"))
    for (const auto& [key, value] : manifest::required(table, "resources").as_table()) sorted[key] = &value;
  std::map<std::string, std::string> out;
  for (const auto& [key, value] : sorted) {
    if (!mod_id_valid(key)) fail("invalid state feature resource id");
    if (!value->is_string()) fail("state feature resource paths must be strings");
    out[key] = value->as_string();
  }
  return out;
}

void read_trust(const Value& doc, ModTrustMap& trust) {
  const manifest::Array* records = manifest::tables(doc, "native_trust");
  if (!records) return;
  for (const Value& element : *records) {
    const Value& t = manifest::entry(element);
    const std::string id = manifest::required_string(t, "id");
    const std::string version = manifest::required_string(t, "version");
    const std::string digest = manifest::required_string(t, "digest");
    if (!mod_id_valid(id)) fail("invalid native trust record");
    const ModVersion parsed = mod_parse_version(version);
    if (parsed.overflow) fail("stoll");
    if (!parsed.valid || digest.size() != 64 || !mod_is_lower_hex64(digest.c_str()))
      fail("invalid native trust record");
    trust[{id, version}] = digest;
  }
}

void read_packages(const Value& doc, std::map<std::string, ModSelection>& selections) {
  const manifest::Array* packages = manifest::tables(doc, "package");
  if (!packages) return;
  for (const Value& element : *packages) {
    const Value& t = manifest::entry(element);
    const std::string id = manifest::required_string(t, "id");
    if (!mod_id_valid(id)) fail("invalid state package id");
    ModSelection selection;
    selection.enabled = manifest::lenient_bool(t, "enabled", false);
    selection.version = manifest::lenient_string(t, "version", "");
    selection.values = scalar_values(t, "state option values must be scalar");
    selections[id] = std::move(selection);
  }
}

void read_features(const Value& doc, std::map<std::string, ModSelection>& selections) {
  const manifest::Array* features = manifest::tables(doc, "feature");
  if (!features) return;
  for (const Value& element : *features) {
    const Value& t = manifest::entry(element);
    const std::string package_id = manifest::required_string(t, "package_id");
    const std::string id = manifest::required_string(t, "id");
    if (!mod_id_valid(package_id) || !mod_id_valid(id)) fail("invalid state feature identity");
    ModFeatureSelection choice;
    choice.enabled = manifest::required_bool(t, "enabled");
    choice.values = scalar_values(t, "state feature option values must be scalar");
    choice.resources = resource_paths(t);
    selections[package_id].features[id] = std::move(choice);
  }
}

// Whether `file` is a regular file holding exactly `text`.
bool holds(const fs::path& file, const std::string& text) {
  std::vector<uint8_t> bytes;
  return mod_read_file(file, bytes, nullptr, text.size(), "") && bytes.size() == text.size() &&
         std::equal(bytes.begin(), bytes.end(), text.begin(), [](uint8_t b, char c) { return b == uint8_t(c); });
}

// An exclusive advisory lock on a folder for the life of the record (none
// when the folder cannot be opened).
struct FolderLock {
  int fd;
  explicit FolderLock(const fs::path& folder) : fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd >= 0) ::flock(fd, LOCK_EX);
  }
  ~FolderLock() {
    if (fd >= 0) ::close(fd);
  }
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
};

}  // namespace

std::string mod_toml_quote(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

std::string mod_toml_key(const std::string& key) {
  bool bare = !key.empty();
  for (const char c : key)
    bare = bare && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-');
  return bare ? key : mod_toml_quote(key);
}

bool ModPackageManager::save_state(std::string* error) const {
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return mod_fail(error, "cannot create mods directory: " + ec.message());
  const std::string text = state_text(*this);
  // Programs that save at the same moment share state.toml.tmp: the lock on
  // the folder keeps one's write and rename whole, so none publishes another's
  // half-written file or finds it renamed away. Released when the descriptor
  // closes on return.
  const FolderLock lock(root);
  if (holds(root / "state.toml", text)) return true;
  const fs::path temporary = root / "state.toml.tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return mod_fail(error, "cannot write " + temporary.string());
  const bool written =
      mod_write_all(fd, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())) && ::fsync(fd) == 0;
  if (::close(fd) != 0 || !written) return mod_fail(error, "cannot finish " + temporary.string());
  if (::rename(temporary.c_str(), (root / "state.toml").c_str()) != 0)
    return mod_fail(error, "cannot publish state: " + std::error_code(errno, std::generic_category()).message());
  flush_folder(root);
  return true;
}

bool ModPackageManager::load_state(std::string* error) {
  selections.clear();
  native_trust.clear();
  const fs::path path = root / "state.toml";
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(root / "state.toml.tmp", ec))) {
    const FolderLock lock(root);  // a save at work holds it until its rename
    fs::remove(root / "state.toml.tmp", ec);
  }
  const fs::file_status status = fs::status(path, ec);
  if (status.type() != fs::file_type::not_found) {
    if (ec) return mod_fail(error, path.string() + ": " + ec.message());
    try {
      std::vector<uint8_t> bytes;
      std::string read_error;
      if (!mod_read_file(path, bytes, &read_error)) fail(read_error);
      const Value doc = toml_read::parse_plain(
          std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), path.string());
      const int64_t format = manifest::required_integer(doc, "format_version");
      if (format != 1 && format != 2) fail("unsupported state format_version");
      read_trust(doc, native_trust);
      read_packages(doc, selections);
      if (format == 2) read_features(doc, selections);
    } catch (const std::exception& e) {
      return mod_fail(error, path.string() + ": " + e.what());
    } catch (...) {
      return mod_fail(error, path.string() + ": unexpected failure");
    }
  }
  reconcile_conflicts();
  return true;
}

}  // namespace CorvaneV4
