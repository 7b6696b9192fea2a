// The "opengl" backend table: all 61 operations in the slot order of
// GrBackendOps, none null. Slots whose renderer parts are not built yet
// (semantic draws, presents, render transactions) point to operations that
// answer as the front layer does for a missing slot.
#include "render/gl/gl_backend.h"

#include "render/gl/raster/gl_draw.h"
#include "render/gl/midpoint/gl_midpoint.h"
#include "render/gl/midpoint/gl_native_midpoint.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/raster/gl_transfer.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "render/gl/targets/gl_wide_slots.h"

namespace {

// The initialisers are positional: an entry reaches its slot by its place in this list alone, so a
// slot added to or moved in GrBackendOps needs the same change here. The compiler reports a
// misplaced entry only where the function types differ. gl_present_cpu_frame and
// gl_present_native_cpu_frame, for example, take the same parameters, so exchanging them would
// build and send each frame to the other operation. An entry left off the end would not stop the
// build either, because aggregate initialisation fills the remaining slots with null.
const GrBackendOps kOpenGlOps = {
    "opengl",
    gl_init,
    gl_set_scale,
    gl_scale,
    gl_set_texture_filter,
    gl_texture_filter,
    gl_set_semi_transparency,
    gl_set_mask_bits,
    gl_set_texture_window,
    gl_set_color_modulation,
    gl_set_dither,
    gl_set_precise_triangle,
    gl_set_perspective_triangle,
    gl_fill_rect,
    gl_copy_rect,
    gl_draw_flat_triangle,
    gl_draw_gouraud_triangle,
    gl_draw_flat_triangle_rgb888,
    gl_draw_gouraud_triangle_rgb888,
    gl_draw_textured_triangle,
    gl_draw_shaded_textured_triangle,
    gl_draw_flat_rect,
    gl_draw_textured_rect,
    gl_draw_textured_rect_scaled,
    gl_draw_line,
    gl_draw_shaded_line,
    gl_native_fill_rect,
    gl_native_copy_rect,
    gl_stream_barrier,
    gl_draw_semantic_immediate,
    gl_draw_semantic_temporal_candidate,
    gl_renderer_record_interpolation_anchors,
    gl_render_display,
    gl_render_display_hires,
    gl_present_vram,
    gl_present_cpu_frame,
    gl_present_native_cpu_frame,
    gl_canonical_framebuffer_digest,
    gl_vram_write,
    gl_vram_prepare_read,
    gl_vram_read,
    gl_vram_transfer_in,
    gl_vram_transfer_out,
    gl_set_draw_area,
    gl_get_draw_area,
    gl_set_draw_offset,
    gl_wide_configure,
    gl_wide_set_target,
    gl_wide_disable_target,
    gl_wide_clear,
    gl_wide_clear_margins,
    gl_native_view_clear_margins,
    gl_render_wide_display,
    gl_wide_dump_full,
    gl_transaction_begin,
    gl_ordering_barrier,
    gl_draw_semantic,
    gl_commit_validate,
    gl_rollback,
    gl_deferred_candidate_capture,
    gl_deferred_candidate_discard,
    gl_deferred_transaction_begin,
};

}  // namespace

// The table is constant and has static storage, so each call returns the same pointer, it stays
// valid until the program ends, and the caller frees nothing.
const GrBackendOps* gl_backend_get(void) { return &kOpenGlOps; }
