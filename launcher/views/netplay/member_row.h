// One row of a lobby room's seat tables: the drag handle and drop target
// that move members between seats and in and out of the spectator table,
// the seat label, the member's flag and name with the player menu, P2's
// memory-card switch, the status, the latency and the kick button. The
// seat rules live here: who may move whom and what a move asks of the
// lobby service. Front-end thread, inside an ImGui table row.
#pragma once

#include "launcher/core/launcher_model.h"
#include "launcher/core/launcher_theme.h"
#include "launcher/pages/netplay/netplay_ops.h"
#include "runtime/core/export.h"

// A seat table of the room: its rows, the first row's slot number,
// whether it is the spectator table and the label prefix ("P" or "S").
struct LauncherSeatTable {
  const LobbyMember* members;
  const bool* occupied;
  int count;
  int first_slot;
  bool spectator;
  const char* prefix;
};

// The drag-and-drop payload of a row: the dragged member's slot (int32).
inline constexpr const char* kLauncherMemberPayload = "NETPLAY_MEMBER_SLOT";
inline constexpr float kLauncherMemberRowHeight = 42.0f;

// The row of table at index; tables lists every table of the room, so a
// drop can find where the dragged member sits.
PSX_API void launcher_ui_lobby_member_row(LauncherModel* model, const LauncherTheme* theme,
                                          const ValethLauncherCNetOps* ops, const LauncherSeatTable* table, int index,
                                          const LauncherSeatTable* tables, float line_height, int table_count,
                                          bool is_host);
// What the local player's slot-1 memory card is to the service: 0 with
// the slot empty, 1 while the card is the default one or not examined,
// else whether the examined card is usable.
PSX_API int launcher_ui_local_memcard_value(const LauncherModel* model);
