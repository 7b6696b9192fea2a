/* The native stream: exact native draws staged by the game's producers,
 * keyed by the visual (bridge scene and state) that built them and by the
 * guest GP0 command they replace. The GPU asks for the staged draw of each
 * drawing command, reserves it while it prepares the command and consumes
 * it when the command executes; whatever does not match exactly is drawn by
 * the original path. A miss resolver may supply a draw the producers did not
 * stage.
 *
 * Enabled only in native render mode; while disabled every query answers
 * false and every operation 1. Statuses: 0 success, 1 disabled, 2 invalid
 * argument, ambiguous match or a consumed draw that is not the reserved one,
 * 3 capacity, 5 stale (a newer visual owns the command), 6 miss, 8 the
 * stream's counters have saturated (the operation still took effect).
 *
 * Guest thread only, no locks. Static storage except the command visual
 * map, which grows. Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/export.h"

typedef struct GpuSemanticDraw GpuSemanticDraw;

#define GUEST_RENDER_NATIVE_STREAM_ENTRIES 4096
#define GUEST_RENDER_NATIVE_STREAM_INDEX_SLOTS 8192
#define GUEST_RENDER_NATIVE_STREAM_CONSUMED_RING 256
/* The command id of a command that did not come from guest RAM. */
#define GUEST_RENDER_NATIVE_STREAM_NO_COMMAND UINT64_MAX

/* The source-writer observer's answer for a guest address. */
typedef struct GuestRenderNativeStreamSourceKey {
  uint32_t writer;
  uint32_t zero;
  uint32_t second;
} GuestRenderNativeStreamSourceKey;

/* One guest GP0 command as the GPU offers it. */
typedef struct GuestRenderNativeStreamCommand {
  uint64_t command_id; /* physical address of the first word; all ones: not from RAM */
  uint64_t source_base;
  GuestRenderNativeStreamSourceKey source_key;
  GuestRenderNativeStreamSourceKey second_source_key;
  uint32_t gp0_source_kind; /* must be non-zero */
  uint32_t opcode;
  uint64_t word_count; /* must be non-zero */
  uint8_t source_key_present;
  uint8_t second_source_key_present;
} GuestRenderNativeStreamCommand;

typedef struct GuestRenderNativeStreamVisualId {
  uint64_t scene_id;
  uint64_t state_id;
} GuestRenderNativeStreamVisualId;

/* Miss flags of a reservation or miss resolution. */
#define GUEST_RENDER_MISS_NO_RESOLVER 1u
#define GUEST_RENDER_MISS_VISUAL_INACTIVE 2u
#define GUEST_RENDER_MISS_REFUSED 4u
#define GUEST_RENDER_MISS_ZERO_SCENE 8u
#define GUEST_RENDER_MISS_INVALID_DRAW 16u
#define GUEST_RENDER_MISS_MISMATCH 32u
#define GUEST_RENDER_MISS_AMBIGUOUS 64u
/* Mismatch mask bits, ored into the miss flags with GUEST_RENDER_MISS_MISMATCH. */
#define GUEST_RENDER_MISMATCH_STAGED_INVALID 128u
#define GUEST_RENDER_MISMATCH_GUEST_INVALID 256u
#define GUEST_RENDER_MISMATCH_KIND 512u
#define GUEST_RENDER_MISMATCH_STATE 1024u
#define GUEST_RENDER_MISMATCH_COUNT 2048u
#define GUEST_RENDER_MISMATCH_HEADER 4096u
#define GUEST_RENDER_MISMATCH_VERTEX 8192u

typedef struct GuestRenderNativeStreamReserveDiagnostic {
  uint64_t command_id;
  GuestRenderNativeStreamVisualId last_visual; /* of the last candidate looked at */
  uint64_t candidates;        /* entries of the command; active visuals during a miss resolution */
  uint64_t active_candidates;
  uint64_t matching_candidates; /* exact resolutions during a miss resolution */
  uint64_t miss_flags;
} GuestRenderNativeStreamReserveDiagnostic;

typedef struct GuestRenderNativeStreamMissRequest {
  GuestRenderNativeStreamVisualId visual; /* zero when asked without an active visual */
  uint64_t command_id;
  uint64_t source_base;
  const GpuSemanticDraw* guest_draw;
  GuestRenderNativeStreamSourceKey source_key;
  GuestRenderNativeStreamSourceKey second_source_key;
  uint32_t gp0_source_kind;
  uint32_t opcode;
  uint64_t word_count;
  uint8_t source_key_present;
  uint8_t second_source_key_present;
} GuestRenderNativeStreamMissRequest;

/* The render baseline's observer of every consumed draw. */
typedef void (*GuestRenderMaterialObserver)(uint64_t command_id, const GpuSemanticDraw* draw);
/* May refuse the consumption of a resolver draw. */
typedef bool (*GuestRenderResolvedSemanticObserver)(uint64_t command_id, const GpuSemanticDraw* draw);
/* The render authority's resolver: true with the visual id of the draw it
 * supplied (a zero scene id: nothing supplied). */
typedef bool (*GuestRenderMissResolver)(const GuestRenderNativeStreamMissRequest* request,
                                        GuestRenderNativeStreamVisualId* out_visual, GpuSemanticDraw* out_draw);
/* The RAM provenance of length bytes at a guest address. */
typedef bool (*GuestRenderSourceWriterObserver)(uint32_t address, GuestRenderNativeStreamSourceKey* out,
                                                uint64_t length);

/* 1 while the stream is enabled: the GP0 port's per-word test. */
PSX_DATA int32_t g_guest_render_native_stream_on;

PSX_API void guest_render_native_stream_set_enabled(bool enabled);
PSX_API bool guest_render_native_stream_enabled(void);
/* Resets the stream; true when it is disabled. */
PSX_API bool guest_render_native_stream_clear(void);
PSX_API uint32_t guest_render_native_stream_stage_exact(uint64_t scene_id, uint64_t state_id, uint64_t command_id,
                                                        const GpuSemanticDraw* draw);
PSX_API uint32_t guest_render_native_stream_activate_visual(uint64_t scene_id, uint64_t state_id);
PSX_API void guest_render_native_stream_abandon_visual(GuestRenderNativeStreamVisualId visual);
PSX_API void guest_render_native_stream_suspend_visual(GuestRenderNativeStreamVisualId visual);
PSX_API bool guest_render_native_stream_has_staged_predecessor(GuestRenderNativeStreamVisualId visual);
PSX_API bool guest_render_native_stream_has_exact(GuestRenderNativeStreamVisualId visual, uint64_t command_id);
PSX_API bool guest_render_native_stream_has_active_bindings(void);
PSX_API bool guest_render_native_stream_match_exact(const GuestRenderNativeStreamCommand* command,
                                                    const GpuSemanticDraw* guest_draw,
                                                    GuestRenderNativeStreamVisualId* out_visual);
PSX_API uint32_t guest_render_native_stream_reserve_exact(uint64_t token, const GuestRenderNativeStreamCommand* command,
                                                          const GpuSemanticDraw* guest_draw,
                                                          GuestRenderNativeStreamVisualId* out_visual,
                                                          GpuSemanticDraw* out_draw);
PSX_API uint32_t guest_render_native_stream_consume_reserved(uint64_t token, const uint64_t* command_id,
                                                             const GuestRenderNativeStreamVisualId* visual,
                                                             const GpuSemanticDraw* expected, GpuSemanticDraw* out_draw);
PSX_API uint32_t guest_render_native_stream_consume_exact(const GuestRenderNativeStreamVisualId* visual,
                                                          uint64_t command_id, GpuSemanticDraw* out_draw);
PSX_API void guest_render_native_stream_release_reservation(uint64_t token);
PSX_API bool guest_render_native_stream_resolve_active_miss(const GuestRenderNativeStreamCommand* command,
                                                            const GpuSemanticDraw* guest_draw,
                                                            GuestRenderNativeStreamVisualId* out_visual,
                                                            GpuSemanticDraw* out_draw);
PSX_API bool guest_render_native_stream_resolve_miss(const GuestRenderNativeStreamMissRequest* request,
                                                     GpuSemanticDraw* out_draw);
PSX_API uint32_t guest_render_native_stream_note_resolved_consumed(const GuestRenderNativeStreamVisualId* visual,
                                                                   uint64_t command_id, const GpuSemanticDraw* draw);
PSX_API void guest_render_native_stream_reserve_diagnostic(GuestRenderNativeStreamReserveDiagnostic* out);
PSX_API bool guest_render_native_stream_last_consumed(const GuestRenderNativeStreamVisualId* visual,
                                                      uint64_t command_id, GpuSemanticDraw* out_draw);
PSX_API bool guest_render_native_stream_last_consumed_command(uint64_t command_id,
                                                              GuestRenderNativeStreamVisualId* out_visual,
                                                              GpuSemanticDraw* out_draw);
/* Replaces the consumed ring's record of this consumption by the draw as
 * rasterized, and counts it. */
PSX_API void guest_render_native_stream_note_rasterized(const GuestRenderNativeStreamVisualId* visual,
                                                        uint64_t command_id, const GpuSemanticDraw* draw);
PSX_API void guest_render_native_stream_set_material_observer(GuestRenderMaterialObserver observer);
PSX_API void guest_render_native_stream_set_resolved_semantic_observer(GuestRenderResolvedSemanticObserver observer);
PSX_API void guest_render_native_stream_set_miss_resolver(GuestRenderMissResolver resolver);
PSX_API void guest_render_native_stream_set_source_writer_observer(GuestRenderSourceWriterObserver observer);
PSX_API void guest_render_native_stream_set_shared_packet_bindings(bool enabled);
PSX_API bool guest_render_native_stream_shared_packet_bindings_enabled(void);
/* The observer's answer while the stream is enabled; else false. */
PSX_API bool guest_render_native_stream_source_writer(uint32_t address, GuestRenderNativeStreamSourceKey* out,
                                                      uint64_t length);
/* True when the draw passes the stream's validity rules. */
PSX_API bool guest_render_native_stream_draw_valid(const GpuSemanticDraw* draw);
