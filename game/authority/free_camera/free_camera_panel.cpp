// The free camera's control panel (see free_camera_panel.h).
#include "game/authority/free_camera/free_camera_panel.h"

#include <imgui.h>

#include <cmath>

#include "game/authority/free_camera/free_camera.h"
#include "game/authority/free_camera/free_camera_internal.h"

namespace {

namespace fc = free_camera;

constexpr ImVec4 kOrange(1.0f, 0.5f, 0.2f, 1.0f);
constexpr ImVec4 kGreen(0.3f, 1.0f, 0.3f, 1.0f);
constexpr float kItemWidth = 200.0f;
// Without this flag Dear ImGui bounds only dragging, so a value typed after Ctrl+click could leave
// the range. With it, 5000 typed as the fly speed becomes 2048.
constexpr ImGuiSliderFlags kClamp = ImGuiSliderFlags_AlwaysClamp;
constexpr const char* kInvertTip = "Invert vertical look for mouse and arrow keys; Q/E keep moving down/up.";

const char* module_name(int kind) {
  switch (kind) {
    case fc::kField: return "Field";
    case fc::kWorldMap: return "Worldmap";
    case fc::kBattle: return "Battle";
    case fc::kBattling: return "Battling";
    default: return "other/loading";
  }
}

// Checkbox works on a bool, so the byte is converted both ways. It is written only on a click: an
// untouched flag keeps its exact byte, and a clicked one becomes 0 or 1. The result is true just
// for the draw in which the click lands.
bool flag(const char* label, uint8_t* value) {
  bool on = *value != 0;
  if (!ImGui::Checkbox(label, &on)) return false;
  *value = on;
  return true;
}

// The ranges passed in repeat those given for the settings in free_camera.h. They have to agree,
// because psx_free_camera_set_settings keeps the old value when a float falls outside its range,
// and a wider slider would then appear to spring back.
void slider(const char* label, float* value, float lo, float hi, const char* format) {
  ImGui::SetNextItemWidth(kItemWidth);
  ImGui::SliderFloat(label, value, lo, hi, format, kClamp);
}

bool same(float a, float b) { return a == b; }  // a NaN is never the same

// Compares field by field and leaves out the reserved byte, which a whole-struct comparison would
// include. A new setting has to be added here too, or editing it will not be reported to the
// caller.
bool same(const psx_free_camera_settings& a, const psx_free_camera_settings& b) {
  return a.enabled == b.enabled && a.fly_keys == b.fly_keys && a.capture_input == b.capture_input &&
         a.mouse_look == b.mouse_look && a.invert_y == b.invert_y && a.wheel_dolly == b.wheel_dolly &&
         a.pan == b.pan && same(a.fly_speed, b.fly_speed) && same(a.rotation_speed, b.rotation_speed) &&
         same(a.look_sensitivity, b.look_sensitivity) && same(a.wheel_step, b.wheel_step) &&
         same(a.pan_factor, b.pan_factor);
}

// Applies the switch in the middle of the draw instead of waiting for the final store, so the
// notes drawn afterwards read the frozen state as it is after the change.
void enable_checkbox(psx_free_camera_settings* c) {
  if (!flag("Enable free camera (field/world/battle/battling)", &c->enabled)) return;
  // Setting it now thaws at once when it went off, and forgets the last tick.
  psx_free_camera_set_settings(c);
  fc::set_status(c->enabled ? "Free camera armed; close menus to fly." : "Free camera off; game camera resumes.", 120);
}

void status_line() {
  fc::State& s = fc::state();
  // The count falls by one per draw and does not measure time: a count of 120 lasts about two
  // seconds at 60 draws per second, and drawing alone uses none of it up while the panel is
  // closed.
  if (s.status_count >= 1 && s.status[0]) {
    ImGui::TextColored(kGreen, "%s", s.status);
    --s.status_count;
  }
}

void notes(const psx_free_camera_settings& c, int kind) {
  // Read again here and not passed in, since enable_checkbox may have thawed the camera after the
  // caller took its own copy. The value -1 means nothing is frozen.
  const int frozen = fc::state().frozen;
  // With no module there is nothing to freeze, so this returns before the pending note could show
  // as well.
  if (kind == fc::kNone) {
    ImGui::TextColored(kOrange, "No game overlay resident \xE2\x80\x94 freeze engages on module entry.");
    return;
  }
  if (c.enabled && frozen == -1)
    ImGui::TextColored(kOrange, "Freeze pending/refused \xE2\x80\x94 see status above (cinematics override).");
  if (kind == fc::kBattle && frozen != -1)
    ImGui::TextDisabled("Neutral stance holds; attack anims write the pose directly and retake briefly.");
  if (kind == fc::kBattling && frozen != -1)
    ImGui::TextDisabled("Bout scope: victory/replay orbits override the freeze.");
}

void compact_layout(psx_free_camera_settings* c) {
  ImGui::Separator();
  flag("Enable fly keys", &c->fly_keys);
  flag("Capture game input while flying", &c->capture_input);
  ImGui::TextDisabled("WASD: ground movement; Q/E: down/up; arrows: look");
  slider("Fly speed", &c->fly_speed, 1.0f, 2048.0f, "%.1f");
  slider("Arrow look speed", &c->rotation_speed, 0.0f, 0.5f, "%.3f");
  ImGui::Separator();
  flag("Right-drag looks", &c->mouse_look);
  flag("Invert Y axis", &c->invert_y);
  // The tooltip attaches to the item drawn last, so this call must directly follow its checkbox.
  ImGui::SetItemTooltip("%s", kInvertTip);
  slider("Look sensitivity", &c->look_sensitivity, 0.0005f, 0.02f, "%.4f");
  flag("Wheel dollies forward/back", &c->wheel_dolly);
  slider("Wheel step", &c->wheel_step, 4.0f, 512.0f, "%.1f");
  flag("Left-drag glides", &c->pan);
  slider("Glide speed", &c->pan_factor, 0.0002f, 0.01f, "%.4f");
  ImGui::TextDisabled("Close menus to move the camera.");
}

// The live values are only shown. The fields below edit the shared state directly, outside the
// settings copy, so they take effect without psx_free_camera_set_settings.
void world_editor() {
  fc::State& s = fc::state();
  float origin[3], distance;
  int yaw, pitch;
  fc::read_live_world(origin, &yaw, &pitch, &distance);
  ImGui::Text("Live origin (look target): (%.1f, %.1f, %.1f)", origin[0], origin[1], origin[2]);
  ImGui::Text("Live yaw/pitch/dist: %d / %d / %.1f", yaw, pitch, distance);
  if (ImGui::Button("Pull live -> editor")) fc::pull_live(fc::kWorldMap);
  ImGui::DragFloat3("origin (units)", s.origin, 8.0f, -32768.0f, 32767.0f, "%.1f");
  // A full turn is 4096 steps, so 1024 is 90 degrees and the top value 4095 lies one step short of
  // wrapping to 0. On the same scale the pitch limits below are -90 and 22.5 degrees.
  ImGui::SliderInt("yaw (12-bit turn)", &s.yaw, 0, 4095, "%d", kClamp);
  ImGui::SliderInt("pitch (12-bit)", &s.pitch, -1024, 256, "%d", kClamp);
  ImGui::SliderFloat("distance (units)", &s.distance, 32.0f, 8192.0f, "%.1f", kClamp);
  ImGui::TextDisabled(
      "Full 3D flight: WASD flies view-relative, wheel zooms, drag looks. Streaming follows the origin. Cinematics "
      "retake the camera.");
}

void pose_editor(int kind) {
  fc::State& s = fc::state();
  float eye[3], at[3];
  // For a kind other than battle or battling this reads the field camera, which is why the pull
  // button below turns kNone into kField: both then refer to the same camera.
  fc::read_live(kind, eye, at);
  const char* unit = kind == fc::kBattle ? "s16 units" : kind == fc::kBattling ? "s32 units" : "16.16 fixed";
  const float dx = at[0] - eye[0], dy = at[1] - eye[1], dz = at[2] - eye[2];
  ImGui::Text("Live eye: (%.1f, %.1f, %.1f) [%s]", eye[0], eye[1], eye[2], unit);
  ImGui::Text("Live at : (%.1f, %.1f, %.1f)  dist=%.1f", at[0], at[1], at[2], std::sqrt(dx * dx + dy * dy + dz * dz));
  if (ImGui::Button("Pull live -> editor")) fc::pull_live(kind == fc::kNone ? fc::kField : kind);
  ImGui::SameLine();
  if (ImGui::Button("Apply pose once")) {
    // Rounds to the nearest integer with halves away from zero, so 12.5 becomes 13 and -12.5
    // becomes -13. The world map's -3 result needs no handling, because full_layout sends that
    // kind to world_editor. No control word is written, so the pose is not held.
    psx_free_camera_write(int(std::lround(s.eye[0])), int(std::lround(s.eye[1])), int(std::lround(s.eye[2])),
                          int(std::lround(s.at[0])), int(std::lround(s.at[1])), int(std::lround(s.at[2])));
    fc::set_status("Pose written. Enable to hold it.", 90);
  }
  ImGui::SameLine();
  if (ImGui::Button("Target ahead")) {
    const float tx = s.at[0] - s.eye[0], ty = s.at[1] - s.eye[1], tz = s.at[2] - s.eye[2];
    // Acts only when eye and target are less than one unit apart, too close to give a dependable
    // view direction. With the eye at (10, 20, 30) and the target at (10, 20, 30.5), the target
    // moves to (10, 20, 31); at a distance of one or more the button changes nothing.
    if (std::sqrt(tx * tx + ty * ty + tz * tz) < 1.0f) s.at[0] = s.eye[0], s.at[1] = s.eye[1], s.at[2] = s.eye[2] + 1;
  }
  ImGui::DragFloat3("eye (PSX units)", s.eye, 4.0f, -32768.0f, 32767.0f, "%.1f");
  ImGui::DragFloat3("at (PSX units)", s.at, 4.0f, -32768.0f, 32767.0f, "%.1f");
  ImGui::TextDisabled("Close menus to fly with mouse and keys.");
}

void full_layout(psx_free_camera_settings* c, int kind) {
  ImGui::Separator();
  ImGui::TextDisabled("Mouse (works open or closed):");
  flag("Right-drag looks (yaw + pitch)", &c->mouse_look);
  slider("Look sensitivity (rad/px)", &c->look_sensitivity, 0.0005f, 0.02f, "%.4f");
  flag("Invert Y axis", &c->invert_y);
  ImGui::SetItemTooltip("%s", kInvertTip);
  flag("Wheel dollies forward/back", &c->wheel_dolly);
  slider("Wheel step (units/notch)", &c->wheel_step, 4.0f, 512.0f, "%.1f");
  flag("Left-drag glides (X strafe, Z forward)", &c->pan);
  ImGui::SetItemTooltip(
      "Drag on empty view (not on a panel) to glide across the map: sideways strafes, up/down goes forward/back. "
      "Works with the overlay open or closed.");
  slider("Glide speed (dist-relative)", &c->pan_factor, 0.0002f, 0.01f, "%.4f");
  ImGui::Separator();
  // The chosen text is itself the format string, so neither version may contain a bare percent
  // sign.
  ImGui::TextDisabled(kind == fc::kWorldMap ? "Keys: WASD fly (view-relative), Q/E down/up, arrows look:"
                                            : "Keys (WASD fly, Q/E down/up, arrows look/tilt):");
  flag("Enable fly keys", &c->fly_keys);
  flag("Capture game input while flying", &c->capture_input);
  ImGui::SetItemTooltip(
      "Masks the game pad/keyboard while free-cam is on so WASD flies the camera instead of the player. Turn off to "
      "let game input through (keys will drive both).");
  slider("Fly speed (units/frame@60fps, Shift=x8)", &c->fly_speed, 1.0f, 2048.0f, "%.1f");
  // Yields the letter while the key is held and a dot otherwise, so holding W and D shows "W . . D
  // . .". It asks through the host seam, so replaced key queries show up here too.
  auto seen = [](SDL_Scancode code, char letter) { return fc::key_held(code) ? letter : '.'; };
  ImGui::TextDisabled("keys seen: %c %c %c %c %c %c  typing:%d keys:%d loop:%.0fHz", seen(SDL_SCANCODE_W, 'W'),
                      seen(SDL_SCANCODE_A, 'A'), seen(SDL_SCANCODE_S, 'S'), seen(SDL_SCANCODE_D, 'D'),
                      seen(SDL_SCANCODE_Q, 'Q'), seen(SDL_SCANCODE_E, 'E'), fc::state().menu_captures ? 1 : 0,
                      c->fly_keys ? 1 : 0, double(fc::state().loop_rate));
  slider("Arrow yaw speed (rad/frame)", &c->rotation_speed, 0.0f, 0.5f, "%.3f");
  ImGui::Separator();
  if (kind == fc::kWorldMap) world_editor();
  else pose_editor(kind);
}

}  // namespace

// Edits a copy of the settings and stores it at the end. While locked, the controls are still
// drawn but take no input, so the copy is stored back unchanged.
bool psx_free_camera_draw_controls(bool compact) {
  psx_free_camera_settings start{};
  psx_free_camera_get_settings(&start);
  psx_free_camera_settings c = start;
  // Starts locked, and only the last branch clears it. Netplay is tested first, so its message
  // wins when both reasons apply.
  bool locked = true;
  if (fc::netplay_active()) ImGui::TextDisabled("Free camera is locked during netplay");
  else if (!fc::bindings_available()) ImGui::TextDisabled("Free camera is locked during input recording/replay");
  else locked = false;
  ImGui::BeginDisabled(locked);
  const int kind = fc::module_kind();
  const int frozen = fc::state().frozen;
  // Testing for -1 first keeps the unsigned cast from printing 4294967295 when nothing is frozen.
  if (frozen != -1) ImGui::Text("Module: %s  frozen (sig %u)", module_name(kind), unsigned(frozen));
  else ImGui::Text("Module: %s", module_name(kind));
  enable_checkbox(&c);
  status_line();
  notes(c, kind);
  if (compact) compact_layout(&c);
  else full_layout(&c, kind);
  // Must run even when locked is false, since each BeginDisabled needs its matching end.
  ImGui::EndDisabled();
  psx_free_camera_set_settings(&c);
  psx_free_camera_settings end{};
  // Reads the settings back instead of comparing the edited copy, because the setter may refuse a
  // float; a refused edit then does not count as a change.
  psx_free_camera_get_settings(&end);
  return !same(start, end);
}
