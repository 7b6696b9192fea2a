// The controller panel and its player cards. Cards sit side by side in as
// many columns of at least 300 as the width holds; each card draws the
// player's title, pad picture, pad modes, source combo, Configure button
// and status from the model every frame.
#include <imgui.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "launcher/core/launcher_accessors.h"
#include "launcher/core/launcher_capture.h"
#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/controller/controller_panel.h"
#include "launcher/pages/netplay/netplay_ops.h"
#include "launcher/pages/settings/panel_pages.h"
#include "launcher/pages/ui/ui_draw.h"
#include "launcher/pages/text/ui_text.h"
#include "launcher/views/frontend/frontend_globals.h"

namespace {

// Stands in when the platform brings no mode list. Ids 1 and 2 matter: the keyboard lock tests for
// 1 and the pad picture for 2.
constexpr LauncherPadMode kDefaultModes[] = {{1, "Analog", 0}, {2, "D-Pad", 0}};

ImVec4 colour(const LauncherColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

bool has_text(const char* s) { return s && s[0]; }

// Requiring at least one mode also keeps the button width calculation from dividing by zero.
bool has_mode_list(const LauncherPlatformProfile* profile) {
  return profile && profile->pad_modes && profile->pad_mode_count >= 1;
}

// The picture of player p's pad.
const LauncherTexture& pad_picture(const LauncherModel* m, int p) {
  const LauncherPlatformProfile* profile = m->platform_info;
  // Without an analog picture of the platform's own, the generic pad is shown for every mode.
  if (!profile || !has_text(profile->pad_image_analog)) return g_tex_pad;
  // A keyboard player on the default modes sees the digital pad whatever mode is stored, in line
  // with the locked Analog button. A platform with its own list follows the stored mode instead.
  if (m->settings_block.source_kind[p] == 1 && !has_mode_list(profile)) return g_tex_pad_digital;
  return m->settings_block.pad_mode[p] == 2 ? g_tex_pad_digital : g_tex_pad_analog;
}

void pad_mode_buttons(LauncherModel* m, const LauncherTheme* th, int p) {
  const LauncherPlatformProfile* profile = m->platform_info;
  const bool own_list = has_mode_list(profile);
  const LauncherPadMode* modes = own_list ? profile->pad_modes : kDefaultModes;
  const int count = own_list ? std::min(profile->pad_mode_count, 8) : 2;
  // The keyboard plays only the D-pad of the default pad.
  const bool analog_locked = m->settings_block.source_kind[p] == 1 && !own_list;
  // Takes the gaps off first so the buttons fill the row: 208 wide with two modes gives (208 - 4)
  // / 2 = 102 each.
  const float width = (ImGui::GetContentRegionAvail().x - float(count - 1) * 4.0f) / float(count);
  for (int k = 0; k < count; ++k) {
    if (k > 0) ImGui::SameLine(0.0f, 4.0f);
    const bool locked = analog_locked && modes[k].id == 1;
    const bool current = m->settings_block.pad_mode[p] == modes[k].id;
    // A locked button uses the frame colour in all three states, so it does not react to the
    // mouse.
    const LauncherColor& normal = locked ? th->frame : current ? th->accent : th->frame;
    const LauncherColor& hovered = locked ? th->frame : current ? th->accent : th->frame_hover;
    const LauncherColor& active = locked ? th->frame : th->accent;
    const LauncherColor& text = locked ? th->text_dim : current ? th->tile_text : th->info;
    ImGui::PushStyleColor(ImGuiCol_Button, colour(normal));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(hovered));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(active));
    ImGui::PushStyleColor(ImGuiCol_Text, colour(text));
    ImGui::BeginDisabled(locked);
    // Labels come from the platform and may repeat or be null, so the index keeps the buttons' ids
    // apart.
    ImGui::PushID(k);
    if (ImGui::Button(modes[k].label ? modes[k].label : "", ImVec2(width, 28.0f)))
      launcher_model_set_pad_mode(m, p, modes[k].id);
    ImGui::PopID();
    ImGui::EndDisabled();
    // Must equal the number of colours pushed above in this pass.
    ImGui::PopStyleColor(4);
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

// The dot and word beside the Configure button, centred in a space of
// that button's width.
void status_block(const LauncherModel* m, const LauncherTheme* th, int p, float space, float button_y) {
  // Means that a source is assigned, not that a device is plugged in: any source kind other than 0
  // reads as connected.
  const bool connected = m->settings_block.source_kind[p] != 0;
  const char* text = launcher_i18n_text(connected ? "connected" : "not assigned");
  const float line = ImGui::GetTextLineHeight();
  // The 18 is the dot's 10 plus the gap of 8 before the text, as laid out below. A 62 wide text
  // makes a block of 80, which starts 30 into a space of 140.
  const float block = ImGui::CalcTextSize(text).x + 18.0f;
  const float x = ImGui::GetCursorScreenPos().x + std::max(0.0f, (space - block) * 0.5f);
  // 32 is the Configure button's height and must change with it. A text line of 16 starts 8 below
  // the button's top.
  const float y = button_y + (32.0f - line) * 0.5f;
  const ImU32 dot = launcher_ui_theme_u32(connected ? th->success : th->text_dim);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 centre(x + 5.0f, y + line * 0.5f);
  if (connected) dl->AddCircleFilled(centre, 5.0f, dot);
  else dl->AddCircle(centre, 5.0f, dot, 0, 1.5f);
  ImGui::SetCursorScreenPos(ImVec2(x, y));
  // The circle goes straight to the draw list and takes no layout space; this reserves its width
  // so the text lands beside it.
  ImGui::Dummy(ImVec2(10.0f, line));
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::TextColored(colour(connected ? th->success : th->text_dim), "%s", text);
}

}  // namespace

int launcher_ui_netplay_player_number(const LauncherModel* m) {
  const ValethLauncherCNetOps* ops = launcher_netplay_ops(m);
  if (!ops || !ops->user_data) return 1;
  if (ops->take_session) {
    // The session counts only once it has started and has a seat; otherwise the search by name
    // below takes over. Seat 0 is shown as player 1.
    ValethLauncherCNetSession session{};
    if (ops->take_session(ops->user_data, &session) && session.started != 0 && session.local_seat >= 0)
      return session.local_seat + 1;
  }
  const char* name = m->settings_block.player_name;
  // The name in the settings wins; the netplay side is asked only when that is empty.
  if (!name[0] && ops->player_name) name = ops->player_name(ops->user_data);
  if (!has_text(name) || !ops->member_count || !ops->member_at) return 1;
  const int members = ops->member_count(ops->user_data);
  for (int k = 0; k < members; ++k) {
    LobbyMember row{};
    if (!ops->member_at(ops->user_data, k, &row, 0)) continue;
    // Ends the name by force before strcmp reads it, so a callback that filled the whole field
    // cannot make the comparison run past it.
    row.name[sizeof row.name - 1] = '\0';
    // A member without a slot is numbered by its place in the list: slot -1 at index 2 gives 3,
    // while slot 0 gives 1. The first member with the name wins.
    if (strcmp(row.name, name) == 0) return (row.slot >= 0 ? row.slot : k) + 1;
  }
  return 1;
}

void launcher_ui_player_card(LauncherModel* m, const LauncherTheme* th, int p, float card_width) {
  if (!m || !th || p < 0 || p >= VALETH_LAUNCHER_PLAYERS) return;
  char title[40];
  if (p == 0 && m->netplay_enabled)
    snprintf(title, sizeof title, "%s %d / %s", launcher_i18n_text("PLAYER"), launcher_ui_netplay_player_number(m),
             launcher_i18n_text("NETPLAY"));
  else snprintf(title, sizeof title, "%s %d", launcher_i18n_text("PLAYER"), p + 1);

  char id[24];
  // Built from the player index and not from the title, whose number can change with the netplay
  // seat.
  snprintf(id, sizeof id, "player%d", p);
  if (ImGui::BeginChild(id, ImVec2(card_width, 0.0f), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY)) {
    // The card's own window scopes the ids of its items.
    launcher_ui_section_header(title);
    launcher_ui_image_centered(pad_picture(m, p), 120.0f, 78.0f, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    if (m->input_sources_offered && m->pad_mode_selectable) pad_mode_buttons(m, th, p);

    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    if (ImGui::BeginCombo("##src", launcher_i18n_text(launcher_model_player_src_label(m, p)))) {
      launcher_ui_source_list(m, p);
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    // Button and status share the row equally: 300 wide with a spacing of 8 gives 146 each.
    const float button_w = (ImGui::GetContentRegionAvail().x - th->spacing) * 0.5f;
    // Taken before the button is drawn, because the status block centres itself on the button's
    // top edge.
    const float button_y = ImGui::GetCursorScreenPos().y;
    if (ImGui::Button(launcher_i18n_text("Configure"), ImVec2(button_w, 32.0f))) launcher_model_open_config(m, p);
    ImGui::SameLine(0.0f, th->spacing);
    status_block(m, th, p, button_w, button_y);
  }
  ImGui::EndChild();
}

void launcher_ui_controller_panel(LauncherModel* m, const LauncherTheme* th) {
  if (!m || !th || m->hide_bindings) return;
  const int n = std::clamp(launcher_model_visible_player_count(m), 1, VALETH_LAUNCHER_PLAYERS);
  const float gap = th->label_gap;
  const float avail = ImGui::GetContentRegionAvail().x;
  // One gap is added to the width because the last column has none after it. 950 wide with a gap
  // of 10 gives 960 / 310, so 3 columns of 310; with two players it is capped at 2.
  const int columns = std::clamp(int((avail + gap) / (300.0f + gap)), 1, n);
  float width = (avail - float(columns - 1) * gap) / float(columns);
  if (width < 1.0f) width = avail;
  // Stays pushed across the loop, so both the wrapper children and the cards inside them have a
  // transparent background.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  for (int i = 0; i < n; ++i) {
    // With two columns, cards 0 and 2 start a row, and card 2 first gets a vertical gap.
    if (i % columns != 0) ImGui::SameLine(0.0f, gap);
    else if (i > 0) ImGui::Dummy(ImVec2(0.0f, gap));
    char id[16];
    snprintf(id, sizeof id, "pc%d", i);
    if (ImGui::BeginChild(id, ImVec2(width, 0.0f), ImGuiChildFlags_AutoResizeY)) launcher_ui_player_card(m, th, i, width);
    // ImGui requires EndChild whatever BeginChild returned, so it stands outside the condition.
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();
}
