// [[native_module]] entries: shared objects of native code, one variant per
// platform, with the guest code they hook. Only a feature-style package of
// format 9 may carry them, at most 64 variants. Every file is verified against
// its digest, and the package's native digest (what a player's trust of its
// native code names) covers the manifest's exact bytes and every module's
// digest. Unknown keys are refused.
#include <set>
#include <tuple>

#include "mods/packages/manifest/manifest_sections.h"
#include "mods/packages/mod_checks.h"
#include "mods/packages/mod_files.h"

namespace CorvaneV4::manifest {
namespace {

constexpr size_t kMostVariants = 64;
constexpr const char* kPlatforms[] = {"linux-x86_64",   "linux-aarch64", "windows-x86_64",
                                      "windows-aarch64", "macos-x86_64",  "macos-aarch64"};
constexpr int64_t kPhysical = 0x1FFFFFFF;
constexpr int64_t kRamEnd = 0x200000;  // 2 MiB of game RAM

bool known_platform(const std::string& name) {
  for (const char* p : kPlatforms)
    if (name == p) return true;
  return false;
}

// The file resolves, with its links, to a regular file inside the package.
// A path that cannot be resolved fails with the file system's own text.
void check_contained(const ModPackage& package, const std::filesystem::path& file) {
  (void)std::filesystem::canonical(file);
  if (!mod_file_inside(package.root, file)) fail("native module escapes package root");
}

void read_hook(const Value& t, std::set<int64_t>& hooked, ModNativeHook& hook) {
  only_keys(t, {"address", "expected", "resume_address"}, "native hook has unknown field: ");
  const int64_t address = required_integer(t, "address");
  if (address < 0 || address > 0xFFFFFFFF || (address & 0x1FFF0000) == 0 || (address & 0x1FE00003) != 0)
    fail("native hook must name an aligned game RAM address");
  int64_t resume = 0;
  if (has(t, "resume_address")) {
    resume = required_integer(t, "resume_address");
    if (resume <= address || resume > 0xFFFFFFFF || (resume >> 29) != (address >> 29) || (resume & 0x1FE00003) != 0)
      fail("partial native hook requires a forward aligned resume_address in the same RAM segment");
  }
  const int64_t physical = address & kPhysical;
  const bool valid = hex_bytes(required_string(t, "expected"), hook.expected);
  const int64_t length = static_cast<int64_t>(hook.expected.size());
  if (!valid || length < 4 || length % 4 != 0 || (resume != 0 && length != resume - address) ||
      physical + length > kRamEnd || !hooked.insert(physical).second)
    fail("native hook requires a unique address and whole expected instructions that fit in game RAM (the entire "
         "replaced range for a partial hook)");
  hook.address = static_cast<uint32_t>(address);
  hook.resume_address = static_cast<uint32_t>(resume);
}

}  // namespace

void read_native_modules(const Input& in, ModPackage& package) {
  if (!has(in.doc, "native_module")) return;
  require_kind(package, Section::NativeModule);
  require(package, Gate::NativeModules);
  const Array& entries = *tables(in.doc, "native_module");
  if (entries.size() > kMostVariants) fail("native package exceeds 64 module variants");
  // The bytes that were parsed, not a second read of the file.
  std::string digest_text(in.bytes.begin(), in.bytes.end());
  std::set<std::tuple<std::string, std::string, std::string>> identities;
  for (const Value& element : entries) {
    const Value& t = entry(element);
    only_keys(t, {"id", "feature", "platform", "file", "sha256", "when", "hook"}, "native module has unknown field: ");
    ModNativeModule module;
    module.feature = required_string(t, "feature");
    module.id = required_string(t, "id");
    module.platform = required_string(t, "platform");
    if (!in.ids->feature(module.feature) || !mod_id_valid(module.id) || !known_platform(module.platform) ||
        !identities.emplace(module.feature, module.id, module.platform).second)
      fail("invalid or duplicate native module identity/platform");
    const std::string file = required_string(t, "file");
    if (!mod_relative_path_safe(file)) fail("native module path is unsafe");
    module.file = package.root / file;
    check_contained(package, module.file);
    module.sha256 = required_string(t, "sha256");
    std::string unread;
    const char* escapes = "native module escapes package root";  // checked above with its own texts
    const FileDigest* digest =
        sha256_text(module.sha256) ? package_file(in, package, module.file, escapes, unread) : nullptr;
    if (!digest || digest->size == 0 || digest->sha256 != module.sha256)
      fail("native module checksum failed: " + file);
    digest_text += '\n';
    digest_text += module.sha256;
    read_when_conditions(t, in, module.feature, module.when, "native module");
    if (const Array* hooks = tables(t, "hook")) {
      std::set<int64_t> hooked;
      for (const Value& h : *hooks) {
        ModNativeHook hook;
        read_hook(entry(h), hooked, hook);
        module.hooks.push_back(std::move(hook));
      }
    }
    package.native_modules.push_back(std::move(module));
  }
  if (package.native_modules.empty()) fail("native module table is empty");
  package.native_digest = mod_sha256_hex({reinterpret_cast<const uint8_t*>(digest_text.data()), digest_text.size()});
}

}  // namespace CorvaneV4::manifest
