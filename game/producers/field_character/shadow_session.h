/* The field character shadow session: the record of what the observed guest
 * code did while it was being proven. Every committed source-site
 * observation is wrapped in a scope (begin, observations, end); inside the
 * scope the session counts the accesses, packets and effects it is told
 * about. Exactly 3,600 counts after its start the session can be finalized:
 * it then selects the dominant packet, provided the four coverage bits are
 * set. Any misuse blocks the session for good and keeps the first reason,
 * so one inconsistency poisons the whole observation.
 *
 * Every operation returns 0 success, 1 null session or output (nothing
 * changed), 2 wrong state (finalized, or not collecting), 3 blocked (now or
 * before). Fixed tables searched linearly; no allocation. Guest thread only.
 *
 * Valid C and C++. */
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

#define OD_FIELD_CHARACTER_SHADOW_PACKETS 64
#define OD_FIELD_CHARACTER_SHADOW_ACCESSES 256
#define OD_FIELD_CHARACTER_SHADOW_SCOPES 16
/* Counts from the start to the one finalize that may succeed. */
#define OD_FIELD_CHARACTER_SHADOW_WINDOW 3600u
/* A packet must be seen this often to be selected. */
#define OD_FIELD_CHARACTER_SHADOW_DOMINANT 1000u

enum {
  FIELD_CHARACTER_SHADOW_IDLE = 0,
  FIELD_CHARACTER_SHADOW_COLLECTING = 1,
  FIELD_CHARACTER_SHADOW_FINALIZED = 2,
  FIELD_CHARACTER_SHADOW_BLOCKED = 3,
};

/* Block reasons. */
enum {
  FIELD_CHARACTER_SHADOW_BAD_SCOPE = 1,          /* begin: valid not 1, address or sequence 0 */
  FIELD_CHARACTER_SHADOW_NESTED_BEGIN = 2,       /* begin while a scope is open */
  FIELD_CHARACTER_SHADOW_NOT_OPEN = 3,           /* end without an open scope; finalize with one */
  FIELD_CHARACTER_SHADOW_SEQUENCE = 4,           /* stale sequence on begin; another scope on end */
  FIELD_CHARACTER_SHADOW_AUTH_LOST = 5,          /* end with valid not 1; authorization lost */
  FIELD_CHARACTER_SHADOW_OUTSIDE_SCOPE = 6,      /* an observation without an open scope */
  FIELD_CHARACTER_SHADOW_BAD_PACKET = 7,
  FIELD_CHARACTER_SHADOW_BAD_ACCESS = 8,
  FIELD_CHARACTER_SHADOW_BAD_EFFECT = 9,
  FIELD_CHARACTER_SHADOW_BAD_COVERAGE = 10,
  FIELD_CHARACTER_SHADOW_PACKETS_FULL = 11,
  FIELD_CHARACTER_SHADOW_ACCESSES_FULL = 12,
  FIELD_CHARACTER_SHADOW_SCOPES_FULL = 13,
  FIELD_CHARACTER_SHADOW_COUNT_SATURATED = 14,
  FIELD_CHARACTER_SHADOW_FINALIZE_EARLY = 15,
  FIELD_CHARACTER_SHADOW_FINALIZE_LATE = 16,
  FIELD_CHARACTER_SHADOW_NO_DOMINANT = 17,
  FIELD_CHARACTER_SHADOW_COVERAGE_INCOMPLETE = 18,
};

typedef struct FieldCharacterShadowPacketEntry {
  uint32_t scope_address;
  uint32_t packet_address;
  uint16_t length;
  uint8_t tag;
  uint8_t valid; /* 1 */
  uint64_t count;
} FieldCharacterShadowPacketEntry;

typedef struct FieldCharacterShadowAccessEntry {
  uint32_t address;
  uint32_t value;
  uint8_t width;
  uint32_t store; /* 0 or 1 */
  uint64_t count;
} FieldCharacterShadowAccessEntry;

typedef struct FieldCharacterShadowScopeEntry {
  uint32_t scope_address;
  uint64_t last_sequence;
} FieldCharacterShadowScopeEntry;

typedef struct FieldCharacterShadowScope {
  uint64_t address;
  uint64_t sequence;
  uint8_t valid; /* 1 */
} FieldCharacterShadowScope;

typedef struct FieldCharacterShadowCurrentScope {
  uint64_t address;
  uint64_t sequence;
  uint64_t valid;
} FieldCharacterShadowCurrentScope;

typedef struct FieldCharacterShadowSelected {
  uint32_t scope_address;
  uint32_t packet_address;
  uint16_t length;
  uint8_t tag;
} FieldCharacterShadowSelected;

typedef struct FieldCharacterShadowSession {
  FieldCharacterShadowPacketEntry packets[OD_FIELD_CHARACTER_SHADOW_PACKETS];
  FieldCharacterShadowAccessEntry accesses[OD_FIELD_CHARACTER_SHADOW_ACCESSES];
  FieldCharacterShadowScopeEntry scopes[OD_FIELD_CHARACTER_SHADOW_SCOPES];
  FieldCharacterShadowCurrentScope current;
  uint64_t start_count;
  uint64_t finalize_count;
  uint64_t effect_counts[3];
  uint64_t packets_used;
  uint64_t accesses_used;
  uint64_t scopes_used;
  uint8_t coverage; /* bits 0..3 */
  uint8_t scope_open;
  uint8_t packet_selected;
  uint32_t state;
  uint32_t block_reason;
  FieldCharacterShadowSelected selected;
  uint64_t selected_count;
} FieldCharacterShadowSession;

typedef struct FieldCharacterPacketObservation {
  uint8_t tag;
  uint8_t presence; /* 0 ignore, 1 observe */
  int16_t length;
  uint32_t packet_class; /* 2 observed packet; 4 refused */
} FieldCharacterPacketObservation;

typedef struct FieldCharacterShadowSnapshot {
  uint32_t state;
  uint32_t reason;
  uint64_t start_count;
  uint64_t finalize_count;
  uint64_t effect_counts[3];
  uint64_t packets_used;
  uint64_t accesses_used;
  uint64_t scopes_used;
  uint8_t coverage;
  uint8_t packet_selected;
  FieldCharacterShadowSelected selected;
  uint64_t selected_count;
  FieldCharacterShadowAccessEntry accesses[OD_FIELD_CHARACTER_SHADOW_ACCESSES];
} FieldCharacterShadowSnapshot;

PSX_API uint32_t field_character_shadow_init(FieldCharacterShadowSession* session);
/* The second count word is unused. */
PSX_API uint32_t field_character_shadow_begin(FieldCharacterShadowSession* session, uint64_t start_count,
                                              uint64_t unused, const FieldCharacterShadowScope* scope);
PSX_API uint32_t field_character_shadow_end(FieldCharacterShadowSession* session,
                                            const FieldCharacterShadowScope* scope);
/* Blocks a collecting session with reason 5; 2 when not collecting. */
PSX_API uint32_t field_character_shadow_auth_lost(FieldCharacterShadowSession* session);
PSX_API uint32_t field_character_shadow_finalize(FieldCharacterShadowSession* session, uint64_t count);
PSX_API uint32_t field_character_shadow_observe_packet(FieldCharacterShadowSession* session,
                                                       const FieldCharacterPacketObservation* observation,
                                                       uint32_t packet_address);
/* Keyed by address, value, width and store flag. */
PSX_API uint32_t field_character_shadow_observe_access(FieldCharacterShadowSession* session, uint32_t address,
                                                       uint32_t value, uint32_t width, uint32_t store);
/* Keyed by address, width and store flag: the value is the first one seen. */
PSX_API uint32_t field_character_shadow_observe_dynamic_access(FieldCharacterShadowSession* session,
                                                               uint32_t address, uint32_t value, uint32_t width,
                                                               uint32_t store);
PSX_API uint32_t field_character_shadow_observe_effect(FieldCharacterShadowSession* session, uint32_t kind);
PSX_API uint32_t field_character_shadow_observe_coverage(FieldCharacterShadowSession* session, uint32_t bit);
PSX_API uint32_t field_character_shadow_snapshot(const FieldCharacterShadowSession* session,
                                                 FieldCharacterShadowSnapshot* out);
