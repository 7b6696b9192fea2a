// The host's netplay and lobby service table and the records its operations
// fill. The table is the service's opaque user data followed by its
// operations in a fixed order (the comments give each one's position);
// every operation takes the user data first and may be null, which makes
// it unavailable: a query then counts as 0 or false and a setter is
// skipped. The positions without an operation stay as empty slots so the
// order holds. The host record and the model keep only an untyped pointer
// to the table; this system's host supplies none.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "launcher/core/launcher_model.h"
#include "runtime/core/export.h"

// A lobby server: its name and its label.
struct ValethLauncherCNetServer {
  char name[64];
  char label[64];
};

// One listed lobby. The id is its address; a "lan:" prefix marks a LAN or
// direct-IP lobby followed by the address.
struct ValethLauncherCNetLobby {
  char id[40];
  char name[160];
  int32_t players, max_players, locked;
  int32_t latency_ms;  // negative when not measured
  int32_t kind;        // 1: the multitap lobby kind
  char country[4];
  int32_t spectator_table, spectator_max, spectator_count;
};

// One member of the joined lobby; the flags are 0 or 1.
struct LobbyMember {
  int32_t slot;  // the seat, or the list index while seatless (negative)
  char name[64];  // empty for an empty seat
  char account_id[40];
  int32_t ready, host;
  int32_t latency_ms;  // negative when not measured
  int32_t local_player, bios_known, has_reference_bios, uses_openbios, spectator, can_bring_memcard,
      has_memcard, memcard_offered;
  char country[4];
};

// A started session, stored whole in the model for PLAY. Its first 232
// bytes are the settings' netplay connection fields.
struct ValethLauncherCNetSession {
  int32_t started;     // non-zero once the match started
  int32_t local_seat;  // negative when unknown
  uint8_t data[224];
  int32_t tail;        // the service's last word, past the connection fields
};

// A mod of the lobby's plan.
struct ValethLauncherCNetModRow {
  char mod_id[96];
  char version[32];
  char name[64];
  int32_t installed;
  char detail[96];
  int32_t builtin;
  uint8_t reserved[4];
  char host_runs[188];
  int32_t tail;
};

// A chat line of the lobby or of the server.
struct ValethLauncherCNetChatLine {
  char sender[64];
  char message_id[40];
  char account_id[40];
  char text[256];
  int32_t own, system;
  int32_t sequence;
};

// A player online on the lobby server.
struct ValethLauncherCNetOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char lobby_name[64];
  int32_t in_lobby, hosting, local_player;
};

// An automatch queue and an offer of a match from it.
struct ValethLauncherCNetQueue {
  char id[48];
  char name[64];
  char description[128];
  char release[48];
  int32_t tail;
};
struct ValethLauncherCNetOffer {
  char name[64];
  char handle[64];
  char country[4];
  char queue_name[64];
  int32_t latency_ms;
  int32_t seconds_left;
};

struct ValethLauncherCNetOps {
  void* user_data;
  const char* (*server_url)(void*);                                        // 1
  void (*set_server_url)(void*, const char* url);                          // 2
  void (*connect)(void*);                                                  // 3
  int (*is_connected)(void*);                                              // 4
  void (*poll)(void*);                                                     // 5: every frame
  void (*set_player_name)(void*, const char* name);                        // 6
  const char* (*player_name)(void*);                                       // 7
  void (*refresh)(void*);                                                  // 8: a fresh lobby list
  int (*lobby_count)(void*);                                               // 9
  int (*lobby_at)(void*, int index, ValethLauncherCNetLobby* out, int);    // 10
  int (*local_network_name)(void*, char* out, int capacity, int);          // 11
  int (*public_address)(void*, char* out, int capacity);                   // 12
  // 13: 0 hosted, -4 a port problem, other values failure.
  int (*host_lobby)(void*, const char* name, const char* endpoint, const char* password,
                    const ValethLauncherCSettings* settings, int lan, int max_players);
  // 14: a lobby row or an address text; 0 joined, -2 wrong password, -3
  // nothing answers at that address, other values failure.
  int (*join_lobby)(void*, const void* lobby, const char* password, const char* guest_bind);
  void (*leave_lobby)(void*);                                              // 15
  int (*in_lobby)(void*);                                                  // 16
  int (*is_host)(void*);                                                   // 17
  int (*member_count)(void*);                                              // 18
  int (*member_at)(void*, int index, LobbyMember* out, int);               // 19
  int (*move_member)(void*, int from_slot, int to_slot);                   // 20: non-zero failed
  void* unused_21;
  void* unused_22;
  void (*set_ready)(void*, int ready);                                     // 23
  int (*start_match)(void*, const ValethLauncherCSettings* settings);      // 24: 0 started
  int (*session_started)(void*);                                           // 25
  void (*session_taken)(void*);                                            // 26
  int (*take_session)(void*, ValethLauncherCNetSession* out);              // 27
  int (*server_at)(void*, int index, ValethLauncherCNetServer* out, int);  // 28
  void (*kick)(void*, int slot);                                           // 29
  const char* (*last_error)(void*);                                        // 30: an error code
  void (*clear_error)(void*);                                              // 31
  int (*input_delay)(void*);                                               // 32: frames
  void (*set_input_delay)(void*, int frames);                              // 33
  int (*lobby_flag_a)(void*);                                              // 34
  void* unused_35;
  int (*seat_limit)(void*);                                                // 36
  int (*lobby_flag_b)(void*);                                              // 37
  void* unused_38;
  int (*rollback)(void*);                                                  // 39
  void (*set_rollback)(void*, int on);                                     // 40
  int (*input_prediction)(void*);                                          // 41: frames
  void (*set_input_prediction)(void*, int frames);                         // 42
  int (*multitap_analog)(void*);                                           // 43
  void (*set_multitap_analog)(void*, int on);                              // 44
  int (*is_connecting)(void*);                                             // 45
  void* unused_46;
  void* unused_47;
  void* unused_48;
  void* unused_49;
  void (*cancel_mod_download)(void*);                                      // 50
  int (*mods_download_progress)(void*);                                    // 51: 0..99 while running
  int (*mod_transfer_error)(void*, char* out, int capacity);               // 52
  int (*multitap_flag)(void*);                                             // 53
  int (*multitap_mode)(void*);                                             // 54: 1 the multitap kind
  void (*set_lobby_kind)(void*, int kind);                                 // 55
  void (*lobby_mods_changed)(void*);                                       // 56
  int (*lobby_mod_count)(void*);                                           // 57
  int (*lobby_mod)(void*, int index, ValethLauncherCNetModRow* out, int);  // 58
  int (*missing_mod_count)(void*, int flag);                               // 59
  int (*download_all_mods)(void*);                                         // 60: 0 started
  int (*can_download_mods)(void*);                                         // 61
  int (*download_mod)(void*, int index);                                   // 62: 0 started, -2 busy
  int (*mod_download_progress)(void*, int index);                          // 63: -2 failed
  int (*request_seat)(void*, int slot);                                    // 64: non-zero refused
  int (*request_swap)(void*, int slot);                                    // 65: non-zero failed
  int (*incoming_swap_request)(void*, char* name, int capacity, int* slot);  // 66
  void (*answer_swap)(void*, int accept);                                  // 67
  int (*swap_state)(void*);                                                // 68: 1 waiting, -1 refused, 2 done
  void (*clear_swap_state)(void*);                                         // 69
  int (*spectators_allowed)(void*);                                        // 70
  void (*set_spectators_allowed)(void*, int on);                           // 71
  int (*spectators_enabled)(void*);                                        // 72
  int (*spectator_page_size)(void*);                                       // 73
  void* unused_74;
  void* unused_75;
  int (*spectator_page_start)(void*, int);                                 // 76
  void (*set_memcard_offer)(void*, int memcard, int offer);                // 77: offer -1 unchanged
  int (*guest_memcards_allowed)(void*);                                    // 78
  void (*set_guest_memcards)(void*, int allowed);                          // 79
  int (*send_lobby_chat)(void*, const char* text);                         // 80: non-zero failed
  int (*lobby_chat_count)(void*);                                          // 81
  int (*lobby_chat_line)(void*, int index, ValethLauncherCNetChatLine* out, int);  // 82
  int (*host_may_spectate)(void*);                                         // 83
  int (*online_count)(void*);                                              // 84
  int (*online_player)(void*, int index, ValethLauncherCNetOnlinePlayer* out, int);  // 85
  int (*send_server_chat)(void*, const char* text);                        // 86: non-zero failed
  int (*server_chat_count)(void*);                                         // 87
  int (*server_chat_line)(void*, int index, ValethLauncherCNetChatLine* out, int);  // 88
  int (*name_is_rejected)(void*, const char* name);                        // 89
  int (*sign_in_available)(void*);                                         // 90
  int (*begin_sign_in)(void*);                                             // 91: non-zero failed
  int (*sign_in_state)(void*);                                             // 92: 2 signed in
  const char* (*signed_in_name)(void*);                                    // 93
  const char* (*signed_in_handle)(void*);                                  // 94
  const char* (*sign_in_error)(void*);                                     // 95
  void (*sign_out)(void*);                                                 // 96
  int (*set_account_name)(void*, const char* name);                        // 97: non-zero refused
  // 98: the chat lines' message ids, the reason's code ("spam", ...) and
  // the player's note; 0 sent.
  int (*report_message)(void*, const char* const* ids, int count, const char* reason, const char* note);
  void (*set_blocked_accounts)(void*, const char* ids);                    // 99: ';'-separated
  void (*set_presence)(void*, int kind, int);                              // 100: 1 LAN, 2 online
  int (*automatch_available)(void*);                                       // 101
  int (*automatch_queue_count)(void*);                                     // 102
  int (*automatch_queue)(void*, int index, ValethLauncherCNetQueue* out, int);  // 103
  int (*join_automatch)(void*, const ValethLauncherCNetQueue* queue);      // 104: non-zero failed
  void (*leave_automatch)(void*);                                          // 105
  int (*automatch_state)(void*);                                           // 106
  int (*automatch_elapsed_seconds)(void*);                                 // 107
  int (*automatch_waiting_count)(void*);                                   // 108
  int (*automatch_offer)(void*, ValethLauncherCNetOffer* out, int);        // 109
  void (*answer_match)(void*, int accept);                                 // 110
  const char* (*matchmaking_message)(void*);                               // 111
};

static_assert(sizeof(ValethLauncherCNetLobby) == 236, "a lobby row is 236 bytes");
static_assert(sizeof(LobbyMember) == 156, "a member row is 156 bytes");
static_assert(sizeof(ValethLauncherCNetSession) == LAUNCHER_NET_SESSION_BYTES, "a session record is 236 bytes");
static_assert(sizeof(ValethLauncherCNetModRow) == 492, "a mod plan row is 488 bytes and an int");
static_assert(sizeof(ValethLauncherCNetChatLine) == 412, "a chat line is 408 bytes and an int");
static_assert(sizeof(ValethLauncherCNetOnlinePlayer) == 184, "an online player row is 184 bytes");
static_assert(sizeof(ValethLauncherCNetQueue) == 292, "a queue row is 288 bytes and an int");
static_assert(sizeof(ValethLauncherCNetOffer) == 204, "an offer is 200 bytes and an int");
static_assert(sizeof(ValethLauncherCNetOps) == 112 * sizeof(void*),
              "the table is the user data and 111 operation slots");
#define LAUNCHER_NETOPS_AT(op, position) \
  static_assert(offsetof(ValethLauncherCNetOps, op) == (position) * sizeof(void*), #op " sits at its position")
LAUNCHER_NETOPS_AT(player_name, 7);
LAUNCHER_NETOPS_AT(lobby_at, 10);
LAUNCHER_NETOPS_AT(member_at, 19);
LAUNCHER_NETOPS_AT(take_session, 27);
LAUNCHER_NETOPS_AT(server_at, 28);
LAUNCHER_NETOPS_AT(clear_error, 31);
LAUNCHER_NETOPS_AT(seat_limit, 36);
LAUNCHER_NETOPS_AT(is_connecting, 45);
LAUNCHER_NETOPS_AT(multitap_flag, 53);
LAUNCHER_NETOPS_AT(spectator_page_size, 73);
LAUNCHER_NETOPS_AT(spectator_page_start, 76);
LAUNCHER_NETOPS_AT(set_blocked_accounts, 99);
LAUNCHER_NETOPS_AT(matchmaking_message, 111);
#undef LAUNCHER_NETOPS_AT

// The model's table, or null without netplay.
inline const ValethLauncherCNetOps* launcher_netplay_ops(const LauncherModel* model) {
  return model && model->netplay_enabled ? static_cast<const ValethLauncherCNetOps*>(model->netplay_ops) : nullptr;
}

// Whether the player is in a lobby: the service's in_lobby answer, or the
// LAN / Direct lobby flag when the service has no such query; false
// without netplay.
PSX_API bool launcher_netplay_in_lobby(const LauncherModel* model);
