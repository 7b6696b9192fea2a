// Small helpers the mods pages share: a path's file name and the provider's
// error text.
#pragma once

#include <string.h>

#include "launcher/core/launcher_mod_provider.h"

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
