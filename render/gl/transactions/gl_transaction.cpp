// Render transactions and the deferred candidate (see gl_transaction.h).
//
// Begin makes the two VRAM images coherent (everything read back, nothing
// pending) and checkpoints the CPU copy with every piece of renderer state
// a draw can change; the native layer then draws semantic draws into the
// VRAM target. Commit renders the source rectangle into a ready frame of
// window size and blits it into the back buffer, leaving the swap to the
// present path; rollback puts the checkpoint back and re-stages GL from the
// restored CPU copy. Main thread only.
#include "render/gl/transactions/gl_transaction.h"

#include <cstdlib>
#include <cstring>

#include "render/gl/raster/gl_batch.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/context/gl_context.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/gl/context/gl_loader.h"
#include "render/gl/raster/gl_pipeline.h"
#include "render/gl/presentation/gl_post.h"
#include "render/gl/presentation/gl_pres_records.h"
#include "render/gl/presentation/gl_present.h"
#include "render/gl/transactions/gl_semantic.h"
#include "render/gl/gl_state.h"
#include "render/gl/targets/gl_wide_layers.h"
#include "runtime/gpu/gpu_readout.h"

// Written only by set_target, so it follows the open record and its ready flag.
uint32_t g_gltx_target;

namespace {

// Everything needed to undo or present one transaction. It lives on the heap because the VRAM copy
// alone is 1 MiB, and it is allocated zeroed, so ready and the ready frame's names start at 0.
struct GlTransactionRecord {
  uint64_t id_a, id_b, serial;
  int32_t ready;
  GrPresentRequest request;
  uint32_t ready_texture, ready_fbo;
  int32_t ready_w, ready_h;
  int32_t aspect_w, aspect_h;
  GlPresEvent event;
  uint16_t vram[1024 * 512];
  DrawStateSnapshot draw;
  int32_t stencil_valid;
  GlCoherenceSnapshot coherence;
  GlPresentState present;
  GlBatchStats batch;
  uint64_t candidate;  // the candidate presented, 0 the live VRAM target
};

// Owns its texture and framebuffer. The scale and size are kept so that a candidate from before a
// scale change is recognised and refused.
struct DeferredCandidate {
  uint64_t id;  // 0 none
  uint64_t id_a, id_b;
  uint32_t texture, fbo;
  int32_t scale, width, height;
};

// The open record is owned here and freed by release_record.
struct TransactionState {
  GlTransactionRecord* open;
  DeferredCandidate candidate;
  uint64_t next_candidate = 1;  // never reset
  int32_t lost;                 // a ready frame was cancelled or released
};

TransactionState s_tx;

// Reports whether any GL error was pending and clears the queue. The limit of 64 keeps the loop
// finite if the context goes on reporting errors.
bool drain_errors() {
  bool any = false;
  for (int i = 0; i < 64 && g_gl.GetError() != GL_NO_ERROR; ++i) any = true;
  return any;
}

// Status 9 when GL or the raster cannot be used, 6 while interpolation is enabled or holding a
// frame, else 0.
int context_guard() {
  const GlRendererState& s = g_glr;
  if (!g_glctx.context || !gl_context_current_or_detached() || !s.raster_ready || !s.cpu_vram) return 9;
  return gl_interp_enabled_or_holding() ? 6 : 0;
}

bool wide_blocks() { return g_glwide.width > 0 || g_glwide.current_fbo != 0; }

// Has to follow each change of the open record or its ready flag; otherwise draws would be judged
// against a stale target.
void set_target() { g_gltx_target = s_tx.open && !s_tx.open->ready ? g_glraster.vram_fbo : 0; }

// Fence, flush and finish: 0, 9 when the context went away, 8 without a
// fence or on a GL error.
int fence_finish() {
  // Finish does the waiting. A fence that could not be created counts as a failure, and the
  // context is checked before the errors because error state means nothing without it.
  GLsync fence = g_gl.FenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  g_gl.Flush();
  g_gl.Finish();
  if (fence) g_gl.DeleteSync(fence);
  if (!gl_context_current_or_detached()) return 9;
  if (!fence || drain_errors()) return 8;
  return 0;
}

// Deleted when the main context is current, else parked for the next
// raster release or shutdown.
void delete_objects(uint32_t* fbo, uint32_t* texture) {
  // The names are zeroed on both paths, so a repeated call on the same pair does nothing.
  if (gl_context_current_or_detached()) {
    if (*fbo) g_gl.DeleteFramebuffers(1, fbo);
    if (*texture) g_gl.DeleteTextures(1, texture);
  } else if (*fbo || *texture) {
    GlPresentState& p = g_glpresent;
    p.parked_fbo = *fbo;
    p.parked_texture = *texture;
    p.release_pending = 1;
  }
  *fbo = *texture = 0;
}

void discard_candidate() {
  DeferredCandidate& c = s_tx.candidate;
  if (!c.id) return;
  if (g_glctx.context) delete_objects(&c.fbo, &c.texture);
  c = DeferredCandidate{};
}

// Frees the open record with its ready frame (and the candidate it showed).
void release_record() {
  // Restores nothing by itself. Rollback, cancel and the raster release call
  // gl_transaction_restore first; the swap does not, which is what makes the transaction's draws
  // permanent.
  GlTransactionRecord* r = s_tx.open;
  if (!r) return;
  delete_objects(&r->ready_fbo, &r->ready_texture);
  // A candidate is used up by the transaction that showed it, whether that one was swapped or
  // rolled back.
  if (r->candidate && r->candidate == s_tx.candidate.id) discard_candidate();
  std::free(r);
  s_tx.open = nullptr;
  set_target();
}

// The ready flag is not looked at, so a transaction can still be rolled back after its commit.
int identity_check(uint64_t a, uint64_t b) {
  if (!s_tx.open) return 4;
  if (s_tx.open->id_a != a || s_tx.open->id_b != b) return 6;
  return context_guard();
}

// Opens a transaction in three steps: refuse unsuitable states, bring the CPU copy of VRAM up to
// date, then take the checkpoint. The record becomes visible only at the end, so a failure leaves
// nothing open.
int begin(uint64_t a, uint64_t b, uint64_t serial, uint64_t candidate) {
  GlRendererState& s = g_glr;
  if (s_tx.open) return 4;
  if (s_tx.lost) return 6;
  if (int status = context_guard()) return status;
  // A pending rebuild that asks for the current scale is dropped; one that would really change the
  // scale blocks the transaction.
  if (s.rebuild_pending) {
    if (s.requested_scale != s.scale) return 6;
    s.rebuild_pending = 0;
  }
  if (s.depth24_staged || wide_blocks() || gpu_display_is_depth24()) return 2;
  // Errors left by earlier work fail this attempt but are cleared by the check, so they do not
  // count against the next one.
  if (drain_errors()) return 8;
  auto* r = static_cast<GlTransactionRecord*>(std::calloc(1, sizeof(GlTransactionRecord)));
  if (!r) return 8;
  // Settling comes before the readback, so that batched draws are in the VRAM image when it is
  // copied to the CPU.
  if (int status = gl_raster_settle()) {
    std::free(r);
    return status;
  }
  gl_vram_readback_all();
  g_gl.Finish();
  const bool error = drain_errors();
  // Anything still queued or ahead on the GPU would mean the CPU copy is not the full image, and a
  // rollback from it would lose pixels.
  if (error || s.upload_count > 0 || s.pack_dirty_rect.valid || gl_ahead_word_count() != 0 ||
      gl_flat_batch_vertices() > 0 || gl_textured_batch_vertices() > 0) {
    std::free(r);
    return 8;
  }
  r->id_a = a;
  r->id_b = b;
  r->serial = serial;
  std::memcpy(r->vram, s.cpu_vram, sizeof r->vram);
  gl_draw_state_save(&r->draw);
  r->stencil_valid = s.stencil_valid;
  gl_coherence_save(&r->coherence);
  r->present = g_glpresent;
  r->batch = g_glbatch;
  r->candidate = candidate;
  s_tx.open = r;
  set_target();
  return 0;
}

// The commit viewport inside a W x H window at the display aspect.
void commit_viewport(int W, int H, int aw, int ah, int fit, int* x, int* y, int* w, int* h) {
  if (fit) {
    gl_fit_present_viewport(W, H, x, y, w, h);
    return;
  }
  // An unset display aspect falls back to 4:3.
  if (aw <= 0 || ah <= 0) aw = 4, ah = 3;
  gl_fit_aspect(W, H, aw, ah, x, y, w, h);
}

void read_rgb(uint32_t framebuffer, int x, int y, uint8_t out[3]) {
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
  // Three tightly packed bytes are read, then the alignment returns to 4, the GL default, for
  // other readers.
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
  g_gl.ReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, out);
  g_gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
}

}  // namespace

int gl_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial) {
  return begin(id_a, id_b, vram_serial, 0);
}

int gl_ordering_barrier(uint64_t id_a, uint64_t id_b) {
  if (int status = identity_check(id_a, id_b)) return status;
  return gl_raster_settle();
}

// Draws at plain positions, without the native-wide mapping, and settles after each primitive so
// that an error is reported by the call that caused it.
int gl_draw_semantic(uint64_t id_a, uint64_t id_b, const GpuSemanticDraw* draw) {
  if (int status = identity_check(id_a, id_b)) return status;
  return gl_draw_semantic_record(draw, 0, 0);
}

// Builds the ready frame and copies it to the back buffer; 1 means ready. Any other result leaves
// the transaction open for a rollback. Once the frame's objects exist, a failed commit cannot be
// repeated: the next call finds them and returns 4.
int gl_commit_validate(uint64_t id_a, uint64_t id_b, uint64_t vram_serial, const GrPresentRequest* request) {
  GlTransactionRecord* r = s_tx.open;
  if (!r || r->ready) return 4;
  if (r->id_a != id_a || r->id_b != id_b) return 6;
  if (int status = context_guard()) return status;
  const GlRendererState& s = g_glr;
  // The serial must be the one given at begin, which ties the commit to the same VRAM state.
  if (s.rebuild_pending || vram_serial != r->serial) return 6;
  if (wide_blocks()) return 2;
  if (!request) return 3;
  const GrPresentRequest& q = *request;
  // Kinds 1 and 2 are recognised but unsupported here; only kind 0 goes on, and other values are
  // invalid.
  if (q.kind == 1 || q.kind == 2) return 2;
  if (q.kind != 0) return 7;
  // The rectangle is in unscaled VRAM units while the source size is scaled: at scale 2 the source
  // must be 2048 x 1024. An x of 704 with width 320 ends exactly at 1024 and passes.
  if (q.x < 0 || q.y < 0 || q.width <= 0 || q.height <= 0 || q.x + q.width > 1024 || q.y + q.height > 512 ||
      q.source_width != 1024 * s.scale || q.source_height != 512 * s.scale || q.scale != s.scale ||
      q.reserved != 0 || q.reserved_byte != 0 || q.filter > 1 || q.fit > 1)
    return 7;
  uint32_t source = g_glraster.vram_texture;
  if (r->candidate) {
    // Checked again because the candidate can be discarded between begin and commit.
    const DeferredCandidate& c = s_tx.candidate;
    if (c.id != r->candidate || c.id_a != id_a || c.id_b != id_b || c.scale != s.scale ||
        c.width != 1024 * s.scale || c.height != 512 * s.scale || !c.texture)
      return 6;
    source = c.texture;
  }
  int W, H;
  gl_window_size(&W, &H);
  if (W < 1 || H < 1) return 6;
  r->aspect_w = g_glsettings.display_aspect_w;
  r->aspect_h = g_glsettings.display_aspect_h;
  if (r->ready_fbo || r->ready_texture) return 4;
  r->ready_texture = gl_texture_create(GL_RGBA8, W, H, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!r->ready_texture || !gl_fbo_create(&r->ready_fbo, r->ready_texture, 0)) {
    delete_objects(&r->ready_fbo, &r->ready_texture);
    return 8;
  }
  r->ready_w = W;
  r->ready_h = H;
  // Outstanding draws are settled and finished before the VRAM texture is sampled for the frame.
  if (int status = gl_raster_settle()) return status;
  gl_restore_draw_state(&r->draw, 1);
  if (int status = fence_finish()) return status;

  int vx, vy, vw, vh;
  commit_viewport(W, H, r->aspect_w, r->aspect_h, q.fit, &vx, &vy, &vw, &vh);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, r->ready_fbo);
  // Scissor would clip the clear, and blending or stencil would alter the pass. The clear covers
  // the whole window, so the area outside the viewport is black.
  g_gl.Disable(GL_BLEND);
  g_gl.Disable(GL_STENCIL_TEST);
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.Viewport(0, 0, W, H);
  g_gl.ClearColor(0, 0, 0, 1);
  g_gl.Clear(GL_COLOR_BUFFER_BIT);
  gl_draw_post_pass((int)r->ready_fbo, (int)source, 1024, 512, q.x, q.y, q.width, q.height, q.filter, vx, vy, vw, vh,
                    1, 1);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, r->ready_fbo);
  // The hook draws into the ready frame, so its output is part of what gets blitted and captured.
  if (const auto pre_swap = gl_present_host_hooks().menu_pre_swap) pre_swap(r->ready_fbo);

  // Only prepared here; the event is appended once the swap has happened.
  GlPresEvent& e = r->event;
  e = GlPresEvent{};
  e.kind = 0;
  e.src_x = (int16_t)q.x, e.src_y = (int16_t)q.y, e.src_w = (int16_t)q.width, e.src_h = (int16_t)q.height;
  e.vp_x = (int16_t)vx, e.vp_y = (int16_t)vy, e.vp_w = (int16_t)vw, e.vp_h = (int16_t)vh;
  if (gl_present_probe_enabled()) {
    read_rgb(r->ready_fbo, W / 2, H / 2, e.centre_rgb);
    if (g_glraster.vram_fbo) {
      // The centre of the source rectangle in scaled pixels: at scale 2 a rectangle at x 0 of
      // width 320 is sampled at x 320.
      read_rgb(g_glraster.vram_fbo, s.scale * (q.x + q.width / 2), s.scale * (q.y + q.height / 2),
               e.vram_centre_rgb);
      e.vram_centre_valid = 1;
    }
  }
  if (int status = fence_finish()) return status;
  int W2, H2;
  gl_window_size(&W2, &H2);
  // The window or aspect may have changed while the frame was being built, and a frame of the old
  // size must not be shown. With fit set the display aspect played no part, so it is not compared.
  if (W2 != W || H2 != H ||
      (!q.fit && (g_glsettings.display_aspect_w != r->aspect_w || g_glsettings.display_aspect_h != r->aspect_h)))
    return 6;
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, r->ready_fbo);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  g_gl.BlitFramebuffer(0, 0, W, H, 0, 0, W, H, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (int status = fence_finish()) return status;
  // Ready is set only after the blit has finished without error; from then on the transaction
  // target is 0.
  r->request = q;
  r->ready = 1;
  set_target();
  return 1;
}

// Puts the checkpoint back but keeps the record open, so the caller decides when to release it.
int gl_transaction_restore(void) {
  GlTransactionRecord* r = s_tx.open;
  if (!r) return 0;
  GlRendererState& s = g_glr;
  bool failed = true;
  if (g_glctx.context && s.raster_ready && s.cpu_vram && gl_context_current_or_detached()) {
    bool error = drain_errors();
    // Pending work is pushed out first, so that it lands before the restored image and not on top
    // of it.
    gl_flush_batches();
    gl_upload_flush();
    gl_pack_vram_words();
    error |= drain_errors();
    std::memcpy(s.cpu_vram, r->vram, sizeof r->vram);
    // The queues and GPU-ahead marks describe the abandoned draws; they are emptied before the
    // whole of VRAM is uploaded again. The rectangle's bounds are inclusive.
    s.upload_count = 0;
    s.pack_dirty_rect.valid = 0;
    gl_ahead_clear_all();
    s.stencil_valid = 1;
    gl_queue_upload_rect(0, 0, 1023, 511);
    gl_upload_flush();
    g_gl.Finish();
    error |= drain_errors();
    failed = error;
  } else if (s.cpu_vram) {
    // Without a usable context only the CPU copy can be restored, and failed stays true.
    std::memcpy(s.cpu_vram, r->vram, sizeof r->vram);
  }
  // These follow the upload, so that whatever it changed in the draw state and coherence tracking
  // is overwritten by the checkpoint.
  gl_restore_draw_state(&r->draw, 0);
  s.stencil_valid = r->stencil_valid;
  gl_coherence_restore(&r->coherence);
  // Only the presentation history is copied back. Fields such as the parked objects keep their
  // current values, since objects parked during the transaction still await deletion.
  GlPresentState& p = g_glpresent;
  p.last_present_kind = r->present.last_present_kind;
  p.last_rect_x = r->present.last_rect_x, p.last_rect_y = r->present.last_rect_y;
  p.last_rect_w = r->present.last_rect_w, p.last_rect_h = r->present.last_rect_h;
  p.forced_presents = r->present.forced_presents;
  p.presented_count = r->present.presented_count;
  p.skipped_count = r->present.skipped_count;
  g_glbatch = r->batch;
  // Queued after the coherence restore, which would otherwise replace this tracking; the next
  // upload then brings GL in line with the CPU copy.
  if (failed) {
    s.upload_count = 0;
    s.pack_dirty_rect.valid = 0;
    gl_ahead_clear_all();
    gl_queue_upload_rect(0, 0, 1023, 511);
    return 1;
  }
  return 0;
}

int gl_rollback(uint64_t id_a, uint64_t id_b) {
  if (int status = identity_check(id_a, id_b)) return status;
  // On failure the record is kept, so the transaction remains open.
  if (gl_transaction_restore()) return 8;
  release_record();
  return 0;
}

int gl_renderer_cancel_ready_transaction(void) {
  if (!s_tx.open || !s_tx.open->ready) return 0;
  // The result is ignored: if GL could not be restored, a full upload is already queued.
  gl_transaction_restore();
  release_record();
  GlPresentState& p = g_glpresent;
  // At least one forced present and an impossible last kind make the next ordinary present go
  // through; lost then blocks begin until it does.
  if (p.forced_presents < 1) p.forced_presents = 1;
  p.last_present_kind = -1;
  s_tx.lost = 1;
  return 1;
}

int gl_deferred_candidate_capture(uint64_t id_a, uint64_t id_b, uint64_t* out_handle) {
  if (!out_handle) return 3;
  *out_handle = 0;
  GlTransactionRecord* r = s_tx.open;
  if (!r || r->ready || s_tx.candidate.id) return 4;
  if (r->id_a != id_a || r->id_b != id_b) return 6;
  if (int status = context_guard()) return status;
  const GlRendererState& s = g_glr;
  if (s.rebuild_pending || s.depth24_staged || wide_blocks() || gpu_display_is_depth24()) return 6;
  if (int status = gl_raster_settle()) return status;
  // Built in a local and stored only after the copy has finished, so a failure leaves no half-made
  // candidate.
  DeferredCandidate c{};
  c.width = 1024 * s.scale;
  c.height = 512 * s.scale;
  c.texture = gl_texture_create(GL_RGBA8, c.width, c.height, GL_RGBA, GL_UNSIGNED_BYTE);
  if (!c.texture || !gl_fbo_create(&c.fbo, c.texture, 0)) {
    delete_objects(&c.fbo, &c.texture);
    return 8;
  }
  g_gl.BindFramebuffer(GL_READ_FRAMEBUFFER, g_glraster.vram_fbo);
  g_gl.BindFramebuffer(GL_DRAW_FRAMEBUFFER, c.fbo);
  // Scissor also clips blits, so it has to be off for the full image to be copied.
  g_gl.Disable(GL_SCISSOR_TEST);
  g_gl.BlitFramebuffer(0, 0, c.width, c.height, 0, 0, c.width, c.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  g_gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
  if (int status = fence_finish()) {
    delete_objects(&c.fbo, &c.texture);
    return status;
  }
  // Handles start at 1 and are not reused, so an old one cannot match a newer candidate.
  c.id = s_tx.next_candidate++;
  c.id_a = id_a;
  c.id_b = id_b;
  c.scale = s.scale;
  s_tx.candidate = c;
  *out_handle = c.id;
  return 0;
}

int gl_deferred_candidate_discard(uint64_t handle) {
  // An empty slot has id 0, so a zero handle would pass the comparison below.
  if (handle == 0) return 3;
  if (handle != s_tx.candidate.id) return 6;
  DeferredCandidate& c = s_tx.candidate;
  if (g_glctx.context && gl_context_current_or_detached()) {
    delete_objects(&c.fbo, &c.texture);
  }
  c = DeferredCandidate{};
  return 0;
}

int gl_deferred_transaction_begin(uint64_t id_a, uint64_t id_b, uint64_t vram_serial, uint64_t handle) {
  const DeferredCandidate& c = s_tx.candidate;
  const int scale = g_glr.scale;
  if (!handle || handle != c.id || c.id_a != id_a || c.id_b != id_b || c.scale != scale ||
      c.width != 1024 * scale || c.height != 512 * scale)
    return 6;
  // The handle is stored in the record, which makes commit sample the candidate's texture and
  // release_record discard it.
  return begin(id_a, id_b, vram_serial, handle);
}

int gl_transaction_ready(void) { return s_tx.open && s_tx.open->ready ? 1 : 0; }

int gl_transaction_open(void) { return s_tx.open ? 1 : 0; }

int gl_transaction_lost(void) { return s_tx.lost; }

void gl_transaction_note_present(void) { s_tx.lost = 0; }

int gl_renderer_swap_ready_transaction(void) {
  GlTransactionRecord* r = s_tx.open;
  if (!r || !r->ready || !r->ready_fbo) return 0;
  // If no swap took place the record stays ready and nothing is counted.
  if (!gl_swap_window_owned(0)) return 0;
  GlPresentState& p = g_glpresent;
  ++p.presented_count;
  // The capture reads the ready framebuffer and q points into the record, so both are used before
  // release_record frees them.
  gl_hold_capture_window(r->ready_fbo, r->ready_w, r->ready_h);
  GlPresEvent e = r->event;
  gl_present_append_swapped(&e);
  const GrPresentRequest& q = r->request;
  gl_present_tiles_clear(q.x, q.y, q.width, q.height);
  if (p.forced_presents > 0) --p.forced_presents;
  p.last_present_kind = 0;
  p.last_rect_x = q.x, p.last_rect_y = q.y, p.last_rect_w = q.width, p.last_rect_h = q.height;
  // The log takes inclusive corners: x 0 with width 320 ends at 319.
  gl_coh_log(kCohPresent, q.x, q.y, q.x + q.width - 1, q.y + q.height - 1);
  release_record();
  return 1;
}

void gl_transaction_release(void) {
  if (s_tx.open) {
    // Read before the record is freed; only a frame that was ready counts as lost, while an
    // unfinished transaction is just undone.
    const bool ready = s_tx.open->ready != 0;
    gl_transaction_restore();
    release_record();
    if (ready) {
      GlPresentState& p = g_glpresent;
      if (p.forced_presents < 1) p.forced_presents = 1;
      p.last_present_kind = -1;
      s_tx.lost = 1;
    }
  }
  discard_candidate();
}
