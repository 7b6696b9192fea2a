// --disc-hash (see disc_hash.h): the digest is whatever the mod runtime
// names a disc image by, so scripts can compare it with what mods expect.
#include "host/startup/command_line/disc_hash.h"

#include <cstdio>
#include <string>

#include "host/startup/startup_state.h"
#include "mods/runtime/disc_identity.h"

int host_print_disc_hash(const char* path) {
  std::string digest;
  std::string error;
  if (!CorvaneV4::mod_runtime_compute_disc_sha256(path, digest, &error)) {
    std::fprintf(stderr, "corvane: %s\n", error.c_str());
    return HOST_EXIT_FAILURE;
  }
  std::printf("%s\n", digest.c_str());
  return HOST_EXIT_OK;
}
