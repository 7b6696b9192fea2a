// The mods toolbar (see mods_toolbar.h). The entries are rebuilt on every
// call; each action holds copies of what it needs, not the provider rows.
#include "launcher/pages/mods/mods_toolbar.h"

#include <imgui.h>
#include <stdio.h>

#include <string>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/mods/mod_actions.h"
#include "launcher/pages/mods/mod_install_job.h"
#include "launcher/pages/mods/mods_set_all.h"

namespace {

// The picker's NUL-separated answer; one buffer for the front-end.
char s_pick_buffer[65536];

// Label and hint are copied into strings, so a caller may pass the c_str() of a temporary.
LauncherModListEntry action(const char* label, const char* hint, std::function<void()> run) {
  LauncherModListEntry e;
  e.kind = LauncherModListEntry::kind_action;
  e.text = label;
  e.hint = hint;
  e.action = std::move(run);
  return e;
}

}  // namespace

// A null provider, a null extension and an empty one all give the default. The text includes its
// dot, since the picker pattern puts only "*" in front: "*.durodi".
const char* launcher_ui_mod_package_extension(const ValethLauncherCModProvider* p) {
  return p && p->package_file_extension && *p->package_file_extension ? p->package_file_extension : ".durodi";
}

const char* launcher_ui_mod_package_filter(const ValethLauncherCModProvider* p) {
  return p && p->package_file_label && *p->package_file_label ? p->package_file_label
                                                              : "Corvane mod package (.durodi)";
}

// A positive count starts the install job, a negative one reports that no picker is available, and
// zero leaves the status line as it was.
void launcher_ui_mod_install_pick(LauncherModel* m) {
  if (!m) return;
  // Kept in a named string because patterns holds only a pointer into it, which must stay valid
  // through the picker call.
  const std::string pattern = std::string("*") + launcher_ui_mod_package_extension(m->mod_provider);
  const char* patterns[] = {pattern.c_str()};
  const int count = launcher_pick_files(launcher_i18n_text("Install Mod Packages"), patterns, 1,
                                        launcher_ui_mod_package_filter(m->mod_provider), s_pick_buffer,
                                        sizeof s_pick_buffer);
  // The job copies the paths out of the shared buffer before this returns, so a later pick can
  // overwrite the buffer. While this model's job is still running, the new pick is dropped.
  if (count > 0) launcher_ui_mod_install_start(m, s_pick_buffer, count);
  else if (count < 0)
    snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s", "No native multi-file picker is available.");
}

void launcher_ui_mod_install_button(LauncherModel* m, const char* install_word) {
  if (!m) return;
  char label[96];
  // A long word or extension is cut to fit the 96 bytes, terminator included.
  snprintf(label, sizeof label, "%s %s", install_word, launcher_ui_mod_package_extension(m->mod_provider));
  if (ImGui::Button(label)) launcher_ui_mod_install_pick(m);
}

void launcher_ui_mods_enable_all_action(LauncherModel* m) { launcher_ui_mods_set_all(m, true); }
void launcher_ui_mods_disable_all_action(LauncherModel* m) { launcher_ui_mods_set_all(m, false); }

// The actions capture the model as a plain pointer, so the model must outlive the returned
// entries. The provider is not captured: the install and set-all actions read it from the model
// again when they run.
std::vector<LauncherModListEntry> launcher_ui_mods_toolbar(LauncherModel* m) {
  std::vector<LauncherModListEntry> out;
  const ValethLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p) return out;
  const std::string extension = launcher_ui_mod_package_extension(p);
  out.push_back(action((std::string(launcher_i18n_text("Install")) + " " + extension + "\xe2\x80\xa6").c_str(),
                       launcher_i18n_text("Install mod packages from files on this computer."),
                       [m] { launcher_ui_mod_install_pick(m); }));
  if (p->add_texture_pack) {
    // The count is taken while the toolbar is built, not when the action runs, and the lambda
    // keeps it by value. An entry held for longer therefore passes on the older number; a provider
    // without feature_count gives 0.
    const int before = p->feature_count ? p->feature_count(p->user) : 0;
    out.push_back(action(launcher_i18n_text("Add texture pack\xe2\x80\xa6"),
                         launcher_i18n_text("Pick a folder of replacement textures: the <name>-texture-replacements "
                                            "folder or the folder that contains it."),
                         [m, before] { launcher_ui_add_texture_pack(m, before); }));
  }
  // This asks for all five feature operations, more than launcher_ui_mods_set_all itself checks,
  // so the two entries appear only where the feature list can be shown as well.
  if (launcher_ui_mod_has_feature_ops(p)) {
    out.push_back(action(launcher_i18n_text("Enable all"), launcher_i18n_text("Enable every installed mod feature."),
                         [m] { launcher_ui_mods_enable_all_action(m); }));
    out.push_back(action(launcher_i18n_text("Disable all"),
                         launcher_i18n_text("Disable every installed mod feature."),
                         [m] { launcher_ui_mods_disable_all_action(m); }));
  }
  return out;
}
