// The game identity: the 64-byte record naming the game whose code was
// translated (a SHA-256) and the translation build that produced it (the
// SHA-256 of its manifest). The build carries the two digests as texts that
// come with its generated code; every holder of compiled code carries its own
// raw copy of the record and must bind it to the build identity, and pass the
// gate, before that code runs.
//
// Module state is decoded and bound once and never reset. Guest thread (and
// start-up on the main thread); no locks.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

typedef struct PsxGameIdentity {
  uint8_t game_sha256[32];      // the game whose code was translated
  uint8_t manifest_sha256[32];  // the translation build (its manifest)
} PsxGameIdentity;

PSX_STATIC_ASSERT(sizeof(PsxGameIdentity) == 64, "PsxGameIdentity is 64 bytes");

// The build identity texts, 64 lower-case hex digits each; a build without
// game code carries empty texts. Defined by the generated glue.
PSX_DATA const char psx_game_identity_game_text[];
PSX_DATA const char psx_game_identity_manifest_text[];

// Bytes of the cache namespace text, its NUL included.
#define PSX_GAME_IDENTITY_NAMESPACE_BYTES 144

// The decoded build identity, or null when a text does not decode (decided
// once: a failed decoding is not retried).
PSX_API const PsxGameIdentity* psx_game_identity_runtime(void);
// 1 when both records exist and their 64 bytes are equal.
PSX_API int psx_game_identity_equal(const PsxGameIdentity* a, const PsxGameIdentity* b);
// 1 when record equals the build identity (and so the reference, which the
// first successful call sets).
PSX_API int psx_game_identity_bind_static(const PsxGameIdentity* record);
// 1 when a reference is bound and record equals it. Never decodes or binds.
PSX_API int psx_game_identity_gate(const PsxGameIdentity* record);
// Both digests as 64 lower-case hex digits and a NUL (65 bytes each).
PSX_API int psx_game_identity_format_hex(const PsxGameIdentity* record, char* game_hex, char* manifest_hex);
// "game_<hex>/manifest_<hex>" of the build identity into buffer (at least
// 144 bytes); 0 and nothing written otherwise.
PSX_API int psx_game_identity_cache_namespace(char* buffer, uint32_t size);
