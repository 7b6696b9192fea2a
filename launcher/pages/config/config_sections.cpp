// The configuration page's optional sections: the mouse of a keyboard
// player, player 1's motion sensor with its gyro meter, and player 1's 3D
// camera keys while a camera mod is enabled.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/pages/config/controller_config.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

// Draws three separate sections, each a child window filled from the model's settings, with edits
// going back through model and bind store calls. Widgets work on local copies, so a changed value
// reaches the settings through its setter. The motion section follows a longer path: it finds
// player 1's pad in the polled list, turns its rate into a clamped output, and hands that to the
// meter as a fraction from -1 to 1. Camera captures have their own fields in the model, apart from
// those of the button tables.
const char* const kMouseButtons[3] = {"Left click", "Right click", "Middle click"};

}  // namespace

// The position in this table is the action's number: it also indexes camera_labels and is passed
// to launcher_model_begin_camera_capture, so reordering rows would pair names with other keys. The
// second text is for display alone, "-" where no pad default is shown.
const LauncherCameraAction kLauncherCameraActions[kLauncherCameraActionCount] = {
    {"Look up", "Right stick up"},
    {"Look down", "Right stick down"},
    {"Look left", "Right stick left"},
    {"Look right", "Right stick right"},
    {"Roll left", "-"},
    {"Roll right", "-"},
    {"Zoom in", "-"},
    {"Zoom out", "-"},
    {"Sprites smaller", "-"},
    {"Sprites larger", "-"},
    {"Reset view", "-"},
    {"Toggle Voxel 3D", "-"},
};

namespace {

// Player 1's pad among the connected ones: by instance when it has one, or
// by GUID.
const LauncherPadInfo* player_one_pad(const LauncherModel* m) {
  // A source kind below 2 is not treated as a gamepad here. The result points into g_pads, so it
  // should be used within the frame and not kept across a poll.
  if (m->settings_block.source_kind[0] < 2 || g_pad_count <= 0) return nullptr;
  const uint32_t instance = m->pad_instance[0];
  const char* guid = m->settings_block.pad_guid[0];
  for (int i = 0; i < g_pad_count && i < LAUNCHER_PAD_SLOTS; ++i) {
    const LauncherPadInfo& pad = g_pads[i];
    // A zero instance or an empty GUID counts as unset and cannot match, so two blank GUIDs do not
    // pair up.
    if ((instance != 0 && pad.instance_id == instance) || (guid[0] && pad.guid[0] && strcmp(pad.guid, guid) == 0))
      return &pad;
  }
  return nullptr;
}

// n is the deflection from -1 (left edge) to 1 (right edge); callers must keep it in that range,
// as nothing here clamps it.
void gyro_meter(const LauncherTheme* th, float n, bool reading) {
  const float w = std::min(ImGui::GetContentRegionAvail().x, 360.0f);
  const ImVec2 lo = ImGui::GetCursorScreenPos();
  // Reserves the meter's place in the layout; the drawing below submits no items. ImGui rejects an
  // item of zero width, hence the minimum of 1.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(std::max(w, 1.0f), 26.0f));
  const ImVec2 hi(lo.x + w, lo.y + 26.0f);
  const float cx = lo.x + w * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(lo, hi, launcher_ui_theme_u32(th->frame), th->rounding);
  dl->AddRect(lo, hi, launcher_ui_theme_u32(th->border), th->rounding, 0, 1.0f);
  for (int k = -2; k <= 2; ++k) {
    // Ticks stand a fifth of the width apart: at 360 pixels they lie 36, 108, 180, 252 and 324
    // from the left.
    const float x = cx + float(k) * 0.2f * w;
    dl->AddLine(ImVec2(x, lo.y + 7.0f), ImVec2(x, hi.y - 7.0f),
                launcher_ui_theme_u32(k == 0 ? th->text_dim : th->border), k == 0 ? 2.0f : 1.0f);
  }
  const float x = cx + n * w * 0.5f;
  // The bar runs from the centre to the needle; min and max put its corners in order when n is
  // negative.
  if (n != 0.0f)
    dl->AddRectFilled(ImVec2(std::min(cx, x), lo.y + 9.0f), ImVec2(std::max(cx, x), hi.y - 9.0f),
                      launcher_ui_theme_u32(th->accent), 3.0f);
  dl->AddLine(ImVec2(x, lo.y + 3.0f), ImVec2(x, hi.y - 3.0f),
              launcher_ui_theme_u32(reading ? th->success : th->warning), 3.0f);
}

}  // namespace

// The sign is turned, so a positive rate moves the needle left. A rate of 1.5 at sensitivity 2
// gives -384; a rate of 20 at sensitivity 1 gives -2560, held at -1536.
float launcher_ui_gyro_output(float rate, float sensitivity) {
  // Adding zero turns the -0 of a still pad into 0 for the readout.
  return std::clamp(-(rate * 128.0f * sensitivity), -1536.0f, 1536.0f) + 0.0f;
}

void launcher_ui_config_mouse_section(LauncherModel* m, const LauncherTheme* th) {
  if (launcher_ui_begin_config_section("cfg_mouse")) {
    ValethLauncherCSettings& s = m->settings_block;
    launcher_ui_section_header(launcher_i18n_text("MOUSE"));
    launcher_ui_row_label_inline("Sensitivity", th);
    float sens = s.mouse_sensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
    bool invert_x = s.mouse_invert_x != 0, invert_y = s.mouse_invert_y != 0;
    // The call flips the stored flag instead of setting it, so it must run once per click; the
    // local copy is read anew each frame.
    if (ImGui::Checkbox("Invert X", &invert_x)) launcher_model_toggle_mouse_invert_x(m);
    if (ImGui::Checkbox("Invert Y", &invert_y)) launcher_model_toggle_mouse_invert_y(m);
    const int buttons = launcher_ui_platform_button_count(m);
    for (int i = 0; i < 3; ++i) {
      // The three combos share the label "##mbtn", and the row index keeps their IDs apart.
      ImGui::PushID(i);
      launcher_ui_row_label_inline(kMouseButtons[i], th);
      const int bound = s.mouse_binds[i];
      ImGui::SetNextItemWidth(200.0f);
      // A bind outside the platform's buttons previews as "None"; -1 is the value stored for no
      // bind.
      if (ImGui::BeginCombo("##mbtn",
                            bound >= 0 && bound < buttons ? launcher_ui_platform_button_name(m, bound) : "None")) {
        if (ImGui::Selectable("None", bound < 0)) launcher_model_set_mouse_bind(m, i, -1);
        for (int j = 0; j < buttons; ++j) {
          // Names can repeat, as unnamed buttons all read "?", so the index gives each entry its
          // own ID.
          ImGui::PushID(j);
          if (ImGui::Selectable(launcher_ui_platform_button_name(m, j), j == bound))
            launcher_model_set_mouse_bind(m, i, j);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();
}

void launcher_ui_config_motion_section(LauncherModel* m, const LauncherTheme* th) {
  if (launcher_ui_begin_config_section("cfg_motion")) {
    launcher_ui_section_header(launcher_i18n_text("MOTION"));
    launcher_ui_row_label_inline("Gyro sensitivity", th);
    float sens = m->settings_block.gyro_sensitivity;
    ImGui::SetNextItemWidth(200.0f);
    if (ImGui::SliderFloat("##gyrosens", &sens, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, sens);

    const LauncherPadInfo* pad = player_one_pad(m);
    const bool reading = pad && pad->gyro_ok;
    // Without a reading the rate is 0, which rests the needle at the centre in the warning colour.
    const float rate = reading ? pad->gyro_rate : 0.0f;
    // Takes the stored sensitivity and not the slider's copy, so the meter follows what the setter
    // left in the model.
    const float output = launcher_ui_gyro_output(rate, m->settings_block.gyro_sensitivity);
    ImGui::Spacing();
    ImGui::TextUnformatted(!pad      ? "No gyro controller detected"
                           : reading ? pad->name
                                     : "Selected controller has no gyro sensor");
    // The divisor must equal the clamp limit in launcher_ui_gyro_output. An output of -384 gives
    // -0.25, which on a 360 pixel meter puts the needle at 180 - 45 = 135.
    gyro_meter(th, output / 1536.0f, reading);
    ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", output, rate);
    launcher_ui_wrapped_text_in(th->text_dim,
                                "A compatible controller motion sensor is used automatically. Mouse drag remains "
                                "available as a fallback.");
  }
  ImGui::EndChild();
}

void launcher_ui_config_camera_section(LauncherModel* m, const LauncherTheme* th) {
  // Comes before the labels are drawn, and outside the if, so it also runs when the section's body
  // is skipped.
  launcher_binds_refresh_camera(m);
  if (launcher_ui_begin_config_section("cfg_camera")) {
    launcher_ui_section_header(launcher_i18n_text("3D CAMERA"));
    launcher_ui_text_in(th->text_dim,
                        "Active while the enabled Voxel mod is running. Right-stick look is the gamepad default; "
                        "keyboard actions use the numpad.");
    ImGui::Spacing();
    if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
      ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 1.2f);
      ImGui::TableSetupColumn("Keyboard", ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableSetupColumn("Gamepad default", ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableHeadersRow();
      for (int i = 0; i < kLauncherCameraActionCount; ++i) {
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(kLauncherCameraActions[i].action);
        ImGui::TableNextColumn();
        // Kept in a constant because the click below may start a capture between the colour's push
        // and pop, which must both follow the same answer.
        const bool capturing = m->camera_capture_active && m->camera_capture_action == i;
        if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, launcher_ui_theme_u32(th->accent));
        if (ImGui::Button(capturing ? "[ press a key... ]" : m->camera_labels[i], ImVec2(-1.0f, 0.0f)))
          launcher_model_begin_camera_capture(m, i);
        if (capturing) ImGui::PopStyleColor();
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        launcher_ui_text_in(th->text_dim, kLauncherCameraActions[i].pad_default);
        ImGui::PopID();
      }
      ImGui::EndTable();
    }
    ImGui::Spacing();
    if (ImGui::Button("Reset Camera Bindings")) launcher_binds_reset_camera(m);
    if (m->camera_capture_active) launcher_ui_text_in(th->warning, "Listening... (Esc cancels, Backspace unbinds)");
  }
  ImGui::EndChild();
}
