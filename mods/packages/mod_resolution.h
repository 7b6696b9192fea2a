// The plan a resolution makes of the enabled packages for one game image:
// guarded writes, disc overlays, derived discs, plugins, native modules,
// indexed-file replacements and chosen resources, each naming the package and
// feature it came from, with every failure message. A plain value: copies
// are deep (the package pointers still refer into the catalogue) but for
// the overlay payloads, which never change and are shared; moves leave the
// source's containers empty. A fresh plan is not ok and holds nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mods/packages/mod_package.h"

namespace CorvaneV4 {

// Bytes that never change once made, shared by every copy: the overlays
// that lay one payload file, the plan that holds them and its copies (the
// runtime's preview among them) hold the bytes once.
class ModSharedBytes {
 public:
  ModSharedBytes() = default;
  ModSharedBytes(ModBytes bytes) : bytes_(std::make_shared<const ModBytes>(std::move(bytes))) {}
  ModSharedBytes(std::initializer_list<uint8_t> bytes) : ModSharedBytes(ModBytes(bytes)) {}

  const ModBytes& bytes() const { return bytes_ ? *bytes_ : none(); }
  const uint8_t* data() const { return bytes().data(); }
  size_t size() const { return bytes().size(); }
  bool empty() const { return bytes().empty(); }
  ModBytes::const_iterator begin() const { return bytes().begin(); }
  ModBytes::const_iterator end() const { return bytes().end(); }
  // The same bytes in memory, not merely equal ones.
  bool shares(const ModSharedBytes& other) const { return bytes_ == other.bytes_; }

  friend bool operator==(const ModSharedBytes& a, const ModSharedBytes& b) {
    return a.shares(b) || a.bytes() == b.bytes();
  }

 private:
  static const ModBytes& none() {
    static const ModBytes nothing;
    return nothing;
  }
  std::shared_ptr<const ModBytes> bytes_;
};

struct ModResolution {
  // A guarded write: `expected` must be present before `replacement` (a full
  // write) or the `fields` (a sparse write, sorted by offset, each inside the
  // guard) are written.
  struct Write {
    struct Field {
      uint64_t offset = 0;  // from Write::address
      ModBytes bytes;
    };
    ModPatchTarget target = ModPatchTarget::MainExe;
    uint64_t address = 0;
    ModBytes expected;
    ModBytes replacement;
    std::vector<Field> fields;
    std::string package_id;
    std::string feature_id;
  };
  struct Overlay {
    ModPatchTarget target = ModPatchTarget::DiscRaw;
    uint64_t offset = 0;
    ModSharedBytes payload;  // the whole payload file
    std::string sha256;
    std::string expected_sha256;
    std::string package_id;
    std::string feature_id;
  };
  struct DerivedDisc {
    std::string kind;
    std::filesystem::path patch;
    std::string patch_sha256;
    uint64_t output_size = 0;
    std::string output_sha256;
    std::string package_id;
  };
  struct Plugin {
    std::string plugin_id;
    std::string package_id;
    std::string feature_id;
  };
  struct NativeModule {
    ModNativeModule module;  // the variant for this platform
    std::string package_id;
    std::map<std::string, std::string> options;  // every option of the module's feature
  };
  // One replacement of an entry of an indexed disc file; a slot is the pair
  // (format, index).
  struct IndexedFile {
    std::string format;
    uint32_t index = 0;
    ModBytes payload;
    std::string sha256;
    std::string expected_sha256;
    std::string package_id;
    std::string feature_id;
    std::vector<std::string> supersedes;
    std::string compose;
    std::map<std::string, std::string> options;
    std::filesystem::path path;
    uint64_t size = 0;
  };
  struct Resource {
    std::string package_id;
    std::string feature_id;
    std::string resource_id;
    std::filesystem::path path;
  };
  // A pairwise conflict; its message is in `errors` too.
  struct Diagnostic {
    std::string message;
    std::string subject;
    std::string package_id;
    std::string feature_id;
    std::string other_package_id;
    std::string other_feature_id;
  };

  bool ok = false;      // the resolution finished without errors
  std::string digest;   // SHA-256 of the plan's identity text; empty unless ok
  std::vector<const ModPackage*> packages;  // active packages in dependency order
  std::vector<Write> writes;
  std::vector<Overlay> overlays;
  std::vector<DerivedDisc> derived_discs;
  std::vector<Plugin> plugins;
  std::vector<NativeModule> native_modules;
  std::vector<IndexedFile> indexed_files;
  std::vector<Resource> resources;
  std::vector<Diagnostic> diagnostics;
  std::vector<std::string> errors;
};

// What a built-in resolver sees besides its own package: valid only during
// the call.
struct ModBuiltinResolverContext {
  const std::map<std::string, const ModPackage*>* packages = nullptr;  // the active packages
  const std::map<std::string, ModSelection>* selections = nullptr;
};

}  // namespace CorvaneV4
