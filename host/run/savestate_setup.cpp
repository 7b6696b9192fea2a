// Savestates, rewind and the self-check at start-up, and the front-end
// callbacks (see savestate_setup.h). The callbacks live in this file because
// the savestate modules reach them through weak references, which alone
// would not bring them into the program.
#include "host/run/savestate_setup.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug/debug_server.h"
#include "game/authority/boundaries/scene_tracker.h"
#include "host/frame/pacing_state.h"
#include "host/frame/present.h"
#include "host/input/pad_routing.h"
#include "host/osd/osd.h"
#include "host/run/fps_telemetry.h"
#include "host/run/native/native_clock.h"
#include "host/run/post_load_probe.h"
#include "host/runtime/runtime_settings.h"
#include "launcher/core/menu/runtime_menu.h"
#include "mods/runtime/mod_runtime.h"
#include "runtime/core/bios_registry.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/memory/memory.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/disc/set/disc_set_run.h"
#include "runtime/gpu/gpu_readout.h"
#include "state/netplay/netplay.h"
#include "state/rewind/rewind.h"
#include "state/savestate/savestate.h"
#include "state/selfcheck/selfcheck.h"

namespace {

// PSX_LOAD_SLOT, a slot number 0..11: the load waits for the first safe
// point. Anything else is ignored.
void stage_load_slot() {
  const char* v = getenv("PSX_LOAD_SLOT");
  if (!v || !v[0]) return;
  char* end = nullptr;
  const long slot = strtol(v, &end, 10);
  // A number too large for a long comes back from strtol clamped to its limits, so the range test
  // refuses it as well and the casts to int below lose nothing.
  if (end == v || slot < 0 || slot > 11) return;
  if (psx_netplay_active()) {
    fprintf(stderr, "corvane: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", int(slot));
    return;
  }
  // The variable counts slots from 0, the menus and the load's own lines
  // from 1.
  if (savestate_request_load(int(slot)))
    fprintf(stderr, "corvane: PSX_LOAD_SLOT=%d staged (slot %d in the menus: the variable counts from 0)\n", int(slot),
            int(slot) + 1);
}

}  // namespace

// Without an entry address nothing here happens: no disc set, no slot folder, no rewind and no
// staged load. The slot load is staged last, once the savestate module has its folder and the BIOS
// and game identity.
void host_configure_savestates(const HostStartupState& state, const char* program_path) {
  const uint32_t entry = state.game.entry_pc;
  if (!entry) return;
  psx_disc_set_start_run(program_path, state.game.discs, state.session.disc_path, state.session.disc_selected);
  const uint32_t bios = memory_get_bios_checksum();
  // Both BIOS lookups may come up empty. No active BIOS gives the "scph1001" label, the same as an
  // active image that is not bundled, and a missing bundled backend or image gives a shipped_id of
  // 0.
  const PsxBiosImage* active = psx_bios_active ? psx_bios_active->image : nullptr;
  const PsxBiosBackend* shipped = psx_bios_bundled().backend;
  const uint32_t shipped_id = shipped && shipped->image ? shipped->image->image_wordsum : 0;
  savestate_configure(state.memcard_dir.c_str(), bios, entry, active && active->bundled ? "openbios" : "scph1001",
                      shipped_id);
  const HostRuntimeSettings& rs = host_runtime_settings();
  psx_rewind_set_enabled(rs.rewind ? 1 : 0);
  psx_rewind_set_depth(rs.rewind_depth);
  psx_rewind_set_interval(rs.rewind_interval);
  // Rewind is configured with the same checksum and entry address as the savestates, after its
  // switch, depth and interval are set.
  psx_rewind_configure(bios, entry);
  stage_load_slot();
}

// The modules get addresses inside ctx rather than values, so the record has to stay where it is
// for as long as they use it. There is no test of entry_pc here: the self-check is set up even
// when host_configure_savestates returned early.
void host_bind_cpu_record(const HostStartupState& state, PsxCpuContext& ctx) {
  psx_netplay_bind_guest_saves();
  memory_set_sr_ptr(&ctx.cop0[PSX_COP0_SR]);
  psx_irq_set_cause_ptr(&ctx.cop0[PSX_COP0_CAUSE]);
  debug_server_set_cpu(&ctx);
  psx_netplay_bind_cpu(&ctx);
  psx_selfcheck_init(&ctx, memory_get_bios_checksum(), state.game.entry_pc);
}

// ---- Front-end callbacks ------------------------------------------------------------

extern "C" void psx_frontend_on_savestate_notify(int is_load, int slot, int ok) {
  static const char* const kText[2][2] = {{"Save failed slot %d", "Saved slot %d"},
                                          {"Load failed slot %d", "Loaded slot %d"}};
  char text[320];
  // Slots count from 0 here and from 1 on screen: a good save to slot 0 reads "Saved slot 1".
  int n = snprintf(text, sizeof text, kText[is_load ? 1 : 0][ok ? 1 : 0], slot + 1);
  const char* error = savestate_last_error();
  // snprintf returns the length the full text would have had, or a negative number on error. Both
  // tests on n are needed before it serves as an offset, or the remaining size could wrap around.
  if (!ok && error && error[0] && n > 0 && size_t(n) < sizeof text)
    snprintf(text + n, sizeof text - size_t(n), ": %s", error);
  // Only a successful save changes what the slots hold, so loads and failed saves leave the menu's
  // list alone.
  if (!is_load && ok) psx_runtime_menu_note_savestates_changed();
  psx_runtime_menu_savestate_status(text, ok ? 0 : 1);
  host_osd_push(text, 2000);
  if (is_load && ok) psx_input_arm_holdoff();
}

extern "C" void psx_frontend_on_savestate_loaded(void) {
  psx_orvandale_scene_reset();
  mod_runtime_on_savestate_loaded();
  host_present_arm_after_load();  // also drops the held frame and the movie-start tracking
  // The old deadline belongs to the timeline before the load and is dropped.
  pacing_deadline = 0;
  host_native_clock_reanchor();
  host_fps_telemetry_restart();
  gpu_depth24_on_savestate_loaded();
  host_present_restage_after_load();
  host_post_load_probe_arm();
}

// A lighter path than psx_frontend_on_savestate_loaded: the scene tracker, the mods, the pacing
// deadline, the telemetry and the probe are left as they are.
extern "C" void psx_frontend_on_rb_snap_loaded(void) {
  host_native_clock_reanchor();
  gpu_depth24_on_savestate_loaded();
  // The full arming is kept for signs of a movie: a 24-bit display, recent MDEC work or a running
  // XA stream. Otherwise only the movie-shown mark is cleared.
  if (gpu_display_is_depth24() || mdec_recently_active(8) || cdrom_xa_stream_active()) host_present_arm_after_load();
  else host_present_forget_movie_shown();
  host_present_restage_after_load();
  psx_netplay_on_rb_snap_loaded();
}
