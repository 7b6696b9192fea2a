// The install modal (see mod_install_modal.h). It follows the job while it
// is active and closes and resets it in the frame after the job finished,
// so the summary stays in the status line and the next pick starts from a
// clean record.
#include "launcher/pages/mods/mod_install_modal.h"

#include <imgui.h>
#include <stdio.h>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/mods/mod_install_job.h"
#include "launcher/pages/mods/mod_page_text.h"
#include "launcher/pages/text/page_text.h"

namespace {

constexpr const char* kPopup = "Installing mod packages";

void trust_prompt(LauncherModel* m, const LauncherTheme* t, const LauncherModInstallJob& job) {
  const ValethLauncherCModInspection& info = job.inspection;
  launcher_ui_text_in(t->heading, launcher_i18n_text("Trust native code?"));
  ImGui::TextWrapped("%s %s", info.name, info.version);
  ImGui::TextWrapped("%s: %s", launcher_i18n_text("Author"), info.author);
  ImGui::TextWrapped("%s", launcher_ui_mod_file_name(job.paths[job.next].c_str()));
  ImGui::Spacing();
  ImGui::TextWrapped("%s", launcher_i18n_text(
                               "This mod contains native C/C++ code that runs with the same permissions as the "
                               "game. It can access your files, execute programs, or harm your computer. Install "
                               "only mods from sources you trust. Are you sure you want to install it?"));
  ImGui::Spacing();
  if (ImGui::Button(launcher_i18n_text("Do not trust"))) launcher_ui_mod_install_decline(m);
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Trust and install"))) launcher_ui_mod_install_trust(m);
}

void progress_panel(const LauncherModel* m, const LauncherTheme* t, const LauncherModInstallJob& job) {
  launcher_ui_text_in(t->heading, "Installing packages...");
  ImGui::TextWrapped("%s", m->mod_status_text);
  const size_t n = job.paths.size();
  char overlay[48];
  snprintf(overlay, sizeof overlay, "%zu / %zu", job.next, n);
  ImGui::ProgressBar(n ? float(job.next) / float(n) : 0.0f, ImVec2(440.0f, 0.0f), overlay);
  launcher_ui_text_in(t->text_dim, "The launcher will continue with the next package automatically.");
}

}  // namespace

void launcher_ui_mod_install_modal(LauncherModel* m, const LauncherTheme* t) {
  LauncherModInstallJob& job = launcher_ui_mod_install_job();
  if (!m || !t || job.owner != m) return;
  if (job.active && !ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  // 500 wide; a height of 0 fits the content on every frame.
  ImGui::SetNextWindowSize(ImVec2(500.0f, 0.0f), ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize;
  if (ImGui::BeginPopupModal(kPopup, nullptr, flags)) {
    // A job that finished in this frame (its last step ran before the
    // modal, or a button below ended it) keeps the panel up, with the
    // summary, until the next frame.
    const bool finished_now = !job.active && job.finished_frame == ImGui::GetFrameCount();
    if (job.active && job.awaiting_trust) {
      trust_prompt(m, t, job);
    } else if (job.active || finished_now) {
      progress_panel(m, t, job);
    } else {
      ImGui::CloseCurrentPopup();
      job = LauncherModInstallJob{};
    }
    ImGui::EndPopup();
  } else if (!job.active) {
    job = LauncherModInstallJob{};
  }
}
