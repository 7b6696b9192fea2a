// The package-install job (see mod_install_job.h). One step per frame: a
// file is announced on one frame, so the status line is drawn once before
// the blocking inspection and installation of the next frame. A file with
// native code stops the job until the player answers in the install modal;
// only "Trust and install" hands the inspected digest to the provider,
// which installs nothing whose archive no longer has that digest.
#include "launcher/pages/mods/mod_install_job.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_model.h"
#include "launcher/pages/mods/mod_page_text.h"
#include "launcher/pages/mods/mod_status.h"

LauncherModInstallJob& launcher_ui_mod_install_job() {
  static LauncherModInstallJob job;
  return job;
}

namespace {

void fail(LauncherModInstallJob& job, const std::string& message) {
  ++job.failed;
  if (job.first_error.empty()) job.first_error = message;
}

// The summary line; the job stops being active.
void finish(LauncherModel* m, LauncherModInstallJob& job) {
  launcher_ui_install_result_status(m, &job);
  job.finished_frame = ImGui::GetCurrentContext() ? ImGui::GetFrameCount() : -1;
}

// Leaves the current file and finishes after the last one.
void advance(LauncherModel* m, LauncherModInstallJob& job) {
  job.inspection = {};
  job.inspected = job.trusted = job.awaiting_trust = job.announced = false;
  ++job.next;
  if (job.next >= job.paths.size()) finish(m, job);
}

bool owns_running(LauncherModel* m, const LauncherModInstallJob& job) {
  return m && job.owner == m && job.active;
}

}  // namespace

void launcher_ui_mod_install_start(LauncherModel* m, const char* paths, int count) {
  if (!m || !m->mod_provider || !paths || count <= 0) return;
  LauncherModInstallJob& job = launcher_ui_mod_install_job();
  if (owns_running(m, job)) return;
  job = LauncherModInstallJob{};
  job.owner = m;
  job.active = true;
  // An empty text ends the list early: no path is empty, and the picker's
  // buffer ends with one.
  for (const char* p = paths; *p && int(job.paths.size()) < count; p += strlen(p) + 1) job.paths.emplace_back(p);
  if (job.paths.empty()) {
    job = LauncherModInstallJob{};
    return;
  }
  snprintf(m->mod_status_text, sizeof m->mod_status_text, launcher_i18n_text("Preparing to install %zu package%s..."),
           job.paths.size(), job.paths.size() == 1 ? "" : "s");
}

void launcher_ui_mod_install_progress(LauncherModel* m) {
  LauncherModInstallJob& job = launcher_ui_mod_install_job();
  if (!owns_running(m, job) || job.awaiting_trust) return;
  if (job.next >= job.paths.size()) {
    finish(m, job);
    return;
  }
  const std::string& path = job.paths[job.next];
  const char* name = launcher_ui_mod_file_name(path.c_str());
  if (!job.announced) {
    snprintf(m->mod_status_text, sizeof m->mod_status_text, launcher_i18n_text("Installing package %zu of %zu: %s"),
             job.next + 1, job.paths.size(), name);
    job.announced = true;
    return;
  }

  const ValethLauncherCModProvider* p = m->mod_provider;
  if (!job.inspected && p && p->inspect_package) {
    if (!p->inspect_package(p->user, path.c_str(), &job.inspection)) {
      const char* e = launcher_ui_mod_provider_error(p);
      fail(job, e ? e : launcher_i18n_text("Cannot inspect package"));
      advance(m, job);
      return;
    }
    job.inspected = true;
    if (job.inspection.native_code) {
      job.awaiting_trust = true;
      return;
    }
  }

  int ok = 0;
  if (p && job.trusted && p->install_trusted_package)
    ok = p->install_trusted_package(p->user, path.c_str(), job.inspection.sha256);
  else if (p && !job.trusted && p->install_package)
    ok = p->install_package(p->user, path.c_str());
  if (ok) {
    ++job.installed;
  } else {
    const char* e = launcher_ui_mod_provider_error(p);
    fail(job, std::string(name) + ": " + (e ? e : launcher_i18n_text("installation failed")));
  }
  advance(m, job);
}

void launcher_ui_mod_install_trust(LauncherModel* m) {
  LauncherModInstallJob& job = launcher_ui_mod_install_job();
  if (!owns_running(m, job) || !job.awaiting_trust) return;
  job.awaiting_trust = false;
  job.trusted = true;
}

void launcher_ui_mod_install_decline(LauncherModel* m) {
  LauncherModInstallJob& job = launcher_ui_mod_install_job();
  if (!owns_running(m, job) || !job.awaiting_trust) return;
  ++job.declined;
  advance(m, job);
}
