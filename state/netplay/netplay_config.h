// The live part of netplay: the configuration record handed to a netplay
// session with its defaults and environment overrides, the normalisation and
// release of pads, the diagnostics text and the lobby address. This build
// carries no netplay transport; the record is still filled at start-up so
// the rules that refuse a replay or a record during netplay see what the
// player asked for.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "runtime/core/export.h"
#include "runtime/devices/sio/pad.h"

// Field order is part of the runtime's interface. Fields without a variable
// of their own are filled only from a launcher session.
typedef struct PsxNetplayConfig {
  int32_t enabled;            // netplay requested (PSX_NETPLAY)
  int32_t slot;               // local player slot (PSX_NET_SLOT)
  int32_t launcher_session;   // the launcher supplied the session
  int32_t launcher_seat;      // the launcher's seat of the local player
  int32_t host_spectates;     // the host watches instead of playing
  int32_t seat_table_given;   // seat_table holds the launcher's seats
  int32_t seat_table[9];      // seats from the launcher (-1 each when none)
  int32_t slots;              // number of player slots (PSX_NET_SLOTS)
  int32_t launcher_wire_slot; // the launcher's wire slot
  int32_t mask;               // player mask from the launcher
  int32_t input_player;       // local input player feeding the slot; -1 none
  int32_t delay;              // input delay (PSX_NET_DELAY)
  int32_t prediction;         // rollback prediction (PSX_NET_PREDICTION)
  int32_t launcher_relay;     // the launcher asked for a relayed session
  int32_t force_turn;         // relay traffic through TURN
  int32_t transport;          // 0 automatic, 1 ICE, 2 LAN
  int32_t mode;               // 0 delay, 1 rollback
  int32_t guest_memcard;      // guest memory-card setting
  uint32_t session_id;        // session number
  char bind[64];              // local address and port, NUL-terminated
  char peer[64];              // peer address, NUL-terminated
} PsxNetplayConfig;

// Zeroes the record and sets the defaults; a null record is ignored.
PSX_API void psx_netplay_config_defaults(PsxNetplayConfig* config);
// Overrides fields from the PSX_NETPLAY and PSX_NET_* variables that are set;
// a null record is ignored.
PSX_API void psx_netplay_apply_env(PsxNetplayConfig* config);
// Copies text into a 64-byte address field, cut to 63 characters.
PSX_API void psx_netplay_copy_address(char field[64], const char* text);

// Marks the pad valid, centres every stick byte within 105..151 (a dead band
// of +-23 around 128) and, for a digital pad (analog 0), all four sticks. A
// null pad is ignored.
PSX_API void psx_netplay_normalize_pad(PsxNetPad* pad);
// Puts the pads back into the canonical session start state: both
// connected, digital, configuration-capable, sticks centred, released.
PSX_API void psx_netplay_release_pads(void);
// "off" into a non-null buffer of non-zero size (cut to fit, terminated), 0
// into each non-null out value; returns 0.
PSX_API int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* a, uint32_t* b);
// PSX_NET_LOBBY_URL when set and non-empty, else the built-in local
// endpoint "ws://localhost:8765/".
PSX_API const char* psx_lobby_default_url(void);
