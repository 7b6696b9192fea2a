// The settings mods page's detail pane (see settings_mods_page.h). No state
// of its own: every section is fetched from the provider per frame, and a
// change is seen on the next one.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/mods/mod_actions.h"
#include "launcher/pages/mods/mod_feature_details.h"
#include "launcher/pages/mods/mod_page_text.h"
#include "launcher/pages/mods/option_editors.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/views/mods/settings_mods_page.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Draws the feature's identity from top to bottom: name, channel and group on one line, then
// origin, author, source, channel note and description. Channels 1 and 2 get a label and a note, 1
// in the warning colour and 2 in the heading colour; other values get neither.
void heading(const LauncherTheme* th, const ValethLauncherCModFeature& f) {
  launcher_ui_text_in(th->heading, f.name);
  if (f.channel == 1 || f.channel == 2) {
    ImGui::SameLine();
    launcher_ui_text_in(f.channel == 1 ? th->warning : th->heading, tr(launcher_ui_mod_channel_label(f.channel)));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    launcher_ui_text_in(th->text_dim, f.group);
  }
  char origin[256];
  // The package id stands in for a missing name, and the extra space is printed only with a
  // version: "Trees" and "1.2" give "From Trees 1.2", while no version gives "From Trees" with
  // nothing trailing.
  snprintf(origin, sizeof origin, "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
           f.version[0] ? " " : "", f.version);
  launcher_ui_text_in(th->text_dim, origin);
  launcher_ui_mod_author_line(f.author, f.links, int(f.link_count), th);
  launcher_ui_mod_source_link(f.source_url, f.source_name, th);
  if (f.channel == 1 || f.channel == 2) {
    launcher_ui_wrapped_text_in(f.channel == 1 ? th->warning : th->heading,
                                tr(launcher_ui_mod_channel_note(f.channel)));
    ImGui::Spacing();
  }
  if (f.description[0]) {
    // Passed through "%s" because the wrapped-text call takes a format string and a description
    // may contain percent signs.
    ImGui::TextWrapped("%s", f.description);
    ImGui::Spacing();
  }
}

// The button is offered only while the feature is on; when it is off, the text says to enable it
// first.
void camera_section(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCModFeature& f) {
  if (!f.camera_input) return;
  ImGui::Separator();
  ImGui::Spacing();
  launcher_ui_text_in(th->accent, tr("3D camera controls"));
  if (f.enabled) {
    ImGui::TextWrapped("%s", tr("This mod adds live camera input. Review the current right-stick and keyboard "
                                "bindings before playing."));
    if (ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
  } else {
    ImGui::TextWrapped("%s", tr("Enable this feature to expose its camera bindings on the Controller page."));
  }
  ImGui::Spacing();
}

void texture_pack_section(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCModFeature& f) {
  if (!f.texture_pack) return;
  const ValethLauncherCModProvider* p = m->mod_provider;
  ImGui::Separator();
  ImGui::Spacing();
  launcher_ui_text_in(th->accent, tr("Folder"));
  ImGui::TextWrapped("%s", f.pack_path);
  // A warning note takes the place of the image count. A note that is no warning leaves the count
  // here and is drawn later by the pane itself.
  if (f.note_is_warning && f.note[0]) {
    launcher_ui_text_in(th->warning, f.note);
  } else {
    char count[96];
    snprintf(count, sizeof count, "%u %s", f.image_count, tr("replacement images"));
    launcher_ui_text_in(th->heading, count);
  }
  ImGui::Spacing();
  // Removal is an optional provider operation; without it the section ends before the button.
  if (!p->remove_texture_pack) return;
  // The removal runs only on a click, and the selection and status change only if it succeeds. The
  // selection steps back one entry, so 4 becomes 3, while 0 stays 0.
  if (ImGui::Button(tr("Remove from list")) && launcher_ui_forget_texture_pack(m, f.package_id, f.id)) {
    if (m->mod_selected_feature > 0) --m->mod_selected_feature;
    snprintf(m->mod_status_text, sizeof m->mod_status_text, "%s",
             tr("Texture pack removed. Its folder was not touched."));
  }
  // Refers to the item submitted last, so this test has to stay directly after the button.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("The folder and its images are kept on disk."));
}

// Needs the three resource callbacks, the setter included, because each listed file comes with a
// button to choose its path. The section with its separators is left out entirely when there are
// no resources.
void resource_section(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCModFeature& f) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  if (!p->resource_count || !p->resource_at || !p->set_resource_path) return;
  const int count = p->resource_count(p->user, f.package_id, f.id);
  if (count <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  launcher_ui_text_in(th->accent, tr("Required owner files"));
  for (int i = 0; i < count; ++i) {
    ValethLauncherCModResource r{};
    // A resource that can't be fetched is skipped before PushID, which keeps the ID stack
    // balanced.
    if (!p->resource_at(p->user, f.package_id, f.id, i, &r)) continue;
    // Several resources can show the same button text, and ImGui derives a button's identity from
    // its text; the resource id keeps them apart.
    ImGui::PushID(r.id);
    ImGui::TextUnformatted(r.name);
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    launcher_ui_text_in(r.valid ? th->heading : th->warning, r.status[0] ? r.status : tr("Not selected"));
    if (r.path[0]) {
      // Only the file name is printed; the full path is in the tooltip.
      launcher_ui_text_in(th->text_dim, launcher_ui_mod_file_name(r.path));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const bool folder = launcher_ui_mod_resource_is_folder(r);
    const char* button = folder ? (r.path[0] ? "Change folder" : "Select folder")
                                : (r.path[0] ? "Change file" : "Select file");
    if (ImGui::Button(tr(button))) launcher_ui_mod_pick_resource_path(m, f, r, "Changes apply on PLAY.");
    ImGui::Spacing();
    ImGui::PopID();
  }
}

// Lists the provider's notices about this feature. Severity 2 is drawn as a warning, any other
// value dimmed; the subject and the other feature involved each get a line only when they are
// filled in.
void validation_section(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCModFeature& f) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  if (!p->feature_notice_count || !p->feature_notice_at) return;
  const int count = p->feature_notice_count(p->user, f.package_id, f.id);
  if (count <= 0) return;
  ImGui::Spacing();
  launcher_ui_text_in(th->accent, "Validation");
  ImGui::Separator();
  for (int i = 0; i < count; ++i) {
    ValethLauncherCModNotice d{};
    if (!p->feature_notice_at(p->user, f.package_id, f.id, i, &d)) continue;
    ImGui::PushID(i);
    launcher_ui_wrapped_text_in(d.severity == 2 ? th->warning : th->text_dim, d.message);
    char line[320];
    if (d.subject[0]) {
      snprintf(line, sizeof line, tr("Resource: %s"), d.subject);
      launcher_ui_text_in(th->text_dim, line);
    }
    if (d.feature_id[0]) {
      // Package "trees" and feature "leaves" read "trees / leaves"; without a package id the
      // separator goes too, leaving "leaves".
      snprintf(line, sizeof line, tr("Also involved: %s%s%s"), d.package_id, d.package_id[0] ? " / " : "",
               d.feature_id);
      launcher_ui_text_in(th->text_dim, line);
    }
    ImGui::PopID();
  }
}

void options_section(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCModFeature& f) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  if (f.option_count == 0 || !p->feature_option_at) return;
  ImGui::Spacing();
  ImGui::Separator();
  std::string group;
  for (int i = 0; i < int(f.option_count); ++i) {
    ValethLauncherCModOption o{};
    if (!p->feature_option_at(p->user, f.package_id, f.id, i, &o)) continue;
    // A heading is drawn when the group differs from that of the option before, so the provider
    // has to deliver a group's options in a row: A, A, B, A gives three headings. The variable
    // starts empty, so ungrouped options at the very top have none.
    if (group != o.group) {
      group = o.group;
      ImGui::Spacing();
      launcher_ui_text_in(th->accent, o.group[0] ? o.group : tr("Configuration"));
      ImGui::Separator();
    }
    launcher_ui_mod_option_editor(m, &f, &o);
  }
}

}  // namespace

// The three checks here are what let the sections use the model, theme and provider without
// testing them again. Each section tests its own optional callbacks and draws nothing if it has
// nothing to show.
void launcher_ui_mod_detail_pane(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCModFeature& f) {
  if (!m || !th || !m->mod_provider) return;
  heading(th, f);
  camera_section(m, th, f);
  texture_pack_section(m, th, f);
  resource_section(m, th, f);
  if (f.note[0]) {
    ImGui::Spacing();
    launcher_ui_text_in(f.note_is_warning ? th->warning : th->text_dim, f.note);
  }
  validation_section(m, th, f);
  options_section(m, th, f);
}
