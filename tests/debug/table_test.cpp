// The whole command table: every command name of the debug protocol has
// its row (the list below is the protocol's, kept apart from the table),
// four handlers stand in two rows each, and with the machine set up by the
// guest harness every command sent with no members either answers nothing
// or answers JSON.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "debug/command_table.h"
#include "debug/debug_server.h"
#include "debug_fixture.h"
#include "guest_harness.h"
#include "support/json_check.h"
#include "support/temp_path.h"

namespace fs = std::filesystem;

namespace {

// Checks the command table from two sides. The first test walks g_debug_commands to its closing
// row with a null name and compares it with this list; the second sends each row's name to the
// server over loopback after a guest program has run. A new command needs a table row, a name here
// and both counts of 339 raised, and the count of handlers too if its handler is new. Each name
// must stand here once, because equal totals and successful lookups show equal sets only when the
// list has no repeats.
const char* const kProtocolNames[] = {
    "a0_history", "anisotropy", "audio_events", "audio_stats", "audio_wav", "autocompile_run", "autocompile_status",
    "bios_info", "bioscall_dump", "c0_history", "call_focus_dump", "call_focus_reset", "call_focus_stats",
    "call_func", "callret_watch", "capture_freeze", "capture_quads", "card_buffer_dump", "card_data_writes",
    "card_data_writes_reset", "card_handoff", "card_mgr_clear", "card_mgr_trace", "card_read_summary",
    "card_read_summary_reset", "card_trace_dump", "card_txn_dump", "cd_overwrite", "cd_read_log", "cdrom_bursts",
    "cdrom_command_history", "cdrom_command_history_clear", "cdrom_instant_rate", "cdrom_sector_dump",
    "cdrom_sector_history", "cdrom_sector_history_clear", "cdrom_state", "cdrom_timing", "cdrom_timing_dump",
    "cdrom_trace_clear", "cdrom_trace_dump", "ce_profile", "chain_trace", "clear_input", "continue", "cyc_watch",
    "cyc_watch_clear", "cyc_watch_dump", "cycles_to_next_event", "d44_ring", "data_shards", "devtrace_ctl",
    "devtrace_dump", "dirty_block_dump_file", "dirty_block_log", "dirty_break_clear", "dirty_break_range",
    "dirty_break_state", "dirty_flow_log", "dirty_insn_dump_file", "dirty_insn_gate", "dirty_insn_log",
    "dirty_ram_stats", "dirty_ram_unsupported", "disp_ring", "dispatch_check", "dispatch_stats", "dispatch_tail",
    "display_aspect", "display_ring_aux", "display_ring_get", "display_ring_stats", "dma_cdrom_history",
    "dma_state", "dma_trace_clear", "dma_trace_dump", "dump_buffer", "dump_ram", "evcb_snapshot", "evcb_walk_dump",
    "evcb_walk_stats", "event_ring_clear", "event_ring_dump", "event_ring_tail", "first_failure", "fmv_state",
    "fn_clear", "fn_disable", "fn_entry_dump", "fn_entry_tail", "fn_exit_dump", "fn_filter", "fn_stats",
    "fntrace_arm", "fntrace_arm_clear", "fntrace_armed", "fntrace_clear", "fntrace_dump", "frame",
    "frame_fingerprint", "frame_perf", "frame_range", "frame_timeseries", "freeze_check", "game_options",
    "geom_correction", "get_frame", "get_quads", "get_registers", "get_snapshots", "gl_coh_ring", "gl_fbo_peek",
    "gl_interp", "gl_native_center_diff", "gl_present_ring", "gl_vram_diff", "gl_wide_fast", "gl_ws_ablate",
    "gp1_dump", "gpu_frame_dump", "gpu_opcodes", "gpu_ring_stats", "gpu_state", "gte_attribution",
    "gte_frame_stats", "gte_intpl_dump", "gte_latch_dump", "gte_ring_dump", "gte_state", "guest_tty_dump",
    "hd_textures", "history", "hle_dump", "idle_skip", "imask_trace", "input_replay_status", "input_route_append",
    "input_route_clear", "input_route_start", "input_route_status", "input_route_stop", "insn_freeze",
    "insn_freeze_snapshot", "insn_freeze_status", "insn_freeze_target", "irq_state", "irqctx_ring", "kernel_bless",
    "kestrun_freshfix", "latency", "load_transitions", "lockstep", "lockstep_func", "mc_status", "mdec_state",
    "mdec_trace", "mdec_trace_clear", "mem_words", "mipmap_diag", "mmio_clear", "mmio_dump",
    "native_capture_profile", "native_depth_diag", "native_display_ring_get", "native_last_motion_diag",
    "native_midpoint_diag", "native_motion_rejects", "native_pipeline_diag", "native_producer_phase_diag",
    "native_producer_phase_items", "native_renderer_state", "native_resident_text_state", "native_semantic_last",
    "native_sprite_cards", "native_static_artifacts", "native_stream_attribution", "native_stream_diag",
    "native_surface_graph", "native_tim_routes", "native_vram_journal", "native_vram_resources", "native_wave_diag",
    "od_projected_state", "ot_frame_dump", "overlay_candidates", "overlay_capture_dump", "overlay_capture_state",
    "overlay_cps_probe", "overlay_diff_off", "overlay_diff_on", "overlay_dump", "overlay_force_capture",
    "overlay_fp_dump", "overlay_irq_ratelimit", "overlay_irq_suppress_off", "overlay_irq_suppress_on",
    "overlay_loader_status", "overlay_native_block", "overlay_native_event_granularity", "overlay_native_off",
    "overlay_native_on", "overlay_native_ring", "overlay_rescan", "overlay_shadow_detail", "overlay_shadow_dump",
    "overlay_state", "overlay_toggle", "overlay_widget_action", "pace_state", "pad_status", "parity_ctl",
    "parity_dump", "pause", "pc_probe_arm", "pc_probe_clear", "pc_probe_dump", "pgxp", "phase_hot", "phase_profile",
    "ping", "present_ring", "present_shot", "present_shot_seq", "press", "probe_clear", "probe_trace", "quit",
    "ra_load_watch", "read_frame_ram", "read_ram", "record_frame", "record_frame_dump", "record_reads_dump",
    "restore_trace", "restore_trace_clear", "restore_trace_window", "rtrace_arm", "rtrace_clear", "rtrace_dump",
    "rtrace_ranges", "rtrace_stats", "run_to_frame", "s3_smear_watch", "savestate", "savestate_status", "scanline",
    "screenshot", "screenshot_file", "screenshot_hires", "set_input", "set_snapshot", "sio_arm_audit",
    "sio_burst_stats", "sio_ctrl_reg_clear", "sio_ctrl_reg_trace", "sio_ctrl_reg_window", "sio_irq_dump",
    "sio_irq_window", "sio_pc_trace", "sio_pc_window", "sio_state", "sio_trace", "sio_trace_window",
    "snapshot_perf", "sp_ring", "spu_events", "spu_events_reset", "spu_ram", "spu_status", "spu_voices",
    "sreg_trace_clear", "sreg_trace_dump", "sreg_trace_find", "sreg_trace_stats", "stack_profile", "starv_ring",
    "step", "synth_recurse", "texture_filter_strength", "thread_ctx_ring", "thread_trace", "thread_trace_clear",
    "timers_state", "turbo", "turbo_audio_sink", "turbo_loads", "turbo_state", "unknown_dispatch_log", "unwatch",
    "vblank_rate", "vk_perf", "vram_peek", "vsync_query_hle", "warm_cd_route", "watch", "wide_full", "wide_shot",
    "window_shot", "write_ram", "ws_aspect", "ws_aspect_cone_site", "ws_aspect_get", "ws_backdrop_margin",
    "ws_backdrop_ring", "ws_backdrop_stretch", "ws_census", "ws_dbg_stretch", "ws_dome", "ws_dome_probe",
    "ws_far_threshold", "ws_hud_mode", "ws_margin", "ws_nw", "ws_ui_groups", "wtrace_add", "wtrace_all_dump",
    "wtrace_all_reset", "wtrace_all_stats", "wtrace_arm", "wtrace_boot_dump", "wtrace_boot_reset",
    "wtrace_boot_stats", "wtrace_boot_summary", "wtrace_clear", "wtrace_del", "wtrace_disarm", "wtrace_disarm_all",
    "wtrace_dump", "wtrace_range", "wtrace_ranges", "wtrace_reset", "wtrace_stats", "wtrace_trans_dump",
    "wtrace_trans_reset", "wtrace_trans_stats", "xlate", "xprobe", "xprobe_arm", "xprobe_watch",
};

TEST(DebugCommandTable, HoldsEveryNameOnceWithItsHandlers) {
  // The names are stored as strings so that duplicates are found by their text; a set of char
  // pointers would compare addresses.
  std::set<std::string> rows;
  // Handlers are gathered in a set, so one that serves two rows counts once.
  std::set<DebugCommandHandler> handlers;
  size_t count = 0;
  // The table carries no length: the row with a null name ends it and is not counted.
  for (const DebugCommand* row = g_debug_commands; row->name; ++row, ++count) {
    // insert returns false in second when the name is already there, so a repeated row is reported
    // by name and the walk goes on.
    EXPECT_TRUE(rows.insert(row->name).second) << row->name;
    handlers.insert(row->handler);
  }
  EXPECT_EQ(count, 339u);
  // The four pairs below each share a handler, so 339 rows give 339 - 4 = 335 distinct handlers. A
  // new alias raises the number of rows but not this one.
  EXPECT_EQ(handlers.size(), 335u);
  // Going through debug_command_find tests the lookup as well as the rows. EXPECT lets the loop
  // finish, so one run lists every name that is not found.
  for (const char* name : kProtocolNames) EXPECT_NE(debug_command_find(name), nullptr) << name;
  // This works on the array itself, where sizeof covers all the pointers; it fails when a name is
  // added to or dropped from the list without the number being changed.
  EXPECT_EQ(sizeof kProtocolNames / sizeof kProtocolNames[0], 339u);
  // Both names of a pair must lead to the same handler, which fixes which rows are the aliases,
  // where the total of 335 only fixes how many there are.
  for (const auto& pair : {std::pair{"read_ram", "dump_ram"}, std::pair{"wtrace_arm", "wtrace_add"},
                           std::pair{"wtrace_disarm", "wtrace_del"}, std::pair{"wtrace_reset", "wtrace_clear"}})
    EXPECT_EQ(debug_command_find(pair.first)->handler, debug_command_find(pair.second)->handler) << pair.first;
}

TEST(DebugCommandTable, EveryCommandWithoutMembersAnswersJsonOrNothing) {
  // mkdtemp replaces the X characters inside the string's own buffer, so folder holds the real
  // path afterwards.
  std::string folder = test_support::temp_path("debug_table_XXXXXX");
  ASSERT_NE(mkdtemp(folder.data()), nullptr);
  // The old directory is kept to return to at the end. While the commands run, relative paths
  // resolve inside the temporary folder, so files written under such names disappear with it.
  const fs::path cwd = fs::current_path();
  fs::current_path(folder);
  PsxCpuContext ctx;
  std::string error;
  // This comes after the change of directory, so a relative path for the ROM or the program would
  // be looked up in the temporary folder.
  ASSERT_TRUE(guest::machine_init(ctx, TESTROM_ROM, "TESTROM", error)) << error;
  ASSERT_TRUE(guest::sideload_exe(GUEST_EXE, error)) << error;
  // The guest program runs before any command is sent, so the handlers meet a machine with real
  // state and not a blank one.
  guest::run_from_reset(ctx);
  ASSERT_GT(debug_fixture::start_server(), 0);
  ASSERT_EQ(debug_server_init(0), 0);
  // The server keeps using this context across requests, and it is a local variable, so it has to
  // be taken back before the test returns.
  debug_server_set_cpu(&ctx);
  // Whatever the handlers print to stderr is held back from the test output. gtest allows one such
  // capture at a time, so it must be ended by GetCapturedStderr below.
  testing::internal::CaptureStderr();
  // All commands go to the same server and machine in table order, so what one command changes is
  // still in place for the next. A failure may therefore depend on the rows before it.
  for (const DebugCommand* row = g_debug_commands; row->name; ++row) {
    // For the row "ping" this gives {"cmd":"ping","id":7}; no other member is sent, so each
    // handler has to cope with its arguments being absent.
    const std::string request = std::string("{\"cmd\":\"") + row->name + "\",\"id\":7}";
    const debug_client::Reply reply = debug_fixture::serve(request);
    // This is the one command allowed to answer nothing, and it is required to. The continue skips
    // the checks meant for real replies.
    if (std::string(row->name) == "synth_recurse") {
      EXPECT_EQ(reply.text, "") << row->name;
      continue;
    }
    EXPECT_FALSE(reply.text.empty()) << row->name;
    // A reply sent in pieces spans lines; without its empty lines it is one
    // JSON text.
    std::istringstream lines(reply.text);
    // getline drops the newline and the pieces are joined with nothing between them: "[1," and
    // "2]" on two lines become "[1,2]". Empty lines add nothing.
    std::string joined;
    for (std::string line; std::getline(lines, line);) joined += line;
    EXPECT_TRUE(test_support::valid_json(joined)) << row->name << ": " << joined.substr(0, 300);
  }
  testing::internal::GetCapturedStderr();
  // The context is detached while it still exists, since ctx goes out of scope when the test ends.
  debug_server_set_cpu(nullptr);
  // The process leaves the folder before deleting it, so later tests do not run in a directory
  // that is gone.
  fs::current_path(cwd);
  fs::remove_all(folder);
}

}  // namespace
