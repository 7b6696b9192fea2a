// The SHA-1 of a text as its 40 lower-case hex digits, for the tests.
#pragma once

#include <string>

#include "launcher/core/patching/launcher_checksums.h"

inline std::string sha1_text(const std::string& data) {
  uint8_t digest[20];
  valethui_sha1_compute(data.data(), data.size(), digest);
  char hex[41];
  valethui_sha1_hex(digest, hex);
  return hex;
}
