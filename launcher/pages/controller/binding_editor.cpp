/*
 * Reads the model's labels, settings and capture state and turns them into rows of text plus
 * callbacks. One helper builds each section and returns it by value; the public function at the
 * end checks its arguments once and decides which sections to append. A row whose capture is
 * running shows a prompt in place of its binding. Nothing is kept here between calls, but the
 * rows' callbacks hold the model pointer, so the model must outlive the returned rows.
 */
#include "launcher/pages/controller/binding_editor.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "launcher/core/binds/bind_text.h"
#include "launcher/core/binds/launcher_binds.h"
#include "launcher/core/binds/psx_pad_sources.h"
#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/pages/config/controller_config.h"
#include "launcher/pages/controller/input_sources.h"
#include "launcher/pages/mods/mod_status.h"
#include "launcher/pages/ui/row_actions.h"
#include "launcher/pages/ui/view_actions.h"
#include "launcher/pages/text/ui_text.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The same index can mean a button, a shortcut's key or a shortcut's controller button, so both
// flags must match as well as the number. With index 3, pad false and assist true, only the key
// half of shortcut 3 shows a prompt, not button 3.
bool capturing(const LauncherModel* m, int b, bool pad, bool assist) {
  return m->capture_active && bool(m->capture_is_pad) == pad && bool(m->capture_assist) == assist &&
         m->capture_button == b;
}

// Base for rows that act on a press: it sets kind to 1 and leaves the callbacks to the caller. A
// null help becomes an empty text.
LauncherSettingRow press_row(const char* label, std::string value, const char* help) {
  LauncherSettingRow r;
  r.label = label;
  r.value = std::move(value);
  r.help = help ? help : "";
  r.kind = 1;
  return r;
}

LauncherSettingSection buttons_section(LauncherModel* m, int p) {
  LauncherSettingSection sec{tr("Buttons"), {}};
  const bool pad = launcher_model_gamepad_player(m, p);
  // b is the platform's button index and not the row's position; the name, the labels and the
  // capture actions are all looked up by it.
  for (int b : kLauncherMapAllRows) {
    const char* name = launcher_ui_platform_button_name(m, b);
    LauncherSettingRow r;
    r.label = name;
    r.kind = 1;
    if (pad) {
      if (capturing(m, b, true, false)) r.value = tr(m->capture_wait_release ? "[ release ]" : "[ press a button ]");
      else r.value = m->pad_labels[p][b][0] ? m->pad_labels[p][b] : tr("(unbound)");
      r.help = std::string(name) + "\n" + tr("{OK}, then press the button to use. Esc cancels; Backspace clears it.");
      r.press = launcher_ui_pad_capture_action(m, p, b);
    } else {
      const char* alt = m->key_alt_labels[p][b];
      // An alternate counts as missing when its label is empty or reads "(unbound)". The
      // comparison uses the untranslated text, so the label in the model must not be a translated
      // one.
      const bool alt_bound = alt[0] && strcmp(alt, "(unbound)") != 0;
      if (capturing(m, b, false, false)) {
        r.value = tr(m->capture_slot == 1 ? "[ press an alternate ]" : "[ press a key ]");
      } else {
        r.value = m->key_labels[p][b][0] ? m->key_labels[p][b] : tr("(unbound)");
        // The alternate is added even when the main key is missing. Key "X" with alternate "C"
        // reads "X  /  C"; without a main key it reads "(unbound)  /  C".
        if (alt_bound) r.value += std::string("  /  ") + alt;
      }
      r.help = std::string(name) + "\n" +
               tr("{OK} sets the key; {ALT} (or right click) sets an alternate key or mouse button. Esc cancels; "
                  "Backspace clears it.");
      // Slot 0 is the main key and slot 1 the alternate, the numbering that the capture_slot test
      // above relies on.
      r.press = launcher_ui_key_capture_action(m, b, 0);
      r.secondary = launcher_ui_key_capture_action(m, b, 1);
    }
    sec.rows.push_back(std::move(r));
  }
  return sec;
}

LauncherSettingSection device_section(LauncherModel* m, int p) {
  LauncherSettingSection sec{tr("Device"), {}};
  const bool pad = launcher_model_gamepad_player(m, p);
  // Replaces the help of the rename and forget rows while the player has no gamepad, so a disabled
  // row tells the user how to enable it.
  const char* no_pad = tr("Choose a gamepad as the input source first.");

  LauncherSettingRow source;
  source.label = tr("Input source");
  source.value = launcher_model_player_src_label(m, p);
  source.help = tr("Which keyboard or controller plays as this player.");
  // Captures by value, because the row is used after this function has returned.
  source.adjust = [m, p](int step) { launcher_ui_input_source_step(m, p, step); };
  sec.rows.push_back(std::move(source));

  LauncherSettingRow rename =
      press_row(tr("Rename gamepad…"), pad ? m->pad_name[p] : "", pad ? tr("Give this controller a name of your own.") : no_pad);
  rename.disabled = !pad;
  // The action is attached even without a gamepad; the disabled flag alone marks the row as
  // unavailable.
  rename.press = launcher_ui_rename_gamepad_action(m, p);
  sec.rows.push_back(std::move(rename));

  char percent[16];
  snprintf(percent, sizeof percent, "%d%%", int(m->settings_block.pad_deadzone[p]));
  LauncherSettingRow dead;
  dead.label = tr("Deadzone");
  dead.value = percent;
  dead.help = tr("How far a stick must move before it counts. Raise it if the stick drifts at rest.");
  dead.adjust = launcher_ui_deadzone_action(m, p);
  sec.rows.push_back(std::move(dead));

  // Mouse settings belong to the first player only, whatever source that player has chosen.
  if (m->mouse_available && p == 0) {
    char sens[16];
    snprintf(sens, sizeof sens, "%.2f", double(m->settings_block.mouse_sensitivity));
    LauncherSettingRow r;
    r.label = tr("Mouse sensitivity");
    r.value = sens;
    r.adjust = launcher_ui_mouse_sensitivity_action(m);
    sec.rows.push_back(std::move(r));
    // The first pass builds the X row, the second the Y row.
    for (bool y : {false, true}) {
      const LauncherPressAction flip = launcher_ui_invert_mouse_action(m, y);
      // The toggle row hands its callback an int, but inverting is a plain flip, so the argument
      // is ignored and either direction has the same effect.
      sec.rows.push_back(launcher_ui_toggle_row(y ? "Invert mouse Y" : "Invert mouse X",
                                                (y ? m->settings_block.mouse_invert_y : m->settings_block.mouse_invert_x) != 0,
                                                "", [flip](int) { flip(); }));
    }
  }

  LauncherSettingRow forget =
      press_row(tr("Forget this gamepad"), "", pad ? tr("Delete the saved profile of this controller (name and mapping).") : no_pad);
  forget.disabled = !pad;
  forget.press = launcher_ui_delete_gamepad_action(m, p);
  sec.rows.push_back(std::move(forget));
  return sec;
}

LauncherSettingSection shortcuts_section(LauncherModel* m) {
  LauncherSettingSection sec{tr("Shortcuts"), {}};
  // The second bound caps the rows at VALETH_LAUNCHER_HOTKEYS even if the host counts more
  // shortcuts.
  for (int i = 0; i < m->assist_count && i < VALETH_LAUNCHER_HOTKEYS; ++i) {
    std::string key;
    // Key and controller button are tested separately, so only the half being captured turns into
    // a prompt while the other keeps its label.
    if (capturing(m, i, false, true)) {
      key = tr("[ key ]");
    } else {
      char name[LAUNCHER_LABEL];
      launcher_bind_key_label(m->settings_block.assist_keys[i], name, sizeof name);
      key = name;
    }
    std::string pad;
    if (capturing(m, i, true, true)) {
      pad = tr("[ button ]");
    } else {
      char text[48];
      launcher_ui_pad_binding_text(m->settings_block.assist_pads[i], text);
      pad = text;
    }
    // A shortcut without a name keeps its row with an empty label, so the remaining rows still
    // line up with their indices.
    LauncherSettingRow r = press_row(m->assist_names[i] ? m->assist_names[i] : "", key + "  /  " + pad,
                                     tr("{OK} sets the key, {ALT} sets the controller button. Esc cancels; Backspace "
                                        "clears it."));
    r.press = launcher_ui_shortcut_capture_action(m, i, false);
    r.secondary = launcher_ui_shortcut_capture_action(m, i, true);
    sec.rows.push_back(std::move(r));
  }
  return sec;
}

LauncherSettingSection camera_section(LauncherModel* m) {
  // Must run before the loop reads camera_labels, or the rows could show labels from before the
  // last change.
  launcher_binds_refresh_camera(m);
  LauncherSettingSection sec{tr("Camera"), {}};
  for (int i = 0; i < kLauncherCameraActionCount; ++i) {
    // Camera captures have their own pair of fields in the model, so capturing() does not apply
    // here.
    const bool now = m->camera_capture_active && m->camera_capture_action == i;
    LauncherSettingRow r = press_row(tr(kLauncherCameraActions[i].action),
                                     now ? tr("[ press a key ]") : m->camera_labels[i],
                                     tr("Keyboard key for this camera action. The right stick looks around on a "
                                        "gamepad."));
    r.press = launcher_ui_camera_capture_action(m, i);
    sec.rows.push_back(std::move(r));
  }
  LauncherSettingRow reset = press_row(tr("Reset camera bindings"), "", "");
  reset.press = launcher_ui_reset_camera_action(m);
  sec.rows.push_back(std::move(reset));
  return sec;
}

}  // namespace

std::vector<LauncherSettingSection> launcher_ui_binding_editor(LauncherModel* m, int player) {
  std::vector<LauncherSettingSection> out;
  // The helpers index per-player arrays without checks and rely on this test. Bad arguments give
  // an empty list.
  if (!m || player < 0 || player >= VALETH_LAUNCHER_PLAYERS) return out;
  out.push_back(buttons_section(m, player));
  out.push_back(device_section(m, player));
  // A host that counts shortcuts without naming them has none to show.
  if (m->assist_count > 0 && m->assist_names) out.push_back(shortcuts_section(m));
  if (player == 0 && launcher_ui_camera_mods_present(m)) out.push_back(camera_section(m));
  return out;
}
