// The netplay GPU arrangement (see netplay_gpu.h).
#include "host/runtime/netplay_gpu.h"

#include <algorithm>
#include <cstdio>

#include "host/frame/present.h"
#include "host/runtime/presentation_settings.h"
#include "render/gl/raster/gl_coherence.h"
#include "render/gl/presentation/gl_present.h"
#include "runtime/core/trace/latency_ring.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/render/vk_backend.h"

namespace {

// Moves the renderers into the netplay arrangement and keeps them there over repeated calls. The
// state lives in g_host_present_roads: until netplay_gpu_ready is set, a call does the full setup,
// either dual raster with OpenGL or the software path without it. Later calls mostly assert the
// backend and scale again, and rebuild only when the renderer state has changed.
constexpr int kSoftware = 0, kOpenGl = 1;

HostPresentRoads& roads() { return g_host_present_roads; }

// Capped at 4 although the setting itself may go up to 8: a supersampling of 8 gives a dual raster
// scale of 4.
int dual_scale() { return std::clamp(int(g_host_presentation.supersampling), 1, 4); }

void scale_one_forced() {
  gr_set_scale(1);
  roads().netplay_gpu_forced = 1;
}

void vulkan_down() {
  if (roads().vk_ready) {
    // The sync must come before the shutdown, while there is still a renderer to read from.
    vk_renderer_sync_cpu();
    vk_renderer_shutdown();
    roads().vk_ready = 0;
  }
  roads().netplay_dual_raster = 0;
}

void software_setup() {
  HostPresentRoads& r = roads();
  r.netplay_dual_raster_allowed = 0;
  gl_renderer_set_cpu_auth_dual(0);
  gr_set_backend(kSoftware);
  gr_set_scale(1);
  r.netplay_gpu_forced = 1;
  r.netplay_dual_raster = 0;
  if (ensure_software_present() != 0) {
    // Left at 0, this sends the next call of the entry point through the full setup again, which
    // is how the retry happens.
    r.netplay_gpu_ready = 0;
    std::fprintf(stderr,
                 "corvane: netplay SW GPU forced but present path failed (expect black/empty window \u2014 will "
                 "retry)\n");
  } else {
    latency_ring_set_backend("software");
    r.netplay_gpu_ready = 1;
    std::fprintf(stderr, "corvane: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
  }
  std::fflush(stderr);
}

void dual_raster_assert(int scale) {
  gr_set_backend(kOpenGl);
  gl_renderer_set_cpu_auth_dual(1);
  gr_set_scale(scale);
}

void dual_raster_setup() {
  HostPresentRoads& r = roads();
  const int scale = dual_scale();
  dual_raster_assert(scale);
  r.netplay_dual_raster_allowed = r.netplay_dual_raster = r.netplay_gpu_forced = 1;
  gl_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
  latency_ring_set_backend("opengl");
  r.netplay_gpu_ready = 1;
  std::fprintf(stderr, "corvane: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n", scale);
  std::fflush(stderr);
}

void opengl_path() {
  // Needed only when OpenGL was drawing on its own. In dual raster the CPU copy already leads, so
  // it must not be overwritten.
  if (gr_backend() == kOpenGl && !gl_renderer_cpu_auth_dual()) gl_renderer_sync_cpu();
  vulkan_down();
  dual_raster_setup();
}

}  // namespace

void psx_frontend_netplay_force_sw_gpu(void) {
  HostPresentRoads& r = roads();
  const bool gl = r.gl_ready != 0;
  if (!r.netplay_gpu_ready) {
    if (gl) {
      opengl_path();
    } else {
      vulkan_down();
      software_setup();
    }
    return;
  }
  if (!gl) {
    if (r.vk_ready) {
      vulkan_down();
      software_setup();
    } else if (g_host_present_target.renderer) {
      scale_one_forced();
    } else {
      software_setup();
    }
    return;
  }
  // software_setup clears this permission, so if OpenGL comes up after a successful software
  // setup, the session stays at scale 1.
  if (!r.netplay_dual_raster_allowed) {
    scale_one_forced();
    return;
  }
  // Already in dual raster: setting the modes again picks up a changed supersampling without
  // staging VRAM anew.
  if (r.netplay_dual_raster && gl_renderer_cpu_auth_dual()) {
    dual_raster_assert(dual_scale());
    r.netplay_gpu_forced = 1;
    return;
  }
  opengl_path();
}
