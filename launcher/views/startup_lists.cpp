// The flag sheet is optional (flags then come from the emoji font) and the
// project ships none, so a missing sheet is one line on stderr.
#include "launcher/views/startup_lists.h"

#include <SDL3/SDL.h>
#include <stdio.h>

#include <string>

#include "launcher/core/util/emoji.h"
#include "launcher/core/util/moderation.h"

void launcher_views_load_startup_lists() {
  const char* base = SDL_GetBasePath();  // ends with "/"; owned by SDL
  std::string folder = base ? base : "./";
  if (!valeth_emoji_flags_load((folder + "assets/img/flags.png").c_str()))
    fprintf(stderr, "[vui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  valeth_moderation_load(folder.c_str());
}
