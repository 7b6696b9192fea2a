// The savestate slots' configuration record and its queries (see
// savestate.h). Emulation thread only.
#include <stdio.h>

#include "state/savestate/savestate.h"
#include "state/savestate/savestate_internal.h"

// Holds the one record that savestate_configure fills and slot paths, saves and loads read; static
// storage zeroes it, so requests are refused until then.
SavestateConfig g_savestate_config;

// Set this before savestate_configure, which reports slot files without a disc token only when one
// is set.
void savestate_set_disc_scope(int n) {
  SavestateConfig& c = g_savestate_config;
  // The largest int, 2147483647, needs 5 + 10 characters and the terminator: exactly 16 bytes.
  if (n > 0) snprintf(c.disc_token, sizeof c.disc_token, "_disc%d", n);
  else c.disc_token[0] = '\0';
}

// Points into the live record, so a later savestate_configure changes the text.
const char* savestate_dir(void) { return g_savestate_config.dir; }
const char* savestate_root_dir(void) { return g_savestate_config.root; }
const char* savestate_bios_token(void) { return g_savestate_config.token; }
uint32_t savestate_openbios_wordsum(void) { return g_savestate_config.openbios_word_sum; }
int savestate_configured(void) { return g_savestate_config.configured; }

void savestate_get_integrity(uint32_t* bios_id, uint32_t* entry_value) {
  if (bios_id) *bios_id = g_savestate_config.bios_id;
  if (entry_value) *entry_value = g_savestate_config.entry_value;
}
