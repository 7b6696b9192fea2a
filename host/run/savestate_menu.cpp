// The in-game menu's save and load of a slot: the request goes to the
// savestate engine (or to netplay's host), and the outcome to the menu's
// status line and, for failures, to the on-screen display.
#include <stdio.h>
#include <string.h>

#include "host/input/pad_routing.h"
#include "host/osd/osd.h"
#include "launcher/core/menu/runtime_menu.h"
#include "runtime/core/cpu/scheduler.h"
#include "state/replay/input_replay.h"
#include "state/netplay/netplay.h"
#include "state/savestate/savestate.h"

namespace {

int fail(const char* text) {
  psx_runtime_menu_savestate_status(text, 1);
  host_osd_push(text, 3000);
  return 0;
}

int queued(const char* verb, int n) {
  char text[64];
  snprintf(text, sizeof text, "%s slot %d...", verb, n);
  psx_runtime_menu_savestate_status(text, 0);
  return 1;
}

// The player's words for why a slot cannot be loaded, from the engine's reason.
const char* refusal_text(const char* reason) {
  const auto has = [reason](const char* word) { return strstr(reason, word) != nullptr; };
  if (has("bios=")) return "This state requires a different BIOS image";
  if (has("version=") || has("codegen_") || has("abi_tag=") || has("manifest_sha256"))
    return "This state was saved with a different game build";
  if (has("ram_") || has("enhancement_memory_layout")) return "This state requires a different memory/mod configuration";
  if (has("game_sha256") || has("entry=")) return "This state belongs to a different game";
  return "This state file is missing, unreadable or damaged";
}

// A netplay peer other than the host may not save or load.
bool guest_refused() {
  if (psx_netplay_is_host()) return false;
  host_osd_push("Save states are host-only in netplay", 1500);
  return true;
}

int submit_save(int slot) {
  const char* failed = "Could not save state";
  if (psx_netplay_active()) {
    if (guest_refused()) return fail(failed);
    return psx_netplay_request_save(uint32_t(slot)) ? queued("Saving", slot + 1) : fail(failed);
  }
  return savestate_request_save(slot) ? queued("Saving", slot + 1) : fail(failed);
}

int submit_load(int slot) {
  const char* failed = "Could not load state";
  if (!psx_hle_scheduler_enabled()) return fail("Loading requires the HLE thread scheduler");
  if (input_replay::recording()) return fail(SAVESTATE_LOAD_WHILE_RECORDING);
  char reason[256] = "";
  if (!savestate_slot_compatible(slot, reason, sizeof reason)) {
    fprintf(stderr, "savestate: menu load refused slot %d: %s\n", slot + 1, reason);
    return fail(refusal_text(reason));
  }
  if (!savestate_slot_exists(slot)) {
    char text[32];
    snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
    host_osd_push(text, 1200);
    return fail(failed);
  }
  psx_input_arm_holdoff();
  if (psx_netplay_active()) {
    if (guest_refused()) return fail(failed);
    return psx_netplay_request_load(uint32_t(slot)) ? queued("Loading", slot + 1) : fail(failed);
  }
  return savestate_request_load(slot) ? queued("Loading", slot + 1) : fail(failed);
}

}  // namespace

// 1 when the request was queued; 0 when it was refused, with the reason shown.
extern "C" int psx_runtime_savestate_submit(int slot, int save) {
  // Negative slots are refused like those past the last one.
  if (slot < 0 || slot > 11) return fail("Invalid save-state slot");
  if (savestate_pending()) return fail("A save/load is already in progress");
  return save ? submit_save(slot) : submit_load(slot);
}
