// BIOS image files for the tests (see rom_fixture.h).
#include "rom_fixture.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace rom_fixture {

std::string bios_image(size_t bytes) {
  static std::map<size_t, std::string> paths;
  auto it = paths.find(bytes);
  if (it != paths.end()) return it->second;
  // One file per size in the process's temporary folder (under ctest the
  // test's scratch folder, which goes with the test): written under a
  // private name and renamed into place, so a reader never sees half.
  std::string path = ::testing::TempDir() + "corvane_test_bios_" + std::to_string(bytes) + ".bin";
  std::vector<uint8_t> data(bytes);
  for (size_t o = 0; o < bytes; ++o) data[o] = rom_byte(uint32_t(o));
  std::string tmp = path + "." + std::to_string(getpid());
  FILE* f = fopen(tmp.c_str(), "wb");
  if (f) {
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    rename(tmp.c_str(), path.c_str());
  }
  paths[bytes] = path;
  return path;
}

}  // namespace rom_fixture
