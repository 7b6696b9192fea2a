// The menu's life cycle: init, its own ImGui context on the game window,
// fullscreen tracking, the present hints, the save-state status line and
// shutdown.
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <SDL3/SDL.h>

#include <dlfcn.h>

#include <cstring>
#include <initializer_list>

#include "host/startup/settings/menu_settings.h"
#include "launcher/core/menu/runtime_menu_state.h"

// Owns the single menu state and moves it from init through the per-present calls to shutdown.
// Init restores the settings and, given a window and a current OpenGL context, builds a separate
// ImGui context; RuntimeMenuContextScope makes that context current for a block and then puts the
// caller's back. Before a present, psx_runtime_menu_needs_present() follows fullscreen changes and
// says whether the menu needs it, and psx_runtime_menu_pre_swap_target() draws and clears the
// one-shot request. Changes are collected as bits with a save deadline, and shutdown saves what is
// still pending.
RuntimeMenuState g_runtime_menu;

namespace {

uint64_t sdl_ticks_ms() { return SDL_GetTicks(); }
uint64_t sdl_now_ns() {
  const uint64_t f = SDL_GetPerformanceFrequency();
  const uint64_t c = SDL_GetPerformanceCounter();
  // Long double avoids the overflow of a 64-bit integer product: with a 1 GHz counter, c *
  // 1000000000 would wrap after about 18 seconds. A zero frequency gives 0 instead of a division
  // by zero.
  return f ? static_cast<uint64_t>(static_cast<long double>(c) * 1e9L / f) : 0;
}
RuntimeMenuClock s_clock = {sdl_ticks_ms, sdl_now_ns};

// The ImGui OpenGL backend loads its GL entry points once per process but
// closes the GL libraries at every shutdown; holding them keeps those entry
// points valid for a later context (a second init in the same process).
void pin_gl_libraries() {
  static const bool pinned = [] {
    // RTLD_NOLOAD loads nothing new; it only adds a reference to a library already in the process.
    // The handles are deliberately never closed. As this runs once, it must come after the OpenGL
    // backend has loaded its libraries.
    for (const char* name : {"libOpenGL.so.0", "libEGL.so.1", "libGLX.so.0", "libGL.so.1"})
      dlopen(name, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    return true;
  }();
  (void)pinned;
}

bool window_fullscreen(SDL_Window* w) { return w && (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN); }

}  // namespace

void runtime_menu_set_clock(const RuntimeMenuClock* clock) {
  s_clock = clock ? *clock : RuntimeMenuClock{sdl_ticks_ms, sdl_now_ns};
  // A clock may supply just one function; the missing one falls back to SDL, so both pointers can
  // be called without a test.
  if (!s_clock.ticks_ms) s_clock.ticks_ms = sdl_ticks_ms;
  if (!s_clock.now_ns) s_clock.now_ns = sdl_now_ns;
}
uint64_t runtime_menu_ticks_ms() { return s_clock.ticks_ms(); }
uint64_t runtime_menu_now_ns() { return s_clock.now_ns(); }

RuntimeMenuContextScope::RuntimeMenuContextScope() : previous_(ImGui::GetCurrentContext()) {
  ImGui::SetCurrentContext(g_runtime_menu.imgui_context);
}
RuntimeMenuContextScope::~RuntimeMenuContextScope() { ImGui::SetCurrentContext(previous_); }

void runtime_menu_mark(uint32_t bits) {
  g_runtime_menu.changed |= bits;
  // Each change pushes the deadline back, so a run of quick changes, such as a slider drag, shares
  // one deadline counted from the last of them.
  g_runtime_menu.save_due_ms = runtime_menu_ticks_ms() + kMenuSaveDelayMs;
}

void runtime_menu_note_visibility() {
  g_runtime_menu.present_once = true;
  g_runtime_menu.reset_input = true;
}

void runtime_menu_stop_text_input() {
  RuntimeMenuState& s = g_runtime_menu;
  if (!s.text_input_active) return;
  if (s.window) SDL_StopTextInput(s.window);
  s.text_input_active = false;
}

void runtime_menu_release_input() {
  g_runtime_menu.input_captured = false;
  g_runtime_menu.capture_button = -1;
  runtime_menu_stop_text_input();
  runtime_menu_resume_interpolation();
}

bool runtime_menu_create_context() {
  RuntimeMenuState& s = g_runtime_menu;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGuiContext* ctx = ImGui::CreateContext();
  // CreateContext() makes the new context current only when there was none, so it is selected
  // explicitly before the IO and backend calls.
  ImGui::SetCurrentContext(ctx);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  ImGui::StyleColorsDark();
  bool ok = ImGui_ImplSDL3_InitForOpenGL(s.window, SDL_GL_GetCurrentContext());
  if (ok && !ImGui_ImplOpenGL3_Init("#version 330")) {
    // The SDL backend is already up here and must be shut down while its context still exists,
    // before DestroyContext() below.
    ImGui_ImplSDL3_Shutdown();
    ok = false;
  }
  if (ok) pin_gl_libraries();
  if (!ok) ImGui::DestroyContext(ctx);
  s.imgui_context = ok ? ctx : nullptr;
  ImGui::SetCurrentContext(previous);
  return ok;
}

void runtime_menu_track_fullscreen() {
  RuntimeMenuState& s = g_runtime_menu;
  const bool now = window_fullscreen(s.window);
  if (now == s.fullscreen) return;
  s.fullscreen = now;
  if (now) {
    // Remembers the windowed choice, since the bar starts hidden in fullscreen. A bar shown at
    // entry returns on leaving, even if it was toggled in between.
    s.windowed_bar_visible = s.bar_visible;
    s.bar_visible = false;
  } else {
    s.bar_visible = s.windowed_bar_visible;
  }
  runtime_menu_note_visibility();
  runtime_menu_release_input();
}

void psx_runtime_menu_init(SDL_Window* window) {
  RuntimeMenuState& s = g_runtime_menu;
  s.window = window;
  s.fullscreen = window_fullscreen(window);
  s.present_once = false;
  s.windowed_bar_visible = psx_runtime_menu_restore_settings();
  // Needs the fullscreen flag read above. Starting in fullscreen hides the bar but keeps the
  // restored choice for the return to a window.
  s.bar_visible = s.windowed_bar_visible && !s.fullscreen;
  s.input_captured = false;
  s.changed = 0;
  s.reset_input = false;
  s.slot_cache_valid = false;
  s.status_text[0] = '\0';
  s.status_kind = 0;
  s.capture_button = -1;
  s.savestates_stale = true;
  const bool gl = SDL_GL_GetCurrentContext() != nullptr;
  if (gl) s.bind_framebuffer = reinterpret_cast<RuntimeMenuBindFramebuffer>(SDL_GL_GetProcAddress("glBindFramebuffer"));
  if (!s.imgui_context && window && gl) runtime_menu_create_context();
}

void psx_runtime_menu_shutdown(void) {
  RuntimeMenuState& s = g_runtime_menu;
  if (s.changed) runtime_menu_save();
  if (s.imgui_context) {
    RuntimeMenuContextScope scope;
    // Must run while s.window is still set, or SDL_StopTextInput() would be skipped.
    runtime_menu_stop_text_input();
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext(s.imgui_context);
  }
  // If the menu's context was already current on entry, the scope has just restored a pointer to
  // the destroyed context. This clears it, and must do so before imgui_context is reset.
  if (ImGui::GetCurrentContext() == s.imgui_context) ImGui::SetCurrentContext(nullptr);
  s.imgui_context = nullptr;
  s.window = nullptr;
  s.bind_framebuffer = nullptr;
  s.input_captured = false;
  s.text_input_active = false;
  s.interpolation_suspended = false;
  s.capture_button = -1;
  s.frame_drawn = false;
}

bool psx_runtime_menu_capture_input(void) {
  const RuntimeMenuState& s = g_runtime_menu;
  return s.bar_visible && s.input_captured && s.window && (SDL_GetWindowFlags(s.window) & SDL_WINDOW_INPUT_FOCUS);
}

bool psx_runtime_menu_needs_present(void) {
  runtime_menu_track_fullscreen();
  return g_runtime_menu.bar_visible || g_runtime_menu.present_once;
}

void psx_runtime_menu_pre_swap_target(uint32_t framebuffer) {
  runtime_menu_render(framebuffer);
  g_runtime_menu.present_once = false;
}

void psx_runtime_menu_note_savestates_changed(void) { g_runtime_menu.savestates_stale = true; }

void psx_runtime_menu_savestate_status(const char* text, int32_t kind) {
  RuntimeMenuState& s = g_runtime_menu;
  const size_t n = text ? strnlen(text, sizeof(s.status_text) - 1) : 0;
  if (n) std::memcpy(s.status_text, text, n);
  s.status_text[n] = '\0';
  // Only the low byte is kept: -1 is stored as 255, which still counts as an error.
  s.status_kind = static_cast<uint8_t>(kind & 0xFF);
}
