// The ".ranges" manifest that lies beside every compiled overlay shard, and
// the shard file names of the overlay cache. A manifest names the game
// identity the shard was built for, one record per exported function (its
// entry, the CRC-32 of its code and up to 16 code ranges) and, for shards
// tied to a captured artifact, the artifact block, its digests and a pair
// id. Parsing is all or nothing: one bad line rejects the whole manifest.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/disc/game_identity.h"

#define OVERLAY_MANIFEST_MAX_RANGES 16
#define OVERLAY_MANIFEST_LINE_MAX 159

typedef struct OverlayManifestRecord {
  uint32_t entry;  // KSEG0 form (physical part with bit 31 set)
  uint32_t crc;
  int32_t present;
  uint32_t range_start[OVERLAY_MANIFEST_MAX_RANGES];  // as written (KSEG0)
  uint32_t range_len[OVERLAY_MANIFEST_MAX_RANGES];
  int32_t range_count;
} OverlayManifestRecord;

typedef struct OverlayArtifactRecord {
  uint32_t address;
  uint32_t size;
  uint8_t artifact_sha256[32];
  uint8_t variant_sha256[32];
  int32_t artifact_present;
  int32_t variant_present;
} OverlayArtifactRecord;

// A parsed manifest; records is heap storage owned by the manifest.
typedef struct OverlayManifest {
  OverlayManifestRecord* records;
  int32_t count;
  int32_t capacity;
  PsxGameIdentity identity;
  int32_t has_identity;
  uint64_t pair_id;
  int32_t has_pair;
  int32_t provenance;  // 0 none, 1 hosted-v1, 2 orphan-v1, -1 unknown or repeated
  OverlayArtifactRecord artifact;
} OverlayManifest;

// 1 when text (length bytes) is an acceptable manifest for a RAM of ram_size
// bytes; out is filled either way and must be released with
// overlay_manifest_free.
PSX_API int overlay_manifest_parse(const char* text, uint64_t length, uint32_t ram_size, OverlayManifest* out);
// Reads and parses a manifest file (at most 64 MiB): 1 when accepted.
PSX_API int overlay_manifest_read(const char* path, uint32_t ram_size, OverlayManifest* out);
PSX_API void overlay_manifest_free(OverlayManifest* m);
// The structural validity of one function record.
PSX_API int overlay_manifest_record_valid(const OverlayManifestRecord* r, uint32_t ram_size);

// 1 when name is a shard file name: XXXXXXXX_XXXXXXXX.so or
// XXXXXXXX_XXXXXXXX_XXXXXXXX.so (hex digits of either case); the first
// group is the region, the second the hash.
PSX_API int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* hash);
