// Writes the patch tests' source and patch pairs as fuzz inputs, one file
// per pair, into the folder named on the command line.
#include <stdio.h>

#include <string>

#include "patch_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  for (const patch_fixture::Seed& seed : patch_fixture::seeds()) {
    const patch_fixture::Bytes input = patch_fixture::fuzz_input(seed);
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f || fwrite(input.data(), 1, input.size(), f) != input.size() || fclose(f) != 0) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
