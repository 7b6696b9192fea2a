#include "launcher/views/view_drivers.h"

#include <imgui.h>

#include "launcher/core/launcher_bios.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/pages/netplay_ops.h"
#include "launcher/pages/builtin_picker.h"
#include "launcher/pages/setup_modals.h"
#include "launcher/views/dashboard_view.h"
#include "launcher/views/dashboard_dialogs.h"
#include "launcher/views/setup_wizard.h"

namespace {

constexpr ImGuiWindowFlags kFullWindow = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground;

void begin_full_window(const char* name) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::Begin(name, nullptr, kFullWindow);
}

// Both drivers own the built-in browser's popup; the first-run wizard draws
// it embedded instead.
void draw_builtin_picker(LauncherModel* m, const LauncherTheme* th) {
  if (g_builtin_picker.open && !g_builtin_picker.embedded) launcher_ui_builtin_picker_modal(m, th);
}

// Both drivers own the setup and confirmation modals: the first-run wizard
// while a host with setup jobs asks for it, the progress panel while a job
// runs (in the wizard's place), and the four confirmations by their flags.
void draw_setup_modals(LauncherModel* m, const LauncherTheme* th) {
  if (m->setup_jobs_available && m->setup_requested && !m->job_running) launcher_ui_setup_wizard(m, th);
  launcher_ui_setup_progress_modal(m, th);
  launcher_ui_bios_switch_modal(m, th);
  launcher_ui_bios_play_modal(m, th);
  launcher_ui_pgo_confirm_modal(m, th);
  launcher_ui_fmv_timing_confirm_modal(m, th);
}

}  // namespace

void launcher_ui_secondary_view(LauncherModel* m, const LauncherTheme* th, float) {
  begin_full_window("##launcher");
  ImGui::End();
  draw_builtin_picker(m, th);
  draw_setup_modals(m, th);
}

void launcher_ui_views_reset() {
  launcher_ui_dashboard_reset();
  launcher_ui_dashboard_dialogs_reset();
}

bool launcher_ui_view_is_secondary(const LauncherModel* m) {
  const uint32_t v = m->view;
  return v == 3 || v == 7 || v == 8 || v == 9 || launcher_netplay_in_lobby(m);
}
