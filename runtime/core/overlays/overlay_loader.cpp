// The overlay loader's dispatch core and candidate validation (see
// overlay_loader.h): the candidate table with its entry hash, covering index
// and memos, the native run with the self-modification guard, the
// translated-image code match, switches and counters.
#include "runtime/core/overlays/overlay_loader.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "runtime/core/util/checksum.h"
#include "runtime/core/cpu_context.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/memory/dirty_ram.h"
#include "runtime/core/cpu/dispatch.h"
#include "runtime/core/util/env_switch.h"
#include "runtime/core/time/exception_delivery.h"
#include "runtime/core/links/host_frame.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/autocompile.h"
#include "runtime/core/overlays/overlay_loader_state.h"
#include "runtime/core/overlay_services.h"
#include "runtime/core/overlay_static.h"
#include "runtime/core/links/render_auth_link.h"
#include "mods/runtime/mod_runtime.h"
#include "state/netplay/netplay.h"


namespace {

// The slot counts here must stay powers of two: golden_slot and the memo lookups pick a slot by
// masking with the count minus one.
constexpr uint32_t kHashSlots = 65536;
constexpr int32_t kCoverLinkCap = 262144;
constexpr uint32_t kMemoSlots = 16384;
constexpr uint32_t kRingSlots = 16384;
constexpr int kBlockCap = 64;


// One slot per distinct entry address. Candidates that share the entry hang off head as a chain of
// table indices through OverlayCandidate::next, ended by -1.
struct HashSlot {
  uint32_t entry;  // 0 empty
  int32_t head;
};
HashSlot s_hash[kHashSlots];

// A node of one page's list of candidates. next is an index into s_cover_links, not a pointer, and
// -1 ends the list.
struct CoverLink {
  int32_t cand, next;
};
int32_t s_cover_head[OVL_RAM_PAGES];
CoverLink s_cover_links[kCoverLinkCap];
int32_t s_cover_link_count;
// Once set, the page lists are incomplete and find_covering must scan the whole candidate table.
// Only overlay_loader_init clears it.
int s_cover_overflow;
// Moves with each registration, because a new candidate may outrank a remembered answer.
uint32_t s_cover_gen = 1;
// A remembered find_covering answer. Start-up fills the slots with 0xFF, so an unused one holds
// result -1 and an address that no physical address equals.
struct CoverMemo {
  uint32_t address, gen;
  int32_t result;
};
CoverMemo s_cover_memo[kMemoSlots];

// Records that an address had no native code to run. It holds only while all three generations are
// unchanged. Load and write generations start at 1 and skip 0, so a zeroed slot never matches.
struct NegMemo {
  uint32_t address, dirty_gen, write_gen, load_gen;
};
NegMemo s_neg[kMemoSlots];


// One bit for each aligned word of the 8 MB window: 0x800000 / 4 words, 32 to an element, makes
// 65536 elements.
uint32_t s_entry_bits[(0x800000 / 4) / 32];

OverlayCallRingEntry s_ring[kRingSlots];
uint64_t s_ring_seq;

int s_hot_enabled;
// A direct-mapped call count: an entry that lands on another's slot throws that count away and
// starts at 1, so the figures are approximate.
struct Hot {
  uint32_t address;
  uint64_t calls;
};
Hot s_hot[256];

uint32_t s_block[kBlockCap];
int s_block_count;
uint64_t s_block_hits;

// Raised by psx_native_bad_entry while native code runs, and consumed by native_run once the
// function has returned.
int s_bad_entry_flag;

// The covering-road probe of one address.
struct Probe {
  uint32_t address;  // physical; 0 off
  uint64_t hits;
  // -2 until the probed address is first looked up, -1 when nothing covers it, otherwise a
  // candidate index.
  int32_t covering;
  uint32_t entry;
  int32_t ranges;
  int32_t validation;
  // 0 when no run was tried, 1 when the covering candidate failed validation, 2 when the native
  // function was called, 3 for device_touch, 4 when native execution is off or the address is
  // blocked, 5 when diff mode held the run back.
  int32_t outcome;
  // Candidates that contain the address and are not blacklisted, counted whether or not their code
  // currently matches RAM.
  uint32_t covering_count;
};
Probe s_probe;
int32_t s_run_outcome;  // why the last native run did or did not run (the probe's outcomes)

uint64_t g_ovl_static_hashes, g_ovl_static_misses, g_ovl_static_hits;

// Multiplies by an odd constant and keeps the low bits, so with 65536 slots two addresses collide
// at the start only when their low 16 bits agree, as 0x10000 and 0x20000 do.
uint32_t golden_slot(uint32_t v, uint32_t slots) { return uint32_t(v * 0x9E3779B1u) & (slots - 1); }

// Below the overlay region an address qualifies only once its RAM is marked dirty. Eligibility
// gates both lazy loading and the negative memo in overlay_loader_run_at.
bool eligible(uint32_t phys) {
  return phys < g_psx_ram_size && (phys >= g_overlay_region_floor || dirty_ram_is_dirty(phys));
}

// Subtracting the start before comparing with the length avoids forming start + length, which
// could wrap.
bool cand_contains(const OverlayCandidate& c, uint32_t phys) {
  for (int32_t k = 0; k < c.range_count; ++k)
    if (phys >= c.range_start[k] && phys - c.range_start[k] < c.range_len[k]) return true;
  return false;
}

// Yields 0xFFFFFFFF for a candidate without ranges, so such a candidate cannot pass the covering
// precondition in validate: entries are masked to 29 bits.
uint32_t lowest_start(const OverlayCandidate& c) {
  uint32_t lo = 0xFFFFFFFFu;
  for (int32_t k = 0; k < c.range_count; ++k) lo = c.range_start[k] < lo ? c.range_start[k] : lo;
  return lo;
}

// Finds the entry's slot by linear probing and links the candidate into its chain. The chain order
// is dispatch policy: overlay_loader_run_at takes the first valid candidate, so a higher kind wins
// and, within a kind, the latest registration. find_covering ranks the same way.
void hash_insert(int32_t ci) {
  OverlayCandidate& c = g_ovl_cand[ci];
  uint32_t slot = golden_slot(c.entry, kHashSlots);
  for (uint32_t probe = 0; probe < kHashSlots; ++probe, slot = (slot + 1) & (kHashSlots - 1)) {
    HashSlot& h = s_hash[slot];
    if (h.entry != 0 && h.entry != c.entry) continue;
    if (h.entry == 0) {
      h.entry = c.entry;
      h.head = ci;
      c.next = -1;
      return;
    }
    // Keep the chain in non-increasing kind order, a newcomer before its own kind.
    int32_t* link = &h.head;
    while (*link >= 0 && g_ovl_cand[*link].kind > c.kind) link = &g_ovl_cand[*link].next;
    c.next = *link;
    *link = ci;
    return;
  }
}

// Lists the candidate under each 4 KB page its ranges touch, so a lookup walks one page only. A
// range at 0x10FF0 of length 0x20 ends at 0x1100F and is linked under pages 0x10 and 0x11.
void cover_link(int32_t ci) {
  const OverlayCandidate& c = g_ovl_cand[ci];
  int32_t last = -1;
  for (int32_t k = 0; k < c.range_count; ++k) {
    const uint32_t s = c.range_start[k], e = s + c.range_len[k] - 1;
    for (uint32_t p = s >> 12; p <= (e >> 12) && p < OVL_RAM_PAGES; ++p) {
      // Neighbouring ranges often end and start in the same page, and this skips the list walk for
      // them. The walk below still catches a page that a later range comes back to.
      if (int32_t(p) == last) continue;
      bool linked = false;
      for (int32_t q = s_cover_head[p]; q >= 0 && !linked; q = s_cover_links[q].next) linked = s_cover_links[q].cand == ci;
      last = int32_t(p);
      if (linked) continue;
      // Links made so far stay in the lists. That does no harm because the overflow flag makes
      // find_covering ignore the lists altogether.
      if (s_cover_link_count >= kCoverLinkCap) {
        s_cover_overflow = 1;
        return;
      }
      s_cover_links[s_cover_link_count] = {ci, s_cover_head[p]};
      s_cover_head[p] = s_cover_link_count++;
    }
  }
}

// Keeps a count per page, not a flag, since nested runs can share a page and the inner one's exit
// must not drop the outer one's guard. Entry and exit walk the ranges alike, so +1 and -1 cancel
// even where a page is counted twice.
void active_pages(const OverlayCandidate& c, int delta) {
  int32_t last = -1;
  for (int32_t k = 0; k < c.range_count; ++k)
    for (uint32_t p = c.range_start[k] >> 12; p <= ((c.range_start[k] + c.range_len[k] - 1) >> 12) && p < OVL_RAM_PAGES;
         ++p) {
      if (int32_t(p) == last) continue;
      last = int32_t(p);
      g_ovl_page_active[p] = uint8_t(g_ovl_page_active[p] + delta);
    }
}

// Candidate validation; covering adds its preconditions. Records the first
// CRC failure of the call in *mismatch.
bool validate(int32_t ci, bool exact, uint32_t phys, uint32_t* mismatch) {
  OverlayCandidate& c = g_ovl_cand[ci];
  // An interior address may use a candidate only if it is not blacklisted, holds the address in a
  // range and has its entry at its lowest code address. Exact callers skip state 2 themselves.
  if (!exact && (c.state == 2 || !cand_contains(c, phys) || lowest_start(c) != c.entry)) return false;
  // The page generations stand in for the bytes: while their sum equals the stored one, the
  // previous verdict stands and no CRC is computed.
  const int32_t gen = int32_t(overlay_ranges_gen(c.range_start, c.range_len, c.range_count));
  if (gen == c.validated_gen && c.state == 0) {
    ++g_ovl.c.gen_fastpath;
    return true;
  }
  // The same pages already failed, so the answer is repeated without another CRC and without
  // counting another miss.
  if (gen == c.validated_gen && c.state == 1) return false;
  const uint32_t crc = overlay_ranges_crc(c.range_start, c.range_len, c.range_count);
  ++g_ovl.c.reval_attempts;
  g_ovl.c.last_crc = crc;
  // Stored before the verdict is known, so that a failure is remembered as well as a success and
  // the next call takes one of the short paths above.
  c.validated_gen = gen;
  // A matching CRC alone is not enough: the words must also pass the instruction checks. State 1
  // or 2 returns to 0 here, which is how code that was overwritten and then loaded again becomes
  // usable.
  if (crc == c.expected_crc && overlay_code_ranges_sane(c.range_start, c.range_len, c.range_count)) {
    if (c.state != 0) {
      if (exact) ++g_ovl.c.revalidations;
      ++g_ovl.c.registered;
      c.state = 0;
    }
    return true;
  }
  ++g_ovl.c.reval_crc_miss;
  // registered counts candidates in state 0, so it drops only on the step out of that state. A
  // blacklisted candidate keeps state 2 through a mismatch.
  if (c.state == 0) {
    ++g_ovl.c.invalidations;
    if (g_ovl.c.registered > 0) --g_ovl.c.registered;
  }
  if (c.state != 2) c.state = 1;
  ++g_ovl.c.stale_blocked;
  // Zero means that no mismatch is recorded yet, so the first failing entry of the call is the one
  // reported. Covering lookups pass null and report none.
  if (mismatch && !*mismatch) *mismatch = c.entry;
  return false;
}

bool block_listed(uint32_t phys) {
  for (int i = 0; i < s_block_count; ++i)
    if (s_block[i] == phys) return true;
  return false;
}

bool covering_valid(int32_t ci, uint32_t phys) { return validate(ci, false, phys, nullptr); }

int32_t find_covering(uint32_t phys) {
  if (!g_ovl.initialised || phys > 0x7FFFFF) return -1;
  CoverMemo& m = s_cover_memo[uint32_t(phys * 0xFFFFF9B1u) & (kMemoSlots - 1)];
  // A remembered candidate is validated again, since its code may have been overwritten without a
  // new registration. Failures and remembered -1 answers fall through to the full search.
  if (m.address == phys && m.gen == s_cover_gen && m.result >= 0 && covering_valid(m.result, phys)) return m.result;
  int32_t best = -1;
  auto test = [&](int32_t ci) {
    if (!covering_valid(ci, phys)) return;
    // Higher kind wins, then the higher index. Valid candidates 4, 7 and 9 with kinds 1, 2 and 2
    // give 9. Each one tested goes through validate, so a search also updates states and counters.
    if (best < 0 || g_ovl_cand[ci].kind > g_ovl_cand[best].kind ||
        (g_ovl_cand[ci].kind == g_ovl_cand[best].kind && ci > best))
      best = ci;
  };
  // With an incomplete index the page list could miss the best candidate, so the slower scan is
  // the only complete answer.
  if (s_cover_overflow) {
    for (int32_t ci = 0; ci < g_ovl_cand_count; ++ci) test(ci);
  } else {
    for (int32_t q = s_cover_head[phys >> 12]; q >= 0; q = s_cover_links[q].next) test(s_cover_links[q].cand);
  }
  m = {phys, s_cover_gen, best};
  return best;
}

// Tells the render authority about candidate c dispatched at address: as a
// dispatch (the record becomes the proof's pending candidate) or as a
// captured artifact. An address outside c's ranges names no image.
void overlay_candidate_note_render_auth(const OverlayCandidate& c, uint32_t address, bool dispatch) {
  if (!psx_od_render_auth_note_candidate_dispatch) return;  // a program without the authority
  const uint32_t phys = address & 0x1FFFFFFFu;
  // For an address below the range start the unsigned subtraction wraps to a huge value: 0x0FFC -
  // 0x1000 is 0xFFFFFFFC, past the length. One comparison thus tests both ends.
  int32_t r = 0;
  while (r < c.range_count && phys - c.range_start[r] >= c.range_len[r]) ++r;
  if (r == c.range_count) {
    if (dispatch) psx_od_render_auth_note_candidate_dispatch(nullptr);
    return;
  }
  OverlayCandidateNote note{};
  note.entry_pc = c.entry;
  note.code_start = c.range_start[r];
  note.code_length = c.range_len[r];
  // Passed as the caller gave it, segment bits included, whereas entry_pc and code_start come from
  // the table as physical addresses.
  note.candidate_pc = address;
  note.identity = c.note.identity;
  note.present = c.note.pair_id;
  note.image_load_address = c.note.artifact_address;
  note.image_size = c.note.artifact_size;
  memcpy(note.image_code_digest, c.note.artifact_sha256, 32);
  memcpy(note.artifact_digest, c.note.variant_sha256, 32);
  note.identity_known = c.note.artifact_verified ? 1 : 0;
  note.image_known = c.note.artifact_verified_again ? 1 : 0;
  note.artifact_digest_known = c.note.variant_present ? 1 : 0;
  if (dispatch)
    psx_od_render_auth_note_candidate_dispatch(&note);
  else
    psx_od_render_auth_note_artifact_candidate(&note);
}

// The native run of candidate ci for pc; 1 ran.
int native_run(PsxCpuContext* ctx, int32_t ci, uint32_t pc, bool exact) {
  // A chain of gates comes first, then the call itself. Returning 0 hands the address to the
  // interpreter, and s_run_outcome records which gate stopped the run. exact means that pc is the
  // candidate's entry, otherwise it lies inside its code.
  OverlayCandidate& c = g_ovl_cand[ci];
  const uint32_t phys = pc & 0x1FFFFFFFu;
  const bool in_shadow = overlay_shadow_active() != 0;
  if (!in_shadow) overlay_candidate_note_render_auth(c, pc, false);
  if (c.device_touch) {
    s_run_outcome = 3;
    ++g_ovl.c.dispatch_interp_fallback;
    return 0;
  }
  // True while the shadow comparison is replaying this very candidate. Interior runs then bypass
  // the diff gate, the native switch and the block list, so that the replay can continue in native
  // code.
  const bool under_replay = in_shadow && overlay_shadow_replay_candidate() == ci;
  // With no diff address set, a candidate is held for comparison until it has 32 passes: at 31 it
  // is still compared, at 32 it goes on to the normal gates.
  if (!(!exact && under_replay) && overlay_diff_mode() && overlay_diff_filter_applies(ci) &&
      (overlay_diff_address() || c.diff_passes < 32)) {
    // The comparison carries out the call itself, so it counts as having run. Inside an exception
    // no comparison is made and the interpreter takes the call.
    if (exact && !in_shadow) {
      if (!psx_get_in_exception()) {
        overlay_shadow_compare(ctx, ci, pc);
        return 1;
      }
      s_run_outcome = 5;
      ++g_ovl.c.interior_gated;
      ++g_ovl.c.dispatch_interp_fallback;
      return 0;
    }
    // An interior address is not compared, so it is interpreted. An exact call made within a
    // shadow run passes on to the gates below.
    if (!exact) {
      s_run_outcome = 5;
      ++g_ovl.c.interior_gated;
      ++g_ovl.c.dispatch_interp_fallback;
      return 0;
    }
  }
  if (!under_replay || exact) {
    // Set ahead of both tests so that either exit leaves outcome 4. It is overwritten with 2 once
    // they are passed.
    s_run_outcome = 4;
    // The candidate is reported as dispatched even though the interpreter will run it. would_run
    // counts the calls lost to this switch or to the block list.
    if (!g_ovl.native_exec) {
      if (!in_shadow) overlay_candidate_note_render_auth(c, pc, true);
      ++g_ovl.c.would_run;
      ++g_ovl.c.dispatch_interp_fallback;
      return 0;
    }
    // Listing an entry blocks the whole candidate. Listing an interior address blocks only runs
    // that begin there.
    if (block_listed(c.entry) || (!exact && block_listed(phys))) {
      ++s_block_hits;
      ++g_ovl.c.would_run;
      ++g_ovl.c.dispatch_interp_fallback;
      return 0;
    }
  }
  s_run_outcome = 2;
  ++g_ovl.c.calls_total;
  // The record is filled in before the call, so a run that never comes back stays visible in the
  // dump with returned at 0.
  OverlayCallRingEntry& r = s_ring[s_ring_seq % kRingSlots];
  r.address = pc;
  r.expected_crc = c.expected_crc;
  r.frame = uint32_t(psx_core::host_frame_count());
  // Numbers start at 1, which lets the ring dump read seq 0 as a slot never used.
  r.seq = ++s_ring_seq;
  r.returned = 0;
  // Native calls nest. The outer entry is put back after the call so that the in-progress query
  // names the right one.
  const uint32_t saved_inprogress = g_ovl_inprogress;
  g_ovl_inprogress = c.entry;
  if (s_hot_enabled) {
    Hot& h = s_hot[golden_slot(c.entry / 4, 256)];
    if (h.address == c.entry) ++h.calls;
    else h = {c.entry, 1};
  }
  // Remembers whether the stack had room, so that the exit pops only what was pushed. At the cap
  // the run still goes ahead, just without an entry of its own.
  const bool pushed = g_ovl_active_count < OVL_ACTIVE_CAP;
  if (pushed) {
    g_ovl_active[g_ovl_active_count++] = ci;
    active_pages(c, 1);
  }
  ++g_ovl.c.dispatch_native;
  // The caller's pending cycles are flushed through its own hook before the hook is swapped. After
  // the call the order is mirrored: the callee's cycles go out through the current hook, then the
  // saved one returns. Swapping first would flush through the wrong unit's hook.
  const PsxFlushCyclesFn saved_flush = g_overlay_flush_pending_cycles;
  if (saved_flush) saved_flush();
  g_overlay_flush_pending_cycles = c.owner < g_ovl_owner_count ? g_ovl_owner_flush[c.owner] : nullptr;
  const int saved_phase = g_exec_phase;
  g_exec_phase = 2;
  if (!in_shadow) overlay_candidate_note_render_auth(c, pc, true);
  // The function takes no address, so an interior start is passed through the context. An exact
  // run leaves pending_pc alone.
  if (!exact) ctx->pending_pc = pc;
  c.function(ctx);
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  g_overlay_flush_pending_cycles = saved_flush;
  g_exec_phase = saved_phase;
  // The pump runs while the candidate is still on the active stack, so a guarded write it makes
  // into this code still blacklists the candidate.
  overlay_service_post_call_pump(ctx);
  if (pushed) {
    --g_ovl_active_count;
    active_pages(c, -1);
  }
  r.returned = 1;
  g_ovl_inprogress = saved_inprogress;
  // The native code reported that it had no such entry point. The call is recounted as an
  // interpreter fallback and 0 is returned. calls_total and the ring record keep the attempt.
  if (s_bad_entry_flag) {
    s_bad_entry_flag = 0;
    --g_ovl.c.dispatch_native;
    ++g_ovl.c.dispatch_interp_fallback;
    return 0;
  }
  return 1;
}

// Clears validation and outcome for this lookup, and overlay_loader_run_at fills them in
// afterwards. The full table scan is paid only for the one probed address.
void probe_note(int32_t hit, uint32_t phys) {
  ++s_probe.hits;
  s_probe.covering = hit;
  s_probe.covering_count = 0;
  for (int32_t ci = 0; ci < g_ovl_cand_count; ++ci)
    if (g_ovl_cand[ci].state != 2 && cand_contains(g_ovl_cand[ci], phys)) ++s_probe.covering_count;
  s_probe.entry = hit >= 0 ? g_ovl_cand[hit].entry : 0;
  s_probe.ranges = hit >= 0 ? g_ovl_cand[hit].range_count : -1;
  s_probe.validation = 0;
  s_probe.outcome = 0;
}

// Without a started loader, overlay-window code that no translated image
// owns is a fault of a build that carries game code; a build without game
// code translated no overlays, and the interpreter runs them.
bool uninitialised_fatal(uint32_t phys) {
  return phys >= g_overlay_region_floor && phys < g_psx_ram_size && psx_game_identity_runtime() != nullptr;
}

// Runs through g_ovl_rearm_hook after a reset. It sets the page watches again and moves each
// stored generation by half the 32-bit range, for example 5 to 0x80000005, so that the next
// validation sees a difference and computes the CRC afresh.
void rearm() {
  for (int32_t i = 0; i < g_ovl_cand_count; ++i) {
    OverlayCandidate& c = g_ovl_cand[i];
    for (int32_t k = 0; k < c.range_count; ++k) overlay_watch_set_range(c.range_start[k], c.range_len[k]);
    c.validated_gen = int32_t(uint32_t(c.validated_gen) - 0x80000000u);
  }
  overlay_cache_rearm();
  memset(s_neg, 0, sizeof s_neg);
}

// Holds back loads while the freeze switch is on or netplay is replaying frames. Candidates
// already in the table can still run.
bool lazy_allowed() { return !g_ovl.load_frozen && !psx_netplay_is_resimulating(); }

// After a wrap an old memo stamp could equal a new generation by chance, so the memos are dropped
// and counting restarts at 1, past the 0 of an empty slot.
void memo_clear_on_wrap(uint32_t* gen) {
  if (++*gen == 0) {
    memset(s_neg, 0, sizeof s_neg);
    *gen = 1;
  }
}

}  // namespace

// ---- Shared with the cache ------------------------------------------------------


uint32_t overlay_ranges_crc(const uint32_t* starts, const uint32_t* lens, int32_t count) {
  // One running CRC passes through the ranges in the order given, so the same ranges in another
  // order give another value. No ranges at all gives ~0xFFFFFFFF, which is 0.
  uint32_t crc = 0xFFFFFFFFu;
  for (int32_t k = 0; k < count; ++k) {
    // Also returns 0 when RAM is absent or a range does not fit. The length is compared with the
    // room left, so start + length cannot wrap.
    if (!g_psx_ram || starts[k] >= g_psx_ram_size || lens[k] > g_psx_ram_size - starts[k]) return 0;
    crc = crc32_update(crc, g_psx_ram + starts[k], lens[k]);
  }
  return ~crc;
}

// The sum may wrap, which is harmless because callers compare it only for equality. A page shared
// by two ranges counts twice, the same way each time.
uint32_t overlay_ranges_gen(const uint32_t* starts, const uint32_t* lens, int32_t count) {
  uint32_t sum = 0;
  for (int32_t k = 0; k < count; ++k) sum += overlay_watch_pagegen_sum(starts[k], lens[k]);
  return sum;
}

namespace {

// MIPS instructions with a delay slot: jr and jalr under opcode 0, then opcodes 1 to 7, which are
// the register-immediate branches, j, jal, beq, bne, blez and bgtz.
bool is_jump(uint32_t w) {
  const uint32_t op = w >> 26;
  if (op == 0) return (w & 0x3F) == 8 || (w & 0x3F) == 9;
  return op >= 1 && op <= 7;
}

// Branches on a coprocessor condition: opcodes 0x10 to 0x13 with 8 in the rs field.
bool is_copz_bc(uint32_t w) {
  const uint32_t op = w >> 26;
  return op >= 0x10 && op <= 0x13 && ((w >> 21) & 0x1F) == 0x08;
}

}  // namespace

// Reads each word of the ranges as an instruction and rejects the set at the first one it does not
// accept. Data inside a range is held to the same test. Returns 1 only when all words pass.
int overlay_code_ranges_sane(const uint32_t* starts, const uint32_t* lens, int32_t count) {
  if (count < 1 || count > OVERLAY_MANIFEST_MAX_RANGES || !g_psx_ram) return 0;
  const uint32_t size = g_psx_ram_size;
  for (int32_t k = 0; k < count; ++k)
    if ((starts[k] & 3) || (lens[k] & 3) || lens[k] < 4 || starts[k] >= size || lens[k] > size - starts[k]) return 0;
  // Looks through all ranges, not just the current one, so that a delay slot may lie in a
  // neighbouring range.
  auto inside = [&](uint32_t a) {
    for (int32_t k = 0; k < count; ++k)
      if (a >= starts[k] && a - starts[k] < lens[k]) return true;
    return false;
  };
  auto word = [&](uint32_t a) {
    const uint8_t* p = g_psx_ram + a;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
  };
  for (int32_t k = 0; k < count; ++k)
    for (uint32_t a = starts[k]; a < starts[k] + lens[k]; a += 4) {
      const uint32_t w = word(a), op = w >> 26;
      if (op >= 0x14 && op <= 0x17) return 0;
      if (is_copz_bc(w)) return 0;
      if (op == 1) {
        // Only bltz, bgez, bltzal and bgezal are accepted under opcode 1.
        const uint32_t rt = (w >> 16) & 0x1F;
        if (rt != 0 && rt != 1 && rt != 16 && rt != 17) return 0;
      }
      if (is_jump(w)) {
        // The delay slot must belong to the code too. A jump in the last word of a range at
        // 0x10000 of length 0x100 needs 0x10100 to be inside another range.
        const uint32_t d = a + 4;
        if (!inside(d) || d > size - 4) return 0;
        const uint32_t dw = word(d), dop = dw >> 26;
        // A branch in a delay slot is refused, as are the opcodes rejected above.
        if (is_jump(dw) || (dop >= 0x14 && dop <= 0x17) || is_copz_bc(dw)) return 0;
      }
    }
  return 1;
}

int32_t overlay_candidate_free_slots(void) { return OVL_CAND_CAP - g_ovl_cand_count; }

// Appends a candidate and returns its index, or -1 when the table is full. The index serves as a
// permanent handle in the chains, page lists and active stack, so entries must not be moved. A
// candidate that does not match RAM is kept as stale, since its code may be loaded later.
int32_t overlay_candidate_register(const OverlayManifestRecord* r, PsxGuestFn fn, uint8_t kind, int32_t owner,
                                   const OverlayNoteData* note) {
  if (g_ovl_cand_count >= OVL_CAND_CAP) return -1;
  const int32_t ci = g_ovl_cand_count++;
  OverlayCandidate& c = g_ovl_cand[ci];
  memset(&c, 0, sizeof c);
  c.entry = r->entry & 0x1FFFFFFFu;
  c.function = fn;
  c.range_count = r->range_count;
  for (int32_t k = 0; k < r->range_count; ++k) {
    c.range_start[k] = r->range_start[k] & 0x1FFFFFFFu;
    c.range_len[k] = r->range_len[k];
    // The watch is set before the generation is read below, so that later writes to these pages
    // show up as a changed sum.
    overlay_watch_set_range(c.range_start[k], c.range_len[k]);
  }
  c.expected_crc = r->crc;
  c.owner = owner;
  c.kind = kind;
  if (note) c.note = *note;
  c.validated_gen = int32_t(overlay_ranges_gen(c.range_start, c.range_len, c.range_count));
  const bool ok = overlay_ranges_crc(c.range_start, c.range_len, c.range_count) == c.expected_crc &&
                  overlay_code_ranges_sane(c.range_start, c.range_len, c.range_count);
  c.state = ok ? 0 : 1;
  if (ok) ++g_ovl.c.registered;
  hash_insert(ci);
  overlay_entry_bitmap_set(c.entry);
  cover_link(ci);
  // Makes all covering memos out of date, and skips 0 on wrap-around.
  s_cover_gen = s_cover_gen == 0xFFFFFFFFu ? 1 : s_cover_gen + 1;
  return ci;
}

// An empty slot ends the search, which holds only because single entries are never removed from
// the table. Address 0 is refused up front because 0 marks an empty slot.
int32_t overlay_entry_hash_head(uint32_t phys) {
  if (!phys) return -1;
  uint32_t slot = golden_slot(phys, kHashSlots);
  for (uint32_t probe = 0; probe < kHashSlots; ++probe, slot = (slot + 1) & (kHashSlots - 1)) {
    if (s_hash[slot].entry == 0) return -1;
    if (s_hash[slot].entry == phys) return s_hash[slot].head;
  }
  return -1;
}

int overlay_entry_hash_has(uint32_t phys) { return overlay_entry_hash_head(phys) >= 0; }

// Each element covers 128 bytes. Address 0x80010084 becomes 0x10084, which is element 0x201, bit
// 1. Unaligned addresses and those past 8 MB are ignored.
void overlay_entry_bitmap_set(uint32_t address) {
  const uint32_t phys = address & 0x1FFFFFFFu;
  if (phys < 0x800000 && !(phys & 3)) s_entry_bits[phys >> 7] |= 1u << ((phys >> 2) & 31);
}

void overlay_entry_bitmap_clear_all(void) { memset(s_entry_bits, 0, sizeof s_entry_bits); }

void overlay_loader_bump_load_gen(void) { memo_clear_on_wrap(&g_ovl.load_gen); }


// ---- Start-up ---------------------------------------------------------------------

int32_t overlay_loader_init(const char* cache_root, const char* game_name, uint32_t codegen_hash) {
  // Clearing this block also sets initialised to 0, and it stays so until the last step. An early
  // return therefore leaves the loader off.
  memset(&g_ovl, 0, sizeof g_ovl);
  g_ovl.native_exec = 1;
  g_ovl.load_gen = 1;
  g_ovl_write_gen = 1;
  s_hot_enabled = psx_env_switch_on("PSX_RUNTIME_PERF_DIAG");
  memset(s_hot, 0, sizeof s_hot);
  memset(s_hash, 0, sizeof s_hash);
  // All bytes 0xFF make each head -1, the empty list. Zero would mean link 0.
  memset(s_cover_head, 0xFF, sizeof s_cover_head);
  memset(s_cover_memo, 0xFF, sizeof s_cover_memo);
  memset(s_neg, 0, sizeof s_neg);
  memset(g_ovl_page_active, 0, sizeof g_ovl_page_active);
  memset(g_ovl_static, 0, sizeof g_ovl_static);
  s_cover_link_count = 0;
  s_cover_overflow = 0;
  s_cover_gen = 1;
  g_ovl_active_count = 0;
  g_ovl_inprogress = 0;
  s_ring_seq = 0;
  s_block_count = 0;
  s_block_hits = 0;
  s_bad_entry_flag = 0;
  s_probe = Probe{};
  g_ovl_cand_count = 0;
  g_ovl_owner_count = 0;
  overlay_log_clear();
  overlay_entry_bitmap_clear_all();
  overlay_cache_reset();
  overlay_services_reset();
  overlay_shadow_reset();
  snprintf(g_ovl.cache_root, sizeof g_ovl.cache_root, "%s", cache_root ? cache_root : "");
  overlay_cache_game_component(game_name, g_ovl.game_name, sizeof g_ovl.game_name);
  // Cached code is tied to the game's identity, so without one neither the rearm hook nor the
  // cache scan is set up and the caller gets 0.
  if (!psx_game_identity_runtime() || !psx_game_identity_bind_static(psx_game_identity_runtime()) ||
      !psx_game_identity_cache_namespace(g_ovl.identity_ns, sizeof g_ovl.identity_ns)) {
    g_ovl.identity_ns[0] = 0;
    overlay_log("overlay cache identity is unavailable -- native shards disabled");
    return 0;
  }
  g_ovl.codegen_hash = codegen_hash;
  g_ovl_rearm_hook = rearm;
  overlay_services_fill();
  overlay_cache_scan();
  overlay_preload_resident_shards();
  if (const char* v = getenv("PSX_NATIVE_BLOCK"); v && *v && v[0] != '0') {
    int seeded = 0;
    char* end = nullptr;
    for (const char* p = v; *p;) {
      if (*p == ' ' || *p == '\t' || *p == ',') {
        ++p;
        continue;
      }
      const unsigned long n = strtoul(p, &end, 0);
      // Text that is not a number ends the list. Addresses read before it stay blocked.
      if (end == p) break;
      p = end;
      if (n && overlay_loader_native_block_add(uint32_t(n)) > seeded) seeded = s_block_count;
    }
    overlay_log("PSX_NATIVE_BLOCK seeded %d native-block entr%s from '%s'", s_block_count,
                s_block_count == 1 ? "y" : "ies", v);
  }
  // Tested after the scan and preload, so the candidate table is filled even with native execution
  // off and can be used if the switch is turned on later.
  if (psx_env_switch_on("PSX_OVERLAY_NATIVE_OFF")) {
    g_ovl.native_exec = 0;
    overlay_log("PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot");
  }
  overlay_services_read_env();
  overlay_shadow_read_env();
  g_ovl.initialised = 1;
  return 1;
}

// ---- Dispatch -----------------------------------------------------------------------

int overlay_loader_run_at(PsxCpuContext* ctx, uint32_t pc) {
  // Tries the sources in a fixed order: translated images, then candidates whose entry is this
  // address, then in CPS mode a candidate covering it. Returns 1 when native code ran and 0 when
  // the interpreter should go on.
  const uint32_t phys = pc & 0x1FFFFFFFu;
  if (phys < 0x800000 && phys >= g_psx_ram_size) return 0;
  if (psx_overlay_dispatch(ctx, pc)) return 1;
  // A translated image is known for this address but did not take the call, so cached candidates
  // are not consulted either.
  if (psx_overlay_static_image_known(pc)) return 0;
  if (!g_ovl.initialised) {
    if (uninitialised_fatal(phys)) psx_fatal_halt("runtime overlay address has no matching linked AOT dispatch");
    return 0;
  }
  if (phys < 0x10000) return 0;
  // The write generation wrapped in overlay_loader_note_code_write, which cannot reach these memos
  // and leaves a flag instead. They must be cleared before the lookup below.
  if (g_ovl_neg_stale) {
    memset(s_neg, 0, sizeof s_neg);
    g_ovl_neg_stale = 0;
  }
  const bool elig = eligible(phys);
  NegMemo& neg = s_neg[(phys / 4) & (kMemoSlots - 1)];
  if (elig && neg.address == phys && neg.dirty_gen == g_dirty_ram_code_gen && neg.write_gen == g_ovl_write_gen &&
      neg.load_gen == g_ovl.load_gen) {
    ++g_ovl.c.dispatch_interp_fallback;
    return 0;
  }
  // Allows one lazy load per call. Every repeat of the loop needs it to be false first, so the
  // loop runs at most twice.
  bool lazy_done = false;
  uint32_t mismatch = 0;
  for (;;) {
    const int32_t head = overlay_entry_hash_head(phys);
    if (head >= 0) {
      // Asks before settling for the chain, passing the head's kind, which is the highest in the
      // chain. A successful load restarts the lookup so that the new candidate takes its place in
      // the order.
      if (!lazy_done && elig && lazy_allowed() && overlay_lazy_has_loadable(phys, g_ovl_cand[head].kind)) {
        lazy_done = true;
        if (overlay_lazy_load_for(phys)) continue;
      }
      for (int32_t ci = head; ci >= 0; ci = g_ovl_cand[ci].next) {
        if (g_ovl_cand[ci].state == 2) continue;
        // The first valid candidate decides the call. If native_run declines it, that 0 is
        // returned at once, without trying the rest of the chain or storing a negative memo.
        if (validate(ci, true, phys, &mismatch)) return native_run(ctx, ci, pc, true);
      }
    } else if (g_psx_cps_mode) {
      // Reached only when no candidate has this entry. An ineligible address uses what is already
      // loaded. One listed in the lazy index is loaded before a covering candidate is accepted.
      // Any other tries covering first and loads only on a miss.
      int32_t hit;
      if (!elig) {
        hit = find_covering(phys);
      } else if (overlay_lazy_has_entry(phys)) {
        if (!lazy_done && lazy_allowed()) {
          lazy_done = true;
          if (overlay_lazy_load_for(phys)) continue;
        }
        hit = find_covering(phys);
      } else {
        hit = find_covering(phys);
        if (hit < 0 && !lazy_done && lazy_allowed()) {
          lazy_done = true;
          if (overlay_lazy_load_for(phys)) continue;
          hit = find_covering(phys);
        }
      }
      const bool probed = s_probe.address && s_probe.address == phys;
      if (probed) probe_note(hit, phys);
      if (hit >= 0 && covering_valid(hit, phys)) {
        if (probed) s_probe.validation = 1;
        const int ran = native_run(ctx, hit, pc, false);
        if (probed) s_probe.outcome = s_run_outcome;
        return ran;
      }
      if (probed && hit >= 0) s_probe.validation = 0, s_probe.outcome = 1;
      break;
    }
    // Reached when no chain member was valid, or when there is no chain outside CPS mode. Loading
    // is the last resort before giving up.
    if (!lazy_done && elig && lazy_allowed()) {
      lazy_done = true;
      if (overlay_lazy_load_for(phys)) continue;
    }
    break;
  }
  // The authority learns that the code found here is not what it expected.
  if (mismatch && psx_od_render_auth_loader_mismatch) psx_od_render_auth_loader_mismatch(mismatch | 0x80000000u);
  // The generations are read here, after any load has moved them. A later load, code write or
  // dirty-RAM change makes the memo void and the address is searched again.
  if (elig) neg = {phys, g_dirty_ram_code_gen, g_ovl_write_gen, g_ovl.load_gen};
  ++g_ovl.c.dispatch_interp_fallback;
  return 0;
}

// While a mod hook is reported in the overlay area, native overlays are declined as a whole, and
// overlay_loader_call_native does the same.
int overlay_loader_dispatch(PsxCpuContext* ctx, uint32_t pc) {
  if (mod_native_blocks_hooked_in(0x10000, 0x1F0000)) return 0;
  return overlay_loader_run_at(ctx, pc);
}

int overlay_loader_halts_unmatched(uint32_t pc) { return !g_ovl.initialised && uninitialised_fatal(pc & 0x1FFFFFFFu); }

// A cheap test before the register snapshot and the full lookup. It knows entry addresses only, so
// an interior address is declined here even if some candidate covers it.
int overlay_loader_call_declines_early(uint32_t pc) {
  const uint32_t phys = pc & 0x1FFFFFFFu;
  if (!g_ovl.initialised) return !uninitialised_fatal(phys);
  return !g_ovl.native_exec || (!overlay_entry_hash_has(phys) && !overlay_lazy_has_entry(phys));
}

int overlay_loader_call_native(PsxCpuContext* ctx, uint32_t pc) {
  if (mod_native_blocks_hooked_in(0x10000, 0x1F0000)) return 0;
  // Read once, so that each increment of the depth has its decrement even if the setting changes
  // during the call.
  const int defer = overlay_unit_defer_enabled();
  if (defer) ++g_call_unit_depth;
  const int ran_static = psx_overlay_dispatch(ctx, pc);
  if (defer) --g_call_unit_depth;
  if (ran_static) return 1;
  // Stricter than overlay_loader_run_at, which returns 0 in the same situation: a direct call that
  // a known image fails to serve halts the program.
  if (psx_overlay_static_image_known(pc)) psx_fatal_halt("linked static overlay code missed its generated dispatcher");
  if (!g_ovl.initialised && uninitialised_fatal(pc & 0x1FFFFFFFu))
    psx_fatal_halt("runtime overlay address has no matching linked AOT dispatch");
  if (overlay_loader_call_declines_early(pc)) return 0;
  uint32_t in[34];
  // The registers are captured before the run because native code overwrites them. The log entry
  // is written only when native code took the call.
  const bool fp = overlay_fp_enabled() != 0;
  if (fp) overlay_regs_snap(in, ctx);
  if (defer) ++g_call_unit_depth;
  if (mod_native_blocks_hooked_in(0x10000, 0x1F0000)) {
    if (defer) --g_call_unit_depth;
    return 0;
  }
  const int ran = overlay_loader_run_at(ctx, pc);
  if (defer) --g_call_unit_depth;
  if (!ran) return 0;
  if (fp) overlay_fp_log(pc, in, ctx, 1);
  return 1;
}

int overlay_loader_is_candidate(uint32_t pc) {
  const uint32_t phys = pc & 0x1FFFFFFFu;
  if (!g_ovl.initialised || (phys & 3) || phys >= g_psx_ram_size) return 0;
  // Answers from the bitmap alone, so a set bit says nothing about the candidate's state: it may
  // be stale or blacklisted.
  return (s_entry_bits[phys >> 7] >> ((phys >> 2) & 31)) & 1;
}


// ---- Translated images -------------------------------------------------------------------

int psx_overlay_static_code_matches(const PsxCodeRange* ranges, uint32_t count, const uint8_t* digest) {
  // Compares the SHA-256 of the ranges in RAM with the expected digest and remembers the verdict
  // with the page generations, so unchanged pages cost no second hash.
  if (!g_psx_ram || !ranges || !digest || count < 1 || count > 4096) {
    ++g_ovl_static_misses;
    return 0;
  }
  // lo and hi become the span around all ranges, which psx_overlay_resident_crc_at uses as its
  // first filter.
  uint32_t lo = 0xFFFFFFFFu, hi = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t a = ranges[i].address & 0x1FFFFFFFu, len = ranges[i].length;
    // The hash below reads RAM directly, so each range has to fit before any of them is used.
    if (len == 0 || a >= g_psx_ram_size || len > g_psx_ram_size - a) {
      ++g_ovl_static_misses;
      return 0;
    }
    lo = a < lo ? a : lo;
    hi = a + len > hi ? a + len : hi;
  }
  uint32_t d0;
  memcpy(&d0, digest, 4);
  const uintptr_t ptr = reinterpret_cast<uintptr_t>(ranges);
  const uint32_t start =
      uint32_t(d0 ^ (count * 0xFFFFF9B9u) ^ uint32_t(ptr / 16) ^ uint32_t(ptr / 524288)) & (OVL_STATIC_MEMO_SLOTS - 1);
  uint32_t slot = start;
  bool held = false;
  for (uint32_t probe = 0; probe < OVL_STATIC_MEMO_SLOTS; ++probe) {
    const OverlayStaticMemo& m = g_ovl_static[(start + probe) & (OVL_STATIC_MEMO_SLOTS - 1)];
    // The table address, the count and all 32 digest bytes must agree. The slot hash is only a
    // starting point.
    if (m.ranges == ranges && m.count == count && memcmp(m.digest, digest, 32) == 0) {
      slot = (start + probe) & (OVL_STATIC_MEMO_SLOTS - 1);
      held = true;
      break;
    }
    if (!m.ranges) break;
  }
  OverlayStaticMemo& m = g_ovl_static[slot];
  // A table seen for the first time has its pages watched before their generation is read. In the
  // other order a write in between could go unnoticed.
  if (!held)
    for (uint32_t i = 0; i < count; ++i) overlay_watch_set_range(ranges[i].address & 0x1FFFFFFFu, ranges[i].length);
  uint32_t gen = 0;
  for (uint32_t i = 0; i < count; ++i) gen += overlay_watch_pagegen_sum(ranges[i].address & 0x1FFFFFFFu, ranges[i].length);
  // A remembered mismatch is returned as well, and counts as a memo hit, not as another miss.
  if (held && m.gen == gen) {
    ++g_ovl_static_hits;
    return m.result;
  }
  PsxSha256Context sha;
  psx_sha256_init(&sha);
  for (uint32_t i = 0; i < count; ++i) psx_sha256_update(&sha, g_psx_ram + (ranges[i].address & 0x1FFFFFFFu), ranges[i].length);
  uint8_t got[32];
  psx_sha256_final(&sha, got);
  ++g_ovl_static_hashes;
  const int match = memcmp(got, digest, 32) == 0;
  if (!match) ++g_ovl_static_misses;
  // Drops the CRC of whatever held the slot before. A memo of the same table keeps its last
  // matching CRC through a mismatch.
  if (!held) m.crc = 0;
  // The pointer is kept, not the ranges themselves, and psx_overlay_resident_crc_at reads through
  // it later, so the table must stay in place as long as the memo.
  m.ranges = ranges;
  m.count = count;
  memcpy(m.digest, digest, 32);
  m.gen = gen;
  m.result = match;
  m.lo = lo;
  m.hi = hi;
  if (match) {
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < count; ++i) crc = crc32_update(crc, g_psx_ram + (ranges[i].address & 0x1FFFFFFFu), ranges[i].length);
    m.crc = ~crc;
  }
  return match;
}

int psx_overlay_static_note_candidate_dispatch(const PsxCodeRange* ranges, uint32_t count, const uint8_t* digest,
                                               uint32_t load, uint32_t size, uint32_t kind,
                                               const uint64_t* image_digest, const void* identity,
                                               uint64_t image_constant, uint32_t entry, uint32_t address) {
  if (!ranges || !digest || !image_digest || !identity || count < 1 || count > 4096 || kind != 1 || !image_constant)
    return 0;
  if (!psx_game_identity_gate(static_cast<const PsxGameIdentity*>(identity))) return 0;
  const uint32_t l = load & 0x1FFFFFFFu;
  // Requires at least one whole word and an image that fits in RAM. It also keeps size - 4 below
  // from wrapping.
  if (size <= 3 || !g_psx_ram || l >= g_psx_ram_size || size > g_psx_ram_size - l) return 0;
  const uint32_t e = entry & 0x1FFFFFFFu, a = address & 0x1FFFFFFFu;
  // Both addresses must leave room for a full word inside the image. With load 0x10000 and size
  // 0x100 the last accepted address is 0x100FC.
  if (e < l || e - l > size - 4 || a < l || a - l > size - 4) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t s = ranges[i].address & 0x1FFFFFFFu;
    // The sums are made in 64 bits, so a length near the 32-bit limit cannot wrap and appear to
    // fit.
    if (!ranges[i].length || s < l || uint64_t(s) + ranges[i].length > uint64_t(l) + size) return 0;
  }
  // The code must match RAM at this moment. Nothing is reported to the authority before this check
  // passes.
  if (!psx_overlay_static_code_matches(ranges, count, digest)) return 0;
  // The image as a whole is the candidate: a translated image, verified.
  OverlayCandidateNote note{};
  note.entry_pc = entry;
  note.code_start = load;
  note.code_length = size;
  note.candidate_pc = address;
  memcpy(&note.identity, identity, sizeof note.identity);
  note.present = image_constant;
  note.image_load_address = load;
  note.image_size = size;
  memcpy(note.image_code_digest, image_digest, 32);
  note.identity_known = 1;
  note.image_known = 1;
  if (psx_od_render_auth_note_candidate_dispatch) psx_od_render_auth_note_candidate_dispatch(&note);
  return 1;
}

// Prefers the CRC of a matching image whose pages are unchanged, and only then sets current to 1.
// Otherwise it gives the first nonzero CRC remembered around the address, or failing that the last
// one computed by candidate validation.
uint32_t psx_overlay_resident_crc_at(uint32_t address, int32_t* current) {
  const uint32_t a = address & 0x1FFFFFFFu;
  uint32_t first_crc = 0;
  for (uint32_t i = 0; i < OVL_STATIC_MEMO_SLOTS; ++i) {
    const OverlayStaticMemo& m = g_ovl_static[i];
    // The span includes any gaps between ranges, so an address in a gap also selects the memo.
    if (!m.ranges || a < m.lo || a >= m.hi) continue;
    if (m.result) {
      uint32_t gen = 0;
      for (uint32_t k = 0; k < m.count; ++k)
        gen += overlay_watch_pagegen_sum(m.ranges[k].address & 0x1FFFFFFFu, m.ranges[k].length);
      if (gen == m.gen) {
        if (current) *current = 1;
        return m.crc;
      }
    }
    if (!first_crc && m.crc) first_crc = m.crc;
  }
  if (current) *current = 0;
  return first_crc ? first_crc : g_ovl.c.last_crc;
}

void overlay_loader_static_match_stats(uint64_t* hashes, uint64_t* misses, uint64_t* hits) {
  if (hashes) *hashes = g_ovl_static_hashes;
  if (misses) *misses = g_ovl_static_misses;
  if (hits) *hits = g_ovl_static_hits;
}

// Only raises the flag and records the details. native_run acts on it after the native function
// returns. The result tells whether the authority rejected the entry, and is false in a program
// without one.
bool psx_native_bad_entry(PsxCpuContext*, uint32_t entry, uint32_t label) {
  const bool rejected = psx_od_render_auth_native_bad_entry && psx_od_render_auth_native_bad_entry(entry, label);
  g_ovl.c.last_bad_function = entry;
  g_ovl.c.last_bad_label = label;
  ++g_ovl.c.bad_entries;
  s_bad_entry_flag = 1;
  return rejected;
}

// ---- Switches ------------------------------------------------------------------------------

void overlay_loader_set_native_exec(int on) { g_ovl.native_exec = on ? 1 : 0; }
int overlay_loader_get_native_exec(void) { return g_ovl.native_exec; }
void overlay_loader_set_load_freeze(int on) { g_ovl.load_frozen = on ? 1 : 0; }
int overlay_loader_load_frozen(void) { return g_ovl.load_frozen; }

// Returns the length of the list, unchanged for an address already there, or -1 when it is full.
// Addresses are stored as physical, so 0x80010000 and 0xA0010000 are the same entry.
int overlay_loader_native_block_add(uint32_t address) {
  const uint32_t phys = address & 0x1FFFFFFFu;
  if (block_listed(phys)) return s_block_count;
  if (s_block_count >= kBlockCap) return -1;
  s_block[s_block_count++] = phys;
  return s_block_count;
}

int overlay_loader_native_blocked(uint32_t address) { return block_listed(address & 0x1FFFFFFFu); }

void overlay_loader_native_block_clear(void) {
  s_block_count = 0;
  s_block_hits = 0;
}

// Returns the full length even when capacity is smaller, so a caller can pass null to learn the
// size it needs.
int overlay_loader_native_block_list(uint32_t* out, int capacity) {
  for (int i = 0; out && i < s_block_count && i < capacity; ++i) out[i] = s_block[i];
  return s_block_count;
}

uint64_t overlay_loader_native_block_hits(void) { return s_block_hits; }

void overlay_loader_clear_lazy_miss(void) {
  // Both records of failure have to go. With the negative memo left in place, dispatch would
  // return before it ever asked the lazy loader again.
  overlay_loader_bump_load_gen();
  overlay_lazy_miss_clear();
}

void overlay_loader_check_cache(void) {}

void overlay_loader_cps_probe_set(uint32_t address) {
  s_probe = Probe{};
  s_probe.address = address & 0x1FFFFFFFu;
  // -2 tells "not looked up yet" from the -1 of a lookup that found nothing. Setting address 0
  // turns the probe off.
  s_probe.covering = -2;
  s_probe.ranges = -1;
}

void overlay_loader_cps_probe_get(uint32_t* address, uint64_t* hits, uint32_t* entry, int32_t* covering,
                                  int32_t* ranges, int32_t* validation, int32_t* outcome, uint32_t* covering_count) {
  if (address) *address = s_probe.address;
  if (hits) *hits = s_probe.hits;
  if (entry) *entry = s_probe.entry;
  if (covering) *covering = s_probe.covering;
  if (ranges) *ranges = s_probe.ranges;
  if (validation) *validation = s_probe.validation;
  if (outcome) *outcome = s_probe.outcome;
  if (covering_count) *covering_count = s_probe.covering_count;
}

// ---- Diagnostics ---------------------------------------------------------------------------

int32_t overlay_loader_registered_count(void) { return g_ovl.c.registered; }
uint64_t overlay_loader_gen_fastpath(void) { return g_ovl.c.gen_fastpath; }
int32_t overlay_loader_range_link_count(void) { return s_cover_link_count; }
int overlay_loader_range_index_overflow(void) { return s_cover_overflow; }

void overlay_loader_get_counters(uint64_t* loads, uint64_t* invalidations, uint64_t* zero, uint64_t* native_calls,
                                 uint64_t* interp_fallbacks, uint64_t* stale_blocked, uint32_t* last_write_pc,
                                 uint32_t* last_write_address, uint32_t* last_write_length, uint64_t* loads_again,
                                 uint64_t* revalidations) {
  const OverlayLoaderCounters& c = g_ovl.c;
  if (loads) *loads = c.loads;
  if (invalidations) *invalidations = c.invalidations;
  if (zero) *zero = 0;
  if (native_calls) *native_calls = c.dispatch_native;
  if (interp_fallbacks) *interp_fallbacks = c.dispatch_interp_fallback;
  if (stale_blocked) *stale_blocked = c.stale_blocked;
  if (last_write_pc) *last_write_pc = c.last_write_pc;
  if (last_write_address) *last_write_address = c.last_write_address;
  if (last_write_length) *last_write_length = c.last_write_length;
  if (loads_again) *loads_again = c.loads;
  if (revalidations) *revalidations = c.revalidations;
}

void overlay_loader_get_reload_debug(int32_t* valid, uint64_t* blacklistings, int32_t* candidates, uint64_t* loads,
                                     uint32_t* last_crc, uint64_t* reval_attempts, uint64_t* reval_crc_miss,
                                     uint32_t* last_crc_again) {
  const OverlayLoaderCounters& c = g_ovl.c;
  if (valid) *valid = c.registered;
  if (blacklistings) *blacklistings = c.blacklistings;
  if (candidates) *candidates = g_ovl_cand_count;
  if (loads) *loads = c.loads;
  if (last_crc) *last_crc = c.last_crc;
  if (reval_attempts) *reval_attempts = c.reval_attempts;
  if (reval_crc_miss) *reval_crc_miss = c.reval_crc_miss;
  if (last_crc_again) *last_crc_again = c.last_crc;
}

void overlay_loader_get_status(int* initialised, int32_t* valid, int32_t* lazy_miss_count, char* root,
                               uint32_t root_size, char* game, uint32_t game_size, uint32_t* regions,
                               int32_t region_capacity, int32_t* region_count, uint32_t* last_crc,
                               int* lazy_attempted) {
  if (initialised) *initialised = g_ovl.initialised;
  if (valid) *valid = g_ovl.c.registered;
  if (lazy_miss_count) *lazy_miss_count = overlay_lazy_miss_count();
  if (root && root_size) snprintf(root, root_size, "%s", g_ovl.cache_root);
  if (game && game_size) snprintf(game, game_size, "%s", g_ovl.game_name);
  int32_t n = 0;
  // region_count is the number copied, 0 when regions is null, whereas lazy_miss_count above gives
  // the total.
  for (; regions && n < region_capacity && n < overlay_lazy_miss_count(); ++n) regions[n] = overlay_lazy_miss_at(n);
  if (region_count) *region_count = n;
  if (last_crc) *last_crc = g_ovl.c.last_crc;
  if (lazy_attempted) *lazy_attempted = overlay_lazy_attempted();
}

void overlay_loader_get_load_timing(uint64_t* a, uint64_t* b, uint64_t* c) {
  if (a) *a = 0;
  if (b) *b = 0;
  if (c) *c = 0;
}

// Reading resets the counts, so each call reports the busiest entry since the previous one. Both
// results are 0 if nothing was counted.
void overlay_loader_take_hot_native(uint32_t* address, uint64_t* calls) {
  uint32_t best_a = 0;
  uint64_t best = 0;
  for (Hot& h : s_hot) {
    if (h.calls > best) best = h.calls, best_a = h.address;
    h.calls = 0;
  }
  if (address) *address = best_a;
  if (calls) *calls = best;
}

void overlay_loader_bad_entry_stats(uint32_t* function, uint32_t* label, uint64_t* count) {
  if (function) *function = g_ovl.c.last_bad_function;
  if (label) *label = g_ovl.c.last_bad_label;
  if (count) *count = g_ovl.c.bad_entries;
}

namespace {

int32_t dump_candidate(char* out, int32_t size, int32_t ci, bool detailed) {
  const OverlayCandidate& c = g_ovl_cand[ci];
  // The live CRC and generation are computed for display only. The candidate's state and stored
  // generation are left as they are, so a dump does not revalidate anything.
  const uint32_t live = overlay_ranges_crc(c.range_start, c.range_len, c.range_count);
  const uint32_t gen = overlay_ranges_gen(c.range_start, c.range_len, c.range_count);
  char index[32] = "";
  if (detailed) snprintf(index, sizeof index, "\"index\":%d,", ci);
  char touch[32] = "";
  if (detailed) snprintf(touch, sizeof touch, ",\"device_touch\":%u", c.device_touch);
  // val_gen prints as signed and gen as unsigned, so equal bits can look different: 0x80000005
  // appears as -2147483643 and as 2147483653.
  const int n = snprintf(out, size_t(size),
                         "{%s\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%08X\","
                         "\"match\":%d,\"val_gen\":%d,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u%s}",
                         index, c.entry, c.state, c.range_count, c.expected_crc, live, live == c.expected_crc ? 1 : 0,
                         c.validated_gen, gen, c.owner, c.diff_passes, touch);
  // snprintf returns the length it wanted, not what it wrote. A record of 230 characters in 200
  // bytes is reported as 199, the characters really stored.
  return n < 0 ? 0 : n >= size ? size - 1 : n;
}

int32_t dump_list(char* out, int32_t size, bool all, uint32_t address, int32_t margin) {
  if (!out || size < 3) return 0;
  int32_t len = 0;
  out[len++] = '[';
  bool first = true;
  for (int32_t ci = 0; ci < g_ovl_cand_count; ++ci) {
    if (!all && g_ovl_cand[ci].entry != (address & 0x1FFFFFFFu)) continue;
    // Stops the list early when less than margin bytes remain, so later candidates are left out.
    if (size - len < margin) break;
    if (!first) out[len++] = ',';
    first = false;
    len += dump_candidate(out + len, size - len, ci, !all);
  }
  len += snprintf(out + len, size_t(size - len), "]");
  return len;
}

}  // namespace

int32_t overlay_loader_dump_candidates(char* out, int32_t size) { return dump_list(out, size, true, 0, 160); }

int32_t overlay_loader_dump_candidates_at(uint32_t address, char* out, int32_t size) {
  return dump_list(out, size, false, address, 180);
}

int32_t overlay_loader_dump_native_ring(char* out, int32_t size) {
  if (!out || size < 2) return 0;
  int32_t len = snprintf(out, size_t(size),
                         "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%08X\","
                         "\"recent\":[",
                         g_ovl.native_exec, static_cast<unsigned long long>(g_ovl.c.calls_total),
                         static_cast<unsigned long long>(g_ovl.c.would_run), g_ovl_inprogress);
  for (uint32_t i = 0; i < kRingSlots && len < size; ++i) {
    if (s_ring_seq < i + 1) break;
    // Walks back from the newest record. With s_ring_seq at 5, i = 0 reads slot 4, which holds
    // call number 5.
    const OverlayCallRingEntry& r = s_ring[(s_ring_seq - 1 - i) % kRingSlots];
    if (!r.seq || size - len < 140) break;
    len += snprintf(out + len, size_t(size - len),
                    "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
                    i ? "," : "", r.address, r.expected_crc, r.frame, static_cast<unsigned long long>(r.seq),
                    r.returned);
  }
  if (len < size) len += snprintf(out + len, size_t(size - len), "]}");
  // len adds up wanted lengths and can pass the buffer's end, so the result is capped at the
  // characters that fit before the terminator.
  return len < size ? len : size - 1;
}
