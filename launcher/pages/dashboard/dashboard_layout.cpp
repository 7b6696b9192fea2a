// The dashboard's panels: the game card on the left, the player cards with
// identity and saves on the right, the Transfer Pak cartridges below; all
// stacked below the wide width. With more than two players the cards
// scroll inside a column of their own so the saves stay in view.
#include "launcher/pages/dashboard/dashboard_layout.h"

#include <imgui.h>

#include <algorithm>

#include "launcher/core/launcher_entry.h"
#include "launcher/core/launcher_image.h"
#include "launcher/core/launcher_media.h"
#include "launcher/pages/dashboard/saves_page.h"
#include "launcher/pages/settings/ui_panels.h"
#include "launcher/views/panels/game_panels.h"

namespace {

// The panels found for this frame. A null member is a panel that is not drawn, so each use checks
// for it.
struct DashPanels {
  const LauncherPanel *game, *controller, *save, *tpak, *identity;
};

void draw(const LauncherPanel* panel, LauncherModel* m, const LauncherTheme* th) {
  if (panel && panel->draw) panel->draw(m, th);
}

// The panel's draw function takes no layout argument, so the flag travels through a global. It is
// cleared right after the call so that it cannot leak into a later draw.
void draw_game(const DashPanels& p, LauncherModel* m, const LauncherTheme* th, bool fills) {
  g_game_panel_fixed = fills;
  draw(p.game, m, th);
  g_game_panel_fixed = false;
}

// Panels one below the other, a spacing between neighbours.
void draw_stacked(const DashPanels& p, LauncherModel* m, const LauncherTheme* th) {
  bool first = true;
  for (const LauncherPanel* panel : {p.game, p.controller, p.identity, p.save, p.tpak}) {
    if (!panel) continue;
    // The spacing goes before each panel except the first one drawn, so a missing panel leaves no
    // double gap.
    if (!first) ImGui::Spacing();
    first = false;
    if (panel == p.game) draw_game(p, m, th, false);
    else draw(panel, m, th);
  }
}

// The game card's left column; true when the right column follows on the
// same line.
bool draw_left(const DashPanels& p, LauncherModel* m, const LauncherTheme* th, bool fills) {
  if (p.game) {
    // With fills the child takes all the remaining height, otherwise it grows with its content.
    // EndChild is due even when BeginChild returns false, so it stands outside the condition.
    if (ImGui::BeginChild("dash_l", ImVec2(400.0f, fills ? ImGui::GetContentRegionAvail().y : 0.0f),
                          fills ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY))
      draw_game(p, m, th, fills);
    ImGui::EndChild();
    // Without a controller panel no right column follows, and SameLine would pull the next item up
    // beside the game card.
    if (p.controller) ImGui::SameLine(0.0f, th->label_gap);
  }
  return p.controller != nullptr;
}

void draw_identity(const DashPanels& p, LauncherModel* m, const LauncherTheme* th) {
  if (!p.identity) return;
  ImGui::Dummy(ImVec2(0.0f, th->label_gap));
  draw(p.identity, m, th);
}

// The fill flag is raised only for this draw; the two-player column calls the save panel directly
// and leaves it off.
void draw_save_in_column(const DashPanels& p, LauncherModel* m, const LauncherTheme* th) {
  ImGui::Dummy(ImVec2(0.0f, th->label_gap));
  launcher_ui_memcard_fill = true;
  draw(p.save, m, th);
  launcher_ui_memcard_fill = false;
}

// Three arrangements: with saves, with a tpak panel but no saves, and with neither. Only the last
// lets the game card fill the height, because nothing is drawn below it. The tpak panel follows at
// the end, under both columns.
void draw_wide(const DashPanels& p, LauncherModel* m, const LauncherTheme* th) {
  const float gap = th->label_gap;
  if (p.save) {
    if (draw_left(p, m, th, false)) {
      // Up to two player cards fit without a scroll area, so the column simply grows with its
      // content.
      if (launcher_model_visible_player_count(m) <= 2) {
        if (ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY)) {
          draw(p.controller, m, th);
          draw_identity(p, m, th);
          ImGui::Dummy(ImVec2(0.0f, gap));
          draw(p.save, m, th);
        }
        ImGui::EndChild();
      } else {
        // At least 80 high, so the column keeps a usable size when little room is left.
        const float height = std::max(ImGui::GetContentRegionAvail().y, 80.0f);
        if (ImGui::BeginChild("dash_r", ImVec2(0.0f, height), ImGuiChildFlags_None, ImGuiWindowFlags_NoScrollbar)) {
          // Leaves 300 and one gap for the identity and save panels, but gives the cards at least
          // 100. With 700 available and a gap of 12 the cards get 388; with 350 the result of 38
          // is raised to 100.
          const float cards = std::max(100.0f, ImGui::GetContentRegionAvail().y - 300.0f - gap);
          // The default child flags let this area scroll by itself, while the surrounding column
          // hides its scrollbar.
          if (ImGui::BeginChild("dash_ctrl", ImVec2(0.0f, cards))) draw(p.controller, m, th);
          ImGui::EndChild();
          draw_identity(p, m, th);
          draw_save_in_column(p, m, th);
        }
        ImGui::EndChild();
      }
    }
  } else if (p.tpak) {
    if (draw_left(p, m, th, false)) {
      if (ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY)) {
        draw(p.controller, m, th);
        draw_identity(p, m, th);
      }
      ImGui::EndChild();
    }
  } else {
    if (draw_left(p, m, th, true)) {
      if (ImGui::BeginChild("dash_r", ImVec2(0.0f, 0.0f))) {
        draw(p.controller, m, th);
        draw_identity(p, m, th);
      }
      ImGui::EndChild();
    }
  }
  if (p.tpak) {
    ImGui::Dummy(ImVec2(0.0f, gap));
    draw(p.tpak, m, th);
  }
}

}  // namespace

void launcher_ui_dashboard_layout(LauncherModel* m, const LauncherTheme* th, int width) {
  // A platform without a page list has nothing to look up, so nothing is drawn.
  if (!m || !th || !m->platform_info || !m->platform_info->game_pages) return;
  const char* const* names = m->platform_info->game_pages;
  const DashPanels p{launcher_ui_find_available_panel(names, "game", m),
                     launcher_ui_find_available_panel(names, "controller", m),
                     launcher_ui_find_available_panel(names, "save", m),
                     launcher_ui_find_available_panel(names, "tpak", m),
                     launcher_ui_find_available_panel(names, "identity", m)};
  // Clears the background of the child windows used as columns. The single pop below serves both
  // layouts, so neither may skip it.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // A width of 819 stacks the panels and 820 already sets them side by side.
  if (width < LAUNCHER_DASH_WIDE) draw_stacked(p, m, th);
  else draw_wide(p, m, th);
  ImGui::PopStyleColor();
}

const char* launcher_ui_disc_combo(LauncherModel* m) {
  // Covers a count of 0 too, so no label is asked for when there is no set.
  if (launcher_model_disc_count(m) < 2) return launcher_i18n_text("Disc");
  return launcher_model_disc_label(m, launcher_model_disc_selected(m));
}
