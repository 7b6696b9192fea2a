// The Video menu: aspect ratio, fullscreen, window size, VSync and the
// native frame rate; the renderer's scale, filters, dithering and
// antialiasing; the screen model; and the native view's depth, wireframe
// and mipmap switches with the widescreen backdrop stretch. The frame rate,
// Rendering and Advanced need the OpenGL backend.
#include <SDL3/SDL.h>
#include <imgui.h>

#include "host/runtime/video_settings.h"
#include "launcher/core/menu/runtime_menu_state.h"
#include "render/gl/native_view/gl_native_settings.h"
#include "render/gl/presentation/gl_post.h"
#include "render/native_gpu/native_settings.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "runtime/gpu/widescreen/ws_state.h"

namespace {

// Builds the Video menu straight from the live settings: a row reads its current value through a
// getter, shows it as ticked, and on a click applies the new value and then marks the setting's
// bit, which the frame code saves after a delay. choice_menu and toggle carry this pattern; the
// aspect, fullscreen and slider rows follow it by hand. runtime_menu_video reads the backend and
// fullscreen state once per pass and hands them down as enabled flags. Table values go to the
// setters unchanged, so a new row needs a value its setter accepts.
struct Choice {
  const char* label;
  int value;
};

constexpr Choice kWindowSizes[] = {{"640 px", 640},   {"960 px", 960},   {"1280 px", 1280},
                                   {"1920 px", 1920}, {"2560 px", 2560}, {"3840 px", 3840}};
// Adaptive is -1, the same number SDL's swap interval uses for adaptive sync.
constexpr Choice kVsync[] = {{"Off", 0}, {"On", 1}, {"Adaptive", -1}};
constexpr Choice kFrameRates[] = {{"Original", 30}, {"60 FPS", 60},   {"75 FPS", 75},  {"120 FPS", 120},
                                  {"144 FPS", 144}, {"165 FPS", 165}, {"240 FPS", 240}};
constexpr Choice kFilters[] = {{"Nearest", 0}, {"Bilinear", 1}};
constexpr Choice kAnisotropy[] = {{"Off", 0}, {"2x", 2}, {"4x", 4}, {"8x", 8}, {"16x", 16}};
constexpr Choice kAntialiasing[] = {{"Off", 0}, {"FXAA", 1}, {"SMAA", 2}, {"TAA", 3}, {"MSAA", 4}, {"SSAA", 5}};
// The order matters: TAA is offered only the first three rows, so 1x, 2x and 4x must stay in
// front.
constexpr Choice kAaFactors[] = {{"1x", 1}, {"2x", 2}, {"4x", 4}, {"8x", 8}, {"16x", 16}};
constexpr Choice kScreenModels[] = {{"Raw", 0}, {"CRT", 1}, {"Composite", 2}, {"Trinitron", 3}};
constexpr Choice kDepthViews[] = {{"Off", 0}, {"Depth (colour)", 1}, {"Policy", 2}, {"Depth (grey)", 3}};
// Must equal the value of the TAA row in kAntialiasing, since rendering shortens the multiplier
// list by it.
constexpr int kTaa = 3;

// A submenu of the first n choices; a click applies the value and marks its
// setting. Items are enabled while items_enabled holds.
template <typename Set>
void choice_menu(const char* label, const Choice* choices, size_t n, int current, Set set, uint32_t bit,
                 bool enabled = true, bool items_enabled = true) {
  // The two flags differ: without enabled the submenu cannot be opened at all, while without
  // items_enabled it still opens and shows the current choice but takes no click.
  if (!ImGui::BeginMenu(label, enabled)) return;
  // A current value missing from the table, such as a window width of 1000, leaves all rows
  // unticked, and nothing is applied until a click.
  for (size_t i = 0; i < n; ++i)
    if (ImGui::MenuItem(choices[i].label, nullptr, current == choices[i].value, items_enabled)) {
      set(choices[i].value);
      runtime_menu_mark(bit);
    }
  ImGui::EndMenu();
}

// Takes the row count from the array type, so it cannot drift from the table; the pointer form
// above is called directly when only part of a table is offered.
template <size_t N, typename Set>
void choice_menu(const char* label, const Choice (&choices)[N], int current, Set set, uint32_t bit,
                 bool enabled = true, bool items_enabled = true) {
  choice_menu(label, choices, N, current, set, bit, enabled, items_enabled);
}

// A switch item: a click sets the opposite of what the getter returned.
template <typename Set>
void toggle(const char* label, bool on, Set set, uint32_t bit) {
  if (!ImGui::MenuItem(label, nullptr, on, true)) return;
  set(on ? 0 : 1);
  runtime_menu_mark(bit);
}

void aspect_menu() {
  if (!ImGui::BeginMenu("Aspect ratio")) return;
  int32_t num = 4, den = 3;
  psx_video_get_aspect(&num, &den);
  // The stretch is tracked apart from the ratio. The 4:3 and 16:9 rows also require it to be off,
  // so a stretched view ticks only the 3:2 row.
  const bool stretched = psx_video_get_display_stretch(nullptr, nullptr) != 0;
  const auto chosen = [](int32_t stretch_on) {
    // Choosing an aspect also sets the backdrop stretch, on for 16:9 and off for the others,
    // replacing what was set under Advanced. Two settings change, so both bits are marked.
    g_ws_bd_stretch_on = stretch_on;
    runtime_menu_mark(kMenuChangedAspect | kMenuChangedBackdropStretch);
  };
  // Cross-multiplying compares ratios without division, so an unreduced pair matches too: 8:6
  // gives 8 * 3 = 24 and 6 * 4 = 24.
  if (ImGui::MenuItem("4:3", nullptr, num * 3 == den * 4 && !stretched, true)) {
    psx_video_set_aspect_runtime(4, 3, 0);
    chosen(0);
  }
  if (ImGui::MenuItem("3:2 (stretched)", nullptr, stretched, true)) {
    psx_video_set_display_stretch(3, 2);
    chosen(0);
  }
  ImGui::SetItemTooltip("Stretches the original view to correct the pixel aspect. FMVs stay 4:3.");
  if (ImGui::MenuItem("16:9", nullptr, num * 9 == den * 16 && !stretched, true)) {
    psx_video_set_aspect_runtime(16, 9, 1);
    chosen(1);
  }
  ImGui::EndMenu();
}

void rendering(bool gl) {
  if (!ImGui::BeginMenu("Rendering", gl)) return;
  int scale = psx_video_get_supersampling();
  ImGui::SetNextItemWidth(220);
  // The slider reports each change during a drag, so the scale is applied live, while saving waits
  // until the slider is released.
  if (ImGui::SliderInt("Internal scale", &scale, 1, 8, "%d")) {
    psx_video_set_supersampling(scale);
    runtime_menu_mark(kMenuChangedSupersampling);
  }
  choice_menu("Texture filtering", kFilters, gr_texture_filter(), gr_set_texture_filter, kMenuChangedTextureFilter);
  choice_menu("Sprite filtering", kFilters, gl_renderer_sprite_filter(), gl_renderer_set_sprite_filter,
              kMenuChangedSpriteFilter);
  choice_menu("Anisotropic filtering", kAnisotropy, gl_renderer_anisotropy(), gl_renderer_set_anisotropy,
              kMenuChangedAnisotropy);
  toggle("Dithering", gpu_dithering_enabled() != 0, gpu_dithering_set, kMenuChangedDithering);
  // Read once for both menus below: after a click on another method, the multiplier list follows
  // it from the next rebuilt frame.
  const int aa = psx_video_get_antialiasing();
  choice_menu("Antialiasing", kAntialiasing, aa, [](int v) { psx_video_set_antialiasing(uint32_t(v)); },
              kMenuChangedAntialiasing);
  // With TAA (3) the count is 3 and the list ends at 4x; other methods get all five rows. With
  // antialiasing off (0) the submenu is greyed.
  choice_menu("AA multiplier", kAaFactors, aa == kTaa ? 3 : 5, psx_video_get_antialiasing_factor(),
              [](int v) { psx_video_set_antialiasing_factor(uint32_t(v)); }, kMenuChangedAntialiasingFactor,
              aa != 0);
  ImGui::EndMenu();
}

void advanced(bool gl) {
  if (!ImGui::BeginMenu("Advanced", gl)) return;
  toggle("Z-buffer", psx_video_get_native_depth_test() != 0, psx_video_set_native_depth_test, kMenuChangedZBuffer);
  choice_menu("Depth view", kDepthViews, gl_renderer_native_depth_view(), gl_renderer_set_native_depth_view,
              kMenuChangedDepthView);
  toggle("Wireframe", gl_renderer_native_wireframe() != 0, gl_renderer_set_native_wireframe, kMenuChangedWireframe);
  toggle("Generate texture mipmaps (experimental)", gl_renderer_debug_mipmaps() != 0, gl_renderer_set_debug_mipmaps,
         kMenuChangedMipmaps);
  // Flips the same global that the aspect rows set, so a later aspect choice overrides this
  // switch.
  toggle("Stretch widescreen backdrops", g_ws_bd_stretch_on != 0, [](int on) { g_ws_bd_stretch_on = on; },
         kMenuChangedBackdropStretch);
  ImGui::SetNextItemWidth(220);
  // The slider writes into the global itself, so no setter follows and only the mark is needed.
  if (ImGui::SliderInt("Backdrop stretch (%)", &g_ws_bd_stretch_pct, 0, 100, "%d"))
    runtime_menu_mark(kMenuChangedBackdropPercent);
  ImGui::EndMenu();
}

}  // namespace

void runtime_menu_video() {
  if (!ImGui::BeginMenu("Video")) return;
  const bool gl = gr_backend() == GR_BACKEND_OPENGL;
  SDL_Window* window = g_runtime_menu.window;
  // Asks SDL for the window's present state; a null window counts as windowed and is never passed
  // to SDL.
  const bool fullscreen = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
  aspect_menu();
  // "F11" is only text here, as ImGui does not act on a menu item's shortcut. Without a window the
  // item is disabled, which keeps the call below from running on null.
  if (ImGui::MenuItem("Fullscreen", "F11", fullscreen, window != nullptr)) {
    SDL_SetWindowFullscreen(window, !fullscreen);
    runtime_menu_mark(kMenuChangedFullscreen);
  }
  // In fullscreen the list still opens and shows the width, but its items are greyed.
  choice_menu("Window size", kWindowSizes, psx_video_get_window_width(), psx_video_set_window_width,
              kMenuChangedWindowWidth, true, !fullscreen);
  choice_menu("VSync", kVsync, psx_video_get_vsync(), psx_video_set_vsync, kMenuChangedVsync);
  choice_menu("Frame rate", kFrameRates, gl_renderer_native_interpolation_fps(), psx_native_semantic_fps_set,
              kMenuChangedFrameRate, gl);
  ImGui::Separator();
  rendering(gl);
  choice_menu("Screen model", kScreenModels, psx_video_get_screen_model(), psx_video_set_screen_model,
              kMenuChangedScreenModel);
  advanced(gl);
  ImGui::EndMenu();
}
