// The installed-packages page (see mods_page.h). Every frame reads the
// provider afresh; a failed operation leaves its reason in the status line
// beside the search field.
#include "launcher/views/mods/mods_page.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/mods/mod_actions.h"
#include "launcher/pages/mods/mod_list.h"
#include "launcher/pages/mods/mod_page_text.h"
#include "launcher/pages/mods/mods_toolbar.h"
#include "launcher/pages/mods/option_editors.h"
#include "launcher/pages/text/page_text.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The search field edits the model's buffer in place. Because this runs before the list and the
// details, both already filter by the text typed in this frame.
void top_line(LauncherModel* m, const LauncherTheme* th) {
  launcher_ui_mod_install_button(m, tr("Install"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300.0f);
  ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), m->mod_search_text,
                           sizeof m->mod_search_text);
  if (m->mod_status_text[0]) {
    ImGui::SameLine();
    launcher_ui_text_in(th->warning, m->mod_status_text);
  }
  ImGui::Spacing();
}

// Draws the packages that pass the search. With feature operations the label leaves out the
// enabled state, since switching is then done per feature and not per package.
void package_list(LauncherModel* m, const LauncherTheme* th, bool features) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), ImGuiChildFlags_Borders);
  bool drawn = false;
  const int count = p->package_count(p->user);
  for (int i = 0; i < count; ++i) {
    ValethLauncherCModPackage row{};
    // Skipped rows do not renumber the others: i remains the provider's index, and that is what
    // the selection stores. A search can therefore hide the selected package while the details
    // pane goes on showing it.
    if (!p->package_at(p->user, i, &row) || !launcher_ui_text_filter_match(m->mod_search_text, row)) continue;
    drawn = true;
    // Keeps rows apart that have the same name and version.
    ImGui::PushID(i);
    char label[196];
    if (features) snprintf(label, sizeof label, "%s\n%s", row.name, row.version);
    else
      snprintf(label, sizeof label, "%s\n%s  %s", row.name, row.version,
               tr(row.enabled ? "[enabled]" : "[disabled]"));
    if (ImGui::Selectable(label, i == m->mod_selected_package, 0, ImVec2(0.0f, 52.0f))) m->mod_selected_package = i;
    if (row.has_note) launcher_ui_text_in(th->warning, row.note);
    ImGui::PopID();
  }
  // Also covers a provider that has no packages at all.
  if (!drawn) launcher_ui_text_in(th->text_dim, tr("No matching packages."));
  ImGui::EndChild();
}

// Appears only if the provider can list and switch versions and at least two are installed, since
// one version leaves nothing to choose.
void version_picker(LauncherModel* m, const ValethLauncherCModPackage& row) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  if (!p->version_count || !p->version_at || !p->select_package_version) return;
  const int count = p->version_count(p->user, row.id);
  if (count < 2) return;
  ImGui::SameLine();
  ImGui::SetNextItemWidth(170.0f);
  if (ImGui::BeginCombo("##mod_version", row.version)) {
    for (int i = 0; i < count; ++i) {
      ValethLauncherCModVersion v{};
      if (!p->version_at(p->user, row.id, i, &v)) continue;
      ImGui::PushID(i);
      if (ImGui::Selectable(v.version, v.selected != 0)) launcher_ui_select_version_action(m, row.id, v.version);
      // Opens the list with the focus on the version in use.
      if (v.selected) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
}

// Asks before removing: the first button only opens the modal, and the action runs from the button
// inside it.
void remove_button(LauncherModel* m, const ValethLauncherCModPackage& row) {
  if (!row.removable) return;
  ImGui::SameLine();
  // The same text opens the pop-up and draws it. ImGui finds a pop-up by its title, so the two
  // calls have to agree.
  const char* title = tr("Remove mod package?");
  if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup(title);
  // EndPopup may be called only after a true result, hence the early return.
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::TextWrapped(tr("Remove %s %s from this installation?"), row.name, row.version);
  if (ImGui::Button(tr("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
  ImGui::SameLine();
  if (ImGui::Button(tr("Remove"), ImVec2(110.0f, 0.0f))) {
    // After a successful removal the selection moves up one place, with 0 staying 0. The dialog
    // closes either way.
    if (launcher_ui_remove_version_action(m, row.id, row.version) && m->mod_selected_package >= 1)
      --m->mod_selected_package;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// What the search looks in: a name, the package's id and author, and a
// description.
std::string package_search_text(const char* name, const ValethLauncherCModPackage& row, const char* description) {
  return std::string(name) + " " + row.id + " " + row.author + " " + description;
}

// Collects the choices the provider delivers. A missing callback gives an empty list, and a failed
// fetch drops that entry, so the result can be shorter than choice_count.
std::vector<ValethLauncherCModChoice> package_choices(const ValethLauncherCModProvider* p,
                                                      const ValethLauncherCModPackage& row,
                                                      const ValethLauncherCModOption& o) {
  std::vector<ValethLauncherCModChoice> list;
  for (int i = 0; p->package_option_choice_at && i < int(o.choice_count); ++i) {
    ValethLauncherCModChoice c{};
    if (p->package_option_choice_at(p->user, row.id, o.id, i, &c)) list.push_back(c);
  }
  return list;
}

// Draws the package's options that pass the search, with a heading wherever the group changes from
// the last one drawn. Options hidden by the search do not touch the group, so a group with no hits
// leaves no heading behind.
void package_options(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCModPackage& row) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  if (!p->package_option_at) return;
  std::string group;  // of the last option drawn
  for (int i = 0; i < int(row.option_count); ++i) {
    ValethLauncherCModOption o{};
    if (!p->package_option_at(p->user, row.id, i, &o)) continue;
    // The package's id and author stay in the text: a package found by
    // them shows all its options.
    const std::string about = std::string(o.description) + " " + o.group;
    if (!launcher_ui_mod_search_hit(package_search_text(o.name, row, about.c_str()), m->mod_search_text)) continue;
    if (group != o.group) {
      group = o.group;
      ImGui::Spacing();
      launcher_ui_text_in(th->accent, o.group[0] ? o.group : tr("General"));
      ImGui::Separator();
    }
    // The callback holds references to row and to o, which lives for one turn of the loop, so the
    // control has to call it before returning and must not keep it. Without a setter it reports
    // failure.
    launcher_ui_mod_option_control(m, &o, package_choices(p, row, o), [p, &row, &o](const char* value) {
      return p->set_package_option && p->set_package_option(p->user, row.id, o.id, value);
    });
  }
}

void details(LauncherModel* m, const LauncherTheme* th, bool features) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders);
  ValethLauncherCModPackage row{};
  // Fails when the selected index has no package, as in an empty list. ImGui wants EndChild after
  // every BeginChild, so this path calls it too.
  if (!p->package_at(p->user, m->mod_selected_package, &row)) {
    launcher_ui_text_in(th->text_dim, tr("Install or select a package to configure it."));
    ImGui::EndChild();
    return;
  }
  launcher_ui_text_in(th->heading, row.name);
  ImGui::SameLine();
  launcher_ui_text_in(th->text_dim, row.version);
  launcher_ui_mod_author_line(row.author, row.links, int(row.link_count), th);
  if (row.description[0]) ImGui::TextWrapped("%s", row.description);
  launcher_ui_mod_source_link(row.source_url, row.source_name, th);
  if (row.license[0]) {
    char text[96];
    snprintf(text, sizeof text, tr("License: %s"), row.license);
    launcher_ui_text_in(th->text_dim, text);
  }
  ImGui::Spacing();
  if (!features) {
    // The checkbox flips only this local copy; the action is given the state from before the
    // click. The next frame shows whatever the provider then reports.
    bool on = row.enabled != 0;
    if (ImGui::Checkbox(tr("Enabled"), &on)) launcher_ui_toggle_package_action(m, row.id, row.enabled != 0);
  }
  version_picker(m, row);
  remove_button(m, row);
  ImGui::Separator();
  // With feature operations, options belong to the features and are not edited on this page.
  if (!features) package_options(m, th, row);
  ImGui::EndChild();
}

}  // namespace

// Builds its text with the same helper as the option search, so that a package and its options
// agree on what counts as a hit.
bool launcher_ui_text_filter_match(const char* search, const ValethLauncherCModPackage& row) {
  return launcher_ui_mod_search_hit(package_search_text(row.name, row, row.description), search);
}

// The list is drawn before the details, so a click on a package shows its details in the same
// frame. Listing and fetching packages are the two operations the page cannot do without; the
// others are tested where they are used.
void launcher_ui_mods_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th || !m->mod_provider) return;
  const ValethLauncherCModProvider* p = m->mod_provider;
  if (!p->package_count || !p->package_at) return;
  const bool features = launcher_ui_mod_has_feature_ops(p);
  top_line(m, th);
  package_list(m, th, features);
  ImGui::SameLine();
  details(m, th, features);
}
