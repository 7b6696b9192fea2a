// VRAM events: every change of VRAM the GPU makes outside ordinary drawing
// (uploads, readbacks, copies, fills, a whole-VRAM restore, the displayed
// frame) reaches the authority here. With native work off each goes through
// the VRAM journal, which learns which texels were written and which of them
// are authoritative (their content comes from proven data), and the VRAM
// resources learn the context of each mutation; MDEC pictures are published
// into the surface graph for the movie frames. With native work on the
// events go to native work instead.
//
// Guest thread; each event takes the authority lock once and releases it on
// every path.
#pragma once

#include <stdint.h>

#include "runtime/core/export.h"
#include <stdbool.h>
#include "runtime/gpu/gpu.h"

// True when the event was taken.
PSX_API bool psx_od_render_auth_note_vram_event(uint64_t vblank_count, uint64_t cycle_count,
                                                const GpuVramEvent* event);
// The general transfer without an event. Upload, move and clear write the
// rectangle {a, b, c, d} = {x, y, width, height} from source (0, 0); the
// readback reads it.
PSX_API bool psx_od_render_auth_note_vram_upload(uint64_t vblank_count, uint64_t cycle_count, uint16_t a, uint16_t b,
                                                 uint16_t c, uint16_t d, const uint16_t* pixels, uint64_t count);
PSX_API bool psx_od_render_auth_note_vram_readback(uint64_t vblank_count, uint64_t cycle_count, uint16_t a,
                                                   uint16_t b, uint16_t c, uint16_t d, const uint16_t* pixels,
                                                   uint64_t count);
PSX_API bool psx_od_render_auth_note_vram_move(uint64_t vblank_count, uint64_t cycle_count, uint16_t a, uint16_t b,
                                               uint16_t c, uint16_t d, const uint16_t* pixels, uint64_t count);
PSX_API bool psx_od_render_auth_note_vram_clear(uint64_t vblank_count, uint64_t cycle_count, uint16_t a, uint16_t b,
                                                uint16_t c, uint16_t d, const uint16_t* pixels, uint64_t count);
// A readback known only by its digest; false for an empty rectangle or a
// count other than width x height.
PSX_API bool psx_od_render_auth_note_vram_readback_digest(uint64_t vblank_count, uint64_t cycle_count, uint16_t x,
                                                          uint16_t y, uint16_t width, uint16_t height, uint64_t count,
                                                          uint64_t digest);
