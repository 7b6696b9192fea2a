// Netplay configuration defaults and environment (see netplay_config.h).
// Numbers are decimal and read as far as their digits go; a value without a
// leading number reads as 0. Text choices match exactly, case included.
#include "state/netplay/netplay_config.h"

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/core/util/env_switch.h"
#include "runtime/devices/sio/pad.h"

namespace {

// Treats an empty variable like an unset one, so callers can rely on a first character. The text
// belongs to the environment and is not to be freed.
const char* env_value(const char* name) {
  const char* value = std::getenv(name);
  return (value && *value) ? value : nullptr;
}

// Only the first character counts: "0" and "01" give false, "1" and "yes" give true. The value
// must not be null, which env_value's callers have checked.
bool switch_on(const char* value) { return value[0] != '0'; }

// Parsing in 64 bits first lets an oversized value be clamped instead of wrapped: "3000000000"
// gives 2147483647.
int32_t signed_number(const char* text) {
  long long v = std::strtoll(text, nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int32_t>(v);
}

uint32_t unsigned_number(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  // strtoull accepts a minus sign and wraps the result, so without this test "-1" would end as
  // 4294967295 instead of 0.
  if (*text == '-') return 0;
  unsigned long long v = std::strtoull(text, nullptr, 10);
  return v > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(v);
}

// An unset or empty variable leaves the field alone, which keeps the default or an earlier
// setting.
void take_signed(const char* name, int32_t* field) {
  if (const char* v = env_value(name)) *field = signed_number(v);
}

}  // namespace

// strncpy fills the rest of the field with zeros but adds no terminator to a text of 63 or more
// characters, hence the explicit last byte. A null text empties the field.
void psx_netplay_copy_address(char field[64], const char* text) {
  std::strncpy(field, text ? text : "", 63);
  field[63] = '\0';
}

void psx_netplay_config_defaults(PsxNetplayConfig* config) {
  if (!config) return;
  std::memset(config, 0, sizeof *config);
  psx_netplay_copy_address(config->bind, "0.0.0.0:7777");
  config->slots = 2;
  config->input_player = -1;
  config->delay = 2;
  config->prediction = 4;
  config->session_id = 1;
}

// Expects a record that is already filled, since it writes only fields whose variable is set.
// PSX_NETPLAY can turn enabled on here but not off.
void psx_netplay_apply_env(PsxNetplayConfig* config) {
  if (!config) return;
  if (psx_env_switch_on("PSX_NETPLAY")) config->enabled = 1;
  take_signed("PSX_NET_SLOT", &config->slot);
  take_signed("PSX_NET_SLOTS", &config->slots);
  take_signed("PSX_NET_INPUT_PLAYER", &config->input_player);
  take_signed("PSX_NET_DELAY", &config->delay);
  take_signed("PSX_NET_PREDICTION", &config->prediction);
  if (const char* v = env_value("PSX_NET_SESSION_ID")) config->session_id = unsigned_number(v);
  if (const char* v = env_value("PSX_NET_BIND")) psx_netplay_copy_address(config->bind, v);
  if (const char* v = env_value("PSX_NET_PEER")) psx_netplay_copy_address(config->peer, v);
  if (const char* v = env_value("PSX_NET_TRANSPORT")) {
    // A text that matches neither choice leaves transport as it was.
    if (!std::strcmp(v, "ice") || !std::strcmp(v, "ICE")) config->transport = 1;
    else if (!std::strcmp(v, "lan") || !std::strcmp(v, "LAN")) config->transport = 2;
  }
  if (psx_env_switch_on("PSX_NET_FORCE_TURN")) config->force_turn = 1;
  if (const char* v = env_value("PSX_NET_MODE")) {
    if (!std::strcmp(v, "rollback") || !std::strcmp(v, "rb")) config->mode = 1;
    else if (!std::strcmp(v, "delay") || !std::strcmp(v, "delay-sync")) config->mode = 0;
  }
  if (const char* v = env_value("PSX_NET_GUEST_MEMCARD")) config->guest_memcard = switch_on(v);
  if (const char* v = env_value("PSX_NET_HOST_SPECTATES")) config->host_spectates = switch_on(v);
}

void psx_netplay_normalize_pad(PsxNetPad* pad) {
  if (!pad) return;
  pad->valid = 1;
  // The pointers let one loop change the four bytes in place. 104 and 152 pass unchanged on an
  // analog pad; a second call changes nothing, as 128 lies inside the band.
  for (uint8_t* stick : {&pad->lx, &pad->ly, &pad->rx, &pad->ry})
    if (!pad->analog || (*stick >= 105 && *stick <= 151)) *stick = 128;
}

void psx_netplay_release_pads(void) { sio_netplay_canonicalize_session_pads(); }

int psx_netplay_diag_snapshot(char* text, size_t size, uint32_t* a, uint32_t* b) {
  if (text && size > 0) std::snprintf(text, size, "%s", "off");
  if (a) *a = 0;
  if (b) *b = 0;
  return 0;
}

// The result is either the environment's own text or a literal, so the caller must not free or
// change it.
const char* psx_lobby_default_url(void) {
  // No session can start in this build, so the built-in endpoint is the
  // local machine's.
  return env_value("PSX_NET_LOBBY_URL") ? env_value("PSX_NET_LOBBY_URL") : "ws://localhost:8765/";
}
