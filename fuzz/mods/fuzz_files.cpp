// The private package folder of the mod fuzz targets.
#include "fuzz/mods/fuzz_files.h"

#include <stdlib.h>

#include <cstdio>
#include <system_error>

namespace fs = std::filesystem;

namespace fuzz_mods {
namespace {

void cleanup() {
  std::error_code ec;
  fs::remove_all(package_folder().parent_path(), ec);
}

}  // namespace

// Never destroyed: the exit handler that removes the folder runs after the
// destructors of statics made later than its registration.
const fs::path& package_folder() {
  static const fs::path* const dir = new fs::path([] {
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string templ = (base / "corvane-fuzz-mods-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    const fs::path package = fs::path(templ) / "package";
    fs::create_directories(package / "payload");
    fs::create_directories(package / "native");
    // The payloads of the content fixture manifests, so their entries can be
    // accepted, and a link that leads out of the package.
    const auto write = [](const fs::path& p, const char* text) {
      FILE* f = std::fopen(p.c_str(), "wb");
      if (!f) std::abort();
      std::fputs(text, f);
      std::fclose(f);
    };
    write(package / "payload/overlay.bin", "overlay payload\n");
    write(package / "payload/entry.bin", "indexed entry\n");
    write(package / "payload/disc.vcdiff", "delta\n");
    write(package / "native/hooks.so", "native code stand-in\n");
    write(fs::path(templ) / "outside.bin", "overlay payload\n");
    fs::create_symlink("../../outside.bin", package / "payload/escape.bin");
    std::atexit(cleanup);
    return package;
  }());
  return *dir;
}

fs::path put(const std::string& name, const uint8_t* data, size_t size) {
  const fs::path p = package_folder() / name;
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return p;
}

}  // namespace fuzz_mods
