// The render authority's hooks that generated code and the memory bus call.
//
// Valid C and C++: generated code includes it.
#pragma once

#include <stdint.h>

#include "runtime/core/cpu_context.h"
#include "runtime/core/export.h"

// Generated code: overlay entries (kind 0), call sites (1), return labels (2).
PSX_API void psx_od_render_auth_warm_hook(PsxCpuContext* ctx, uint32_t kind, uint32_t address, uint32_t word_a, uint32_t word_b);
// Low byte 1: the routine at block was performed natively.
PSX_API uint32_t psx_od_render_auth_native_ft4_bypass(PsxCpuContext* ctx, uint32_t block, uint32_t first_word);
PSX_API void psx_od_render_auth_resident_ft4_observe(PsxCpuContext* ctx, uint32_t zero, uint32_t address, uint32_t word);

// Memory bus: capture hooks after stores of known drawing routines, and a
// watched overlay code word being written.
PSX_API void psx_od_render_auth_capture_clear_tile(PsxCpuContext* ctx);
PSX_API void psx_od_render_auth_capture_logo_sprite(uint32_t ram_address, uint8_t value);
PSX_API void psx_od_render_auth_capture_tile_write(PsxCpuContext* ctx, uint32_t ram_address, uint32_t routine_pc, uint8_t value);
PSX_API void psx_od_render_auth_note_code_write(uint32_t old_gen, uint32_t new_gen, uint32_t ram_address, uint32_t width);

// The route router's movie owner notifications: a standalone movie and a
// field movie start and stop, and a movie frame completes.
PSX_API void psx_od_render_auth_movie_standalone_start(PsxCpuContext* ctx);
PSX_API void psx_od_render_auth_movie_standalone_stop(void);
PSX_API void psx_od_render_auth_movie_field_start(PsxCpuContext* ctx);
PSX_API void psx_od_render_auth_movie_field_stop(void);
PSX_API void psx_od_render_auth_movie_frame_complete(PsxCpuContext* ctx);
