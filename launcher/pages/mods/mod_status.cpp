/*
 * Turns the outcome of mod operations into one status line, formatted into the model's fixed-size
 * mod_status_text, where a newer message replaces the older one. A failed operation takes its text
 * from the provider; an install job supplies its counts and first error and is then marked
 * inactive. The camera check scans the provider's features afresh on each call, while the
 * text-option row keeps its edit state in statics between frames.
 */
#include "launcher/pages/mods/mod_status.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/mods/mod_page_text.h"

void launcher_ui_mod_error_status(LauncherModel* m) {
  if (!m) return;
  const char* error = launcher_ui_mod_provider_error(m->mod_provider);
  if (!error) error = launcher_i18n_text("The mod operation failed.");
  // The error goes through "%s" because a percent sign in provider text would otherwise be read as
  // a format directive.
  snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s", error);
}

void launcher_ui_install_result_status(LauncherModel* m, LauncherModInstallJob* job) {
  if (!m || !job) return;
  char* out = m->mod_status_text;
  const size_t n = sizeof m->mod_status_text;
  const int installed = int(job->installed), failed = int(job->failed);
  const char* error = job->first_error.c_str();
  if (failed > 0) {
    if (installed > 0)
      snprintf(out, n, launcher_i18n_text("%d installed; %d failed. %s"), installed, failed, error);
    else
      snprintf(out, n, launcher_i18n_text("%d package installation%s failed. %s"), failed, failed == 1 ? "" : "s",
               error);
  } else if (installed == 1) {
    snprintf(out, n, "%s", launcher_i18n_text("Package installed. Changes apply when you press PLAY."));
  } else {
    snprintf(out, n, launcher_i18n_text("%d packages installed. Changes apply when you press PLAY."), installed);
  }
  // Written last so that it replaces the line chosen above: 2 installed, 1 declined and 0 failed
  // first gives the "2 packages installed" text, then this one with all three counts.
  if (job->declined > 0)
    snprintf(out, n, launcher_i18n_text("%d installed; %d declined; %d failed. %s"), installed, int(job->declined),
             failed, error);
  job->active = false;
}

bool launcher_ui_camera_mods_present(const LauncherModel* m) {
  const ValethLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_at) return false;
  const int count = p->feature_count(p->user);
  ValethLauncherCModFeature feature;
  // The row is read only after feature_at succeeds; until then it is uninitialized.
  for (int i = 0; i < count; ++i)
    if (p->feature_at(p->user, i, &feature) && feature.enabled && feature.camera_input) return true;
  return false;
}

namespace {

// One edit buffer for every text option: only one field is edited at a
// time, and the others show their option's value.
char s_text_edit[128];
ImGuiID s_text_edit_id = 0;

}  // namespace

bool launcher_ui_text_option_row(const ValethLauncherCModOption* option, char out[128]) {
  if (!option) return false;
  ImGui::TextUnformatted(option->name);
  ImGui::SameLine(260.0f);
  ImGui::SetNextItemWidth(230.0f);
  const ImGuiID id = ImGui::GetID("##text");
  // While this field is being edited the ids match and the option's value is not loaded over the
  // buffer. The id depends on ImGui's ID stack, so rows need different ID scopes to be told apart.
  if (id != s_text_edit_id) snprintf(s_text_edit, sizeof s_text_edit, "%s", option->value);
  ImGui::InputText("##text", s_text_edit, sizeof s_text_edit);
  if (ImGui::IsItemActivated()) s_text_edit_id = id;
  bool changed = false;
  // The item queries refer to the last widget submitted, so nothing may be drawn between the
  // InputText and them. Without a finished change, out stays unwritten.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    snprintf(out, 128, "%s", s_text_edit);
    changed = true;
  }
  if (ImGui::IsItemDeactivated()) s_text_edit_id = 0;
  return changed;
}
