// Environment switches of the guest execution core (see env_switch.h).
#include "runtime/core/util/env_switch.h"

#include <errno.h>
#include <stdlib.h>

// Turns environment variables into flags by their first character, or into an integer, so unset
// and empty values get a defined answer. "01" therefore counts as off here.
int psx_env_switch_on(const char* name) {
  const char* v = getenv(name);
  return v && v[0] && v[0] != '0';
}

int psx_env_switch_default_on(const char* name) {
  const char* v = getenv(name);
  return !(v && v[0] == '0');
}

int psx_env_switch_one(const char* name) {
  const char* v = getenv(name);
  return v && v[0] == '1';
}

int64_t psx_env_integer(const char* name, int64_t fallback) {
  const char* v = getenv(name);
  if (!v || !v[0]) return fallback;
  char* end = nullptr;
  errno = 0;
  long long n = strtoll(v, &end, 10);
  // Out-of-range values set errno and give the fallback; trailing text is ignored, so "12ab" gives
  // 12.
  if (errno || end == v) return fallback;
  return n;
}
