// The "solar" settings panel: the cartridge light sensor reads either the
// live sunlight at a postal code and country or a fixed level. The two
// text fields edit a copy that Save or Enter stores; the copies live for
// the program's run.
#include <imgui.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/text/ui_text.h"

namespace {

// The buffer sizes limit what can be typed, with the terminator included: 15 characters of postal
// code and 7 of country. Each field has its own flag, so both can be open for editing at once.
struct SolarEdit {
  char zip[16];
  bool zip_editing;
  char country[8];
  bool country_editing;
};
SolarEdit s_edit{};

ImVec4 colour(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void label(const char* text, const LauncherTheme* th) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(colour(th->text_dim), "%s", launcher_i18n_text(text));
}

// Puts the cursor, on the label's line, where an item of width w ends at
// the right edge.
void right_aligned(float w) {
  // Just after an item the cursor stands at the start of the next line, so cursor plus available
  // width is the content's right edge. With that edge at 400 and w at 78 the item starts at 322.
  // If the label already reaches 350, the max keeps 350, so the item runs past the edge instead of
  // covering the label.
  const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
  ImGui::SameLine();
  ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - w));
}

void tooltip(const char* text) {
  // ImGui tests the item submitted last, so this has to be called right after the widget it
  // explains.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// One text setting: the stored text (or its placeholder) with Edit, or the
// field with Save and Cancel.
struct TextSetting {
  const char* title;
  const char* field;
  // These pass through translation when drawn. ImGui takes a button's identity from its label, and
  // both settings can show the same button in one window, so the second one adds a "##cc" suffix,
  // which is not displayed.
  const char *edit, *save, *cancel;
  float min_width;
  const char* placeholder;  // shown in the label colour while nothing is stored
};

// Draws one of two states, picked by editing, which the caller keeps between frames along with
// buffer. The model is written only through store, on Save or Enter.
void text_setting(LauncherModel* m, const LauncherTheme* th, const TextSetting& t, char* buffer, size_t size,
                  bool& editing, const char* stored, void (*store)(LauncherModel*, const char*)) {
  const float sp = th->spacing;
  label(t.title, th);
  if (!editing) {
    ImGui::SameLine();
    if (stored[0]) ImGui::TextColored(colour(th->info), "%s", stored);
    else ImGui::TextColored(colour(th->text_dim), "%s", t.placeholder);
    right_aligned(78.0f);
    if (ImGui::Button(launcher_i18n_text(t.edit), ImVec2(78.0f, 28.0f))) {
      // The draft is refilled from the stored text at each Edit, so whatever a cancelled edit left
      // in the buffer never comes back.
      launcher_copy_text(buffer, size, stored);
      editing = true;
    }
    return;
  }
  ImGui::SameLine();
  // The field takes what two 78-wide buttons and two gaps leave over. With 400 available and a
  // spacing of 8 that is 400 - 156 - 16 = 228; min_width stops it from collapsing in a narrow
  // panel.
  const float width = std::max(t.min_width, ImGui::GetContentRegionAvail().x - 156.0f - 2.0f * sp);
  ImGui::SetNextItemWidth(width);
  // With this flag the call returns true on Enter, not on each keystroke, though typing still
  // changes the buffer.
  const bool entered = ImGui::InputText(t.field, buffer, size, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine(0.0f, sp);
  const bool saved = ImGui::Button(launcher_i18n_text(t.save), ImVec2(78.0f, 28.0f));
  ImGui::SameLine(0.0f, sp);
  const bool cancelled = ImGui::Button(launcher_i18n_text(t.cancel), ImVec2(78.0f, 28.0f));
  if (entered || saved) {
    store(m, buffer);
    editing = false;
  } else if (cancelled) {
    editing = false;
  }
}

bool source_button(const char* text, ImVec2 size, const char* tip) {
  // The click is held in a variable because the tooltip must follow the button and precede the
  // return.
  const bool clicked = ImGui::Button(text, size);
  tooltip(tip);
  return clicked;
}

}  // namespace

void launcher_ui_solar_panel(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th) return;
  const ValethLauncherCSettings& s = m->settings_block;
  const float sp = th->spacing;
  if (ImGui::BeginChild("solar", ImVec2(0.0f, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
    launcher_ui_section_header(launcher_i18n_text("SOLAR SENSOR"));

    label("Light source", th);
    // Read once before the buttons, so both check marks and the part below agree within a frame
    // even when a click changes the source. Any source other than 0 counts as fixed.
    const bool live = s.solar_source == 0;
    // Room for the two 96-wide buttons and the gap between them.
    right_aligned(192.0f + sp);
    if (source_button(live ? "Live \xE2\x9C\x93" : "Live", ImVec2(96.0f, 28.0f),
                      "Read the current sunlight where you are."))
      launcher_model_set_solar_source(m, 0);
    ImGui::SameLine(0.0f, sp);
    if (source_button(live ? "Fixed" : "Fixed \xE2\x9C\x93", ImVec2(96.0f, 28.0f),
                      "Hold a chosen level. Makes no network request."))
      launcher_model_set_solar_source(m, 1);
    ImGui::Dummy(ImVec2(0.0f, 4.0f));

    if (!live) {
      label("Level", th);
      right_aligned(200.0f);
      ImGui::SetNextItemWidth(200.0f);
      // The slider edits a copy, and the setter runs only in frames where the slider reports a
      // change.
      int step = s.solar_manual_step;
      if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(m, step);
    } else {
      text_setting(m, th, {"Postal code", "##solarzip", "Edit", "Save", "Cancel", 80.0f,
                           launcher_i18n_text("(not set \xE2\x80\x94 sensor stays dark)")},
                   s_edit.zip, sizeof s_edit.zip, s_edit.zip_editing, s.solar_zip, launcher_model_set_solar_zip);
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
      text_setting(m, th, {"Country", "##solarcc", "Edit##cc", "Save##cc", "Cancel##cc", 60.0f, "us"},
                   s_edit.country, sizeof s_edit.country, s_edit.country_editing, s.solar_country,
                   launcher_model_set_solar_country);
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
      label("Full sun", th);
      right_aligned(200.0f);
      ImGui::SetNextItemWidth(200.0f);
      // A stored value of zero or less is shown as 900 and stays as stored until the slider is
      // moved. The slider's own range is 300 to 1200.
      int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
      if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(m, full);
      tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
    }
  }
  // ImGui wants EndChild after every BeginChild, even one that returned false, so it stands
  // outside the if.
  ImGui::EndChild();
}
