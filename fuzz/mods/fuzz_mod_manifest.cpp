// libFuzzer target: the input is a package's manifest.toml. read_manifest must
// never crash or hang, must word every failure as the path, ": " and a
// message, and must accept only records that keep their invariants. Every
// text the quick manifest reader takes, the TOML library must take too, into
// the same document.
#include <cstdio>
#include <cstdlib>

#include "fuzz/mods/fuzz_files.h"
#include "fuzz/mods/manifest_invariants.h"
#include "mods/packages/manifest/manifest_document.h"
#include "mods/packages/mod_package_manager.h"
#include "tests/mods/packages/document_compare.h"

namespace {

void check_quick_reader(std::string_view text) {
  const std::optional<CorvaneV4::manifest::Value> quick = CorvaneV4::manifest::read_document_subset(text);
  if (!quick) return;
  try {
    if (mod_test::same_document(*quick, CorvaneV4::toml_read::parse_plain(text, "manifest.toml"))) return;
    std::fprintf(stderr, "quick reader's document differs from the library's\n");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quick reader took a text the library refuses: %s\n", e.what());
  }
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_quick_reader(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::filesystem::path path = fuzz_mods::put("manifest.toml", data, size);
  CorvaneV4::ModPackage package;
  std::string error;
  if (!CorvaneV4::ModPackageManager::read_manifest(path, package, &error)) {
    if (error.rfind(path.string() + ": ", 0) != 0) {
      std::fprintf(stderr, "failure text without the path: %s\n", error.c_str());
      std::abort();
    }
    return 0;
  }
  const std::string broken = fuzz_mods::broken_invariant(package);
  if (!broken.empty()) {
    std::fprintf(stderr, "accepted record breaks an invariant: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
