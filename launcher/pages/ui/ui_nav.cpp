/*
 * Gathers keyboard, mouse and gamepad presses into one navigation record per call, and provides
 * invisible mouse areas for parts that are drawn by hand. Both read ImGui's state for the current
 * frame, so they work only inside one. Navigation goes quiet while something else needs the input,
 * and hit areas while they are held. A call that finds input also decides whether pad or keyboard
 * glyphs are shown.
 */
#include "launcher/pages/ui/ui_nav.h"

#include <algorithm>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/dialogs/builtin_picker.h"
#include "launcher/views/frontend/capture_events.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

// The ImGui state and the global flags are tested before the model, so an open popup or text field
// blocks navigation even when m is null.
bool input_held_elsewhere(const LauncherModel* m) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.WantTextInput || ImGui::IsAnyItemActive()) return true;
  // With the AnyPopup flags the id is ignored, so a popup at any level counts.
  if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return true;
  if (g_auto_map_step >= 0 || g_builtin_picker.open) return true;
  if (g_rename_open || g_edit_value_open || g_uninstall_pending) return true;
  if (!m) return false;
  return launcher_capture_running(m) || m->setup_requested || m->skip_confirm_pending ||
         m->bios_play_prompt_pending || m->restore_pending;
}

// Without repeat a held key reports once, which keeps a held Enter from confirming again on the
// next screen. The direction keys ask for repeat, so holding one keeps moving.
bool pressed(ImGuiKey key, bool repeat = false) { return ImGui::IsKeyPressed(key, repeat); }

}  // namespace

LauncherNavInput launcher_ui_nav_input(const LauncherModel* m) {
  LauncherNavInput in{};
  // The right click of this frame is back unless the previous frame's row
  // under the pointer took it for its secondary action.
  const bool right_used = g_row_alt_hovered_prev;
  // Returns the record with everything false and leaves g_pad_glyphs as it was.
  if (input_held_elsewhere(m)) return in;

  const bool enter = pressed(ImGuiKey_Enter), kp_enter = pressed(ImGuiKey_KeypadEnter);
  in.up = pressed(ImGuiKey_UpArrow, true);
  in.down = pressed(ImGuiKey_DownArrow, true);
  in.left = pressed(ImGuiKey_LeftArrow, true);
  in.right = pressed(ImGuiKey_RightArrow, true);
  in.confirm = enter || kp_enter;
  in.back = pressed(ImGuiKey_Escape) || pressed(ImGuiKey_Backspace);
  in.previous = pressed(ImGuiKey_Q) || pressed(ImGuiKey_PageUp);
  in.next = pressed(ImGuiKey_E) || pressed(ImGuiKey_PageDown);
  in.start = pressed(ImGuiKey_Space);
  in.alternate = pressed(ImGuiKey_Tab);
  if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !right_used) in.back = true;

  // Taken before the pad is merged in, because afterwards the two sources can't be told apart. A
  // right click has already set back, so it counts as keyboard here.
  const bool keyboard = in.confirm || in.up || in.down || in.left || in.right || in.previous || in.next ||
                        in.start || in.alternate || in.back;

  // Pad presses count only from the frame after g_pad_nav_first_frame, so one made in that frame
  // itself does not navigate.
  if (g_pad_nav_active && ImGui::GetFrameCount() > g_pad_nav_first_frame) {
    in.up |= pressed(ImGuiKey_GamepadDpadUp, true) || pressed(ImGuiKey_GamepadLStickUp, true);
    in.down |= pressed(ImGuiKey_GamepadDpadDown, true) || pressed(ImGuiKey_GamepadLStickDown, true);
    in.left |= pressed(ImGuiKey_GamepadDpadLeft, true) || pressed(ImGuiKey_GamepadLStickLeft, true);
    in.right |= pressed(ImGuiKey_GamepadDpadRight, true) || pressed(ImGuiKey_GamepadLStickRight, true);
    in.confirm |= pressed(ImGuiKey_GamepadFaceDown);
    in.back |= pressed(ImGuiKey_GamepadFaceRight);
    in.previous |= pressed(ImGuiKey_GamepadL1);
    in.next |= pressed(ImGuiKey_GamepadR1);
    in.start |= pressed(ImGuiKey_GamepadStart);
    in.alternate |= pressed(ImGuiKey_GamepadFaceUp);
  }
  const bool any = in.up || in.down || in.left || in.right || in.confirm || in.back || in.alternate ||
                   in.previous || in.next || in.start;
  // Frames without input keep the last choice. If both sources press in the same frame, the
  // keyboard wins and the pad glyphs go off.
  if (any) g_pad_glyphs = !keyboard;
  return in;
}

namespace {
// Stays as set across frames; nothing here resets it, so whoever holds the areas must also release
// them.
bool s_hits_held = false;
}  // namespace

void launcher_ui_hit_areas_hold(bool held) { s_hits_held = held; }

LauncherHit launcher_ui_hit_area(const char* id, ImVec2 min, ImVec2 max) {
  LauncherHit hit{};
  // Returns before any item is submitted, so a held area neither blocks the mouse nor moves the
  // cursor.
  if (s_hits_held) return hit;
  // ImGui does not accept an invisible button of zero size, so empty or inverted rectangles become
  // at least 1 pixel each way.
  const ImVec2 size(std::max(1.0f, max.x - min.x), std::max(1.0f, max.y - min.y));
  ImGui::SetCursorScreenPos(min);
  // Keeps keyboard and pad focus off the area; the flag must be popped right after the button so
  // later items stay reachable.
  ImGui::PushItemFlag(ImGuiItemFlags_NoNav, true);
  const bool pressed_now =
      ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
  ImGui::PopItemFlag();
  if (ImGui::IsItemHovered()) {
    hit.hovered = true;
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    hit.wheel = ImGui::GetIO().MouseWheel;
  }
  if (pressed_now) {
    // The button reports a press when the mouse button is released over it, so the button released
    // in this frame tells a left click from a right one.
    hit.clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Left);
    hit.right_clicked = ImGui::IsMouseReleased(ImGuiMouseButton_Right);
  }
  return hit;
}
