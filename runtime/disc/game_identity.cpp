// Game identity (see game_identity.h). The texts are decoded lazily by the
// first caller that needs the build identity; the reference record is the
// first record that binds, and every record that binds equals the build
// identity, so the order of the holders makes no difference.
#include "runtime/disc/game_identity.h"

#include <string.h>

namespace {

struct IdentityState {
  PsxGameIdentity build;
  int attempted;
  int succeeded;
  PsxGameIdentity reference;
  int bound;
};
IdentityState s_identity;

constexpr char kHexDigits[] = "0123456789abcdef";

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper case and anything else (a NUL too) fail the text
}

// Exactly 64 characters, read pair by pair; stops at the first bad one.
bool decode_digest(const char* text, uint8_t out[32]) {
  for (int i = 0; i < 32; ++i) {
    int hi = nibble(text[2 * i]);
    if (hi < 0) return false;
    int lo = nibble(text[2 * i + 1]);
    if (lo < 0) return false;
    out[i] = uint8_t(hi << 4 | lo);
  }
  return true;
}

bool ensure_decoded() {
  if (!s_identity.attempted) {
    s_identity.attempted = 1;
    s_identity.succeeded = decode_digest(psx_game_identity_game_text, s_identity.build.game_sha256) &&
                           decode_digest(psx_game_identity_manifest_text, s_identity.build.manifest_sha256);
  }
  return s_identity.succeeded != 0;
}

void format_digest(const uint8_t digest[32], char* out) {
  for (int i = 0; i < 32; ++i) {
    out[2 * i] = kHexDigits[digest[i] >> 4];
    out[2 * i + 1] = kHexDigits[digest[i] & 15];
  }
  out[64] = '\0';
}

}  // namespace

const PsxGameIdentity* psx_game_identity_runtime(void) { return ensure_decoded() ? &s_identity.build : nullptr; }

int psx_game_identity_equal(const PsxGameIdentity* a, const PsxGameIdentity* b) {
  return a && b && memcmp(a, b, sizeof *a) == 0;
}

int psx_game_identity_bind_static(const PsxGameIdentity* record) {
  if (!ensure_decoded() || !record) return 0;
  if (memcmp(record, &s_identity.build, sizeof *record) != 0) return 0;
  if (!s_identity.bound) {
    s_identity.reference = *record;
    s_identity.bound = 1;
  }
  return memcmp(record, &s_identity.reference, sizeof *record) == 0;
}

int psx_game_identity_gate(const PsxGameIdentity* record) {
  if (!record || !s_identity.bound) return 0;
  return memcmp(record, &s_identity.reference, sizeof *record) == 0;
}

int psx_game_identity_format_hex(const PsxGameIdentity* record, char* game_hex, char* manifest_hex) {
  if (!record || !game_hex || !manifest_hex) return 0;
  format_digest(record->game_sha256, game_hex);
  format_digest(record->manifest_sha256, manifest_hex);
  return 1;
}

int psx_game_identity_cache_namespace(char* buffer, uint32_t size) {
  if (!ensure_decoded() || !buffer || size < PSX_GAME_IDENTITY_NAMESPACE_BYTES) return 0;
  char game[65], manifest[65];
  format_digest(s_identity.build.game_sha256, game);
  format_digest(s_identity.build.manifest_sha256, manifest);
  memcpy(buffer, "game_", 5);
  memcpy(buffer + 5, game, 64);
  memcpy(buffer + 69, "/manifest_", 10);
  memcpy(buffer + 79, manifest, 65);  // with its NUL: 143 characters and the terminator
  return 1;
}
