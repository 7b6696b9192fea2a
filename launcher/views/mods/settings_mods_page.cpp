// The settings mods page (see settings_mods_page.h). Only the model's
// selection and search text survive a frame; ImGui keeps the headers' open
// state and the scroll positions.
#include "launcher/views/mods/settings_mods_page.h"

#include <imgui.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "launcher/core/launcher_entry.h"
#include "launcher/pages/mods/mod_actions.h"
#include "launcher/pages/mods/mod_list.h"
#include "launcher/pages/mods/mod_page_text.h"
#include "launcher/pages/mods/mods_set_all.h"
#include "launcher/pages/mods/mods_toolbar.h"
#include "launcher/pages/text/page_text.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Feature operations beyond the required set may be null, so the texture pack button appears only
// when the provider has that call. n is passed on to the pack action as the feature count from
// before the click.
void toolbar(LauncherModel* m, int n) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  launcher_ui_mod_install_button(m, "Install");  // not translated on this page
  if (p->add_texture_pack) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Add Texture Pack"))) launcher_ui_add_texture_pack(m, n);
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Pick a folder of replacement textures: the <name>-texture-replacements folder or "
                                 "the folder that contains it."));
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Enable all"))) launcher_ui_mods_set_all(m, true);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Enable every installed mod feature"));
  ImGui::SameLine();
  if (ImGui::Button(tr("Disable all"))) launcher_ui_mods_set_all(m, false);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300.0f);
  // Edits the model's buffer in place. The toolbar is drawn before the list, so a keystroke
  // already filters the rows of the same frame.
  ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), m->mod_search_text,
                           sizeof m->mod_search_text);
}

// Joins the searchable fields with spaces into one text and leaves the matching to
// launcher_ui_mod_search_hit. An empty search accepts every feature without building that text.
bool search_hit(const ValethLauncherCModFeature& f, const char* search) {
  if (!search[0]) return true;
  // The note carries the resolver's findings for the feature.
  std::string text = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " + f.description + " " +
                     f.package_name + " " + f.package_id + " " + f.note;
  // The label is null for a channel that has none. Otherwise its translated form is added, so the
  // search works on the word in the user's language.
  if (const char* channel = launcher_ui_mod_channel_label(f.channel)) text += std::string(" ") + tr(channel);
  return launcher_ui_mod_search_hit(text, search);
}

void feature_entry(LauncherModel* m, const LauncherTheme* th, const LauncherModFeatureRow& e) {
  const ValethLauncherCModFeature& f = e.row;
  // Every checkbox has the same label, so the package and feature ids together keep the ImGui ids
  // apart, even when two packages use the same feature id.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  // A blocked feature that is still enabled stays clickable, so that it can be switched off. Only
  // the blocked and disabled case is locked.
  const bool dimmed = f.blocked && !f.enabled;
  ImGui::BeginDisabled(dimmed);
  bool on = f.enabled != 0;
  // The action receives the state before the click, taken from the row, and not the flipped value
  // in on.
  if (ImGui::Checkbox("##enabled", &on)) launcher_ui_toggle_feature_action(m, f.package_id, f.id, f.enabled != 0);
  ImGui::EndDisabled();
  // A disabled item does not count as hovered by default. The flag is what lets the locked
  // checkbox say which feature blocks it.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    if (dimmed) ImGui::SetTooltip(tr("Unavailable while %s is enabled"), f.blocked_by);
    else ImGui::SetTooltip("%s %s", tr(f.enabled ? "Disable" : "Enable"), f.name);
  }
  if (f.note_is_warning) {
    ImGui::SameLine();
    launcher_ui_text_in(th->warning, "!");
    if (f.note[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.note);
  }
  // Channels 1 and 2 get a badge, EXP in the warning colour and DEV in the heading colour. Other
  // values show none.
  if (f.channel == 1 || f.channel == 2) {
    ImGui::SameLine();
    launcher_ui_text_in(f.channel == 1 ? th->warning : th->heading, tr(f.channel == 1 ? "EXP" : "DEV"));
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s\n%s", tr(launcher_ui_mod_channel_label(f.channel)),
                        tr(launcher_ui_mod_channel_note(f.channel)));
  }
  ImGui::SameLine();
  char label[400];
  // Two lines in one label: the name, then the package with its version after two spaces, such as
  // "Wide View" above "Camera Pack  1.2". The package id stands in for an empty package name, and
  // the spaces are dropped with an empty version.
  snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
           f.version[0] ? "  " : "", f.version);
  if (dimmed) ImGui::PushStyleColor(ImGuiCol_Text, launcher_ui_theme_u32(th->text_dim));
  // The selection is the provider's index and not the position in the list, so sorting and
  // searching do not move it to another feature.
  if (ImGui::Selectable(label, e.index == m->mod_selected_feature, 0, ImVec2(0.0f, 44.0f)))
    m->mod_selected_feature = e.index;
  if (dimmed) ImGui::PopStyleColor();
  ImGui::PopID();
  ImGui::PopID();
}

void feature_list(LauncherModel* m, const LauncherTheme* th, int n) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  std::vector<LauncherModFeatureRow> rows;
  for (int i = 0; i < n; ++i) {
    // The provider index is stored with the row because filtering and sorting change the
    // positions.
    LauncherModFeatureRow r{i, {}};
    if (!p->feature_at(p->user, i, &r.row)) continue;
    // A hidden feature is still listed while it is enabled, which leaves the user a way to turn it
    // off.
    if (r.row.hidden && !r.row.enabled) continue;
    if (!search_hit(r.row, m->mod_search_text)) continue;
    rows.push_back(r);
  }
  // The loop below merges only neighbouring rows into a header, so it depends on this order to
  // keep the rows of one group together.
  launcher_ui_mod_sort_features(rows);

  ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), ImGuiChildFlags_Borders);
  const bool searching = m->mod_search_text[0] != 0;
  for (size_t i = 0; i < rows.size();) {
    const std::string group = rows[i].row.group;
    size_t end = i;
    while (end < rows.size() && group == rows[end].row.group) ++end;
    // The separate id for an empty group keeps its "General" header apart from a group that is
    // really named General.
    ImGui::PushID(group.empty() ? "##general" : group.c_str());
    // Forced open on each frame of a search, so that no hit stays hidden under a header the user
    // had collapsed.
    if (searching) ImGui::SetNextItemOpen(true);
    const bool open = ImGui::CollapsingHeader(group.empty() ? tr("General") : group.c_str(),
                                              ImGuiTreeNodeFlags_DefaultOpen);
    if (open)
      for (size_t k = i; k < end; ++k) feature_entry(m, th, rows[k]);
    ImGui::PopID();
    i = end;
  }
  if (rows.empty()) launcher_ui_text_in(th->text_dim, tr(n == 0 ? "No mod features installed." : "No matching features."));
  ImGui::EndChild();
}

}  // namespace

void launcher_ui_settings_mods_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th || !launcher_ui_mod_has_feature_ops(m->mod_provider)) return;
  const ValethLauncherCModProvider* p = m->mod_provider;
  const int n = p->feature_count(p->user);
  toolbar(m, n);
  if (m->mod_status_text[0]) launcher_ui_wrapped_text_in(th->warning, m->mod_status_text);
  ImGui::Spacing();
  // The provider can have fewer features than on the last frame. With 3 left, a selection of 5
  // becomes 2; with none left it becomes 0.
  if (n > 0 && m->mod_selected_feature >= n) m->mod_selected_feature = n - 1;
  if (n <= 0) m->mod_selected_feature = 0;
  feature_list(m, th, n);
  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders);
  ValethLauncherCModFeature row{};
  // Read by provider index, independent of the search, so the pane keeps showing the selected
  // feature even when the filter hides its row.
  if (n > 0 && p->feature_at(p->user, m->mod_selected_feature, &row)) launcher_ui_mod_detail_pane(m, th, row);
  else launcher_ui_text_in(th->text_dim, tr("Install or select a feature to configure it."));
  ImGui::EndChild();
}
