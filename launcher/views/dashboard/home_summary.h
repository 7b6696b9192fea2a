// The home summary of the themed dashboard (view 0): a game card for the
// disc and, below it, a card per visible player and per memory-card slot.
// Each card summarises its subject and opens a pop-up list of its settings
// (the card options). Front-end thread, inside the dashboard's frame.
#pragma once

#include <imgui.h>

#include <stdint.h>

#include <string>
#include <vector>

#include "launcher/core/launcher_model.h"
#include "launcher/pages/dashboard/card_options.h"
#include "launcher/pages/ui/ui_nav.h"
#include "launcher/views/frontend/frontend_globals.h"
#include "launcher/views/themed/themed_widgets.h"
#include "runtime/core/export.h"

// The lower card that was selected before up moved to the game card (the
// selected card itself is g_home_card).
extern int g_home_lower_card;

// One line of a card: a dim label and its value in its colour.
struct LauncherHomeFact {
  std::string label, value;
  ImU32 colour;
};

// What a card shows, before it is laid out.
struct LauncherHomeCardText {
  std::string title;
  // The game card's verdict or a player's status, on the title line.
  std::string status;
  ImU32 status_colour = 0;
  bool lamp_lit = false;  // a player with a device
  // The game card's facts, or a player's "Pad" and "Device" rows.
  std::vector<LauncherHomeFact> facts;
  // A memory card: its name line, used blocks (bit k: block k + 1) and
  // their count, and the alpha factor of its icon, count and cells.
  std::string name_line;
  uint16_t used_mask = 0;
  int used_count = 0;
  float content_alpha = 1.0f;
  // The controller picture of a player (null: none).
  const LauncherTexture* picture = nullptr;
};

PSX_API LauncherHomeCardText launcher_ui_home_card_text(LauncherModel* model, const LauncherHomeCard& card);

// The cards in list order: the game, the visible players (none when the
// host hides them), the memory-card slots.
PSX_API std::vector<LauncherHomeCard> launcher_ui_home_cards(const LauncherModel* model);
PSX_API void launcher_ui_home_summary(LauncherModel* model, ImDrawList* dl, const LauncherDashLayout& layout,
                                      const LauncherNavInput& nav);
