// The fast card service (see game_plugins.h): the BIOS's memory-card routine
// polls one card port per VBlank and waits on it; when the port it waits on
// is idle and the other port is flagged, the service turns the port state
// over at once. Each row names one supported BIOS image and checks that
// image's routine word by word before it writes anything.
#include <array>

#include "game/authority/plugins/fast_card_build_data.h"
#include "game/authority/plugins/fast_card_service.h"
#include "game/authority/plugins/game_addresses.h"
#include "game/authority/plugins/game_plugins.h"
#include "mods/runtime/guarded_writes.h"
#include "runtime/core/time/interrupts.h"

using orvandale::FastCardRow;
using orvandale::kFastCardRows;

namespace {

constexpr std::array<uint32_t, ORVANDALE_FAST_CARD_SCPH1001_COUNT> kScph1001Words{ORVANDALE_FAST_CARD_SCPH1001_WORDS};
constexpr std::array<uint32_t, ORVANDALE_FAST_CARD_OPENBIOS_COUNT> kOpenBiosWords{ORVANDALE_FAST_CARD_OPENBIOS_WORDS};

struct CodeWords {
  const uint32_t* words;
  uint32_t count;
};
constexpr CodeWords kBuildWords[2] = {{kScph1001Words.data(), uint32_t(kScph1001Words.size())},
                                      {kOpenBiosWords.data(), uint32_t(kOpenBiosWords.size())}};
CodeWords g_words[2] = {kBuildWords[0], kBuildWords[1]};

uint32_t read_port(const FastCardRow& row) {
  return row.word_width ? psx_mod_read_word(row.port_state) : psx_mod_read_byte(row.port_state);
}

bool code_matches(const FastCardRow& row, const CodeWords& expected) {
  if (expected.count == 0 || expected.count != row.code_words) return false;
  for (uint32_t i = 0; i < expected.count; ++i)
    if (psx_mod_read_word(row.code_address + 4 * i) != expected.words[i]) return false;
  return true;
}

}  // namespace

void orvandale_fast_card_service_set_code_words(uint32_t row, const uint32_t* words, uint32_t count) {
  if (row >= 2) return;
  g_words[row] = words ? CodeWords{words, count} : kBuildWords[row];
}

int orvandale_fast_card_service_vblank(void) {
  if (!psx_mod_game_started()) return 0;
  for (uint32_t i = 0; i < 2; ++i) {
    const FastCardRow& row = kFastCardRows[i];
    const uint32_t port = read_port(row);
    if (port > 1) continue;
    if (!(psx_mod_read_byte(row.flag_pair + (port ^ 1)) & 1) || (psx_mod_read_byte(row.flag_pair + port) & 1)) continue;
    if (!code_matches(row, g_words[i])) continue;
    if (row.word_width) psx_mod_write_word(row.port_state, port ^ 1);
    else psx_mod_write_byte(row.port_state, port ^ 1);
    return 0;
  }
  return 0;
}

namespace {
const bool kRegistered = [] {
  if (!orvandale::switched_off("OD_FAST_CARD_SERVICE")) psx_mod_set_vblank_entry_hook(orvandale_fast_card_service_vblank);
  return true;
}();
}  // namespace
