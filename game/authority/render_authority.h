// The render authority's entry points for generated code, the interpreter,
// the memory bus and start-up: its configuration, the cold (interpreter)
// path switch, the hooks, and the forwarders to the runtime composition.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

#ifdef __cplusplus
struct OdRenderAuthObserverState;
typedef bool (*OdRenderAuthModeObserverFn)(uint32_t mode, OdRenderAuthObserverState* state, void* user, uint64_t a,
                                           uint64_t b, uint64_t c);
// Render modes 0 original, 1 shadow, 2 native; 3 and above are taken as 0.
// The first successful call configures; a later one answers whether its
// arguments equal the configured ones and changes nothing. A refused
// composition leaves the authority as it was and answers false.
PSX_API bool psx_od_render_auth_configure(uint32_t mode, OdRenderAuthModeObserverFn observer, void* user);
#endif

// ---- Hooks from generated code ------------------------------------------

// Overlay entries (kind 0), call sites (1, word_a the JAL, word_b its delay
// slot), return labels (2). True when a route observer or the proof took it;
// generated code ignores the answer.
PSX_API bool psx_od_render_auth_warm_hook(PsxCpuContext* ctx, uint32_t kind, uint32_t pc, uint32_t word_a,
                                          uint32_t word_b);
// True when the drawing-route router performed the routine at pc natively:
// the caller skips the guest's drawing block.
PSX_API bool psx_od_render_auth_native_ft4_bypass(PsxCpuContext* ctx, uint32_t pc, uint32_t word);
PSX_API bool psx_od_render_auth_resident_ft4_observe(PsxCpuContext* ctx, uint32_t phase, uint32_t pc, uint32_t word);

// ---- The interpreter's cold path ----------------------------------------

// The switch, a plain byte read by the interpreter without a call.
PSX_DATA uint8_t g_psx_od_render_auth_cold_enabled;
#define PSX_OD_AUTH_COLD_ENTRY 0x01u      // the kind-0 hook is relevant
#define PSX_OD_AUTH_COLD_CALL 0x02u       // a JAL whose kind-1 hook is relevant
#define PSX_OD_AUTH_COLD_SOURCE 0x04u     // a field character source site
#define PSX_OD_AUTH_COLD_CUTOVER 0x08u    // a drawing-route site: try the bypass first
#define PSX_OD_AUTH_COLD_POST 0x10u       // a post-cutover site: the bypass after the instruction
#define PSX_OD_AUTH_COLD_OVERLAY 0x20u    // an overlay cutover site: try the bypass first
PSX_API void psx_od_render_auth_cold_enable(int on);
PSX_API int psx_od_render_auth_cold_enabled(void);
// 0 while the cold path is off.
PSX_API uint32_t psx_od_render_auth_cold_instruction_flags(uint32_t pc, uint32_t word);
// Pages where the cold path can flag nothing run as if it were off. The
// generation under which the interpreter's verdicts on such pages hold, a
// plain word it reads without a call: 0 while none may hold (the cold path
// off, a runtime variant active), and a new value whenever what a verdict
// rests on may have changed (the route tables, the switch).
PSX_DATA uint32_t g_psx_od_render_auth_cold_quiet_gen;
// True when no authorization, scene or candidate can ever make the cold
// path flag the instruction, nor a return to it take the return hook.
PSX_API bool psx_od_render_auth_cold_instruction_quiet(uint32_t pc, uint32_t word);
PSX_API bool psx_od_render_auth_cold_hook_relevant(uint32_t kind, uint32_t pc, uint32_t word);
PSX_API void psx_od_render_auth_cold_hook(PsxCpuContext* ctx, uint32_t kind, uint32_t pc, uint32_t word_a,
                                          uint32_t word_b);
// The operand kind and width of a source site (out: a RuntimeVariantSiteMatch).
PSX_API bool psx_od_render_auth_source_site_lookup(uint32_t pc, uint32_t word, void* out);
PSX_API bool psx_od_render_auth_cold_source_pc_relevant(uint32_t pc);
// phase 0 before the instruction, 1 after it; kind is the site's operand kind.
PSX_API bool psx_od_render_auth_cold_source_observe(uint32_t pc, uint32_t word, uint32_t phase, uint32_t kind);
PSX_API bool psx_od_render_auth_cold_source_observe_cpu(PsxCpuContext* ctx, uint32_t pc, uint32_t word,
                                                        uint32_t phase, uint32_t kind);

// ---- Relevance queries and forwarders ------------------------------------

PSX_API bool psx_od_render_auth_native_cutover_pc_relevant(uint32_t pc);
PSX_API bool psx_od_render_auth_overlay_cutover_relevant(uint32_t pc, uint32_t word);
PSX_API bool psx_od_render_auth_native_cutover_post_pc_relevant(uint32_t pc);
PSX_API bool psx_od_render_auth_movie_owner_active(void);

// Start-up's hooks and settings, each forwarded unchanged to the runtime
// composition.
PSX_API int psx_od_render_auth_configure_native_view(int on, int aspect_width, int aspect_height, int base_width,
                                                     int base_height);
PSX_API void psx_od_render_auth_register_code_watches(void (*set_range)(uint32_t address, uint32_t length));
PSX_API void psx_od_render_auth_set_exec_phase_exchange(int (*exchange)(int phase));
struct GpuGp0Source;
struct GpuSemanticDraw;
PSX_API void psx_od_render_auth_before_gpu_submission(uint32_t word, const struct GpuGp0Source* source);
// 1: the draw was noted.
PSX_API int psx_od_render_auth_note_gpu_semantic_current(const struct GpuSemanticDraw* draw);
PSX_API int psx_od_render_auth_complete_gpu_source_frame(void);
PSX_API int psx_od_render_auth_prepare_ui_ot(uint32_t head);
PSX_API void psx_od_render_auth_complete_ordering_table(uint32_t list, uint32_t nodes);
PSX_API void psx_od_render_auth_capture_model_ft3_link(PsxCpuContext* ctx);
PSX_API void psx_od_render_auth_ft4_geometry_enable(int on);
struct FieldCharacterGeometryRecord;
PSX_API bool psx_od_render_auth_ft4_geometry_pop(struct FieldCharacterGeometryRecord* out);
PSX_API void psx_od_render_auth_source_reset(void);

// Memory bus: capture hooks after stores of known drawing routines, and a
// watched overlay code word being written.
PSX_API void psx_od_render_auth_capture_clear_tile(PsxCpuContext* ctx);
PSX_API void psx_od_render_auth_capture_logo_sprite(uint32_t ram_address, uint8_t value);
PSX_API void psx_od_render_auth_capture_tile_write(PsxCpuContext* ctx, uint32_t ram_address, uint32_t routine_pc,
                                                   uint8_t value);
// The page's code-write generations before and after the store widen to
// 64 bits.
PSX_API void psx_od_render_auth_note_code_write(uint64_t old_page_generation, uint64_t new_page_generation,
                                                uint32_t ram_address, uint32_t width);

// The route router's movie owner notifications: a standalone movie and a
// field movie start and stop, and a movie frame completes (movie_owner.cpp).
// True when the owner started or stopped, or the GPU took the frame.
PSX_API bool psx_od_render_auth_movie_standalone_start(PsxCpuContext* ctx);
PSX_API bool psx_od_render_auth_movie_standalone_stop(void);
PSX_API bool psx_od_render_auth_movie_field_start(PsxCpuContext* ctx);
PSX_API bool psx_od_render_auth_movie_field_stop(void);
PSX_API bool psx_od_render_auth_movie_frame_complete(PsxCpuContext* ctx);
