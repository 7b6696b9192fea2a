// Writes the binding-store tests' PlayStation files as fuzz inputs into the
// folder named on the command line.
#include <stdio.h>

#include <string>
#include <utility>

#include "binds/bind_fixtures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  // The hand-written entry covers what the fixtures may not: two keys for one button, section
  // names in both cases, a section with no entries and a jump from player 2 to 6.
  const std::pair<const char*, std::string> seeds[] = {
      {"keybinds.ini", bind_fixture::fresh_keybinds()},
      {"keybinds-alternates.ini", "[player1]\ncross = X, Space\nsquare = lmb\n[Player2]\n[player6]\nl1 = Mouse3\n"},
      {"input.ini", bind_fixture::fresh_input_ini()},
      {"input-profile.ini", bind_fixture::profile_input_ini()},
  };
  for (const auto& seed : seeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.first;
    FILE* f = fopen(path.c_str(), "wb");
    // fclose is part of the test because buffered bytes can fail to reach the disk only then.
    if (!f || fwrite(seed.second.data(), 1, seed.second.size(), f) != seed.second.size() || fclose(f) != 0) {
      fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
