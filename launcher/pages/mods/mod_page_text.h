// Small helpers the mods pages share: a path's file name and the provider's
// error text.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>

#include "launcher/core/launcher_mod_provider.h"
#include "launcher/pages/text/ui_text.h"

// The part after the last "/" or "\", whichever comes later; the whole path
// when it has neither.
inline const char* launcher_ui_mod_file_name(const char* path) {
  if (!path) return "";
  const char* slash = strrchr(path, '/');
  const char* back = strrchr(path, '\\');
  const char* cut = !slash ? back : !back ? slash : slash > back ? slash : back;
  return cut ? cut + 1 : path;
}

// The provider's last error, or null when it has none to give.
inline const char* launcher_ui_mod_provider_error(const ValethLauncherCModProvider* p) {
  const char* e = p && p->last_error_text ? p->last_error_text(p->user) : nullptr;
  return e && *e ? e : nullptr;
}

// The search rule of the plain mods pages: an empty search matches; else
// the search occurs in the text with the ASCII letters of both in lower
// case.
inline bool launcher_ui_mod_search_hit(const std::string& text, const char* search) {
  return !search || !*search || launcher_ui_find_nocase(text.c_str(), search);
}

// A feature's channel (1 experimental, 2 developer) as named to the player
// and the note that explains it; null for the stable channel. Untranslated.
inline const char* launcher_ui_mod_channel_label(uint32_t channel) {
  return channel == 1 ? "EXPERIMENTAL" : channel == 2 ? "DEVELOPER" : nullptr;
}
inline const char* launcher_ui_mod_channel_note(uint32_t channel) {
  if (channel == 1)
    return "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks "
           "wrong.";
  if (channel == 2)
    return "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
           "seeing it because this is a local build.";
  return nullptr;
}
