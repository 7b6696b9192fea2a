// Files of the disc fuzz targets.
#include "fuzz/disc/fuzz_files.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace fuzz_disc {
namespace {

void cleanup() {
  std::error_code ec;
  fs::remove_all(folder(), ec);
}

std::vector<uint8_t> sectors(size_t count, size_t bytes, uint8_t fill) {
  std::vector<uint8_t> out(count * bytes, fill);
  // Stamps the index over the sector's first bytes, so sectors differ; bytes must be at least
  // sizeof i.
  for (size_t i = 0; i < count; ++i) std::memcpy(out.data() + i * bytes, &i, sizeof i);
  return out;
}

fs::path write_in(const fs::path& dir, const std::string& name, const uint8_t* data, size_t size) {
  fs::path p = dir / name;
  // Truncates, so nothing of a longer earlier input under the same name remains.
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) std::abort();
  // With size 0 data is not touched, and an empty file is left.
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  return p;
}

}  // namespace

const fs::path& folder() {
  static const fs::path dir = [] {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    // mkdtemp writes the chosen name over the X's in place, so templ is a writable string, read
    // again below.
    std::string templ = (base / "corvane-fuzz-XXXXXX").string();
    if (!mkdtemp(templ.data())) std::abort();
    fs::path made(templ);
    std::vector<uint8_t> raw = sectors(30, 2352, 0x11), iso = sectors(20, 2048, 0x22),
                         audio = sectors(10, 2352, 0x33);
    // Goes through write_in with made, not put(): put() calls folder(), which would re-enter the
    // initialization of dir while it runs.
    write_in(made, "data.bin", raw.data(), raw.size());
    write_in(made, "data.iso", iso.data(), iso.size());
    write_in(made, "audio.bin", audio.data(), audio.size());
    std::atexit(cleanup);
    return made;
  }();
  return dir;
}

fs::path put(const std::string& name, const uint8_t* data, size_t size) {
  return write_in(folder(), name, data, size);
}

}  // namespace fuzz_disc
