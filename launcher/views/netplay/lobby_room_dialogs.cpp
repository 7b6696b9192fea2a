/*
 * Draws two modal dialogs with ImGui, redrawn from the model and the netplay service table on each
 * frame while their open flag in the model is set. begin_dialog ties that flag to the popup; a
 * dialog body runs after it returns true and must end with EndPopup. Settings pass from the
 * service through load_match_settings into the model, and edits go back through the setter
 * callbacks. The mods dialog splits by role: a host toggles features through the mod provider, a
 * guest reads the host's plan and starts downloads. Callbacks are optional, so they are tested
 * before use, and results of mod actions land in mod_status_text, shown under the list.
 */
#include "launcher/views/netplay/lobby_room_dialogs.h"

#include <float.h>
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_files.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/mods/mod_status.h"
#include "launcher/pages/mods/option_editors.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/netplay/lobby_views.h"

namespace {

// The host's match settings are read from the service once per opening.
bool g_lobby_settings_loaded = false;

// Fixes the settings dialog's width, as both the minimum and the maximum, and serves as the text
// wrap width in the mods dialog, whose window has no width limit.
constexpr float kDialogWidth = 520.0f;

const char* tr(const char* text) { return launcher_i18n_text(text); }

void delayed_tooltip(const char* text, float wrap = 0.0f) {
  // ForTooltip applies the style's hover delay. AllowWhenDisabled is needed because several
  // callers sit inside BeginDisabled, where a guest could otherwise not read the help.
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip | ImGuiHoveredFlags_AllowWhenDisabled)) return;
  ImGui::BeginTooltip();
  if (wrap > 0.0f) ImGui::PushTextWrapPos(wrap);
  ImGui::TextUnformatted(tr(text));
  if (wrap > 0.0f) ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

bool begin_dialog(const char* name, uint8_t* open_flag, float width) {
  // OpenPopup is repeated on each frame while the flag is set, so setting the flag elsewhere is
  // enough to show the dialog. ImGui keeps a popup open when the call comes on consecutive frames.
  if (*open_flag) ImGui::OpenPopup(name);
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // Width is pinned while the height stays free, so AlwaysAutoResize can still fit the contents. A
  // width of 0 leaves both to the contents.
  if (width > 0.0f) ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(width, FLT_MAX));
  bool open = true;
  if (!ImGui::BeginPopupModal(name, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!open) *open_flag = 0;  // the title bar's close button
    return false;
  }
  // This is reached when the popup is still up but the flag was cleared outside the dialog.
  // BeginPopupModal has returned true here, so EndPopup is owed before returning false; callers
  // skip theirs in that case.
  if (!open || !*open_flag) {
    *open_flag = 0;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

// Room.

void lan_room(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  // Refilled every frame: the fields serve for reading and copying.
  char ip[96], port[16];
  // The address is split at its last colon: "host:9000" gives "host" and "9000", while "host"
  // alone keeps the whole text and gets port 7777.
  launcher_copy_text(ip, m->lobby_address);
  if (char* colon = strrchr(ip, ':')) {
    *colon = '\0';
    launcher_copy_text(port, colon + 1);
  } else {
    launcher_copy_text(port, "7777");
  }
  // The flag is raised before the call, so the service is asked once and not on each frame. A
  // failed or empty answer is kept as "Unavailable" and is not retried while the flag stays set.
  if (!m->public_ip_queried) {
    m->public_ip_queried = 1;
    char address[64] = {};
    const bool got = ops->public_address && ops->public_address(ops->user_data, address, sizeof address) && address[0];
    // The callback fills a raw buffer, so the last byte is forced to zero before the text is
    // copied out of it.
    address[sizeof address - 1] = '\0';
    launcher_copy_text(m->public_ip_text, got ? address : "Unavailable");
  }
  const float w = ImGui::GetContentRegionAvail().x;
  const float x = ImGui::GetCursorPosX();
  launcher_ui_text_in(th->text_dim, tr("LAN IP Address"));
  // The label starts where the port field will: with w = 504 the address field takes 400, the gap
  // 8, and the port field begins at 408, which is w - 96. The three numbers have to change
  // together.
  ImGui::SameLine(x + w - 96.0f);
  launcher_ui_text_in(th->text_dim, tr("Port"));
  ImGui::SetNextItemWidth(w - 96.0f - 8.0f);
  launcher_ui_input_text_themed("##lobby_ip", ip, sizeof ip, th);
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::SetNextItemWidth(96.0f);
  launcher_ui_input_text_themed("##lobby_port", port, sizeof port, th);
  ImGui::Spacing();
  launcher_ui_text_in(th->text_dim, tr("Public IP Address"));
  const float square = ImGui::GetFrameHeight();
  ImGui::SetNextItemWidth(w - square - 8.0f);
  launcher_ui_input_text_themed("##lobby_public_ip", m->public_ip_text, sizeof m->public_ip_text, th);
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::Button("?", ImVec2(square, square));
  delayed_tooltip(
      "Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, forward the Port "
      "shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. Remote friends Join Direct with "
      "your Public IP and that Port.\n3. Players on your local network can keep using the LAN IP Address.\n\nRouter "
      "menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open while they connect.",
      360.0f);
}

void server_room(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  launcher_ui_text_in(th->text_dim, tr("Lobby Server"));
  char server[256];
  const char* url = ops->server_url ? ops->server_url(ops->user_data) : nullptr;
  // The service's own URL wins, then the one stored in the model, then a plain placeholder. An
  // empty string counts as absent in both of the first two.
  launcher_copy_text(server, url && url[0] ? url : m->lobby_server_url[0] ? m->lobby_server_url : "lobby server");
  // A width of -FLT_MIN is ImGui's way to stretch the field to the right edge.
  ImGui::SetNextItemWidth(-FLT_MIN);
  launcher_ui_input_text_themed("##lobby_server", server, sizeof server, th);
}

// The match settings as the service holds them.
void load_match_settings(LauncherModel* m, const ValethLauncherCNetOps* ops) {
  // A getter that is absent leaves the model's value as it was. The clamps use the same ranges as
  // the fields in match_settings, 2 to 20 for delay and 2 to 16 for prediction, so a value of 0
  // from the service shows as 2.
  void* u = ops->user_data;
  if (ops->input_delay) m->input_delay_frames = std::clamp(ops->input_delay(u), 2, 20);
  if (ops->input_prediction) m->input_prediction_frames = std::clamp(ops->input_prediction(u), 2, 16);
  if (ops->rollback) m->rollback_enabled = ops->rollback(u) != 0;
  // With netplay_in_lobby set both flags are zeroed without asking the service, so values from an
  // earlier room do not linger.
  if (m->netplay_in_lobby) {
    m->lobby_flag_a_value = m->lobby_flag_b_value = 0;
  } else {
    if (ops->lobby_flag_a) m->lobby_flag_a_value = ops->lobby_flag_a(u) != 0;
    if (ops->lobby_flag_b) m->lobby_flag_b_value = ops->lobby_flag_b(u) != 0;
  }
  g_lobby_settings_loaded = true;
}

// A frame count: clamped, stored and sent on every change and when the
// field is left after an edit.
void frames_field(const char* id, int32_t* value, int lo, int hi, void (*send)(void*, int), void* u) {
  ImGui::SetNextItemWidth(140.0f);
  // ImGui edits a local copy, so a number out of range does not reach the model or the service.
  // With a range of 2 to 20, typing 25 stores and sends 20, and the field shows 20 once it is
  // redrawn from the model.
  int v = *value;
  const bool changed = ImGui::InputInt(id, &v, 1);
  if (changed || ImGui::IsItemDeactivatedAfterEdit()) {
    *value = std::clamp(v, lo, hi);
    if (send) send(u, *value);
  }
}

// Literals are broken after the byte escapes where a digit follows, because a hex escape in C++
// takes in as many hex digits as it finds. Joined up, "\xA7" and "59" would be read as one
// oversized escape. Keep the breaks when editing the text.
constexpr const char* kDelayHelp =
    "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback off), auto D from max peer RTT "
    "(\xC2\xA7" "59/\xC2\xA7" "60 WAN-aware):\n  0\xE2\x80\x93" "50 ms \xE2\x86\x92 3, 50\xE2\x80\x93" "80 \xE2\x86\x92 4, "
    "80\xE2\x80\x93" "120 \xE2\x86\x92 6,\n  120\xE2\x80\x93" "160 \xE2\x86\x92 7, then steps up (floor 3).\nForced "
    "TURN floors at 6 (lobby RTT underestimates the relay path).\n\nWith delay-sync (Disable Rollback on), auto D "
    "covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n  D = ceil(RTT_ms / 33.3) + 3  (min 3, max 20)\n\nToo "
    "low stalls when packets arrive late. Too high adds input lag for everyone.";
constexpr const char* kPredictionHelp =
    "How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\nTip: "
    "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: keep the same "
    "relationship unless you are deliberately tuning.\n\nOutside this window the fast peer freezes until the buffer "
    "refills; sustained freezes raise delay.";

void match_settings(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops, bool host) {
  void* u = ops->user_data;
  ImGui::Dummy(ImVec2(0, 14));
  launcher_ui_text_in(th->heading, tr("MATCH SETTINGS"));
  if (!host) {
    ImGui::SameLine(0.0f, 0.0f);
    launcher_ui_text_in(th->text_dim, tr(" (set by the host)"));
  }
  // A guest reloads on each frame, so the host's changes appear while the dialog is open. A host
  // loads once and then works on the model's values; reloading would let the service's answer
  // overwrite an edit in progress.
  if (!host || !g_lobby_settings_loaded) load_match_settings(m, ops);

  // Disables the controls for a guest while still drawing them with the current values. ImGui
  // stacks disabled blocks, so the inner ones below can add a restriction but cannot lift this
  // one, and each needs its own EndDisabled.
  ImGui::BeginDisabled(!host);
  launcher_ui_text_in(th->text_dim, tr("Manual Input Delay"));
  ImGui::SameLine();
  launcher_ui_text_in(th->text_dim, tr("(frames)"));
  // Checkbox works on a bool, so the model's field is copied in and written back on a click. The
  // choice goes to the model alone; no callback is called for it here.
  bool manual = m->manual_input_delay != 0;
  if (ImGui::Checkbox("##manual_input_delay", &manual)) m->manual_input_delay = manual;
  delayed_tooltip(
      "Off (default): at match start the host sets input delay from the highest peer latency in the lobby.\n\nOn: "
      "use the frame value to the right for every player.");
  ImGui::SameLine();
  // Tests the local copy after the checkbox has run, so the frame field unlocks in the same frame
  // as the click. The help button comes after EndDisabled and stays outside this inner block.
  ImGui::BeginDisabled(!manual);
  frames_field("##lobby_input_delay", &m->input_delay_frames, 2, 20, ops->set_input_delay, u);
  ImGui::EndDisabled();
  ImGui::SameLine();
  const float square = ImGui::GetFrameHeight();
  ImGui::Button("?##input_delay_help", ImVec2(square, square));
  delayed_tooltip(kDelayHelp);

  ImGui::Spacing();
  launcher_ui_text_in(th->text_dim, tr("Manual Input Prediction"));
  ImGui::SameLine();
  launcher_ui_text_in(th->text_dim, tr("(frames)"));
  // Prediction applies with rollback, so this block locks the checkbox, the field and the help
  // button together when rollback is off. The field has a second lock of its own for the automatic
  // mode.
  ImGui::BeginDisabled(!m->rollback_enabled);
  bool manual_p = m->manual_input_prediction != 0;
  if (ImGui::Checkbox("##manual_input_prediction", &manual_p)) m->manual_input_prediction = manual_p;
  delayed_tooltip(
      "Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: use the frame value to "
      "the right.\n\nLocked when Disable Rollback is on (delay-sync).");
  ImGui::SameLine();
  ImGui::BeginDisabled(!manual_p);
  frames_field("##lobby_input_prediction", &m->input_prediction_frames, 2, 16, ops->set_input_prediction, u);
  ImGui::EndDisabled();
  ImGui::SameLine();
  ImGui::Button("?##input_prediction_help", ImVec2(square, square));
  delayed_tooltip(kPredictionHelp);
  ImGui::EndDisabled();

  ImGui::Spacing();
  if (launcher_model_multitap_analog_available(m)) {
    // The service's value is preferred, with the saved setting as the fallback when there is no
    // getter. A click writes the setting first and then tells the service if it has a setter, so
    // the two agree.
    bool analog = ops->multitap_analog ? ops->multitap_analog(u) != 0 : m->settings_block.multitap_analog != 0;
    if (ImGui::Checkbox(tr("Multitap analog (hack)"), &analog)) {
      m->settings_block.multitap_analog = analog;
      if (ops->set_multitap_analog) ops->set_multitap_analog(u, analog);
    }
    delayed_tooltip(
        "Host-enforced DualShock sticks on multitap tap seats for this match (match_caps.multitap_analog). Off = "
        "faithful digital taps. Peers apply the host setting at launch.");
    ImGui::Spacing();
  }
  ImGui::EndDisabled();
}

// Mods, host.

void host_feature(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops,
                  const ValethLauncherCModProvider* p, const ValethLauncherCModFeature& f) {
  // Two ids are pushed, package then feature, so features with the same id in different packages
  // do not share ImGui state. Both must be popped on the way out.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  bool on = f.enabled != 0;
  if (ImGui::Checkbox("##en", &on) && p->enable_feature) {
    // A nonzero return means the provider accepted the change, and only then is the service told
    // that the lobby's mods changed. On refusal the provider's error goes to the status text; the
    // tick itself is a local copy, read from the provider again on the next frame.
    if (p->enable_feature(p->user, f.package_id, f.id, on ? 1 : 0)) {
      if (ops->lobby_mods_changed) ops->lobby_mods_changed(ops->user_data);
    } else {
      launcher_ui_mod_error_status(m);
    }
  }
  if (f.blocked) {
    ImGui::SameLine();
    launcher_ui_text_in(th->warning, "!");
    if (f.blocked_by[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.blocked_by);
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(f.name);
  // The package id stands in for a missing name. A package "Pack" at version "1.2" reads "(Pack
  // 1.2)", and the text is left out when package and version are both empty.
  const char* package = f.package_name[0] ? f.package_name : f.package_id;
  if (package[0] || f.version[0]) {
    ImGui::SameLine();
    char text[192];
    snprintf(text, sizeof text, "(%s %s)", package, f.version);
    launcher_ui_text_in(th->text_dim, text);
  }
  // Option editors appear under enabled features only. f was fetched before the checkbox ran, so
  // after a click they appear or vanish on the next frame.
  if (f.enabled && f.option_count > 0 && p->feature_option_at) {
    ImGui::Indent(24.0f);
    for (uint32_t i = 0; i < f.option_count; ++i) {
      ValethLauncherCModOption o{};
      // Skipping happens before PushID, which keeps the id stack balanced when the provider cannot
      // supply an option.
      if (!p->feature_option_at(p->user, f.package_id, f.id, int(i), &o)) continue;
      ImGui::PushID(int(i));
      launcher_ui_mod_option_editor(m, &f, &o);
      ImGui::PopID();
    }
    ImGui::Unindent(24.0f);
  }
  ImGui::Separator();
  ImGui::PopID();
  ImGui::PopID();
}

void host_mods(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops,
               const ValethLauncherCModProvider* p) {
  launcher_ui_text_in(th->text_dim, tr("Everyone in this lobby runs the mods you pick here."));
  ImGui::Spacing();
  // EndChild below is owed whatever BeginChild returns, which is why the result is not tested.
  ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), ImGuiChildFlags_Borders);
  const int n = p->feature_count ? p->feature_count(p->user) : 0;
  // Zero and negative counts are told apart: zero says nothing is installed, a negative count is
  // shown as a vanilla match.
  if (n == 0) {
    ImGui::TextUnformatted(tr("No mod features installed."));
  } else if (n < 0) {
    launcher_ui_text_in(th->text_dim, tr("No mods enabled \xE2\x80\x94 vanilla match."));
  } else {
    int listed = 0;
    for (int i = 0; i < n && p->feature_at; ++i) {
      ValethLauncherCModFeature f{};
      if (!p->feature_at(p->user, i, &f)) continue;
      // Features on a channel other than 0 stay hidden unless they are already enabled, so the
      // host can still see them and turn them off.
      if (f.channel != 0 && !f.enabled) continue;
      host_feature(m, th, ops, p, f);
      ++listed;
    }
    // Counts rows drawn, not features reported. With n = 3 and all three on channel 1 and
    // disabled, listed stays 0 and the vanilla text fills the list.
    if (listed == 0) launcher_ui_text_in(th->text_dim, tr("No mods enabled \xE2\x80\x94 vanilla match."));
  }
  ImGui::EndChild();
}

// Mods, guest.

void arrow_button(const LauncherTheme* th, bool enabled, bool* clicked) {
  // A square slightly taller than the text, set against the right edge of the content: with
  // 16-pixel text the side is 20. plan_row uses the same size and position for its progress bar,
  // so the two swap without a shift.
  const float side = ImGui::GetTextLineHeight() + 4.0f;
  ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - side);
  // The corner is read after SameLine and before the button is submitted, since submitting it
  // moves the cursor. The button is submitted even when disabled, so the caller's hover test still
  // finds it and can explain why.
  const ImVec2 min = ImGui::GetCursorScreenPos(), max(min.x + side, min.y + side);
  *clicked = ImGui::InvisibleButton("##get", ImVec2(side, side)) && enabled;
  const bool hovered = enabled && ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (hovered) dl->AddRectFilled(min, max, launcher_ui_theme_u32(th->accent, 0.14f), 4.0f);
  const ImU32 colour = !enabled   ? launcher_ui_theme_u32(th->text_dim, 0.45f)
                       : hovered ? launcher_ui_theme_u32(th->accent)
                                 : launcher_ui_theme_u32(th->info);
  const float cx = (min.x + max.x) * 0.5f;
  // The arrow is built from fractions of the side. For a side of 20 the shaft runs from 4 to 14,
  // and the head is 10 wide at 10 and comes to its tip at 16.
  dl->AddLine(ImVec2(cx, min.y + side * 0.2f), ImVec2(cx, min.y + side * 0.7f), colour, 1.5f);
  dl->AddTriangleFilled(ImVec2(cx - side * 0.25f, min.y + side * 0.5f), ImVec2(cx + side * 0.25f, min.y + side * 0.5f),
                        ImVec2(cx, min.y + side * 0.8f), colour);
}

void plan_row(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops, int index,
              const ValethLauncherCNetModRow& r, bool downloadable) {
  void* u = ops->user_data;
  ImGui::PushID(index);
  // A value from 0 to 99 is a running download and -2 a failed one. Other values, including -1 and
  // 100, count as idle and bring the arrow back.
  const int progress = ops->mod_download_progress ? ops->mod_download_progress(u, index) : -1;
  if (r.installed) launcher_ui_text_in(th->success, "OK");
  else launcher_ui_text_in(th->warning, "--");
  ImGui::SameLine();
  ImGui::TextUnformatted(r.name);
  ImGui::SameLine();
  const char* sep = "  \xE2\x80\x94 ";
  const char* lead = "";
  const char* state = "";
  // The first match wins: a failed download, then the service's detail text, then "not installed".
  // When none applies the separator stays empty too, so an installed mod shows its version alone.
  if (progress == -2) lead = sep, state = tr("download failed");
  else if (r.detail[0]) lead = sep, state = r.detail;
  else if (!r.installed) lead = sep, state = tr("not installed");
  char text[320];
  snprintf(text, sizeof text, "%s%s%s%s", r.version, lead, state, r.builtin ? "  [built-in]" : "");
  launcher_ui_text_in(th->text_dim, text);
  char tip[320];
  if (progress >= 0 && progress <= 99) {
    const float side = ImGui::GetTextLineHeight() + 4.0f;
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - side);
    // The empty overlay string suppresses ImGui's own percentage text, which would not fit the
    // small square; the tooltip gives the number.
    ImGui::ProgressBar(float(progress) / 100.0f, ImVec2(side, side), "");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Downloading\xE2\x80\xA6 %d%%"), progress);
  } else {
    bool clicked = false;
    arrow_button(th, downloadable, &clicked);
    if (downloadable)
      snprintf(tip, sizeof tip,
               r.installed ? tr("Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is "
                                "not working)")
                           : tr("Download %s %s from the host"),
               r.name, r.version);
    else snprintf(tip, sizeof tip, tr("%s %s cannot be downloaded from the host in this build"), r.name, r.version);
    // Refers to the invisible button inside arrow_button, which is still the last item because
    // drawing into the draw list submits none. The text goes through "%s" since mod names may hold
    // percent signs.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    if (clicked && ops->download_mod) {
      // Zero means started and clears an older message, -2 means this download is already running,
      // and other values are reported as a failure to start.
      const int result = ops->download_mod(u, index);
      if (result == -2)
        snprintf(m->mod_status_text, sizeof m->mod_status_text,
                 tr("Already downloading \xE2\x80\x94 let it finish, then get %s."), r.name);
      else if (result != 0)
        snprintf(m->mod_status_text, sizeof m->mod_status_text, tr("Could not start the download for %s."), r.name);
      else m->mod_status_text[0] = '\0';
    }
  }
  if (r.host_runs[0]) {
    ImGui::Indent(24.0f);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460.0f);
    const char* line = r.host_runs;
    // Walks the newline-separated text in place, printing each piece by length instead of cutting
    // the string. "a\nb" gives two lines, and a newline at the very end adds no empty one.
    while (*line) {
      const char* end = strchr(line, '\n');
      const int len = end ? int(end - line) : int(strlen(line));
      snprintf(text, sizeof text, tr("host runs: %.*s"), len, line);
      launcher_ui_text_in(th->text_dim, text);
      if (!end) break;
      line = end + 1;
    }
    ImGui::PopTextWrapPos();
    ImGui::Unindent(24.0f);
  }
  ImGui::Separator();
  ImGui::PopID();
}

void guest_mods(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  void* u = ops->user_data;
  launcher_ui_text_in(th->text_dim, tr("The host picks this lobby's mods. You will run this set when the match starts."));
  ImGui::Spacing();
  const int plan = ops->lobby_mod_count ? ops->lobby_mod_count(u) : 0;
  const int missing = ops->missing_mod_count ? ops->missing_mod_count(u, 1) : 0;
  const int all_progress = ops->mods_download_progress ? ops->mods_download_progress(u) : -1;
  // A missing can_download_mods counts as yes. The answer decides both the row arrows and the
  // download section below the list.
  const bool downloadable = !ops->can_download_mods || ops->can_download_mods(u);
  bool other_dump = false;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), ImGuiChildFlags_Borders);
  if (plan <= 0) {
    launcher_ui_text_in(th->text_dim, tr("The host has not enabled any mods \xE2\x80\x94 vanilla match."));
  } else {
    for (int i = 0; i < plan && ops->lobby_mod; ++i) {
      ValethLauncherCNetModRow r{};
      if (!ops->lobby_mod(u, i, &r, 0)) continue;
      // The row was filled by the service, so its fixed-size text fields are terminated here
      // before strstr and the drawing code read them.
      r.mod_id[sizeof r.mod_id - 1] = r.version[sizeof r.version - 1] = r.name[sizeof r.name - 1] = '\0';
      r.detail[sizeof r.detail - 1] = r.host_runs[sizeof r.host_runs - 1] = '\0';
      // The different-dump case is recognised by the word "image" in the detail text of a mod that
      // is not installed. Rewording that text on the service's side would silently drop the
      // warning below.
      if (!r.installed && strstr(r.detail, "image")) other_dump = true;
      // Passes i, the position in the host's plan, not a count of drawn rows, because plan_row
      // hands it back to the service for progress and downloads. Skipped rows must not shift it.
      plan_row(m, th, ops, i, r, downloadable);
    }
  }
  ImGui::EndChild();

  char text[320];
  if (missing > 0) {
    snprintf(text, sizeof text, tr("%d mod(s) unavailable. The match cannot start until they are."), missing);
    launcher_ui_text_in(th->warning, text);
    if (other_dump)
      launcher_ui_text_in(th->warning, tr("One or more mods target a different dump of this game than yours. "
                                          "Downloading will not help \xE2\x80\x94 the host and you need the same disc "
                                          "image."));
    if (downloadable) {
      snprintf(text, sizeof text,
               tr("Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
                  "that one. Downloading runs the host's code on your machine \xE2\x80\x94 only accept mods from a "
                  "host you trust."),
               missing);
      launcher_ui_text_in(th->text_dim, text);
      // While the whole batch is running, the bar and Cancel take the place of the download
      // button, so a second batch cannot be started from here.
      if (all_progress >= 0 && all_progress <= 99) {
        ImGui::ProgressBar(float(all_progress) / 100.0f, ImVec2(320, 0));
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"), ImVec2(100, 0)) && ops->cancel_mod_download) ops->cancel_mod_download(u);
      } else if (ImGui::Button(tr(missing == 1 ? "Download" : "Download All"), ImVec2(200, 0))) {
        // A missing callback and a nonzero return are handled alike: both leave an explanation in
        // the status text. A successful start clears it.
        if (!ops->download_all_mods || ops->download_all_mods(u) != 0)
          launcher_copy_text(m->mod_status_text,
                             tr("The download did not start. Leave and re-join to be offered these mods, or install "
                                "them yourself."));
        else m->mod_status_text[0] = '\0';
      }
    } else {
      launcher_ui_text_in(th->text_dim,
                          tr("This build cannot download mods from the host yet. Install them yourself to play. You "
                             "can stay in the lobby \xE2\x80\x94 the match simply will not start until every player "
                             "has them."));
    }
    char error[256] = {};
    if (ops->mod_transfer_error && ops->mod_transfer_error(u, error, sizeof error) && error[0]) {
      error[sizeof error - 1] = '\0';
      snprintf(text, sizeof text, tr("Transfer failed: %s"), error);
      launcher_ui_text_in(th->warning, text);
    }
  } else if (plan > 0) {
    // Shown when the plan has entries and nothing is missing. An empty plan gets no such line, as
    // the list already says the match is vanilla.
    launcher_ui_text_in(th->success, tr("You have every mod this lobby needs."));
  }
}

}  // namespace

// Nothing else in this code clears the flag, so without this call a host reopening the dialog
// would go on seeing the values from the earlier load.
void launcher_ui_lobby_settings_forget_values() { g_lobby_settings_loaded = false; }

void launcher_ui_lobby_settings_dialog(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  if (!m || !th || !ops) return;
  if (!begin_dialog("Lobby Settings", &m->lobby_settings_open, kDialogWidth)) return;
  // Without an is_host callback the player is treated as a guest, which leaves the match settings
  // locked.
  const bool host = ops->is_host && ops->is_host(ops->user_data);
  launcher_ui_text_in(th->heading, tr("ROOM"));
  ImGui::Spacing();
  if (m->netplay_in_lobby) lan_room(m, th, ops);
  else server_room(m, th, ops);
  match_settings(m, th, ops, host);
  ImGui::Spacing();
  if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
    // Both steps are needed: if the flag stayed set, begin_dialog would open the popup again on
    // the next frame.
    m->lobby_settings_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void launcher_ui_lobby_mods_dialog(LauncherModel* m, const LauncherTheme* th, const ValethLauncherCNetOps* ops) {
  if (!m || !th || !ops) return;
  const ValethLauncherCModProvider* p = m->mod_provider;
  // Checked before begin_dialog and for guests as well, though guest_mods does not use the
  // provider. The open flag is left as it is, so the dialog appears once a provider is present.
  if (!p) return;
  if (!begin_dialog("Lobby Mods", &m->lobby_mods_open, 0.0f)) return;
  // begin_dialog gets no width here, so long lines would stretch the auto-sized window without
  // this wrap position. It must be popped before EndPopup.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kDialogWidth);
  if (ops->is_host && ops->is_host(ops->user_data)) host_mods(m, th, ops, p);
  else guest_mods(m, th, ops);
  if (m->mod_status_text[0]) launcher_ui_text_in(th->warning, m->mod_status_text);
  ImGui::Spacing();
  if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
    m->lobby_mods_open = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::PopTextWrapPos();
  ImGui::EndPopup();
}
