// The render submission: the layer between the game's native producers
// (reached through the render authority) and the consumers of their draws.
// Every native draw staged for a guest GP0 command is remembered in the
// command draw cache under the command's id, so that the UI ordering table
// and native work can later resolve a guest command to the native draw that
// stands for it.
//
// Command ids: guest packet ids 0 to 0x1FFFFC (the physical address of a
// packet's command word, packet address + 4) and native ids 0x800000 to
// 0xBFFFFF (draws without a guest packet). Callers may pass ids with the
// segment bits set; they are masked with 0x1FFFFFFC first.
//
// The authority supplies the services table; the module keeps static state
// and runs on the guest's thread only, without locks.
//
// Valid C and C++.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/invalidation/invalidation_event.h"
#include "game/native_render/commits/source_commit.h"
#include "game/native_render/geometry/quad_builder.h"
#include "game/native_render/native_work/native_work.h"
#include "runtime/core/export.h"
#include "runtime/gpu/native/gpu_semantic.h"
#include "game/native_render/submission/temporal_submission.h"

#define OD_RENDER_SUBMISSION_GUEST_ID_MAX 0x1FFFFCu
#define OD_RENDER_SUBMISSION_NATIVE_ID_FIRST 0x800000u
#define OD_RENDER_SUBMISSION_NATIVE_ID_LAST 0xBFFFFFu
#define OD_RENDER_SUBMISSION_LOOKUP_SLOTS 0x180000u
#define OD_RENDER_SUBMISSION_CACHE_MAX 0x180000u

// The bridge producer binding a draw was staged under (all zero for none).
typedef struct SubmissionBinding {
  uint64_t words[3];
} SubmissionBinding;

// A producer's primitive with what the submission needs to stage it.
typedef struct SubmissionPrimitive {
  RenderPrimitive primitive;
  uint32_t packet_address;
  uint32_t primitive_index;
  uint32_t order;  // non-negative as an i32
  uint32_t identity_id, identity_second_id;
  uint8_t producer_kind;
  uint8_t has_identity;
  uint8_t identified;  // keyed by its identity pair instead of a guest packet
  TemporalSubmissionItem temporal;
} SubmissionPrimitive;

// The authority's services. The words beyond those named are the
// authority's own; this module only forwards them.
typedef struct SubmissionServices {
  // True when the producer may stage now; with no primitive: a native scene is current.
  bool (*admit)(const SubmissionPrimitive* primitive, uint32_t address, uint32_t index, uint32_t w0, uint32_t w1,
                uint32_t w2);
  bool (*current_scene)(uint64_t scene_id[2], SubmissionBinding* binding);
  // reason may be null; it is filled on refusal.
  bool (*bind_command)(uint32_t address, uint32_t index, uint32_t order, uint8_t producer_kind,
                       const SubmissionPrimitive* primitive, uint8_t flag, uint32_t* reason);
  // The render mode the standalone scene begins with.
  bool (*standalone_scene)(uint32_t* out_render_mode, uint32_t w0, uint32_t w1, uint32_t w2);
  bool (*describe_source_frame)(NativeWorkDescription* out);
  bool (*describe_fragment)(NativeWorkDescription* out);
  bool (*bind_source_frame)(const NativeWorkDescription* description, SubmissionBinding* out);
  // False forces the original rendering for a standalone scene.
  bool (*native_allowed)(void);
  // The current temporal scene value; draw may be null.
  uint64_t (*temporal_scene)(const GpuSemanticDraw* draw);
  // The temporal identity token of the draw's scene; 0 refuses registration.
  uint64_t (*draw_identity)(const GpuSemanticDraw* draw, uint64_t word);
  // Null: the built-in materialisation.
  bool (*materialize)(const GpuSemanticDraw* draw, void* out_prepared, void* context);
} SubmissionServices;

// Eight counters, zeroed by od_render_submission_reset.
typedef struct SubmissionDiagnostics {
  uint64_t resolved;
  uint64_t signature_mismatches;
  uint64_t signature_comparison_failures;
  uint64_t resolve_misses;
  uint64_t changed_resolutions;
  uint64_t native_work_registrations;
  uint64_t native_work_identified_skipped;
  uint64_t last_mismatched_id;
} SubmissionDiagnostics;

// A guest command resolved against the cache: the draw to use in its place.
typedef struct ResolvedCommand {
  GpuSemanticDraw draw;
  SubmissionBinding binding;
  uint32_t command_id;
  uint32_t primitive_index;  // the id again for a plain guest draw
  uint8_t command_byte;      // the GP0 command, filled by the ordering-table adapter
  uint8_t has_binding;
  uint8_t native;            // 1 when a registered or pre-scene native draw stands in
} ResolvedCommand;

// What a temporal coverage publication left on a cache entry.
typedef struct CoverageBinding {
  uint64_t resource[2];
  uint64_t payload;
  uint64_t coverage;
} CoverageBinding;

// A cached draw a coverage publication covers, and the component of the
// coverage it belongs to.
typedef struct CoverageCommand {
  uint32_t command_id;
  uint64_t component_id;
} CoverageCommand;

typedef void (*SubmissionObserver)(const SubmissionPrimitive* primitive, uint32_t primitive_index, void* user);

// Non-null installs a copy of the table; null clears it.
PSX_API void od_render_submission_configure(const SubmissionServices* services);
PSX_API void od_render_submission_set_observer(SubmissionObserver observer, void* user);
PSX_API bool od_render_submission_command_id_valid(uint64_t id);
// Null does nothing.
PSX_API void od_render_submission_diagnostics(SubmissionDiagnostics* out);
// 0 when unconfigured or the slot is missing.
PSX_API uint64_t od_render_submission_temporal_scene(void);

// Remembers a draw under a command id (replacing the id's entry, else
// appending, recycling a retired or foreign entry, or growing the cache up
// to 0x180000 entries). binding may be null. False when unconfigured, when
// draw_identity is missing or refuses the draw, or when the cache is full.
PSX_API bool od_render_submission_command_draw_register(const GpuSemanticDraw* draw, uint32_t command_id,
                                                       uint32_t primitive_index, const SubmissionBinding* binding);
// The live entry's draw for an id; false when there is none.
PSX_API bool od_render_submission_command_draw_find(uint32_t command_id, GpuSemanticDraw* out, uint8_t* retired);
PSX_API uint32_t od_render_submission_command_draw_count(void);
// The stamp of the id's live registration (never 0, never given twice in a
// process); 0 when there is none.
PSX_API uint64_t od_render_submission_command_draw_stamp(uint32_t command_id);

// Same kind, triangle and line counts, shading and texturing, and vertex
// positions. A differing kind or header counts a comparison failure.
PSX_API bool od_render_submission_guest_signature_equal(const GpuSemanticDraw* entry, const GpuSemanticDraw* guest);
// Resolves the guest command at address (its packet address + 4) decoded as
// guest against the cache and the pre-scene queue. True with *out the draw
// to use (the guest draw itself when nothing stands in); false when the
// registered draw no longer matches the guest's.
PSX_API bool od_render_submission_resolve_command(const NativeWorkDescription* description, uint32_t address,
                                                 const GpuSemanticDraw* guest, ResolvedCommand* out);
// The coverage that a publication left on the draw's entry, when the entry
// still describes this draw.
PSX_API bool od_render_submission_temporal_binding(const GpuSemanticDraw* draw, uint64_t command_id,
                                                  CoverageBinding* out);
// In native work mode: builds one temporal coverage of the components and
// anchors for the open native-work commit and hands a reference of it to
// the entry of every command, whose component's draw key and word must be
// its draw's interpolation scene and id. The entries the earlier coverage
// of this frame held let theirs go. True outside native work mode.
PSX_API bool od_render_submission_publish_temporal_coverage(uint32_t frame, uint32_t coverage_kind,
                                                           const TemporalCoverageComponent* components,
                                                           uint32_t component_count,
                                                           const TemporalCoverageAnchor* anchors,
                                                           uint32_t anchor_count, const CoverageCommand* commands,
                                                           uint32_t command_count);

// Native work mode: draws are registered in the cache instead of staged.
// Switching releases every held coverage and resets the temporal
// submission; the cache entries stay.
PSX_API void od_render_submission_set_native_work_mode(bool on);
PSX_API bool od_render_submission_native_work_mode(void);

// The built-in materialisation: classification at most 2, field-wave index
// rules, then the draw's shape (1 or 2 triangles, or 1 or 2 untextured lines).
PSX_API bool od_render_submission_materialize_semantic_draw(const GpuSemanticDraw* draw, SourceCommitDraw* out);
PSX_API bool od_render_submission_materialize_draw(const GpuSemanticDraw* draw, SourceCommitDraw* out);

// Source frames: ensure opens the building frame (an empty fragment under
// the frame's binding) unless an open one of this scene exists; null asks
// describe_source_frame. Begin opens a new one and returns its binding.
PSX_API bool od_render_submission_ensure_source_frame(const NativeWorkDescription* description);
PSX_API bool od_render_submission_begin_source_frame(const NativeWorkDescription* description,
                                                    SubmissionBinding* out_binding);
// True when no frame is open or it completes.
PSX_API bool od_render_submission_complete_source_frame(void);

// An IR the authority proved: its header and its items.
typedef struct AuthenticatedIrHeader {
  uint32_t kind;  // 2 finalized
  uint64_t item_count;
} AuthenticatedIrHeader;
typedef struct AuthenticatedIrItem {
  uint32_t head[16];  // the third word is the guest packet address
  RenderPrimitive primitive;
} AuthenticatedIrItem;
typedef struct AuthenticatedIr {
  bool (*describe)(void* user, AuthenticatedIrHeader* out);
  bool (*item)(void* user, uint64_t index, AuthenticatedIrItem* out);
  void* user;
} AuthenticatedIr;
// Counts a flush attempt; records the first failure (1 missing, 2 describe
// refused, 3 not finalized, 4 an item unreadable, 5 an item untranslatable).
PSX_API bool od_render_submission_validate_authenticated_ir(const AuthenticatedIr* ir);

// Everything back to the start: counters, cache, coverage references, the
// pre-scene queue, the temporal submission and the production order.
PSX_API void od_render_submission_reset(void);
// Abandons the current visual (native stream) or the pending transaction.
PSX_API void od_render_submission_reset_transaction(void);
PSX_API void od_render_submission_reject_producer(void);
PSX_API void od_render_submission_disarm(void);
// Returns the native stream clear's result.
PSX_API bool od_render_submission_prepare_authenticated_scene(void);
PSX_API void od_render_submission_scene_boundary(void);
PSX_API void od_render_submission_source_reset(void);
// Kind 1 scene boundary, 5 disarm, 6 transaction reset then full reset.
PSX_API void od_render_submission_handle_invalidation(const InvalidationEvent* event);
