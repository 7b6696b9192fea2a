// The environment switches of the start-up registrations (see game_plugins.h).
#include <cstdlib>

#include "game/authority/plugins/game_plugins.h"

namespace orvandale {

bool switched_off(const char* variable) {
  const char* value = std::getenv(variable);
  return value && value[0] == '0';
}

}  // namespace orvandale
