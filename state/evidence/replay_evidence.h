// The sections of the replay evidence report and the records they print.
// Each writer takes records its caller filled, so that the report can be
// gathered once from the running system and the sections can be tested with
// records made by hand. Main thread only.
#pragma once

#include <stdint.h>

#include <vector>

#include "game/authority/render_auth_snapshots.h"
#include "game/native_render/bridge/guest_render_bridge.h"
#include "game/native_render/native_stream_snapshot.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/native_gpu/diagnostics/native_runtime_diag.h"
#include "state/evidence/evidence.h"
#include "state/evidence/evidence_json.h"
#include "state/replay/input_replay.h"
#include "state/replay/render_baseline.h"

namespace input_replay {

// ---- native render ----

struct NativeRenderRecords {
  uint32_t requested = 0;  // R
  uint32_t effective = 0;  // E after promotion
  bool native_claim = false;
  OdRenderAuthModeSnapshot mode{};
  OdRenderAuthUiOtSnapshot ui_ot{};
  const GuestRenderNativeStreamSnapshot* stream = nullptr;
  GuestRenderBridgeSnapshot bridge{};  // zeroed when the bridge snapshot failed
};
const char* fallback_reason_name(uint32_t code);
const char* gate_reason_name(uint32_t code);
bool native_claim_holds(const GuestRenderNativeStreamSnapshot& s);
void write_native_render_section(EvidenceJson& j, const NativeRenderRecords& r);

// ---- baseline, midpoint and retired failures ----

struct PresentationInterval {
  uint32_t first_frame = 0, last_frame = 0, first_time = 0, last_time = 0;
  uint64_t midpoint_presents = 0, current_presents = 0;
  uint64_t decision_counts[14] = {};
  uint64_t eligibility_counts[9] = {};
};
struct PresentationHistoryStats {
  uint32_t rate_window_ms = 0;
  uint64_t rate_midpoint_presents = 0, rate_current_presents = 0;
  uint32_t peak_window_ms = 0;
  uint64_t peak_midpoint_presents = 0, peak_current_presents = 0;
  bool truncated = false;
  std::vector<PresentationInterval> intervals;  // by frame / 120
};
// Reads records [total - 8192 or 0, total) through get, the latest first
// for the reference time. get returns non-zero when it filled the record.
using PresentationRecordReader = int (*)(uint64_t sequence, GlPresEvent* out);
PresentationHistoryStats presentation_history_stats(uint64_t total, PresentationRecordReader get);

struct RetiredFailureTally {
  uint64_t total = 0, stored = 0, overflow = 0;
  uint64_t reason_counts[16] = {};  // by reason; 0 is never printed
  std::vector<GlRetiredFailureEvent> events;
};
// Tallies the events a reader copied.
void tally_retired_failures(RetiredFailureTally* tally);
const char* retired_failure_reason_name(uint32_t reason);

void write_baseline_section(EvidenceJson& j, bool requested, const NativeRenderBaselineState& b);
void write_midpoint_section(EvidenceJson& j, const GlNativeMidpointDiagnostics& d,
                            const PresentationHistoryStats& history);
void write_retired_failures_section(EvidenceJson& j, const RetiredFailureTally& t);

// ---- replay and guest context ----

struct ReplayState;
// Writes `context` through `prohibited_apis` from the replay's state, with
// the counters copied before the baseline was finalised.
void write_context_sections(EvidenceJson& j, const ReplayState& replay, const ReplayCounters& counters);

// ---- shadow producers and the producer family ----

struct ShadowRecords {
  OdRenderAuthProducerFamilySnapshot producer_family;
  OdRenderAuthSourceSnapshot source;
  OdRenderAuthSourceCollectorSnapshot source_collector;
  OdRenderAuthFt4GeometrySnapshot ft4_geometry;
  OdRenderAuthZoomTemplateContractSnapshot zoom_template_contract;
  OdRenderAuthOverlayFt4Snapshot overlay_ft4;
  OdRenderAuthProjectedLifecycleSnapshot projected_lifecycle;
  OdRenderAuthModelFt4Snapshot model_ft4;
  OdRenderAuthModelFt3Snapshot model_ft3;
  OdRenderAuthSpriteFt4Snapshot sprite_ft4;
  OdRenderAuthFieldPolylineSnapshot field_polyline;
  OdRenderAuthWorldTerrainWaterSnapshot world_terrain_water;
  OdRenderAuthWorldEntityShadowsSnapshot world_entity_shadows;
  OdRenderAuthWorldDecorationsSnapshot world_decorations;
  OdRenderAuthWorldCloudsSnapshot world_clouds;
  OdRenderAuthWorldHorizonSnapshot world_horizon;
  OdRenderAuthWorldEffectsSnapshot world_effects;
  OdRenderAuthWorldMinimapSnapshot world_minimap;
  OdRenderAuthWorldModelsSnapshot world_models;
  OdRenderAuthWorldActorSpritesSnapshot world_actor_sprites;
  OdRenderAuthWorldSkySnapshot world_sky;
  OdRenderAuthWorldExecutionSnapshot world_execution;
  OdRenderAuthUiOtSnapshot ui_ot;
};
// Zeroes the records and takes the snapshots in the report's order.
void gather_shadow_records(ShadowRecords* out);
void write_shadow_section(EvidenceJson& j, const ShadowRecords& r);
void write_producer_family_section(EvidenceJson& j, const ShadowRecords& r);
// True without a request; else the family's candidate rule for mode R.
bool producer_family_verdict(bool requested, const OdRenderAuthProducerFamilySnapshot& f, uint32_t requested_mode);

// ---- native work runtime health ----

// The native work queue as the evidence reads it.
struct NativeWorkView {
  uint32_t buffered_operations = 0, buffered_uploads = 0;
  bool builder_pending = false, sealed_pending = false;
};

// The semantic presentation's counters as the evidence reads them.
struct SemanticPresentationView {
  uint64_t current_epoch = 0;
  uint64_t published = 0, acked = 0, applied_without_endpoint = 0, cancelled_by_invalidation = 0;
  uint64_t presented_holds = 0, presented_endpoints = 0, presented_endpoints_next = 0, validated_endpoints = 0;
  uint64_t queue_would_block = 0, compile_would_block = 0, stale_commits = 0, stale_batches = 0;
  uint64_t invalidations = 0, invalidations_by_reason[6] = {};
  uint64_t rejected_commits = 0, superseded_endpoints = 0, missed_boundaries = 0, duplicate_boundaries = 0;
  uint64_t source_capacity_drops = 0, batch_capacity_drops = 0, source_coalesces = 0, batch_coalesces = 0;
  uint64_t dropped_phases = 0;
  uint64_t core_compile_failures = 0, core_fence_failures = 0, endpoint_validation_failures = 0;
  uint64_t core_compose_failures = 0, retirement_capacity_failures = 0, lifecycle_rejections = 0;
  uint64_t worker_serialization_rejections = 0;
  uint32_t queued_pending = 0, live_batches_including_retained = 0, pending_batches = 0, pending_retirements = 0;
  struct Identity {
    uint64_t epoch = 0, sequence = 0;
    bool valid = false;
  } last_published, last_swap_authorized, last_acked;
  uint64_t last_swap_authorized_alpha_numerator = 0, last_swap_authorized_alpha_denominator = 0;
  bool queue_non_empty = false, lane_blocked = false, worker_busy = false, retained_endpoint = false;
  bool publication_open = false, epoch_exhausted = false;
};

struct RepositoryView {
  uint64_t import_cancellations = 0, ownership_violations = 0, identity_collisions = 0;
  uint64_t invalidations = 0, stale_accesses = 0, reference_failures = 0;
};

struct EofDrain {
  bool required = false, complete = false, failed = false, wait_unavailable = false;
};

// What the drain calls; the real services or a test's.
struct NativeWorkServices {
  bool (*fatal_halted)();
  void (*fill)(SemanticPresentationView* presentation, GlNativePipelineDiagnostics* pipeline);
  bool (*wait_for_host)();
  bool (*drain)(uint64_t guest_cycles);
  uint64_t (*guest_cycles)();
};
// Waits until the native pipeline is idle, fails or the host cannot be
// serviced; drains the work queue once after the first wait.
EofDrain run_eof_drain(const NativeWorkServices& services);

struct NativeWorkRecords {
  EofDrain drain;
  NativeWorkView work;
  SemanticPresentationView first, second;  // before and after the others
  GlNativeCompilerDiagnostics compiler{};
  GlNativePipelineDiagnostics pipeline{};
  RepositoryView repository;
  bool fatal_halted = false;
};

// The replay's part of the verdict, from its state.
struct ReplayEnd {
  bool stop_ok = false;  // the stop check
  uint16_t observed = 0;
};
// The drain is due: the stop check passed and the replay traversed its
// whole trace cleanly.
bool eof_drain_required(const ReplayState& replay, bool stop_ok);
// Asks whether the native work services are installed and, when they are,
// runs the drain (when due) and takes their records in order.
void gather_native_work(const ReplayState& replay, bool stop_ok, bool* installed, NativeWorkRecords* out);
// runtime_status, runtime_reason and native_work.
void write_native_work_section(EvidenceJson& j, const NativeWorkRecords& r, const ReplayState& replay,
                               const ReplayEnd& end, const char* backend);

// ---- the report ----

struct ReplayEvidenceRecords {
  ReplayCounters counters;
  NativeRenderBaselineState baseline{};
  RetiredFailureTally retired;
  GuestRenderNativeStreamSnapshot stream{};
  GlNativeMidpointDiagnostics midpoint{};
  PresentationHistoryStats history;
  ShadowRecords shadow{};
  OdRenderAuthModeSnapshot mode{};
  uint32_t bridge_status = 1;  // 0 when the bridge snapshot succeeded
  GuestRenderBridgeSnapshot bridge{};
  bool native_work_installed = false;
  NativeWorkRecords native_work;
};
// Writes the whole report from the replay's state and gathered records.
bool write_evidence_document(std::ostream& out, const ReplayState& replay, const ReplayEvidenceRecords& records,
                             uint16_t observed, const char* backend);

}  // namespace input_replay
