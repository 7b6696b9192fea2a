/*
 * Draws the audio settings from the model every frame and hands each change back through a
 * launcher_model call, so no setting is stored here. The panel function opens the child window and
 * runs the page inside it; the page then lays out its rows from top to bottom. Volume is always
 * drawn, while the other rows depend on what the model reports for the host, such as a device
 * list, MSU-1 support or languages.
 */
#include "launcher/pages/settings/audio_page.h"

#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_media.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/settings/plain_rows.h"
#include "launcher/pages/settings/ui_settings_page.h"
#include "launcher/pages/text/ui_text.h"

namespace {

// "-", the percentage centred in a 74-pixel box, "+": 150 pixels in all.
void volume_control(LauncherModel* m, const LauncherTheme* th) {
  launcher_ui_row_label("Volume", th, 150.0f);
  ImGui::PushID("vol");
  const float start = ImGui::GetCursorPosX();
  if (ImGui::Button("-", ImVec2(32.0f, 30.0f))) launcher_model_volume_delta(m, -5);
  ImGui::SameLine(0.0f, 6.0f);
  const float box = ImGui::GetCursorPosX();
  char text[16];
  snprintf(text, sizeof text, "%d%s", m->settings_block.volume, "%");
  // Centring moves only the text: a 30-pixel-wide label starts 22 pixels into the box.
  ImGui::SetCursorPosX(box + (74.0f - ImGui::CalcTextSize(text).x) * 0.5f);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0.0f, 0.0f);
  // Placed from the row's start, not after the text, so "+" stays 118 pixels in whether the label
  // reads 5% or 100%.
  ImGui::SetCursorPosX(start + 32.0f + 6.0f + 74.0f + 6.0f);
  if (ImGui::Button("+", ImVec2(32.0f, 30.0f))) launcher_model_volume_delta(m, 5);
  ImGui::PopID();
}

void device_combo(LauncherModel* m, const LauncherTheme* th) {
  launcher_ui_row_label_inline("Output device", th);
  ImGui::SetNextItemWidth(-1.0f);
  // ImGui wants EndCombo only after BeginCombo returned true, so a closed list leaves here.
  if (!ImGui::BeginCombo("##audiodev", launcher_i18n_text(launcher_model_audio_device_label(m)))) return;
  const char* chosen = m->settings_block.audio_device;
  // An empty stored name stands for the system default, which is chosen by passing null.
  if (ImGui::Selectable(launcher_i18n_text("(system default)"), chosen[0] == '\0'))
    launcher_model_set_audio_device(m, nullptr);
  for (int64_t i = 0; i < m->audio_device_count; ++i) {
    const char* name = m->audio_devices[i];
    if (!name || !name[0]) continue;
    // The index keeps the ids of two devices with the same name apart.
    ImGui::PushID(int(i));
    if (ImGui::Selectable(name, strcmp(name, chosen) == 0)) launcher_model_set_audio_device(m, name);
    ImGui::PopID();
  }
  ImGui::EndCombo();
}

// Cartridge hosts' MSU-1 music: the switch and the music folder.
void msu1_block(LauncherModel* m, const LauncherTheme* th) {
  // The checkbox flips only this copy; the model changes through the toggle call, and the next
  // frame reads it back.
  bool on = m->settings_block.msu1_enabled != 0;
  if (ImGui::Checkbox(launcher_i18n_text("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
  const char* dir = m->settings_block.msu1_dir;
  launcher_ui_text_in(th->text_dim, dir[0] ? dir : launcher_i18n_text("(not set)"));
  ImGui::SameLine();
  if (ImGui::Button(launcher_i18n_text("Browse"))) {
    char path[512] = {};
    if (launcher_pick_folder("Select MSU-1 music folder", path, sizeof path)) launcher_model_set_msu1_dir(m, path);
  }
}

}  // namespace

void launcher_ui_audio_page(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  launcher_ui_section_header(launcher_i18n_text("AUDIO"));
  // The rate can be changed unless the platform info says it is fixed; without platform info the
  // row is shown.
  if (!m->platform_info || !m->platform_info->fixed_sample_rate) {
    if (launcher_ui_button_row("Sample rate", th, launcher_model_freq_label(m))) launcher_model_cycle_freq(m);
  }
  volume_control(m, th);
  if (m->audio_devices && m->audio_device_count > 0) device_combo(m, th);
  if (m->has_spu_hq && launcher_ui_check_row("High-quality SPU", "##spuhq", m->settings_block.spu_hq != 0, th))
    launcher_model_toggle_spu_hq(m);
  if (m->has_msu1) msu1_block(m, th);
  if (m->language_count >= 1) {
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    launcher_ui_section_header(launcher_i18n_text("LOCALIZATION"));
    if (launcher_ui_button_row("Language", th, launcher_model_language_label(m))) launcher_model_cycle_language(m);
  }
}

bool launcher_ui_audio_offers_settings(const LauncherModel* m) {
  return m && (m->has_spu_hq || m->language_count > 0 || m->audio_device_count > 0);
}

void launcher_ui_audio_panel(LauncherModel* m, const LauncherTheme* th) {
  // In the two-column layout the panel grows only when there is something extra to set; otherwise
  // it always grows.
  const bool grows = launcher_ui_audio_offers_settings(m) || !g_settings_two_columns;
  if (launcher_ui_begin_plain_panel("audio", grows)) launcher_ui_audio_page(m, th);
  // ImGui requires EndChild even when the child reports nothing visible, so it stays outside the
  // condition.
  ImGui::EndChild();
}
