// Attribution of GTE command executions: counts by the native-render
// producer that was active, by execution tier (how the guest code ran), and
// by call site (guest PC, return address, command word). Native render
// baselines arm, reset and read it to compare the GTE work of the emulated
// and native paths; off at start-up, it costs the dispatcher one relaxed load.
//
// Invariants: fixed tables (4,096 contexts, 16,384 sites) that only a reset
// clears; once a table fills or a counter would wrap the state is blocked
// until the next reset, so the counts describe everything up to the
// overflow. One mutex guards it all; the enabled test is read without it.
//
// Valid C and C++.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"

// Results of the functions below.
#define GTE_ATTRIBUTION_OK 0
#define GTE_ATTRIBUTION_BAD_ARGUMENT 1
#define GTE_ATTRIBUTION_WRONG_STATE 2
#define GTE_ATTRIBUTION_TOO_SMALL 3
#define GTE_ATTRIBUTION_BLOCKED 4

// Overflow reasons of a blocked state.
#define GTE_ATTRIBUTION_OVERFLOW_NONE 0
#define GTE_ATTRIBUTION_OVERFLOW_CONTEXTS 1
#define GTE_ATTRIBUTION_OVERFLOW_SITES 2
#define GTE_ATTRIBUTION_OVERFLOW_COUNTER 3

typedef struct GteAttributionExecution {
  uint32_t pc;
  uint32_t return_address;
  uint8_t pc_known;
  uint8_t return_address_known;
  uint32_t command;
  uint8_t command_present;
} GteAttributionExecution;

// What a producer brackets its work with: its key and its tier (1-3).
typedef struct GteAttributionProducer {
  uint64_t key_part1;
  uint64_t key_part2;
  uint32_t word;
  uint32_t tier;
} GteAttributionProducer;

typedef struct GteAttributionContextKey {
  uint64_t key_part1;  // producer key (all zero outside a producer)
  uint64_t key_part2;
  uint32_t word;
  uint32_t tier;
  uint8_t producer_active;
} GteAttributionContextKey;

typedef struct GteAttributionSiteKey {
  GteAttributionContextKey context;
  uint32_t pc;              // 0 when not known
  uint32_t return_address;  // 0 when not known
  uint8_t pc_known;
  uint8_t return_address_known;
  uint32_t command;  // 0 when no command word is present
  uint8_t command_present;
} GteAttributionSiteKey;

typedef struct GteAttributionContextCounter {
  GteAttributionContextKey key;
  uint64_t count;
} GteAttributionContextCounter;

typedef struct GteAttributionSiteCounter {
  GteAttributionSiteKey key;
  uint64_t count;
} GteAttributionSiteCounter;

typedef struct GteAttributionSummary {
  uint64_t total;
  uint64_t inside_producer;
  uint64_t outside_producer;
  uint64_t tier_counts[4];
  uint64_t contexts_used;
  uint64_t sites_used;
  uint64_t producer_key_part1;  // this and the next three: snapshots only
  uint64_t producer_key_part2;
  uint32_t producer_word;
  uint32_t current_tier;
  uint8_t producer_active;
  uint32_t overflow_reason;
  uint8_t blocked;
} GteAttributionSummary;

PSX_API void gte_attribution_set_enabled(uint32_t enabled);
// Clears everything, sets the current tier to 0 and enables attribution.
PSX_API void gte_attribution_reset(void);
PSX_API int gte_attribution_producer_begin(const GteAttributionProducer* producer);
PSX_API int gte_attribution_producer_end(void);
PSX_API int gte_attribution_set_execution_tier(uint32_t tier);
// Record one execution with the current tier, or with the given tier, which
// becomes current. 0 when counted or when attribution is disabled.
PSX_API int gte_attribution_record_execute(const GteAttributionExecution* execution);
PSX_API int gte_attribution_record_execute_in_tier(const GteAttributionExecution* execution, uint32_t tier);
PSX_API uint64_t gte_attribution_total_count(void);
PSX_API uint32_t gte_attribution_context_capacity(void);
PSX_API uint32_t gte_attribution_site_capacity(void);
// Fills the summary and copies the used entries, sorted by key. 3 when an
// array is smaller than its used entries (the summary is still filled).
PSX_API int gte_attribution_snapshot(GteAttributionSummary* summary, GteAttributionContextCounter* contexts,
                                     uint32_t context_capacity, GteAttributionSiteCounter* sites,
                                     uint32_t site_capacity);

// The switch (low 8 bits of the last gte_attribution_set_enabled), read by
// the dispatcher before it builds a record, without the lock.
PSX_DATA uint8_t g_gte_attribution_enabled;
static inline int gte_attribution_enabled(void) {
  return __atomic_load_n(&g_gte_attribution_enabled, __ATOMIC_RELAXED) != 0;
}
