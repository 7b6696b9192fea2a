// Disc token of the savestate slot names. Emulation thread only.
#include "state/savestate_disc.h"

#include <cstdio>

namespace {

struct SavestateDiscScope {
  char token[16];  // "" or "_disc%d"; appended to slot file names
};

SavestateDiscScope s_scope;

}  // namespace

void savestate_set_disc_scope(int n) {
  if (n > 0)
    std::snprintf(s_scope.token, sizeof s_scope.token, "_disc%d", n);
  else
    s_scope.token[0] = '\0';
}
