// The Video menu: the renderer's filters and dithering, and the widescreen
// backdrop stretch. Both submenus need the OpenGL backend.
#include <imgui.h>

#include "launcher/core/menu/runtime_menu_state.h"
#include "render/gl/gl_post.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

struct Choice {
  const char* label;
  int value;
};

constexpr Choice kFilters[] = {{"Nearest", 0}, {"Bilinear", 1}};

// A submenu of choices; a click applies the value and marks its setting.
template <size_t N>
void choice_menu(const char* label, const Choice (&choices)[N], int current, void (*set)(int), uint32_t bit) {
  if (!ImGui::BeginMenu(label)) return;
  for (const Choice& c : choices)
    if (ImGui::MenuItem(c.label, nullptr, current == c.value, true)) {
      set(c.value);
      runtime_menu_mark(bit);
    }
  ImGui::EndMenu();
}

void dithering_set(int on) { gpu_dithering_set(on); }

void rendering(bool gl) {
  if (!ImGui::BeginMenu("Rendering", gl)) return;
  choice_menu("Texture filtering", kFilters, gr_texture_filter(), gr_set_texture_filter, kMenuChangedTextureFilter);
  choice_menu("Sprite filtering", kFilters, gl_renderer_sprite_filter(), gl_renderer_set_sprite_filter,
              kMenuChangedSpriteFilter);
  const bool dithering = gpu_dithering_enabled() != 0;
  if (ImGui::MenuItem("Dithering", nullptr, dithering, true)) {
    dithering_set(dithering ? 0 : 1);
    runtime_menu_mark(kMenuChangedDithering);
  }
  ImGui::EndMenu();
}

void advanced(bool gl) {
  if (!ImGui::BeginMenu("Advanced", gl)) return;
  if (ImGui::MenuItem("Stretch widescreen backdrops", nullptr, g_ws_bd_stretch_on != 0, true)) {
    g_ws_bd_stretch_on = g_ws_bd_stretch_on ? 0 : 1;
    runtime_menu_mark(kMenuChangedBackdropStretch);
  }
  ImGui::SetNextItemWidth(220);
  if (ImGui::SliderInt("Backdrop stretch (%)", &g_ws_bd_stretch_pct, 0, 100, "%d"))
    runtime_menu_mark(kMenuChangedBackdropPercent);
  ImGui::EndMenu();
}

}  // namespace

void runtime_menu_video() {
  if (!ImGui::BeginMenu("Video")) return;
  const bool gl = gr_backend() == GR_BACKEND_OPENGL;
  rendering(gl);
  advanced(gl);
  ImGui::EndMenu();
}
