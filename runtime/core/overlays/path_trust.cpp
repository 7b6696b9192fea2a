// The path checks that decide whether a file may be loaded as code: the
// canonical form of a path, and whether it and every folder above it are
// private to the running user. Kept apart from the overlay cache so that
// callers who load other code (native mod modules) need nothing else of it.
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "runtime/core/overlays/overlay_cache.h"

int overlay_path_canonicalize(const char* path, char* out, uint32_t size) {
  if (!path || !out) return 0;
  char buf[PATH_MAX];
  if (!realpath(path, buf) || strlen(buf) >= size) return 0;
  memcpy(out, buf, strlen(buf) + 1);
  return 1;
}

int overlay_path_trusted(const char* path) {
  char real[PATH_MAX];
  if (!path || !realpath(path, real)) return 0;
  const uid_t me = geteuid();
  struct stat st;
  if (stat(real, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  if (st.st_uid != me || (st.st_mode & (S_IWGRP | S_IWOTH))) return 0;
  // Every folder above it: ours or root's, and writable by no one else,
  // unless it is sticky (as /tmp is): others may add entries there but can
  // neither rename nor remove ours, so the path below stays ours.
  for (char* slash = strrchr(real, '/'); slash; slash = strrchr(real, '/')) {
    if (slash == real) {
      real[1] = 0;
    } else {
      *slash = 0;
    }
    if (stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    if (st.st_uid != me && st.st_uid != 0) return 0;
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && !(st.st_mode & S_ISVTX)) return 0;
    if (slash == real) break;
  }
  return 1;
}
