// Environment changes for the launcher's window tests. SDL reads the
// environment through a copy of its own, taken when it first looks: the
// tests change both.
#pragma once

#include <SDL3/SDL.h>
#include <stdlib.h>

inline void test_setenv(const char* name, const char* value) {
  setenv(name, value, 1);
  SDL_SetEnvironmentVariable(SDL_GetEnvironment(), name, value, true);
}

inline void test_unsetenv(const char* name) {
  unsetenv(name);
  SDL_UnsetEnvironmentVariable(SDL_GetEnvironment(), name);
}
