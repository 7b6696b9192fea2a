// The overlay loader's module state as its own files share it (loader,
// shard cache, services, shadow compare). Not for other modules: they use
// overlay_loader.h and overlay_cache.h. Guest thread only.
#pragma once

#include <stdint.h>

#include "runtime/core/bios_registry.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/overlays/overlay_cache.h"
#include "runtime/core/overlays/overlay_loader.h"
#include "runtime/core/overlays/overlay_manifest.h"

#define OVL_CAND_CAP 32768
#define OVL_OWNER_CAP 4096
#define OVL_RAM_PAGES 2048  // 4 KiB pages below 8 MiB
#define OVL_ACTIVE_CAP 64

// The note data a candidate carries from a verified manifest (152 bytes).
struct OverlayNoteData {
  PsxGameIdentity identity;
  uint64_t pair_id;
  uint32_t artifact_address;
  uint32_t artifact_size;
  uint8_t artifact_sha256[32];
  uint8_t variant_sha256[32];
  uint8_t artifact_verified;
  uint8_t artifact_verified_again;
  uint8_t variant_present;
};

struct OverlayCandidate {
  uint32_t entry;  // physical
  PsxGuestFn function;
  uint32_t range_start[OVERLAY_MANIFEST_MAX_RANGES];  // physical
  uint32_t range_len[OVERLAY_MANIFEST_MAX_RANGES];
  int32_t range_count;
  uint32_t expected_crc;
  int32_t validated_gen;
  int32_t state;  // 0 valid, 1 invalid, 2 blacklisted
  int32_t owner;
  uint8_t kind;
  int32_t next;
  uint32_t diff_passes;
  uint32_t device_touch;
  OverlayNoteData note;
};

struct OverlayCallRingEntry {
  uint32_t address;
  uint32_t expected_crc;
  uint32_t frame;
  uint64_t seq;
  int32_t returned;
};

struct OverlayLoaderCounters {
  uint64_t loads, invalidations, revalidations, reval_attempts, reval_crc_miss, stale_blocked, gen_fastpath;
  uint64_t dispatch_native, dispatch_interp_fallback, would_run, calls_total;
  uint64_t blacklistings, bad_entries, interior_gated, block_hits, pair_aliases, candidate_dropped;
  uint32_t last_write_pc, last_write_address, last_write_length;
  uint32_t last_bad_function, last_bad_label;
  uint32_t last_crc;
  int32_t registered;  // valid candidates
};

struct OverlayLoaderState {
  int initialised;
  int native_exec;
  int load_frozen;
  char cache_root[512];
  char game_name[64];
  uint32_t codegen_hash;
  char identity_ns[PSX_GAME_IDENTITY_NAMESPACE_BYTES];
  uint32_t load_gen;
  OverlayLoaderCounters c;
};

struct OverlayStaticMemo {
  const PsxCodeRange* ranges;
  uint32_t count;
  uint8_t digest[32];
  uint32_t crc;
  uint32_t gen;
  int32_t result;
  uint32_t lo, hi;
};
#define OVL_STATIC_MEMO_SLOTS 4096

extern OverlayLoaderState g_ovl;
// Native calls in progress (innermost last) and, per page, how many of
// them have code there.
extern int32_t g_ovl_active[OVL_ACTIVE_CAP];
extern int32_t g_ovl_active_count;
extern uint8_t g_ovl_page_active[OVL_RAM_PAGES];
extern uint32_t g_ovl_inprogress;
extern uint32_t g_ovl_write_gen;
extern int g_ovl_neg_stale;  // the code-write generation wrapped: the negative memo is stale
extern OverlayStaticMemo g_ovl_static[OVL_STATIC_MEMO_SLOTS];
// Set by overlay_loader_init: arms the watch again over every candidate and
// lazy record and makes each check its code again.
extern void (*g_ovl_rearm_hook)(void);
void overlay_cache_rearm(void);
extern OverlayCandidate g_ovl_cand[OVL_CAND_CAP];
extern int32_t g_ovl_cand_count;
extern PsxFlushCyclesFn g_ovl_owner_flush[OVL_OWNER_CAP];
extern int32_t g_ovl_owner_count;

// Formats into the last-message buffer; nothing is printed.
void overlay_log(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void overlay_log_clear(void);

// Candidate registry (overlay_loader.cpp).
// Registers one candidate from a manifest record; -1 when the table is full.
int32_t overlay_candidate_register(const OverlayManifestRecord* r, PsxGuestFn fn, uint8_t kind, int32_t owner,
                                   const OverlayNoteData* note);
int32_t overlay_candidate_free_slots(void);
int overlay_entry_hash_has(uint32_t phys);
int32_t overlay_entry_hash_head(uint32_t phys);
void overlay_entry_bitmap_set(uint32_t address);
void overlay_entry_bitmap_clear_all(void);
void overlay_loader_bump_load_gen(void);
uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lens, int32_t count);
uint32_t overlay_ranges_gen(const uint32_t* starts, const uint32_t* lens, int32_t count);
int overlay_code_ranges_sane(const uint32_t* starts, const uint32_t* lens, int32_t count);
// The candidate whose native code is running innermost, or -1.
int32_t overlay_active_innermost(void);

// Shard cache (overlay_cache.cpp).
void overlay_cache_reset(void);
void overlay_cache_scan(void);
void overlay_preload_resident_shards(void);
// The lazy load for a physical address: 1 when a library was loaded.
int overlay_lazy_load_for(uint32_t phys);
// A lazy record for exactly this entry from a cache entry of kind above
// min_kind that could be loaded and validates.
int overlay_lazy_has_loadable(uint32_t phys, int min_kind);
int overlay_lazy_has_entry(uint32_t phys);
void overlay_lazy_miss_clear(void);
int32_t overlay_lazy_miss_count(void);
uint32_t overlay_lazy_miss_at(int32_t i);
int overlay_lazy_attempted(void);
uint32_t overlay_region_base_for(uint32_t phys);

// Services (overlay_services.cpp).
void overlay_services_fill(void);
void overlay_services_read_env(void);
void overlay_services_reset(void);
void overlay_service_post_call_pump(PsxCpuContext* ctx);
// Saved and restored around a shadow run.
void overlay_irq_gate_save(int32_t* on, uint32_t* counter, uint64_t* suppressed);
void overlay_irq_gate_restore(int32_t on, uint32_t counter, uint64_t suppressed);
void overlay_irq_gate_set_on(int32_t on);

// Shadow compare (overlay_shadow.cpp).
int overlay_shadow_active(void);
int32_t overlay_shadow_replay_candidate(void);
int overlay_diff_mode(void);
uint32_t overlay_diff_address(void);
int overlay_diff_filter_applies(int32_t c);
void overlay_shadow_read_env(void);
void overlay_shadow_reset(void);
void overlay_shadow_compare(PsxCpuContext* ctx, int32_t c, uint32_t pc);
int overlay_fp_enabled(void);
void overlay_regs_snap(uint32_t out[34], const PsxCpuContext* ctx);
void overlay_fp_log(uint32_t pc, const uint32_t in[34], const PsxCpuContext* ctx, int32_t outcome);
