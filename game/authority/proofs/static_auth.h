/* The static authority: the compiled-in description of the code the render
 * authority trusts. A table of manifest records (the executable, the overlay
 * images, the proven producer, its call site and two library routines), a
 * validation record that pins the one proven producer (the field character
 * sprite routine) and its VSync call, and the operations that turn them
 * into the profile and the per-event execution records with which the
 * authority scene proves one run of the producer.
 *
 * The identities and digests are build constants (authority_build.h).
 * Records are found by id, never by position. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

#define OD_RENDER_MANIFEST_EXECUTABLE 1u
#define OD_RENDER_MANIFEST_OVERLAY_IMAGE 2u
#define OD_RENDER_MANIFEST_PRODUCER 3u
#define OD_RENDER_MANIFEST_CALL_SITE 4u
#define OD_RENDER_MANIFEST_LIBRARY_FUNCTION 5u

/* Hook kinds of an execution record. */
#define OD_RENDER_HOOK_ENTRY 0u
#define OD_RENDER_HOOK_CALL 1u
#define OD_RENDER_HOOK_RETURN 2u
#define OD_RENDER_HOOK_FOREIGN_INTERIOR 3u

typedef struct StaticAuthManifestRecord {
  uint32_t id;
  const char* name;
  uint32_t kind;
  uint32_t guest_address;
  uint32_t callee;
  const uint8_t* identity;           /* 32 bytes */
  const uint8_t* call_window_digest; /* 32 bytes; zeros outside the call site */
  const char* resources[2];
} StaticAuthManifestRecord;

typedef struct StaticAuthManifestValidation {
  uint32_t producer_record_id;
  uint32_t call_site_record_id;
  uint32_t image_load_address;
  uint32_t image_size;
  uint32_t producer_entry_pc;
  uint32_t call_pc;
  uint32_t callee;
  uint32_t return_pc;
  uint32_t call_window_start;
  uint32_t call_window_length;
  uint8_t call_window_digest[32];
  uint32_t call_opcode;
  uint32_t expected_callee;
  uint32_t call_count;
  uint32_t delay_slot_flag; /* 1: the delay slot holds no branch or jump */
  uint32_t version;
} StaticAuthManifestValidation;

typedef struct StaticAuthIdentityBlock {
  uint32_t namespace_crc32;
  uint8_t sha256[32];
} StaticAuthIdentityBlock;

typedef struct StaticAuthCallContract {
  uint64_t format;
  uint8_t call_window_digest[32];
  uint32_t call_window_start;
  uint32_t call_window_length;
  uint32_t call_pc;
  uint32_t call_target;
  uint32_t return_pc;
  uint32_t call_opcode;
  uint32_t expected_callee;
  uint32_t call_count;
  uint8_t present;
  uint8_t delay_slot_branch;
  uint8_t manifest_sha256[32];
} StaticAuthCallContract;

typedef struct StaticAuthProfile {
  uint32_t producer_record_id;
  uint32_t call_site_record_id;
  uint32_t version[2];
  uint32_t producer_entry_pc;
  StaticAuthIdentityBlock game;
  StaticAuthIdentityBlock producer;
  StaticAuthCallContract contract;
  uint8_t identity_pair[64]; /* cache identity (set by the caller), manifest SHA-256 */
} StaticAuthProfile;

typedef struct StaticAuthExecution {
  uint32_t hook_source; /* 1 interpreter, 2 compiled code */
  uint32_t hook_kind;
  uint32_t producer_entry_pc;
  StaticAuthIdentityBlock game_expected;
  StaticAuthIdentityBlock game_observed;
  StaticAuthIdentityBlock producer;
  StaticAuthCallContract contract;
  uint8_t identity_pair[64];
} StaticAuthExecution;

PSX_DATA const uint32_t od_render_manifest_record_count;
PSX_DATA const StaticAuthManifestRecord od_render_manifest_records[16];
PSX_DATA const StaticAuthManifestValidation od_render_manifest_validation;

/* The first record with this id, or null. */
PSX_API const StaticAuthManifestRecord* od_render_manifest_record_find(uint32_t id);
PSX_API bool od_render_static_auth_metadata_is_valid(void);
/* Bound and gated as the game identity binding answers; both false on any failure. */
PSX_API bool od_render_static_auth_bind_identity(bool* bound, bool* gated);
PSX_API void od_render_static_auth_profile_from_metadata(StaticAuthProfile* out);
PSX_API StaticAuthExecution* od_render_static_auth_execution_for(StaticAuthExecution* out, uint32_t hook_kind);
/* The code generator's cache identity: ABI tag, generator version, the build's hash, 16 zero bytes. */
PSX_API void od_render_static_auth_cache_identity(uint8_t out[32]);
