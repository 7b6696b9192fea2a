// The front-end loop (see launcher_backend.h). Each frame waits up to 16 ms
// for events and hands every one to ImGui, polls the gamepads and the
// background job, draws the view, lets the automation script run its next
// command between drawing and presenting, and presents. Until the views are
// built, every view is one placeholder window with the game's title, the
// view's name, the image the host would boot and the "Play" and "Quit"
// buttons.
#include "launcher/views/launcher_backend.h"

#include <dlfcn.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <initializer_list>

#include "launcher/core/binds/gamepad_map.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/boot_timing.h"
#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_debug.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_gl.h"
#include "launcher/core/launcher_jobs.h"
#include "launcher/views/capture_events.h"
#include "launcher/views/startup_lists.h"

namespace {

// Play starts the game only when the model says it can; a refused Play
// shows the BIOS status line from then on.
void placeholder_view(LauncherModel* m, const LauncherPlatform* p, bool* play_refused) {
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(float(p->logical_width), float(p->logical_height)));
  ImGui::Begin("Launcher", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBackground);
  ImGui::TextUnformatted(m->title);
  ImGui::TextUnformatted(m->subtitle);
  ImGui::Separator();
  ImGui::TextUnformatted(launcher_view_name(int(m->view)));
  ImGui::Text("%s: %s", m->media_noun, m->disc_loaded ? m->disc_path : "(none)");
  ImGui::Spacing();
  const bool enter = ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
  if (ImGui::Button("Play") || enter) {
    if (launcher_model_can_launch(m)) m->exit_code = LAUNCHER_EXIT_PLAY;
    else *play_refused = true;
  }
  ImGui::SameLine();
  if (ImGui::Button("Quit")) m->exit_code = LAUNCHER_EXIT_CLOSED;
  if (*play_refused) ImGui::TextUnformatted(launcher_i18n_text(m->bios_status_text));
  ImGui::End();
}

// ImGui's OpenGL3 backend resolves its entry points once per process but
// closes the GL libraries it opened at every shutdown; a second launcher run
// in the process would call into an unloaded library. Keeping the GL
// libraries resident once they are loaded keeps those entry points valid.
void keep_gl_libraries_resident() {
  for (const char* name : {"libOpenGL.so.0", "libEGL.so.1", "libGLX.so.0", "libGL.so.1"})
    dlopen(name, RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD | RTLD_NODELETE);
}

// A running capture takes the key, mouse and gamepad events (see
// capture_events.h); ImGui gets the rest.
void drain_events(LauncherPlatform* p, LauncherModel* m, const LauncherPadInfo* pads, int pad_count) {
  SDL_Event e;
  if (SDL_WaitEventTimeout(&e, 16)) {
    do {
      if (e.type == SDL_EVENT_QUIT || e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED) p->quit_requested = 1;
      if (launcher_capture_route_event(m, e, pads, pad_count)) ImGui_ImplSDL3_ProcessEvent(&e);
    } while (SDL_PollEvent(&e));
  }
}

}  // namespace

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, const LauncherTheme* theme) {
  launcher_boot_timing_mark("vui:backend_run:begin");
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;
  ImGui::GetStyle().FontSizeBase = theme->font_size;
  ImGui_ImplSDL3_InitForOpenGL(p->window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  keep_gl_libraries_resident();
  launcher_boot_timing_mark("vui:imgui_gl_ready");
  launcher_debug_init();
  launcher_views_load_startup_lists();

  LauncherPadInfo pads[LAUNCHER_PAD_SLOTS];
  int pad_count = 0;
  bool presented = false, play_refused = false;
  while (m->exit_code == LAUNCHER_EXIT_NONE) {
    if (p->quit_requested) break;
    drain_events(p, m, pads, pad_count);
    launcher_platform_refresh_metrics(p);
    pad_count = launcher_input_poll(pads, LAUNCHER_PAD_SLOTS, m->gyro_enabled);
    launcher_binds_sync_psx_pad_sources(m, pads, pad_count);
    launcher_binds_hydrate_snes_pad_names(m, pads, pad_count);
    launcher_capture_poll(m, pads, pad_count);
    launcher_model_poll_prepare_disc(m);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    placeholder_view(m, p, &play_refused);
    ImGui::Render();
    if (const LauncherGl* gl = launcher_gl()) {
      gl->Viewport(0, 0, p->pixel_width, p->pixel_height);
      gl->ClearColor(theme->backdrop.r, theme->backdrop.g, theme->backdrop.b, theme->backdrop.a);
      gl->Clear(GL_COLOR_BUFFER_BIT);
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    launcher_debug_step(p, m);
    launcher_platform_present(p);
    if (!presented) {
      presented = true;
      launcher_boot_timing_mark("vui:first_swap");
    }
  }

  launcher_input_shutdown();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  if (m->exit_code == LAUNCHER_EXIT_NONE) m->exit_code = LAUNCHER_EXIT_CLOSED;
  if (m->exit_code == LAUNCHER_EXIT_PLAY || m->exit_code == LAUNCHER_EXIT_RELAUNCH)
    launcher_binds_prepare_psx_launch(m, pads, pad_count);
  return int(m->exit_code);
}
