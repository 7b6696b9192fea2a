// The menu frame: the idle throttle, building and drawing the bar, the
// interpolation suspension while the menu holds input, the debounced save
// and the native presenter's UI layer.
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

#include "host/osd/osd.h"
#include "host/startup/settings/menu_settings.h"
#include "launcher/core/menu/runtime_menu_state.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "render/native_gpu/services/native_handover.h"

namespace {

// Runs the menu's frame: runtime_menu_render settles visibility and the ImGui context, then either
// redraws the last draw data or builds a new frame, works out whether the menu holds input and
// saves changes that are due. psx_runtime_menu_service_layer wraps this for the native presenter
// and passes on the rectangle that draw left in s_drawn. g_runtime_menu links it to event routing:
// an event raises event_since_frame to force a rebuild, and the rebuild updates input_captured.
constexpr uint32_t kGlFramebuffer = 0x8D40;

// What the last draw touched, in framebuffer pixels from the lower-left
// corner: the union of its commands' vertex bounds, each cut to the clip
// rectangle the OpenGL backend scissors it with (a clip rectangle alone can
// span the whole display, as the menu bar's background has it). A user
// callback may draw anywhere, so it counts as the whole framebuffer.
struct Drawn {
  bool any = false;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
} s_drawn;

void note_drawn(const ImDrawData* d) {
  s_drawn = Drawn{};
  if (!d) return;
  const int fb_w = int(d->DisplaySize.x * d->FramebufferScale.x), fb_h = int(d->DisplaySize.y * d->FramebufferScale.y);
  auto grow = [](int x0, int y0, int x1, int y1) {
    Drawn& n = s_drawn;
    if (x0 >= x1 || y0 >= y1) return;
    // The first rectangle replaces the zeros; merging with them would stretch the union to the
    // lower-left corner.
    if (!n.any) n = Drawn{true, x0, y0, x1, y1};
    n.x0 = std::min(n.x0, x0), n.y0 = std::min(n.y0, y0), n.x1 = std::max(n.x1, x1), n.y1 = std::max(n.y1, y1);
  };
  for (const ImDrawList* list : d->CmdLists)
    for (const ImDrawCmd& c : list->CmdBuffer) {
      if (c.UserCallback) {
        // ImDrawCallback_ResetRenderState is a marker for the backend and draws nothing, so it
        // must not count as a full-screen draw.
        if (c.UserCallback != ImDrawCallback_ResetRenderState) grow(0, 0, fb_w, fb_h);
        continue;
      }
      if (c.ElemCount == 0) continue;
      // The box starts inside out, lo at the clip's lower-right and hi at its upper-left corner,
      // and the vertices open it up. If they all lie right of the clip, lo.x and hi.x both end at
      // its right edge, and the command is skipped as empty.
      ImVec2 lo(c.ClipRect.z, c.ClipRect.w), hi(c.ClipRect.x, c.ClipRect.y);
      for (unsigned int i = 0; i < c.ElemCount; ++i) {
        // Indices count from the command's own VtxOffset, so that offset must be added before the
        // vertex lookup.
        const ImVec2 p = list->VtxBuffer[int(c.VtxOffset + list->IdxBuffer[int(c.IdxOffset + i)])].pos;
        lo.x = std::min(lo.x, p.x), lo.y = std::min(lo.y, p.y), hi.x = std::max(hi.x, p.x), hi.y = std::max(hi.y, p.y);
      }
      lo.x = std::max(lo.x, c.ClipRect.x), lo.y = std::max(lo.y, c.ClipRect.y);
      hi.x = std::min(hi.x, c.ClipRect.z), hi.y = std::min(hi.y, c.ClipRect.w);
      const float x0 = (lo.x - d->DisplayPos.x) * d->FramebufferScale.x;
      const float y0 = (lo.y - d->DisplayPos.y) * d->FramebufferScale.y;
      const float x1 = (hi.x - d->DisplayPos.x) * d->FramebufferScale.x;
      const float y1 = (hi.y - d->DisplayPos.y) * d->FramebufferScale.y;
      if (x1 <= x0 || y1 <= y0) continue;
      // ImGui counts rows from the top, OpenGL from the bottom: in a framebuffer 720 high, a box
      // from row 0 to 20 becomes 700 to 720.
      const float gl_y0 = float(fb_h) - y1, gl_y1 = float(fb_h) - y0;  // rows from the bottom
      // Rounds outwards, so that partly covered edge pixels stay inside the bounds.
      grow(int(std::floor(x0)), int(std::floor(gl_y0)), int(std::ceil(x1)), int(std::ceil(gl_y1)));
    }
}

void draw(uint32_t framebuffer) {
  RuntimeMenuState& s = g_runtime_menu;
  if (!s.bind_framebuffer) return;
  s.bind_framebuffer(kGlFramebuffer, framebuffer);
  // Draw data stays valid until the next NewFrame, which is what lets the idle path call draw
  // without building anything.
  ImDrawData* data = ImGui::GetDrawData();
  ImGui_ImplOpenGL3_RenderDrawData(data);
  note_drawn(data);
  // Binds once more, so the caller's framebuffer is current on return whatever the draw did to the
  // binding.
  s.bind_framebuffer(kGlFramebuffer, framebuffer);
}

void suspend_interpolation() {
  RuntimeMenuState& s = g_runtime_menu;
  if (!s.input_captured || s.interpolation_suspended) return;
  int32_t active = 0;
  gl_renderer_interpolation_diag(&active, nullptr, nullptr, nullptr, nullptr, nullptr);
  // Only a running blend is paused and recorded, so the later resume does nothing unless the menu
  // itself made the suspension.
  if (!active) return;
  gl_renderer_set_interpolation_suspended(1);
  s.interpolation_suspended = true;
}

void hidden_path() {
  runtime_menu_release_input();
  if (g_runtime_menu.changed) runtime_menu_save();
}

}  // namespace

// While the menu holds input the blend is paused rather than switched off,
// so the player's interpolation settings come back untouched.
void runtime_menu_resume_interpolation() {
  RuntimeMenuState& s = g_runtime_menu;
  if (!s.interpolation_suspended) return;
  s.interpolation_suspended = false;
  gl_renderer_set_interpolation_suspended(0);
}

bool runtime_menu_idle(uint64_t now_ns) {
  const RuntimeMenuState& s = g_runtime_menu;
  // Held input or active text entry always forces a rebuild. Otherwise the limit is inclusive:
  // 15999999 ns after the last frame is still idle, 16000000 ns is not.
  return s.frame_drawn && !s.event_since_frame && !s.input_captured && !s.text_input_active &&
         now_ns - s.last_frame_ns <= kMenuIdleFrameNs;
}

void runtime_menu_save() {
  RuntimeMenuState& s = g_runtime_menu;
  const bool visible = s.fullscreen ? s.windowed_bar_visible : s.bar_visible;
  if (!psx_runtime_menu_save_settings(s.changed, visible))
    host_osd_push("Settings changed; could not save preferences", 3000);
  s.changed = 0;
}

void runtime_menu_render(uint32_t framebuffer) {
  RuntimeMenuState& s = g_runtime_menu;
  runtime_menu_track_fullscreen();
  // The flag waits here because clearing needs the menu's context to be current. While the bar is
  // hidden ImGui gets no events, so a missed key release could otherwise leave a key held down.
  if (s.reset_input && s.imgui_context) {
    RuntimeMenuContextScope scope;
    ImGui::SetWindowFocus(nullptr);
    ImGuiIO& io = ImGui::GetIO();
    io.ClearEventsQueue();
    io.ClearInputKeys();
    io.ClearInputMouse();
    s.reset_input = false;
  }
  if (!s.bar_visible) return hidden_path();
  // The context is created on first need, which takes a window and a current OpenGL context. Until
  // that succeeds the menu behaves as hidden and holds no input.
  if (!s.imgui_context && !(s.window && SDL_GL_GetCurrentContext() && runtime_menu_create_context()))
    return hidden_path();

  RuntimeMenuContextScope scope;
  const uint64_t now = runtime_menu_now_ns();
  if (runtime_menu_idle(now)) return draw(framebuffer);

  s.event_since_frame = false;
  s.last_frame_ns = now;
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  runtime_menu_draw_bar();
  // Tested again after building, so that a bar hidden during this very frame lets go of its input
  // at once.
  if (s.bar_visible) {
    s.input_captured = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) ||
                       ImGui::IsAnyItemActive();
    const bool wants_text = ImGui::GetIO().WantTextInput;
    if (wants_text && !s.text_input_active && s.window) {
      SDL_StartTextInput(s.window);
      s.text_input_active = true;
    } else if (!wants_text) {
      runtime_menu_stop_text_input();
    }
  } else {
    s.input_captured = false;
    runtime_menu_stop_text_input();
  }
  // Closes the frame opened by NewFrame, so it must run on both branches above.
  ImGui::Render();
  s.frame_drawn = true;
  // A slider still being dragged counts as active and holds back the save, so one drag does not
  // write the settings repeatedly.
  if (!ImGui::IsAnyItemActive() && s.changed && runtime_menu_ticks_ms() >= s.save_due_ms) runtime_menu_save();
  draw(framebuffer);
  suspend_interpolation();
  if (!s.input_captured) runtime_menu_resume_interpolation();
}

void psx_runtime_menu_service_layer(void) {
  RuntimeMenuState& s = g_runtime_menu;
  if (!s.bar_visible || !s.window) {
    gl_renderer_ui_layer_hide();
    // With the bar hidden this draws nothing, but it still resets ImGui's input, releases captures
    // and saves pending changes.
    runtime_menu_render(0);
    s.present_once = false;
    return;
  }
  if (runtime_menu_idle(runtime_menu_now_ns())) return;
  int w = 0;
  int h = 0;
  SDL_GetWindowSizeInPixels(s.window, &w, &h);
  const uint32_t fb = gl_renderer_ui_layer_begin(w, h);
  if (!fb) return;
  // Cleared because the render can return without drawing; the bounds passed on are then empty
  // rather than those of an earlier frame.
  s_drawn = Drawn{};
  runtime_menu_render(fb);
  const Drawn& d = s_drawn;
  gl_renderer_ui_layer_bounds(d.x0, d.y0, d.x1 - d.x0, d.y1 - d.y0);
  gl_renderer_ui_layer_end();
  s.present_once = false;
}
