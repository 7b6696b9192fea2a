/*
 * Brings ImGui up on the launcher window, carries events and frames through it, and takes it down
 * again. In a pass of the loop events are routed first, then the fonts are brought up to date, and
 * only then does a new frame begin, get its view and end in a digest. The drawing is a separate
 * step, so the loop can leave it out when the digest has not changed. State between the calls
 * lives in the ImGui context and the shared globals, so the start must come before everything else
 * and the stop last.
 */
#include "launcher/views/frontend/frontend_session.h"

#include <dlfcn.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>
#include <stdlib.h>
#include <string.h>

#include <initializer_list>

#include "launcher/core/boot_timing.h"
#include "launcher/core/window/launcher_gl.h"
#include "launcher/core/util/emoji.h"
#include "launcher/pages/text/ui_fonts.h"
#include "launcher/views/frontend/capture_events.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/drivers/view_drivers.h"

namespace {

// ImGui's OpenGL3 backend resolves its entry points once per process but
// closes the GL libraries it opened at every shutdown; a second launcher run
// in the process would call into an unloaded library. Keeping the GL
// libraries resident once they are loaded keeps those entry points valid.
void keep_gl_libraries_resident() {
  // RTLD_NOLOAD loads nothing: a library not yet in the process is passed over. RTLD_NODELETE
  // marks one that is, so the returned handle need not be kept.
  for (const char* name : {"libOpenGL.so.0", "libEGL.so.1", "libGLX.so.0", "libGL.so.1"})
    dlopen(name, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
}

void reset_globals(const LauncherTheme* theme) {
  g_th = theme;
  g_pad_nav_active = false;
  g_fonts_dirty = false;
  // The old pointer belongs to the font atlas of an earlier run's context.
  g_font_title = nullptr;
  g_ui_scale = 1.0f;
  g_ui_text_px = 21.0f;
  g_auto_map_step = -1;
  g_pad_count = 0;
  launcher_ui_views_reset();
}

void load_flag_sheet() {
  if (!valeth_emoji_flags_load(launcher_ui_asset_dir("assets/img/flags.png").c_str()))
    fprintf(stderr, "[vui] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

// Mouse positions arrive in window units; the front-end works in its own.
void scale_pointer(SDL_Event* e, float k) {
  switch (e->type) {
    case SDL_EVENT_MOUSE_MOTION:
      // With k = 2 a window position of 300 becomes 150; the relative motion shrinks alike.
      e->motion.x /= k, e->motion.y /= k, e->motion.xrel /= k, e->motion.yrel /= k;
      break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
      e->button.x /= k, e->button.y /= k;
      break;
    case SDL_EVENT_MOUSE_WHEEL:
      // Only the pointer position is scaled; the scroll amount is not a window distance.
      e->wheel.mouse_x /= k, e->wheel.mouse_y /= k;
      break;
    default:
      break;
  }
}

// Video drivers whose global mouse position is the one ImGui should see.
bool refeeds_mouse(const char* driver) {
  if (!driver) return false;
  for (const char* prefix : {"windows", "cocoa", "x11", "DIVE", "VMAN"})
    if (strncmp(driver, prefix, strlen(prefix)) == 0) return true;
  return false;
}

}  // namespace

void launcher_frontend_start(LauncherPlatform* p, const LauncherModel* m, const LauncherTheme* theme,
                             LauncherFrontendFonts* fonts) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  const char* nav_always = getenv("DUD_NAV_ALWAYS");
  // Only the first character counts: "1" and "10" switch it on, "true" does not.
  io.ConfigNavCursorVisibleAlways = nav_always && nav_always[0] == '1';
  reset_globals(theme);
  ImGui_ImplSDL3_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  // Has to follow the OpenGL3 backend's start, which loads the GL library it uses.
  keep_gl_libraries_resident();
  launcher_boot_timing_mark("vui:imgui_gl_ready");
  launcher_ui_load_textures(m);
  load_flag_sheet();
  launcher_boot_timing_mark("vui:textures_loaded");
  *fonts = LauncherFrontendFonts{};
  fonts->paths = launcher_ui_font_paths();
}

void launcher_frontend_stop() {
  launcher_input_shutdown();
  launcher_ui_free_textures();
  // The backends keep their data in the ImGui context, so they shut down before it is destroyed.
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
}

bool launcher_frontend_update_fonts(LauncherFrontendFonts* f, const LauncherPlatform* p, const LauncherTheme* theme) {
  // built_scale is a plain copy of ui_scale, so the exact comparison holds until the scale really
  // changes.
  if (p->ui_scale == f->built_scale && !g_fonts_dirty) return false;
  launcher_ui_init_emoji(theme, f->paths.main.c_str(), f->paths.japanese.c_str(), f->paths.symbols.c_str(),
                         f->paths.emoji.c_str(), p->ui_scale);
  f->built_scale = p->ui_scale;
  if (!f->built_once) {
    f->built_once = true;
    launcher_boot_timing_mark("vui:fonts_built");
  }
  return true;
}

void launcher_frontend_route_event(LauncherPlatform* p, LauncherModel* m, SDL_Event* e) {
  // Scaling comes first so that a capture and ImGui see the same units; the test for a positive
  // scale keeps out a division by zero.
  if (p->pointer_scale != 1.0f && p->pointer_scale > 0.0f) scale_pointer(e, p->pointer_scale);
  if (e->type == SDL_EVENT_QUIT || e->type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) p->quit_requested = 1;
  if (!launcher_capture_running(m)) {
    // Presses during a capture do not get here, so binding a button does not switch on gamepad
    // navigation.
    if ((e->type == SDL_EVENT_JOYSTICK_BUTTON_DOWN || e->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) && !g_pad_nav_active) {
      g_pad_nav_active = true;
      // GetFrameCount still gives the last frame begun: at 41, the press is seen by frame 42.
      g_pad_nav_first_frame = ImGui::GetFrameCount() + 1;  // the frame that sees this press
    }
    ImGui_ImplSDL3_ProcessEvent(e);
    return;
  }
  // The capture decides by its result whether ImGui gets the event too.
  if (launcher_capture_route_event(m, *e, g_pads, g_pad_count)) ImGui_ImplSDL3_ProcessEvent(e);
}

void launcher_frontend_new_frame(LauncherPlatform* p, const LauncherModel* m, float delta_time) {
  g_row_alt_hovered_prev = g_row_alt_hovered;
  g_row_alt_hovered = false;
  ImGui_ImplOpenGL3_NewFrame();
  ImGuiIO& io = ImGui::GetIO();
  // The auto-map step is tested as well, so navigation stays off during that run even when no
  // capture is running.
  if (!launcher_capture_running(m) && g_auto_map_step < 0 && g_pad_nav_active)
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
  else
    io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
  ImGui_ImplSDL3_NewFrame();
  // The SDL3 backend has just written sizes in window units, so this correction must come after it
  // and before ImGui::NewFrame reads them. A logical 1280x720 at ui_scale 1.5 gives a 1920x1080
  // framebuffer.
  if (p->pointer_scale != 1.0f && p->logical_width > 0 && p->logical_height > 0) {
    if (SDL_GetWindowFlags(p->window) & SDL_WINDOW_MINIMIZED) {
      io.DisplaySize = ImVec2(0, 0);
    } else {
      io.DisplaySize = ImVec2(float(p->logical_width), float(p->logical_height));
      io.DisplayFramebufferScale = ImVec2(p->ui_scale, p->ui_scale);
      if (refeeds_mouse(SDL_GetCurrentVideoDriver()) && SDL_GetKeyboardFocus() == p->window) {
        float gx = 0, gy = 0;
        int wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(p->window, &wx, &wy);
        // Queued after the backend's own position, so this one counts. A global x of 500 with the
        // window at 100 and a scale of 2 gives 200.
        io.AddMousePosEvent((gx - float(wx)) / p->pointer_scale, (gy - float(wy)) / p->pointer_scale);
      }
    }
  }
  // Must follow the backend's new frame, which sets its own measured time.
  if (delta_time > 0.0f) io.DeltaTime = delta_time;
  ImGui::NewFrame();
}

void launcher_frontend_draw_view(LauncherModel* m, const LauncherTheme* theme, const LauncherPlatform* p) {
  if (launcher_ui_view_is_secondary(m)) launcher_ui_secondary_view(m, theme, float(p->logical_width));
  else launcher_ui_dashboard_view(m, theme);
}

void launcher_frontend_render(const LauncherPlatform* p, const LauncherTheme* theme) {
  ImGui::Render();
  launcher_frontend_draw(p, theme);
}

namespace {

// Mixes n bytes into h eight at a time (a multiply-xorshift per word).
uint64_t mix(uint64_t h, const void* data, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(data);
  // Twelve bytes make one word and four single bytes. The memcpy allows data that is not aligned
  // to eight.
  for (; n >= 8; b += 8, n -= 8) {
    uint64_t w;
    memcpy(&w, b, 8);
    h = (h ^ w) * 0x9E3779B97F4A7C15ull;
    // Multiplying carries changes only upward; the shift brings them back to the low bits.
    h ^= h >> 29;
  }
  for (; n; ++b, --n) h = (h ^ *b) * 0x100000001B3ull;
  return h;
}

}  // namespace

uint64_t launcher_frontend_finish_frame() {
  ImGui::Render();
  const ImDrawData* d = ImGui::GetDrawData();
  uint64_t h = 0xCBF29CE484222325ull;
  if (!d) return h;
  h = mix(h, &d->DisplaySize, sizeof d->DisplaySize);
  h = mix(h, &d->FramebufferScale, sizeof d->FramebufferScale);
  for (const ImDrawList* list : d->CmdLists) {
    h = mix(h, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    h = mix(h, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (const ImDrawCmd& c : list->CmdBuffer) {
      // The texture as the command names it: an atlas texture the backend has
      // not created yet has no id to read.
      const ImTextureData* data = c.TexRef._TexData;
      const ImTextureID texture = c.TexRef._TexID;
      const uint32_t counts[3] = {c.ElemCount, c.IdxOffset, c.VtxOffset};
      h = mix(h, &c.ClipRect, sizeof c.ClipRect);
      // The record's address is mixed in, not its pixels, so digests compare only within one
      // process and new pixels alone do not show here.
      h = mix(h, &data, sizeof data);
      h = mix(h, &texture, sizeof texture);
      h = mix(h, counts, sizeof counts);
    }
  }
  // A texture waiting for the backend makes every frame new until it is drawn.
  static uint64_t pending_frames = 0;
  if (d->Textures)
    for (const ImTextureData* t : *d->Textures)
      if (t->Status == ImTextureStatus_WantCreate || t->Status == ImTextureStatus_WantUpdates ||
          t->Status == ImTextureStatus_WantDestroy) {
        // The growing count makes two otherwise equal frames differ, so the loop draws and the
        // backend gets to handle the texture. One waiting texture is enough.
        ++pending_frames;
        h = mix(h, &pending_frames, sizeof pending_frames);
        break;
      }
  return h;
}

void launcher_frontend_draw(const LauncherPlatform* p, const LauncherTheme* theme) {
  if (const LauncherGl* gl = launcher_gl()) {
    // Physical pixels, since ImGui's display size may be in logical units.
    gl->Viewport(0, 0, p->pixel_width, p->pixel_height);
    gl->ClearColor(theme->backdrop.r, theme->backdrop.g, theme->backdrop.b, theme->backdrop.a);
    gl->Clear(GL_COLOR_BUFFER_BIT);
  }
  // The draw data stays valid only until the next ImGui::NewFrame, so drawing belongs between the
  // two.
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
}
