// libFuzzer target: the input is a package archive. It is listed with
// mod_zip_read_directory and, when that succeeds and the archive declares at
// most 64 MiB, extracted into a fresh folder of a private sandbox. Neither
// may crash or hang, and afterwards the sandbox may hold nothing but the
// destination, and nothing inside the destination may be a symbolic link:
// an archive must never write outside its folder or leave a link there.
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "fuzz/mods/fuzz_files.h"
#include "mods/packages/archive/zip_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kExtractLimit = 64ull << 20;  // keeps runs fast

[[noreturn]] void finding(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

const fs::path& sandbox() {
  static const fs::path* const dir = new fs::path([] {
    const fs::path p = fuzz_mods::package_folder().parent_path() / "zip-sandbox";
    fs::create_directories(p);
    return p;
  }());
  return *dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> archive(data, size);
  std::vector<CorvaneV4::ModZipEntry> entries;
  if (!CorvaneV4::mod_zip_read_directory(archive, entries)) return 0;
  uint64_t declared = 0;
  for (const auto& e : entries) declared += e.uncompressed_size;
  if (declared > kExtractLimit) return 0;

  const fs::path destination = sandbox() / "out";
  std::error_code ec;
  fs::remove_all(destination, ec);
  CorvaneV4::mod_zip_extract(archive, entries, destination);
  for (const auto& e : fs::directory_iterator(sandbox()))
    if (e.path() != destination) finding("written outside the destination: " + e.path().string());
  if (fs::exists(fs::symlink_status(destination))) {
    for (const auto& e : fs::recursive_directory_iterator(destination))
      if (e.is_symlink()) finding("a symbolic link in the destination: " + e.path().string());
  }
  fs::remove_all(destination, ec);
  return 0;
}
