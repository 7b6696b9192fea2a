/* The runtime composition: the one module between the authority facade and
 * everything that rebuilds the game's drawing natively (the producer
 * families, the world coordinator and the native render core). It owns no
 * drawing logic. It keeps the host services that main installs and the
 * authority services that the facade hands down, issues and validates
 * producer proofs, and fills the small service tables each family, the
 * resolver registry, the submission layer and the guest render bridge
 * receive.
 *
 * Module state, guest thread only, no locks.
 *
 * Valid C and C++. */
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "game/authority/proofs/artifact_candidate.h"
#include "game/authority/authority_status.h"
#include "game/authority/proofs/motion_source.h"
#include "game/world_map/native_view.h"
#include "runtime/core/export.h"

struct AuthSceneSnapshot;
struct AuthenticatedIrItem;
struct RenderPrimitive;
struct GpuDisplayInfo;

/* ---- Host services (main fills them once, before the facade) ------------- */

typedef struct od_render_host_services {
  uint64_t (*frame_counter)(void);
  uint32_t (*read_word)(uint32_t address);
  /* 0..6; false when no mode can be given. */
  bool (*scene_mode)(uint32_t* out);
  /* True while the game's text image is unchanged at the address. */
  bool (*native_text_ok)(uint32_t address);
  /* True when a code write overlaps a recognised overlay artifact. */
  bool (*code_write_overlaps)(const uint64_t digest[4], uint32_t load, uint32_t size, uint32_t address,
                              uint32_t length);
} od_render_host_services;

/* False for a null record or a missing frame counter or word read (the
 * previous record stays); a later call replaces the record. */
PSX_API bool od_render_runtime_configure_host_services(const od_render_host_services* services);
PSX_API bool od_render_runtime_host_services(od_render_host_services* out);

/* ---- Authority services (the facade's 18 slots) -------------------------- */

/* An authority proof as slot 8 and slot 10 fill it; a zero handle means none. */
typedef struct od_render_authority_proof_record {
  uint64_t handle;
  uint32_t key_kind;
  uint64_t key_a;
  uint64_t key_b;
  uint8_t key_flag;
} od_render_authority_proof_record;

/* The field scene's boundary source as the facade describes it. */
typedef struct od_render_boundary_source {
  uint32_t profile_id;
  uint64_t digest_prefix[2];
  uint32_t source_words[2];
  uint32_t scene_mode; /* 0..6 */
} od_render_boundary_source;

/* The field scene's boundary description for the compositor and the UI
 * ordering table. */
typedef struct od_render_field_boundary_target {
  uint32_t profile_id;
  uint64_t digest_prefix[2];
  uint32_t source_words[2];
  uint32_t scene_mode;
  uint16_t display_width;
  uint16_t display_height;
  uint16_t display_x;
  uint16_t display_y;
  uint16_t aspect_width; /* 4:3 without a native view */
  uint16_t aspect_height;
  uint8_t display_24bit;
  uint8_t interlaced;
  uint8_t display_disabled;
  uint32_t scene_serial;
  uint8_t valid;
} od_render_field_boundary_target;

/* Slots 6, 9 and 12 may be empty; every other slot is required. */
typedef struct od_render_authority_services {
  void (*status)(od_render_authority_status* out);                               /* 1 */
  bool (*scene_snapshot)(struct AuthSceneSnapshot* out);                         /* 2 */
  bool (*native_item_get)(uint64_t index, struct AuthenticatedIrItem* out);      /* 3 */
  int (*append_native_insertion)(uint32_t packet_address, uint32_t primitive_index, uint32_t order,
                                 const struct RenderPrimitive* payload);         /* 4 */
  bool (*boundary_acceptance)(const od_render_field_boundary_target* target,
                              const od_render_boundary_source* source);          /* 5 */
  bool (*boundary_source)(od_render_boundary_source* out, uint64_t* scene_serial); /* 6 */
  bool (*checkpoint_view)(void* out);                                            /* 7 */
  bool (*proof_lookup)(uint32_t pc, od_render_authority_proof_record* out);      /* 8 */
  bool (*artifact_candidate)(uint32_t pc, OdRenderArtifactCandidate* out);       /* 9 */
  bool (*contract_proof)(uint32_t pc, uint32_t word, od_render_authority_proof_record* out); /* 10 */
  bool (*proven_producer)(uint32_t pc);                                          /* 11 */
  bool (*native_text_ok)(uint32_t address);                                      /* 12 */
  bool (*overlay_artifact_current)(void);                                        /* 13 */
  bool (*pending_native_insertion)(uint64_t key);                                /* 14 */
  void (*abort_unless_no_gates)(void);                                           /* 15 */
  bool (*configure_callback)(void);                                              /* 16 */
  uint64_t (*frame_counter)(void);                                               /* 17 */
  uint32_t (*read_word)(uint32_t address);                                       /* 18 */
} od_render_authority_services;

/* ---- Producer proofs ----------------------------------------------------- */

#define OD_RENDER_PROOF_RESIDENT 0u
#define OD_RENDER_PROOF_AUTHORITY 1u
#define OD_RENDER_PROOF_NO_GATES 2u
#define OD_RENDER_PROOF_LOCAL_PRODUCER 3u

typedef struct od_render_producer_proof {
  /* Kind 1 the authority's proof handle, kind 3 the local producer
   * generation; 0 for kinds 0 and 2. */
  uint64_t handle;
  uint64_t token_serial; /* never 0 for an issued proof */
  uint64_t scene_serial;
  uint32_t guest_address; /* KSEG0 form */
  uint8_t kind;
} od_render_producer_proof;

/* A packet binding a family kept: kind 1..4; kind 3 ties the packet to its tag word. */
typedef struct od_render_packet_binding {
  uint32_t kind;
  uint32_t packet_address;
  uint32_t tag_address;
} od_render_packet_binding;

typedef struct od_render_producer_proof_services {
  bool (*issue)(uint32_t pc, od_render_producer_proof* out);
  bool (*validate)(const od_render_producer_proof* proof);
  bool (*validate_binding)(const od_render_producer_proof* proof, const od_render_packet_binding* binding);
  bool (*packet_binding_check)(const od_render_packet_binding* binding);
  bool (*guest_range_valid)(uint32_t address, uint32_t length, uint32_t alignment, bool allow_scratchpad);
} od_render_producer_proof_services;

PSX_API bool od_render_producer_proof_issue(uint32_t pc, od_render_producer_proof* out);
PSX_API bool od_render_producer_proof_validate(const od_render_producer_proof* proof);
PSX_API bool od_render_producer_proof_validate_binding(const od_render_producer_proof* proof,
                                                       const od_render_packet_binding* binding);
PSX_API bool od_render_packet_binding_check(const od_render_packet_binding* binding);
PSX_API bool od_render_guest_range_valid(uint32_t address, uint32_t length, uint32_t alignment, bool allow_scratchpad);
/* The constant table of the five routines above. */
PSX_API const od_render_producer_proof_services* od_render_producer_proof_services_table(void);

/* ---- Field boundary targets ---------------------------------------------- */

/* False (and *out cleared) for a zero profile id, digest or serial, a scene
 * mode above 6, a display size outside 1..65535 or a display origin above
 * 65535. The aspect is the native view's (4:3 without one). */
PSX_API bool od_render_boundary_target_fill(od_render_field_boundary_target* out,
                                            const od_render_boundary_source* source, uint64_t scene_serial,
                                            const struct GpuDisplayInfo* display);
/* From authority slot 6 and the GPU's display. */
PSX_API bool od_render_boundary_target_from_source(od_render_field_boundary_target* out);
/* From the authority scene snapshot: cutover mode, an open scene, a serial
 * of 1..0xFFFFFFFF and a snapshot with reason 0. */
PSX_API bool od_render_boundary_target_from_snapshot(od_render_field_boundary_target* out);

/* ---- Adapters over the authority status ---------------------------------- */

/* The status as slot 1 gives it; zeros (boundary generation 1) while unconfigured. */
PSX_API void od_render_runtime_composition_status(od_render_authority_status* out);
PSX_API bool od_render_runtime_composition_configured(void);
PSX_API uint64_t od_render_runtime_composition_scene_serial(void);
/* Never 0. */
PSX_API uint64_t od_render_runtime_composition_boundary_generation(void);
PSX_API uint32_t od_render_runtime_composition_mode(void);
/* Writes 2 and answers true only in cutover mode; out may be null. */
PSX_API bool od_render_runtime_composition_cutover_mode(uint32_t* out);
/* The scene is open and its proof is not complete. */
PSX_API bool od_render_runtime_composition_open_and_unproven(void);
/* scene_serial + 1; false when it would wrap. */
PSX_API bool od_render_runtime_composition_next_scene_serial(uint64_t* out);
PSX_API uint64_t od_render_runtime_composition_generation_for_pc(uint32_t pc);
/* The token counter's current value (the next token serial). */
PSX_API uint64_t od_render_runtime_composition_token_counter(void);
/* Resolver hints for the model FT4 (1), model FT3 (2), field sprite (4) and
 * field polyline (5) resolvers. */
PSX_API void od_render_runtime_composition_hint_model_ft4(uint32_t address);
PSX_API void od_render_runtime_composition_hint_model_ft3(uint32_t address);
PSX_API void od_render_runtime_composition_hint_field_sprite(uint32_t address);
PSX_API void od_render_runtime_composition_hint_field_polyline(uint32_t address);
PSX_API void od_render_runtime_composition_watch_resource(uint32_t address, uint32_t length);
/* The larger of the native view's and the widescreen margin. */
PSX_API int32_t od_render_runtime_composition_native_view_margin(void);
/* The facade's motion source, only in native work mode. */
PSX_API bool od_render_runtime_composition_motion_source(uint32_t pc, OdRenderMotionSource* out);
/* Authority slot 12, only when it exists and the static authority's
 * metadata is valid and binds with both flags set. */
PSX_API bool od_render_runtime_composition_native_text_ok(uint32_t address);
/* 0 ready (cutover mode, bridge in its native state), 2 not cutover mode,
 * 3 no bridge snapshot, 4 the bridge is not native. */
PSX_API uint32_t od_render_runtime_composition_cutover_readiness(void);
/* Cutover mode, a readable bridge, and an open scene on a native bridge or
 * no scene with the authority ready. */
PSX_API bool od_render_runtime_composition_cutover_draw_allowed(void);

/* The draw resolution check's refusal codes. */
#define OD_RENDER_DRAW_UNRESOLVED 530u
#define OD_RENDER_DRAW_NO_RESOURCE 531u
#define OD_RENDER_DRAW_NOT_CURRENT 532u
/* True when a textured draw's VRAM resources are resolved and usable (or
 * the scene's boundary source says the scene does not need them). */
PSX_API bool od_render_runtime_composition_draw_resolution_check(const struct RenderPrimitive* draw, uint32_t* code);

/* ---- Configuration and lifecycle ----------------------------------------- */

/* The first call copies the table, registers the local producers, the
 * resolver table and the invalidation modules, installs the submission
 * services and sets the guest render bridge for the mode; a failure undoes
 * every registration and leaves the composition unconfigured. Once
 * configured, only a table equal but for slots 6 and 9 is accepted, and it
 * refreshes the bridge settings only. */
PSX_API bool od_render_runtime_composition_configure(const od_render_authority_services* services);
PSX_API void od_render_runtime_composition_enable_producer_family(bool enabled);
PSX_API bool od_render_runtime_composition_producer_family_enabled(void);
PSX_API void od_render_runtime_composition_disable(void);
PSX_API void od_render_runtime_composition_reset(void);
PSX_API void od_render_runtime_composition_source_reset(void);
PSX_API void od_render_runtime_composition_scene_boundary(bool advanced);
PSX_API void od_render_runtime_composition_set_native_work_mode(bool on);

/* False keeps the previous view (configured again). */
PSX_API bool od_render_runtime_composition_configure_native_view(bool enabled, uint16_t aspect_width,
                                                                 uint16_t aspect_height, uint16_t base_width,
                                                                 uint16_t base_height);
/* The configured native view (all zero and invalid when off). */
PSX_API const NativeViewConfig* od_render_runtime_composition_native_view(void);

/* The native work view: the caller sets width and skip_aspect; the rest is
 * written. */
typedef struct od_render_native_work_view {
  uint32_t width;
  uint32_t native_width;
  uint32_t native_height;
  int32_t margin;
  uint16_t aspect_width;
  uint16_t aspect_height;
  uint8_t skip_aspect;
} od_render_native_work_view;
PSX_API void od_render_runtime_composition_native_work_view(od_render_native_work_view* out);

PSX_API bool od_render_runtime_composition_flush_authenticated_ir(void);
PSX_API void od_render_runtime_composition_set_terrain_temporal_coverage(uint32_t coverage);
/* The callback installs a phase code and returns the previous one. */
PSX_API void od_render_runtime_composition_set_exec_phase_exchange(int (*callback)(int phase));
struct NativeWorkDescription;
struct SubmissionBinding;
PSX_API bool od_render_runtime_composition_ensure_source_frame(const struct NativeWorkDescription* description);
PSX_API bool od_render_runtime_composition_begin_source_frame(const struct NativeWorkDescription* description,
                                                              struct SubmissionBinding* out_binding);
PSX_API bool od_render_runtime_composition_prepare_authenticated_scene(void);
