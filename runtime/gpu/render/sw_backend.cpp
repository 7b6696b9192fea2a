// The software backend's table ("software"): the rasteriser's operations in
// the slot order of GrBackendOps. Slots it leaves empty (dithering, the
// 24-bit triangles, native and semantic drawing, presents, transactions) are
// answered by the front layer.
#include "runtime/gpu/render/sw_backend.h"

namespace {

void set_texture_filter(int filter) { sw_set_texture_filter(filter); }
int wide_set_target(int key) { return sw_wide_set_target(key) ? 1 : 0; }
int wide_disable_target() {
  sw_wide_disable_target();
  return 0;
}

const GrBackendOps kSoftwareOps = {
    "software",
    sw_renderer_init,
    sw_renderer_set_scale,
    sw_renderer_scale,
    set_texture_filter,
    sw_texture_filter,
    sw_set_semi_transparency,
    sw_set_mask_bits,
    sw_set_texture_window,
    sw_set_color_modulation,
    nullptr,  // set_dither: the software rasteriser never dithers
    sw_set_precise_triangle,
    sw_set_perspective_triangle,
    sw_fill_rect,
    sw_copy_rect,
    sw_draw_flat_triangle,
    sw_draw_gouraud_triangle,
    nullptr,  // 24-bit triangles: the front layer reduces the colours
    nullptr,
    sw_draw_textured_triangle,
    sw_draw_shaded_textured_triangle,
    sw_draw_flat_rect,
    sw_draw_textured_rect,
    sw_draw_textured_rect_scaled,
    sw_draw_line,
    sw_draw_shaded_line,
    nullptr,  // native fill and copy: the plain ones
    nullptr,
    nullptr,  // stream barrier and semantic draws
    nullptr,
    nullptr,
    nullptr,
    sw_render_display,
    sw_render_display_hires,
    nullptr,  // presents and the framebuffer digest
    nullptr,
    nullptr,
    nullptr,
    sw_vram_write,
    nullptr,  // vram_prepare_read: VRAM is always current
    sw_vram_read,
    sw_vram_transfer_in,
    sw_vram_transfer_out,
    sw_set_draw_area,
    sw_get_draw_area,
    sw_set_draw_offset,
    sw_wide_configure,
    wide_set_target,
    wide_disable_target,
    sw_wide_clear,
    sw_wide_clear_margins,
    nullptr,  // native_view_clear_margins
    sw_render_wide_display,
    sw_wide_dump_full,
    nullptr,  // render transactions
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

const GrBackendOps* sw_backend_get(void) { return &kSoftwareOps; }
