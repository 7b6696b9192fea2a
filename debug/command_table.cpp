// The command table (see command_table.h): names are unique, lower
// snake case and matched exactly; one handler may stand in two rows.
#include "debug/command_table.h"

#include <string.h>

#include "debug/commands/commands.h"
#include "debug/debug_server.h"

// Turns the name of a debug request into the function that serves it. The lookup walks this
// constant array from the top and stops at the first equal name or at the closing null row, so the
// array carries its own length and nothing has to be registered at start-up. The caller gets the
// whole row and runs its handler itself. A handler that must refuse its request answers through
// the shared error reply below, which gives refusals one JSON form. Nothing here changes at run
// time.
const DebugCommand g_debug_commands[] = {
    // Control and status.
    {"ping", debug_cmd_ping},
    {"quit", debug_cmd_quit},
    {"idle_skip", debug_cmd_idle_skip},
    {"lockstep", debug_cmd_lockstep},
    {"lockstep_func", debug_cmd_lockstep_func},
    {"latency", debug_cmd_latency},
    {"game_options", debug_cmd_game_options},
    {"input_replay_status", debug_cmd_input_replay_status},
    {"savestate_status", debug_cmd_savestate_status},
    {"turbo_state", debug_cmd_turbo_state},
    {"pause", debug_cmd_pause},
    {"continue", debug_cmd_continue},
    {"step", debug_cmd_step},
    {"run_to_frame", debug_cmd_run_to_frame},
    // Pad input.
    {"set_input", debug_cmd_set_input},
    {"press", debug_cmd_press},
    {"pad_status", debug_cmd_pad_status},
    {"clear_input", debug_cmd_clear_input},
    {"input_route_clear", debug_cmd_input_route_clear},
    {"input_route_stop", debug_cmd_input_route_stop},
    {"input_route_status", debug_cmd_input_route_status},
    // CPU and memory.
    {"get_registers", debug_cmd_get_registers},
    {"read_ram", debug_cmd_read_ram},
    {"dump_ram", debug_cmd_read_ram},
    {"write_ram", debug_cmd_write_ram},
    {"mem_words", debug_cmd_mem_words},
    {"kernel_bless", debug_cmd_kernel_bless},
    // Frames and profiles.
    {"phase_profile", debug_cmd_phase_profile},
    {"phase_hot", debug_cmd_phase_hot},
    {"stack_profile", debug_cmd_stack_profile},
    {"ce_profile", debug_cmd_ce_profile},
    {"frame", debug_cmd_frame},
    {"record_frame", debug_cmd_record_frame},
    {"record_frame_dump", debug_cmd_record_frame_dump},
    {"record_reads_dump", debug_cmd_record_reads_dump},
    {"history", debug_cmd_history},
    {"get_frame", debug_cmd_get_frame},
    {"frame_range", debug_cmd_frame_range},
    {"frame_timeseries", debug_cmd_frame_timeseries},
    {"first_failure", debug_cmd_first_failure},
    {"get_snapshots", debug_cmd_get_snapshots},
    // Screens.
    {"present_shot_seq", debug_cmd_present_shot_seq},
    {"display_ring_stats", debug_cmd_display_ring_stats},
    {"window_shot", debug_cmd_window_shot},
    {"screenshot", debug_cmd_screenshot},
    {"screenshot_file", debug_cmd_screenshot_file},
    {"screenshot_hires", debug_cmd_screenshot_hires},
    {"present_shot", debug_cmd_present_shot},
    {"display_ring_get", debug_cmd_display_ring_get},
    {"native_display_ring_get", debug_cmd_native_display_ring_get},
    {"display_ring_aux", debug_cmd_display_ring_aux},
    {"dump_buffer", debug_cmd_dump_buffer},
    {"wide_full", debug_cmd_wide_full},
    {"wide_shot", debug_cmd_wide_shot},
    // Renderer and display diagnostics.
    {"vram_peek", debug_cmd_vram_peek},
    {"gl_fbo_peek", debug_cmd_gl_fbo_peek},
    // Arming.
    {"set_snapshot", debug_cmd_set_snapshot},
    {"watch", debug_cmd_watch},
    {"wtrace_arm", debug_cmd_wtrace_add},
    {"wtrace_add", debug_cmd_wtrace_add},
    {"wtrace_range", debug_cmd_wtrace_range},
    {"rtrace_arm", debug_cmd_rtrace_arm},
    {"pc_probe_arm", debug_cmd_pc_probe_arm},
    {"cyc_watch", debug_cmd_cyc_watch},
    {"dirty_break_range", debug_cmd_dirty_break_range},
    {"fntrace_arm", debug_cmd_fntrace_arm},
    // Write and read trace resets, ranges and statistics.
    {"wtrace_reset", debug_cmd_wtrace_reset},
    {"wtrace_clear", debug_cmd_wtrace_reset},
    {"wtrace_boot_reset", debug_cmd_wtrace_boot_reset},
    {"wtrace_all_reset", debug_cmd_wtrace_all_reset},
    {"wtrace_trans_reset", debug_cmd_wtrace_trans_reset},
    {"call_focus_reset", debug_cmd_call_focus_reset},
    {"rtrace_clear", debug_cmd_rtrace_clear},
    {"mmio_clear", debug_cmd_mmio_clear},
    {"wtrace_disarm_all", debug_cmd_wtrace_disarm_all},
    {"wtrace_del", debug_cmd_wtrace_del},
    {"wtrace_disarm", debug_cmd_wtrace_del},
    {"unwatch", debug_cmd_unwatch},
    {"capture_freeze", debug_cmd_capture_freeze},
    {"wtrace_ranges", debug_cmd_wtrace_ranges},
    {"rtrace_ranges", debug_cmd_rtrace_ranges},
    {"wtrace_stats", debug_cmd_wtrace_stats},
    {"rtrace_stats", debug_cmd_rtrace_stats},
    {"wtrace_trans_stats", debug_cmd_wtrace_trans_stats},
    {"wtrace_all_stats", debug_cmd_wtrace_all_stats},
    {"call_focus_stats", debug_cmd_call_focus_stats},
    {"wtrace_boot_stats", debug_cmd_wtrace_boot_stats},
    // Write and read trace dumps.
    {"wtrace_dump", debug_cmd_wtrace_dump},
    {"wtrace_boot_dump", debug_cmd_wtrace_boot_dump},
    {"wtrace_all_dump", debug_cmd_wtrace_all_dump},
    {"wtrace_trans_dump", debug_cmd_wtrace_trans_dump},
    {"call_focus_dump", debug_cmd_call_focus_dump},
    {"rtrace_dump", debug_cmd_rtrace_dump},
    {"mmio_dump", debug_cmd_mmio_dump},
    {"wtrace_boot_summary", debug_cmd_wtrace_boot_summary},
    {"freeze_check", debug_cmd_freeze_check},
    // Function-entry and function-exit traces.
    {"fn_stats", debug_cmd_fn_stats},
    {"fn_clear", debug_cmd_fn_clear},
    {"fn_disable", debug_cmd_fn_disable},
    {"fn_filter", debug_cmd_fn_filter},
    {"fn_entry_dump", debug_cmd_fn_entry_dump},
    {"fn_entry_tail", debug_cmd_fn_entry_tail},
    {"fn_exit_dump", debug_cmd_fn_exit_dump},
    // Probes and the dirty-code break.
    {"pc_probe_dump", debug_cmd_pc_probe_dump},
    {"pc_probe_clear", debug_cmd_pc_probe_clear},
    {"cyc_watch_dump", debug_cmd_cyc_watch_dump},
    {"cyc_watch_clear", debug_cmd_cyc_watch_clear},
    {"probe_trace", debug_cmd_probe_trace},
    {"probe_clear", debug_cmd_probe_clear},
    {"dirty_break_state", debug_cmd_dirty_break_state},
    {"dirty_break_clear", debug_cmd_dirty_break_clear},
    {"xprobe", debug_cmd_xprobe},
    {"xprobe_arm", debug_cmd_xprobe_arm},
    {"xprobe_watch", debug_cmd_xprobe_watch},
    // The core's control-flow rings.
    {"d44_ring", debug_cmd_d44_ring},
    {"irqctx_ring", debug_cmd_irqctx_ring},
    {"sp_ring", debug_cmd_sp_ring},
    {"disp_ring", debug_cmd_disp_ring},
    // Trace dumps.
    {"frame_fingerprint", debug_cmd_frame_fingerprint},
    {"read_frame_ram", debug_cmd_read_frame_ram},
    {"parity_dump", debug_cmd_parity_dump},
    {"devtrace_dump", debug_cmd_devtrace_dump},
    {"sreg_trace_find", debug_cmd_sreg_trace_find},
    {"starv_ring", debug_cmd_starv_ring},
    // Dispatch and function traces.
    {"fntrace_armed", debug_cmd_fntrace_armed},
    {"fntrace_dump", debug_cmd_fntrace_dump},
    {"unknown_dispatch_log", debug_cmd_unknown_dispatch_log},
    {"fntrace_clear", debug_cmd_fntrace_clear},
    {"fntrace_arm_clear", debug_cmd_fntrace_arm_clear},
    {"dispatch_tail", debug_cmd_dispatch_tail},
    {"dispatch_check", debug_cmd_dispatch_check},
    {"dispatch_stats", debug_cmd_dispatch_stats},
    {"event_ring_tail", debug_cmd_event_ring_tail},
    {"event_ring_clear", debug_cmd_event_ring_clear},
    // The dirty-RAM interpreter.
    {"dirty_ram_stats", debug_cmd_dirty_ram_stats},
    {"dirty_ram_unsupported", debug_cmd_dirty_ram_unsupported},
    {"dirty_insn_log", debug_cmd_dirty_insn_log},
    {"dirty_flow_log", debug_cmd_dirty_flow_log},
    {"dirty_block_log", debug_cmd_dirty_block_log},
    {"dirty_insn_dump_file", debug_cmd_dirty_insn_dump_file},
    {"dirty_block_dump_file", debug_cmd_dirty_block_dump_file},
    // Instruction watches.
    {"insn_freeze", debug_cmd_insn_freeze},
    {"insn_freeze_status", debug_cmd_insn_freeze_status},
    {"insn_freeze_target", debug_cmd_insn_freeze_target},
    {"insn_freeze_snapshot", debug_cmd_insn_freeze_snapshot},
    {"dirty_insn_gate", debug_cmd_dirty_insn_gate},
    {"s3_smear_watch", debug_cmd_s3_smear_watch},
    {"ra_load_watch", debug_cmd_ra_load_watch},
    {nullptr, nullptr},
};

// The name must be a non-null, terminated string, since it goes straight to strcmp. The result
// points into the constant table, so it stays valid for the whole run and is not the caller's to
// free. For an alias the row found is the alias's own: "wtrace_clear" gives a row with that name
// and the handler debug_cmd_wtrace_reset. An empty name matches no row and gives null.
const DebugCommand* debug_command_find(const char* name) {
  // The null name is tested before the body runs, so strcmp never receives the closing row's null
  // pointer. Looking up "quit" compares with "ping", moves on and returns the second row; an
  // unknown name costs one comparison for each named row. If a name were entered twice, the upper
  // row would win and the lower one would never be reached.
  for (const DebugCommand* row = g_debug_commands; row->name; ++row)
    if (strcmp(row->name, name) == 0) return row;
  // The closing row itself is never handed out, so a non-null result has a name. The caller must
  // test for null before it uses the handler.
  return nullptr;
}

// Sends the refusal but does not end the calling handler, which has to return by itself. Since
// both return void, handlers write "return debug_reply_error(...)" to do the two in one statement.
// The id is the one from the request, so the client can tell which request was refused.
void debug_reply_error(int32_t id, const char* message) {
  // The message is placed between the JSON quotes as it is, so it must hold no quote, backslash or
  // control character; the callers' fixed phrases meet that. It is passed as an argument and not
  // as the format, so a percent sign in it is plain text. With id 7 and "missing lo" the reply is
  // {"id":7,"ok":false,"error":"missing lo"}.
  debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, message);
}
