// The native view's retired-draw merge (see gl_native_view.h): a keyed draw
// of the previous frame that the new frame no longer has is drawn on in the
// new frame's phases as a temporal candidate, at the origin and in the slot
// it was drawn with, found through the parity store of the frames' entries.
#include <stdlib.h>

#include <algorithm>

#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/native_view/gl_retired_failures.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/workload/semantic_fields.h"
#include "render/gl/workload/semantic_workload.h"

namespace {

constexpr int kParityRecords = 4096;
constexpr uint32_t kMaxRetiredIssues = 24576;

// Reasons of the retired-failure events written here.
enum : uint32_t { kHistoryMiss = 6, kCapacity = 7, kPhase = 8 };

struct ParityRecord {
  GpuSemanticDraw draw;
  int32_t base_x, slot, used;
};

// Two halves, one per frame parity, indexed by the draw's index in the
// recorder's frame; allocated on the first note. The frame being drawn
// fills one half (its entries are noted as replays and the present draw
// them), the merge reads the other.
// Each half lists the records it filled, so that clearing and scanning a
// half visit only those.
struct ParityStore {
  ParityRecord* records;  // 2 x kParityRecords
  int32_t fill[2];
  int32_t current;   // the half this frame fills
  int32_t previous;  // the previous frame's half, -1 none
  uint16_t filled[2][kParityRecords];  // the first fill[h] are the used indices of half h
};
ParityStore s_parity{nullptr, {0, 0}, 0, -1, {}};

ParityRecord* half(int h) { return s_parity.records ? &s_parity.records[size_t(h) * kParityRecords] : nullptr; }

// Empties half h: only its used records are touched.
void clear_half(int h) {
  ParityRecord* records = half(h);
  if (records)
    for (int i = 0; i < s_parity.fill[h]; ++i) records[s_parity.filled[h][i]].used = 0;
  s_parity.fill[h] = 0;
}

bool same_identity(const GpuSemanticDraw& a, const GpuSemanticDraw& b) {
  return sd_keyed(a) && sd_keyed(b) && sd_scene(a) == sd_scene(b) && sd_producer(a) == sd_producer(b) &&
         sd_primitive(a) == sd_primitive(b);
}

const GpuSemanticDraw& entry_draw(int i) { return g_glpending.draws[size_t(i) * kGlPendingDrawStride]; }
bool plain_entry(int i) {
  const GlPendingItem& e = g_glpending.items[i];
  return e.kind == kPendingDraw && !e.temporal;
}

// World-model draws anchor their first corner in 0x64xxxxxx, terrain in
// 0x63000000: their context is found among the current frame's entries.
bool world_or_terrain(const GpuSemanticDraw& d, bool* terrain) {
  const GpuSemanticVertex& v = d.triangles[0].v[0];
  if (sd_is_line(d) || !sv_has_anchor(v)) return false;
  const uint32_t a = sv_anchor_a(v);
  *terrain = a == 0x63000000u;
  return *terrain || (a >> 24) == 0x64u;
}

void record_event(uint32_t reason, const GpuSemanticDraw& d, uint64_t previous, int base_x, int slot) {
  GlRetiredFailureEvent e = gl_native_failure_event(reason, d, base_x, slot);
  e.previous_order = uint32_t(previous);
  gl_retired_failure_record(e);
}

// The one origin and slot that every matching record agrees on.
struct Agreement {
  int32_t base_x = 0, slot = -1, count = 0;
  bool clash = false;
  void add(int x, int s) {
    if (count++ == 0) base_x = x, slot = s;
    else if (x != base_x || s != slot) clash = true;
  }
  bool found() const { return count > 0 && !clash; }
};

// The origin and slot a retired draw was drawn with; false when none.
bool recover(const GpuSemanticDraw& d, uint64_t previous, int count, int* base_x, int* slot) {
  auto& w = g_glmid.diag.workload_totals;
  const ParityRecord* prev = s_parity.previous >= 0 && s_parity.fill[s_parity.previous] ? half(s_parity.previous) : nullptr;
  if (prev && previous < kParityRecords && prev[previous].used && same_identity(prev[previous].draw, d)) {
    *base_x = prev[previous].base_x, *slot = prev[previous].slot;
    return true;
  }
  if (prev) {
    Agreement a;
    const uint16_t* used = s_parity.filled[s_parity.previous];
    for (int n = 0; n < s_parity.fill[s_parity.previous]; ++n) {
      const ParityRecord& r = prev[used[n]];
      if (sd_scene(r.draw) == sd_scene(d) && sd_producer(r.draw) == sd_producer(d)) a.add(r.base_x, r.slot);
    }
    if (a.found()) {
      ++w.retired_producer_history_recoveries;
      *base_x = a.base_x, *slot = a.slot;
      return true;
    }
  }
  bool terrain = false;
  if (world_or_terrain(d, &terrain)) {
    Agreement a;
    for (int i = 0; i < count; ++i)
      if (plain_entry(i) && sd_scene(entry_draw(i)) == sd_scene(d) && sd_producer(entry_draw(i)) == sd_producer(d))
        a.add(g_glpending.items[i].base_x, g_glpending.items[i].slot);
    if (a.found()) {
      if (terrain) ++w.retired_terrain_history_recoveries;
      else ++w.retired_world_model_producer_context_recoveries;
      *base_x = a.base_x, *slot = a.slot;
      return true;
    }
  }
  return false;
}

// Where a retired draw goes: after the last entry that is a backdrop or
// came before it in the previous frame, so it keeps its old place among
// the draws that survived.
int place_of(uint64_t previous, int count) {
  int at = 0;
  for (int i = 0; i < count; ++i) {
    const GlPendingItem& e = g_glpending.items[i];
    if (e.kind != kPendingDraw) {
      at = i + 1;
      continue;
    }
    const GpuSemanticDrawKey key{sd_scene(entry_draw(i)), sd_producer(entry_draw(i)), sd_primitive(entry_draw(i)),
                                 uint8_t(sd_keyed(entry_draw(i)) ? 1 : 0)};
    uint64_t order = 0;
    if (key.valid && gpu_semantic_workload_previous_order(&key, &order) == 0 && order < previous) at = i + 1;
  }
  return at;
}

}  // namespace

void gl_native_parity_clear(void) {
  clear_half(0);
  clear_half(1);
  s_parity.current = 0;
  s_parity.previous = -1;
}

void gl_native_parity_release(void) {
  free(s_parity.records);
  s_parity.records = nullptr;
  s_parity.fill[0] = s_parity.fill[1] = 0;
  s_parity.current = 0;
  s_parity.previous = -1;
}

void gl_native_store_parity(int count) {
  GlPendingItems& p = g_glpending;
  if (!p.draws) return;
  if (!s_parity.records) {
    s_parity.records = static_cast<ParityRecord*>(calloc(2 * kParityRecords, sizeof(ParityRecord)));
    if (!s_parity.records) return;
  }
  const int h = s_parity.current;
  ParityRecord* out = half(h);
  for (int i = 0; i < count && i < p.pending_items; ++i) {
    if (!plain_entry(i) || !sd_keyed(entry_draw(i))) continue;
    const GpuSemanticDraw& d = entry_draw(i);
    const GpuSemanticDrawKey key{sd_scene(d), sd_producer(d), sd_primitive(d), 1};
    GpuSemanticMatchInfo info{};
    if (gpu_semantic_workload_match_info(&key, &info) != 0 || info.current_index >= kParityRecords) continue;
    ParityRecord& r = out[info.current_index];
    if (!r.used) s_parity.filled[h][s_parity.fill[h]++] = uint16_t(info.current_index);
    r.draw = d;
    r.base_x = p.items[i].base_x;
    r.slot = p.items[i].slot;
    r.used = 1;
  }
}

void gl_native_parity_next_frame(void) {
  if (!s_parity.records || s_parity.fill[s_parity.current] == 0) return;
  s_parity.previous = s_parity.current;
  s_parity.current ^= 1;
  clear_half(s_parity.current);
}

int gl_native_merge_retired(int* count) {
  GlPendingItems& p = g_glpending;
  GlNativeMidpointState& m = g_glmid;
  auto& w = m.diag.workload_totals;
  if (!count || !p.draws) return 0;
  const int phases = m.phases, copies = m.midpoint_count;
  // The recorder's own findings first, as events.
  const uint64_t issues = gpu_semantic_workload_retired_issues(nullptr, 0);
  if (issues) {
    const uint64_t keep = issues < kMaxRetiredIssues ? issues : kMaxRetiredIssues;
    GpuSemanticRetiredIssue* list = static_cast<GpuSemanticRetiredIssue*>(malloc(sizeof(GpuSemanticRetiredIssue) * keep));
    if (!list) return 8;
    const uint64_t got = std::min(gpu_semantic_workload_retired_issues(list, keep), keep);
    for (uint64_t i = 0; i < got; ++i) {
      GlRetiredFailureEvent e{};
      e.frame = g_glnview.calls;
      e.scene = list[i].scene;
      e.reason = list[i].code;
      e.producer = list[i].producer;
      e.primitive = list[i].primitive;
      e.previous_order = list[i].previous_index;
      e.value_a = list[i].anchor_a;
      e.value_b = list[i].anchor_b;
      gl_retired_failure_record(e);
    }
    free(list);
    // Those past the merge's share only count as the store's overflow.
    gl_retired_failure_count_dropped(issues - got);
  }
  GpuSemanticRetiredDiagnostics rd{};
  gpu_semantic_workload_retired_diagnostics(0, &rd);
  w.retired_candidates += rd.candidates;
  w.retired_ineligible_missing_anchors += rd.missing_anchors;
  // Each retired draw the recorder can re-project.
  const uint64_t retired = gpu_semantic_workload_retired_count();
  GpuSemanticDraw draw, phase_copies[kGlPendingPhases];
  int inserted = 0;
  for (uint64_t n = 0; n < retired; ++n) {
    uint64_t previous = 0;
    if (gpu_semantic_workload_retired(n, &draw, &previous) != 0) continue;
    bool terrain = false;
    const bool world = world_or_terrain(draw, &terrain);
    if (world) ++(terrain ? w.retired_terrain_candidates : w.retired_world_model_candidates);
    int base_x = 0, slot = -1;
    if (!recover(draw, previous, *count, &base_x, &slot)) {
      ++w.retired_history_misses;
      if (world) ++(terrain ? w.retired_terrain_history_misses : w.retired_world_model_history_misses);
      w.last_retired_history_miss_producer = sd_producer(draw);
      w.last_retired_history_miss_primitive = sd_primitive(draw);
      record_event(kHistoryMiss, draw, previous, 0, -1);
      continue;
    }
    if (p.pending_items >= kGlPendingItemCapacity) {
      ++w.retired_capacity_misses;
      record_event(kCapacity, draw, previous, base_x, slot);
      continue;
    }
    uint64_t again = 0;
    if (phases < 2 || copies > kGlPendingPhases ||
        gpu_semantic_workload_retired_phases(n, phases, phase_copies, copies, &again) != 0) {
      ++w.retired_phase_failures;
      w.last_retired_phase_failure_producer = sd_producer(draw);
      w.last_retired_phase_failure_primitive = sd_primitive(draw);
      record_event(kPhase, draw, previous, base_x, slot);
      continue;
    }
    const int at = place_of(previous, *count + inserted);
    GlPendingTemporal t{};
    t.phase_mask = 255;
    t.placed = 1;
    if (gl_native_pending_insert(at, &draw, phase_copies, copies, base_x, slot, &t) != 0) {
      ++w.retired_capacity_misses;
      record_event(kCapacity, draw, previous, base_x, slot);
      continue;
    }
    ++inserted;
    if (world) ++(terrain ? w.retired_terrain_inserted : w.retired_world_model_inserted);
  }
  w.retired_inserted += uint64_t(inserted);
  *count += inserted;
  return 0;
}
