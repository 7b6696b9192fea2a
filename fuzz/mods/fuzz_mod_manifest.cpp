// libFuzzer target: the input is a package's manifest.toml. read_manifest must
// never crash or hang, must word every failure as the path, ": " and a
// message, and must accept only records that keep their invariants.
#include <cstdio>
#include <cstdlib>

#include "fuzz/mods/fuzz_files.h"
#include "fuzz/mods/manifest_invariants.h"
#include "mods/packages/mod_package_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
