// The order in which the OpenGL renderer gives its GPU objects back: the
// raster's release (a scale rebuild, a failed pipeline build) and the
// final shutdown. Both put an open transaction's checkpoint back before
// anything reads VRAM, so the CPU copy never keeps a rolled-back frame.
#include <SDL3/SDL.h>

#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/native_view/gl_native_view.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/gl_state.h"
#include "render/gl/transactions/gl_transaction.h"
#include "render/gl/raster/gl_transfer.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "render/gl/targets/gl_wide_slots.h"

// The native GPU services, the texture banks and the HD replacement cache
// live in the native GPU library; programs without it have none to stop.
extern "C" void gl_renderer_native_shutdown(void) __attribute__((weak));
extern "C" void gl_renderer_texture_banks_release(int delete_textures) __attribute__((weak));
extern "C" void gl_renderer_hd_textures_release(void) __attribute__((weak));

void gl_raster_release(void) {
  if (g_gl.DeleteProgram) {
    // The transaction first: its restore may still draw into the raster.
    gl_transaction_release();
    if (gl_context_current_or_detached()) gl_present_delete_parked();
    gl_wide_release_layer_targets();
    gl_native_view_release();
  }
  gl_raster_delete_objects();
}

void gl_renderer_shutdown(void) {
  GlContextRecord& c = g_glctx;
  // Texture banks and HD textures belong to the main context.
  if (c.context) {
    if (gl_renderer_texture_banks_release) gl_renderer_texture_banks_release(gl_context_current());
    SDL_GL_MakeCurrent(c.window, c.context);
    if (gl_renderer_hd_textures_release) gl_renderer_hd_textures_release();
  } else if (gl_renderer_texture_banks_release) {
    gl_renderer_texture_banks_release(0);
  }
  // The services share the main context and stop (with their worker and
  // shared contexts) before it goes.
  if (gl_renderer_native_shutdown) gl_renderer_native_shutdown();
  if (c.context) {
    SDL_GL_MakeCurrent(c.window, c.context);
    // Hash read-backs, the open transaction (restored, so the CPU copy
    // holds the checkpoint), the parked frame.
    gl_present_hash_shutdown();
    gl_transaction_release();
    gl_present_delete_parked();
    // The CPU copy made complete while GL still exists, then the native
    // view and the context's own objects.
    gl_interp_delete_fences();
    gl_vram_readback_all();
    gl_native_view_release();
    gl_wide_release_layer_targets();
    gl_post_release();
    gl_present_state_release();
    SDL_GL_MakeCurrent(c.window, nullptr);
    SDL_GL_DestroyContext(c.context);
  }
  // Names forgotten (the context took the objects with it), memory
  // freed, the held frame and the 24-bit display state cleared, the
  // presentation mutex and the owner records gone.
  gl_transaction_note_present();  // no ready frame is lost any more
  gl_raster_forget();
  gl_transfer_release_digest();
  gl_native_corner_release();
  gl_native_parity_release();
  gl_native_phase_checks_release();
  gl_native_item_log_release();
  g_glr.depth24_staged = 0;
  g_glr.depth24_rect.valid = 0;
  if (c.detached_window) SDL_DestroyWindow(c.detached_window);
  if (c.present_mutex) SDL_DestroyMutex(c.present_mutex);
  gl_coherence_reset();
  gl_context_forget();
}
