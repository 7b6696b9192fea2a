// The secondary view driver: the netplay views (3 netplay, 7 lobby, 8
// netplay mode, 9 sign-in) and every view while the player is in a lobby,
// in the plain ImGui style over the themed backdrop. Each frame: backdrop,
// the full-window "##launcher" window, the lobby sync, the header, the
// fading line, the body page of the view, then the footer and the modals.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/patching/launcher_rom_patch.h"
#include "launcher/core/util/file_picker.h"
#include "launcher/pages/dashboard/dashboard_layout.h"
#include "launcher/pages/mods/mod_install_job.h"
#include "launcher/pages/mods/mod_install_modal.h"
#include "launcher/pages/netplay/netplay_calls.h"
#include "launcher/pages/text/page_text.h"
#include "launcher/pages/settings/small_pages.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/settings/ui_panels.h"
#include "launcher/pages/settings/ui_settings_page.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/dashboard/dashboard_dialogs.h"
#include "launcher/views/themed/emoji_text.h"
#include "launcher/views/drivers/footer_bar.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/netplay/lobby_views.h"
#include "launcher/views/mods/mods_page.h"
#include "launcher/views/drivers/secondary_dialogs.h"
#include "launcher/views/mods/settings_mods_page.h"
#include "launcher/views/drivers/view_drivers.h"

// Both sign-in timers live outside the page functions so that launcher_ui_views_reset can zero
// them; a time left from an earlier run would give the next wait a wrong start.
double g_signin_check_since = 0.0;
double g_signin_wait_since = 0.0;
char g_rom_patch_path_buf[512];

namespace {

constexpr const char* kConnecting = "Connecting to lobby server\xE2\x80\xA6";
constexpr const char* kChecking = "Checking your saved sign-in\xE2\x80\xA6";
constexpr const char* kSignInText =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";

ImU32 u32(const LauncherColor& c, float alpha_scale = 1.0f) { return launcher_ui_theme_u32(c, alpha_scale); }

// Enters online play with the connecting text already in the status when view 3 first draws.
// Signed-in players and guests both come through here. The connect request is cleared first, as on
// the other two ways into view 3, the LAN card and lobby_sync.
void go_online(LauncherModel* m) {
  m->net_mode = 2;
  m->lobby_connect_requested = 0;
  snprintf(m->netplay_status, sizeof m->netplay_status, "%s", kConnecting);
  launcher_model_set_view(m, 3);
}

// The service offers Discord sign-in: every operation the pages need and
// its own answer.
bool sign_in_offered(const ValethLauncherCNetOps* ops) {
  // The three operations are tested before sign_in_available is called, since && stops at the
  // first null pointer. sign_in_error and signed_in_name are not required here, so their users
  // check them separately.
  return ops && ops->sign_in_available && ops->begin_sign_in && ops->sign_in_state &&
         ops->sign_in_available(ops->user_data);
}

// Gives 0 when the service has no such operation. The pages treat 1 as a check or browser sign-in
// still pending, 2 as signed in and 3 as not signed in, with the reason in sign_in_error.
int sign_in_state(const ValethLauncherCNetOps* ops) {
  return ops && ops->sign_in_state ? ops->sign_in_state(ops->user_data) : 0;
}

// Never returns null, so callers can test the first character and print the result directly.
const char* sign_in_error(const ValethLauncherCNetOps* ops) {
  const char* e = ops && ops->sign_in_error ? ops->sign_in_error(ops->user_data) : nullptr;
  return e ? e : "";
}

void backdrop(const LauncherTheme* th) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 p = vp->Pos, s = vp->Size;
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  // Two gradients meet at 42% of the height, 420 pixels down in a viewport 1000 high. Both use the
  // centre colour there, so no seam shows.
  const float mid = p.y + s.y * 0.42f;
  const ImU32 top = u32(th->backdrop), centre = u32(th->backdrop_mid);
  bg->AddRectFilledMultiColor(p, ImVec2(p.x + s.x, mid), top, top, centre, centre);
  bg->AddRectFilledMultiColor(ImVec2(p.x, mid), ImVec2(p.x + s.x, p.y + s.y), centre, centre, top, top);
  // The band fades to the same accent at zero alpha, so only its strength changes over the top 90
  // pixels, not its hue.
  const ImU32 band = u32(th->accent, 0.1f), clear = u32(th->accent, 0.0f);
  bg->AddRectFilledMultiColor(p, ImVec2(p.x + s.x, p.y + 90.0f), band, band, clear, clear);
  if (!th->scanlines) return;
  // Scanlines go on the foreground list, so they lie over the windows and their text as well. One
  // line every 3 pixels makes 300 a frame in a viewport 900 high.
  ImDrawList* fg = ImGui::GetForegroundDrawList();
  for (float y = p.y; y < p.y + s.y; y += 3.0f)
    fg->AddLine(ImVec2(p.x, y), ImVec2(p.x + s.x, y), u32(th->scanline_color));
}

// Brings the view in line with lobby membership: being in a lobby forces view 7, and view 7
// without a lobby falls back to view 3. It runs every frame but acts only on a mismatch, so the
// settings values are forgotten once on entry and once on exit, not while the player edits them.
// With netplay disabled the view is left alone.
void lobby_sync(LauncherModel* m) {
  if (!m->netplay_enabled) return;
  if (launcher_netplay_in_lobby(m)) {
    if (m->view != 7) {
      launcher_model_set_view(m, 7);
      launcher_ui_lobby_settings_forget_values();  // read the new lobby's values afresh
    }
  } else if (m->view == 7) {
    // Leaving also drops the LAN flag and closes the settings and mods panels, so none of them
    // carries over into the next lobby.
    m->lan_lobby = 0;
    m->lobby_settings_open = m->lobby_mods_open = 0;
    launcher_ui_lobby_settings_forget_values();
    launcher_model_set_view(m, 3);
    m->lobby_connect_requested = 0;
  }
}

void header_buttons(LauncherModel* m, const LauncherTheme* th, float top) {
  // This edge and SetCursorPos are both window-local, so they combine without adding the window
  // position.
  const float right = ImGui::GetWindowContentRegionMax().x;
  const uint32_t v = m->view;
  if (v == 0) {
    const char* labels[4];
    // Optional entries are left out, so a button's place in the row does not tell its view; labels
    // and views are filled in step, and n advances with the second.
    int views[4], n = 0;
    labels[n] = "Settings", views[n++] = 1;
    if (m->mod_provider) labels[n] = "Mods", views[n++] = 4;
    if (m->assist_available) labels[n] = "Assist Tools", views[n++] = 5;
    if (m->credits_text && m->credits_text[0]) labels[n] = "Credits", views[n++] = 6;
    // Right-aligns the row: four buttons take 4 × 110 + 3 × 6 = 458 pixels. The loop's step of 116
    // is one button plus one gap, so the three sizes must change together.
    float x = right - float(n) * 110.0f - float(n - 1) * 6.0f;
    for (int i = 0; i < n; ++i, x += 116.0f) {
      ImGui::SetCursorPos(ImVec2(x, top));
      if (ImGui::Button(launcher_i18n_text(labels[i]), ImVec2(110, 34))) launcher_model_set_view(m, views[i]);
    }
    return;
  }
  if (v == 7) {
    char summary[192];
    const char* text = launcher_ui_mods_summary(m->mod_provider, summary) ? summary : launcher_i18n_text("LOBBY");
    const ImVec2 size = ImGui::CalcTextSize(text);
    ImGui::SetCursorPos(ImVec2(right - size.x, top + (34.0f - size.y) * 0.5f));
    launcher_ui_text_in(th->heading, text);
    return;
  }
  if ((v == 3 || v == 8) && m->netplay_enabled) {
    char name[96];
    const char* display = launcher_ui_netplay_display_name(m);
    // The button shows the substituted text, while the edit field below is filled from the display
    // name itself; otherwise the replacements would turn up in the name being edited.
    launcher_ui_emoji_substitute(display, name, sizeof name);
    ImGui::SetCursorPos(ImVec2(right - 110.0f - 6.0f - 170.0f, top));
    // ImGui derives a button's ID from its label, and this label is the player's own text. The
    // extra scope keeps a name that equals another button's label from sharing its ID.
    ImGui::PushID("player");
    if (ImGui::Button(name[0] ? name : launcher_i18n_text("Set player name"), ImVec2(170, 34))) {
      snprintf(m->player_name_edit, sizeof m->player_name_edit, "%s", display);
      m->player_name_error[0] = '\0';
      m->player_name_open = 1;
    }
    ImGui::PopID();
  }
  ImGui::SetCursorPos(ImVec2(right - 110.0f, top));
  if (ImGui::Button(launcher_i18n_text("< Back"), ImVec2(110, 34)))
    launcher_model_set_view(m, v == 3 || v == 9 ? 8 : 0);
}

void header(LauncherModel* m, const LauncherTheme* th) {
  const ImVec2 start = ImGui::GetCursorPos();
  const float title_px = ImGui::GetFontSize() * 1.55f;
  const bool alt = g_tex_brand_alt.id != 0;
  const bool sub = !alt && m->subtitle && m->subtitle[0];
  // The alternate brand image takes the subtitle's place, adding a gap of 2 and a height of 20.
  // The block height is worked out before the text is drawn because the logo is centred against
  // it.
  const float block_h = title_px + (alt ? 2.0f + 20.0f : sub ? ImGui::GetTextLineHeight() : 0.0f);
  float x = start.x;
  if (g_tex_brand.id) {
    const bool named = m->platform_info && m->platform_info->brand_image && m->platform_info->brand_image[0];
    const float h = g_tex_brand.height > 0 ? float(g_tex_brand.height) : 32.0f;
    // An image named by the platform gets a box 32 high, its width in proportion but at most 130:
    // 512 × 128 gives 128 × 32, while 600 × 100 would need 192 and gets 130. Without a name the
    // box is a fixed 44 × 33. The fallback height of 32 above prevents a division by zero.
    ImVec2 box = named ? ImVec2(std::min(float(g_tex_brand.width) * 32.0f / h, 130.0f), 32.0f) : ImVec2(44, 33);
    const ImVec2 at(ImGui::GetWindowPos().x + x, ImGui::GetWindowPos().y + start.y + (block_h - box.y) * 0.5f);
    launcher_ui_draw_image_fit(ImGui::GetWindowDrawList(), g_tex_brand, false, at, box, 1.0f);
    x += box.x + ImGui::GetStyle().ItemSpacing.x;
  }
  ImGui::SetCursorPos(ImVec2(x, start.y));
  ImGui::PushFont(nullptr, title_px);
  ImGui::TextUnformatted(m->title ? m->title : "(null)");
  ImGui::PopFont();
  if (alt) {
    ImGui::SetCursorPos(ImVec2(x, ImGui::GetCursorPosY() + 2.0f));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    launcher_ui_draw_image_fit(ImGui::GetWindowDrawList(), g_tex_brand_alt, false, at, ImVec2(240, 20), 1.0f);
    ImGui::Dummy(ImVec2(240, 20));
  } else if (sub) {
    ImGui::SetCursorPosX(x);
    launcher_ui_text_in(th->text_dim, m->subtitle);
  }
  // The buttons start 6 pixels down and are 34 high, so the content below begins at least 40
  // pixels under the header's top even when the title block is shorter. Drawing them moves the
  // cursor, hence the final reset.
  const float bottom = std::max(ImGui::GetCursorPosY(), start.y + 34.0f + 6.0f);
  header_buttons(m, th, start.y + 6.0f);
  ImGui::SetCursorPos(ImVec2(start.x, bottom));
}

void fading_line(const LauncherTheme* th) {
  ImGui::Dummy(ImVec2(0, 8));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float a = th->heading.a;
  // Three rounded rectangles, widest first, overlap behind the left half of the line. Where all
  // three lie on each other their strengths add up to about 0.1, and the outer rim has only 0.017,
  // which gives a soft edge.
  const float grow[3] = {6, 4, 2}, glow[3] = {0.05f / 3, 0.1f / 3, 0.15f / 3};
  for (int i = 0; i < 3; ++i)
    dl->AddRectFilled(ImVec2(p.x - grow[i], p.y - grow[i]), ImVec2(p.x + w * 0.5f + grow[i], p.y + 2 + grow[i]),
                      u32(th->heading, glow[i] * a), grow[i]);
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), u32(th->heading, 0.9f), u32(th->heading, 0.15f),
                              u32(th->heading, 0.15f), u32(th->heading, 0.9f));
  // Draw-list calls do not move the layout cursor, so the dummies reserve the line's 2 pixels and
  // the space under it.
  ImGui::Dummy(ImVec2(w, 2));
  ImGui::Dummy(ImVec2(0, 12));
}

void rom_patch_box(LauncherModel* m, const LauncherTheme* th) {
  ImGui::BeginChild("##rom_patch", ImVec2(0, 170), ImGuiChildFlags_Borders);
  launcher_ui_section_header("ROM PATCH");
  const ValethLauncherCSettings& s = m->settings_block;
  // The checkbox flips only this local copy; the change itself goes through the model, and the
  // next frame reads the setting again.
  bool on = s.rom_patch_enabled != 0;
  const float row_x = ImGui::GetCursorPosX(), row_w = ImGui::GetContentRegionAvail().x;
  if (ImGui::Checkbox(launcher_i18n_text("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
  ImGui::SameLine(row_x + row_w - 173.0f);  // Browse 95, Clear 70 and the gap of 8
  if (ImGui::Button(launcher_i18n_text("Browse..."), ImVec2(95, 28))) {
    static const char* const kPatterns[] = {"*.ips", "*.ips32", "*.bps"};
    if (launcher_pick_file(launcher_i18n_text("Select ROM patch"), kPatterns, 3, launcher_i18n_text("ROM patches"),
                           g_rom_patch_path_buf, sizeof g_rom_patch_path_buf))
      launcher_model_set_rom_patch(m, g_rom_patch_path_buf);
  }
  ImGui::SameLine(0, 8);
  ImGui::BeginDisabled(!s.rom_patch_path[0]);
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  const char* path = s.rom_patch_path[0] ? s.rom_patch_path : launcher_i18n_text("No patch selected");
  char shown[512];
  launcher_ui_ellipsize_left(path, shown, sizeof shown, ImGui::GetContentRegionAvail().x);
  launcher_ui_text_in(th->text_dim, shown);
  // The hover test refers to the last submitted item, so it has to follow the path text directly.
  // The tooltip gives the whole path when the row shows a shortened one.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  if (m->rom_patch_note && m->rom_patch_note[0]) {
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(m->rom_patch_note);
    ImGui::PopTextWrapPos();
  }
  if (m->rom_patch_status[0]) launcher_ui_text_in(th->accent, m->rom_patch_status);
  ImGui::EndChild();
}

// Needs a non-null provider, which mods_body checks before calling. Draws nothing, not even the
// separator, when the provider cannot report failures or reports none.
void load_failures(LauncherModel* m, const LauncherTheme* th) {
  const ValethLauncherCModProvider* p = m->mod_provider;
  if (!p->failed_package_count || !p->failed_package_at) return;
  const int n = p->failed_package_count(p->user);
  if (n < 1) return;
  char title[96];
  // Each translation has to keep exactly one %d, as it serves as the format string. The finished
  // title is also the header's ImGui ID, so a count not seen before starts with the list open.
  snprintf(title, sizeof title,
           launcher_i18n_text(n == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"),
           n);
  if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
    launcher_ui_wrapped_text_in(
        th->text_dim,
        launcher_i18n_text(
            "These are not installed. Fix the manifest and restart, or run: durodi validate <path>"));
    for (int i = 0; i < n; ++i) {
      ValethLauncherCModLoadFailure row{};
      // A row the provider cannot deliver is skipped, so fewer entries than the title's count may
      // appear.
      if (!p->failed_package_at(p->user, i, &row)) continue;
      // Forces a terminator into the last byte of both fields, since they are drawn as C strings
      // below.
      row.title[sizeof row.title - 1] = row.message[sizeof row.message - 1] = 0;  // the provider's text
      launcher_ui_text_in(th->warning, row.title);
      if (row.message[0]) launcher_ui_wrapped_text_in(th->info, row.message);
    }
  }
  ImGui::Separator();
}

void mods_body(LauncherModel* m, const LauncherTheme* th) {
  if (m->rom_patch_supported) rom_patch_box(m, th);
  const ValethLauncherCModProvider* p = m->mod_provider;
  if (!p) return;
  if (m->rom_patch_supported) ImGui::Dummy(ImVec2(0, 8));
  load_failures(m, th);
  launcher_ui_mod_install_progress(m);
  // The Features choice needs all five operations. If one is missing, the flag is forced to the
  // installed list, so no earlier choice can leave the page on a view the provider cannot serve.
  if (!p->feature_count || !p->feature_at || !p->feature_option_at || !p->enable_feature ||
      !p->set_feature_option_value) {
    m->mod_view_installed = 1;
    launcher_ui_mods_page(m, th);
  } else {
    if (ImGui::RadioButton(launcher_i18n_text("Features"), !m->mod_view_installed)) m->mod_view_installed = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(launcher_i18n_text("Installed packages"), m->mod_view_installed != 0))
      m->mod_view_installed = 1;
    if (m->mod_view_installed) launcher_ui_mods_page(m, th);
    else launcher_ui_settings_mods_page(m, th);
  }
  launcher_ui_mod_install_modal(m, th);
}

void netplay_mode_page(LauncherModel* m, const LauncherTheme* th) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  // Polled before the state is read, so that progress made by the poll shows in this same frame.
  if (ops && ops->poll) ops->poll(ops->user_data);
  const float avail = ImGui::GetContentRegionAvail().x;
  // Above 900 pixels the cards keep a fixed 420; below, they share the width. 800 gives 385 each,
  // and two of them with the gap of 24 used below take 794, so they still fit.
  const float card = avail > 900.0f ? 420.0f : (avail - 30.0f) / 2.0f;
  launcher_ui_text_in(th->heading, "NETPLAY");
  launcher_ui_wrapped_text_in(th->text_dim,
                              "How do you want to play? You can change this any time by coming back here.");
  ImGui::Dummy(ImVec2(0, 18));
  const ImVec2 top = ImGui::GetCursorPos(), top_screen = ImGui::GetCursorScreenPos();
  if (launcher_ui_choice_card(th, "lan", "LAN / Direct IP",
                              "Play with someone on your network, or connect straight to an address they give you. "
                              "No account, no lobby server.",
                              false, card)) {
    m->lobby_connect_requested = 0;
    m->net_mode = 1;
    m->netplay_status[0] = '\0';
    launcher_model_set_view(m, 3);
  }

  const bool offered = sign_in_offered(ops);
  const int state = offered ? sign_in_state(ops) : 0;
  const double now = ImGui::GetTime();
  bool checking = false;
  // Holds the online card back for at most 5 seconds while the saved sign-in is checked. The first
  // frame in state 1 stores the start time, and any other state zeroes it so that a later check
  // gets its full 5 seconds. If the state stays 1 beyond that, the card opens again and leads to
  // the sign-in page.
  if (offered && state == 1) {
    if (g_signin_check_since == 0.0) g_signin_check_since = now;
    checking = now - g_signin_check_since < 5.0;
  } else {
    g_signin_check_since = 0.0;
  }
  const char* text = !offered  ? "Find players on the lobby server. This server does not offer sign-in, so you will "
                                 "play as a guest."
                     : checking ? kChecking
                                : kSignInText;
  ImGui::SetCursorPos(ImVec2(top.x + card + 24.0f, top.y));
  ImGui::BeginDisabled(checking);
  if (launcher_ui_choice_card(th, "online", "Online Netplay", text, true, card)) {
    // Without an offer the player goes online as a guest, and with state 2 as signed in; any other
    // state leads to the sign-in page first.
    if (!offered || state == 2) go_online(m);
    else launcher_model_set_view(m, 9);
  }
  ImGui::EndDisabled();

  launcher_ui_cursor_to(ImVec2(top_screen.x, top_screen.y + 190.0f));
  if (offered && state == 2) {
    launcher_ui_text_in(th->text_dim, "Signed in as");
    ImGui::SameLine();
    char name[128];
    const char* n = ops->signed_in_name ? ops->signed_in_name(ops->user_data) : nullptr;
    launcher_ui_emoji_substitute(n ? n : "", name, sizeof name);
    launcher_ui_text_in(th->success, name);
  } else if (offered && state == 1) {
    launcher_ui_text_in(th->text_dim,
                        checking ? kChecking
                                 : "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest.");
  } else if (offered && state == 3) {
    const char* e = sign_in_error(ops);
    char line[320];
    // The dash appears only with a reason: an error of "timeout" gives "Not signed in — timeout",
    // an empty one just "Not signed in".
    snprintf(line, sizeof line, "Not signed in%s%s", e[0] ? " \xE2\x80\x94 " : "", e);
    launcher_ui_wrapped_text_in(th->warning, line);
  }
}

void sign_in_page(LauncherModel* m, const LauncherTheme* th) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (ops) {
    if (ops->poll) ops->poll(ops->user_data);
    // Once signed in, the page moves on by itself and draws nothing more; the lobby browser takes
    // over in the next frame.
    if (sign_in_state(ops) == 2) {
      go_online(m);
      return;
    }
  }
  launcher_ui_text_in(th->heading, "SIGN IN");
  launcher_ui_wrapped_text_in(th->info,
                              "Signing in with Discord gives you a name that is yours across sessions and devices, on "
                              "this server and any other that uses it.");
  launcher_ui_wrapped_text_in(th->text_dim,
                              "Online play on this server needs an account. LAN and Direct IP do not \xE2\x80\x94 go "
                              "back and pick those to play without signing in.");
  ImGui::Dummy(ImVec2(0, 16));
  const int state = sign_in_state(ops);
  const double now = ImGui::GetTime();
  // State 1 implies a non-null ops, because sign_in_state gives 0 without one; the retry below
  // relies on that.
  if (state == 1) {
    if (g_signin_wait_since == 0.0) g_signin_wait_since = now;
    launcher_ui_text_in(th->heading, "Waiting for Discord\xE2\x80\xA6");
    launcher_ui_wrapped_text_in(th->text_dim,
                                "Finish signing in on the page that opened in your browser. This screen will move on "
                                "by itself.");
    if (now - g_signin_wait_since > 10.0) {
      launcher_ui_wrapped_text_in(th->text_dim,
                                  "Still waiting. If the browser never opened, or you closed the page, start again:");
      if (ImGui::Button("Retry Discord Sign In", ImVec2(240, 36))) {
        // Restarting the wait hides the retry button for another 10 seconds, so one click cannot
        // turn into a series of sign-in attempts.
        g_signin_wait_since = now;
        if (ops->begin_sign_in) ops->begin_sign_in(ops->user_data);
      }
    }
  } else {
    g_signin_wait_since = 0.0;
    // The button comes first in the condition so that it is drawn even without ops; a click then
    // does nothing.
    if (ImGui::Button("Sign in with Discord", ImVec2(240, 40)) && ops && ops->begin_sign_in)
      ops->begin_sign_in(ops->user_data);
    if (state == 3 && sign_in_error(ops)[0]) launcher_ui_wrapped_text_in(th->warning, sign_in_error(ops));
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button("Back", ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

void body(LauncherModel* m, const LauncherTheme* th, float logical_width) {
  switch (m->view) {
    case 0: launcher_ui_dashboard_layout(m, th, int(logical_width)); break;
    case 1: launcher_ui_settings_page(m, th); break;
    case 2:
      // The controller page is whatever panel the platform supplies under this name. With no
      // platform, panel or draw function the body stays empty.
      if (const LauncherPanel* panel =
              m->platform_info ? launcher_ui_find_available_panel(m->platform_info->extra_panels, "controller_config", m)
                               : nullptr)
        if (panel->draw) panel->draw(m, th);
      break;
    case 3: launcher_ui_lobby_browser_view(m, th); break;
    case 4: mods_body(m, th); break;
    case 5:
      ImGui::BeginChild("assist_tools_page", ImVec2(0, 0), ImGuiChildFlags_Borders);
      launcher_ui_assist_tools_page(m, th);  // ends the child
      break;
    case 6: launcher_ui_credits_page(m, th); break;
    case 7: launcher_ui_lobby_room_view(m, th); break;
    case 8: netplay_mode_page(m, th); break;
    case 9: sign_in_page(m, th); break;
    default: break;
  }
}

}  // namespace

// Draws one whole frame and has to run between ImGui's NewFrame and Render. Null arguments draw
// nothing.
void launcher_ui_secondary_view(LauncherModel* m, const LauncherTheme* th, float logical_width) {
  if (!m || !th) return;
  backdrop(th);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // The window has no background of its own, so the gradients on the background draw list show
  // through; the body child needs the same flag for the same reason.
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoSavedSettings);
  // Has to come before the header and the body, as both choose their content by the view it may
  // change.
  lobby_sync(m);
  header(m, th);
  fading_line(th);
  // Leaves 92 pixels under the body for the footer, but never shrinks the body below 80: with 600
  // left it gets 508, with 150 left it gets 80.
  ImGui::BeginChild("body", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f)),
                    ImGuiChildFlags_None, ImGuiWindowFlags_NoBackground);
  body(m, th, logical_width);
  ImGui::EndChild();
  launcher_ui_footer_bar(m, th);
  launcher_ui_setup_and_picker_modals(m, th);
  launcher_ui_secondary_dialogs(m, th);
  if (m->transfer_pak_ports > 0) launcher_ui_tpak_page(m, th);
  ImGui::End();
}
