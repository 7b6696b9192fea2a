// Handlers of the debug commands, one family per file of this folder; the
// command table (command_table.cpp) names each under its command.
#pragma once

#include <stdint.h>

// Control and status (control.cpp).
void debug_cmd_ping(int32_t id, const char* line);
void debug_cmd_quit(int32_t id, const char* line);
void debug_cmd_idle_skip(int32_t id, const char* line);
void debug_cmd_lockstep(int32_t id, const char* line);
void debug_cmd_lockstep_func(int32_t id, const char* line);
void debug_cmd_latency(int32_t id, const char* line);
void debug_cmd_game_options(int32_t id, const char* line);
void debug_cmd_input_replay_status(int32_t id, const char* line);
void debug_cmd_savestate_status(int32_t id, const char* line);
void debug_cmd_turbo_state(int32_t id, const char* line);
void debug_cmd_pause(int32_t id, const char* line);
void debug_cmd_continue(int32_t id, const char* line);
void debug_cmd_step(int32_t id, const char* line);
void debug_cmd_run_to_frame(int32_t id, const char* line);

// Pad input (pad_input.cpp).
void debug_cmd_set_input(int32_t id, const char* line);
void debug_cmd_press(int32_t id, const char* line);
void debug_cmd_clear_input(int32_t id, const char* line);
void debug_cmd_input_route_clear(int32_t id, const char* line);
void debug_cmd_input_route_stop(int32_t id, const char* line);
void debug_cmd_input_route_status(int32_t id, const char* line);
void debug_cmd_pad_status(int32_t id, const char* line);

// CPU and memory (memory.cpp).
void debug_cmd_get_registers(int32_t id, const char* line);
void debug_cmd_read_ram(int32_t id, const char* line);
void debug_cmd_write_ram(int32_t id, const char* line);
void debug_cmd_mem_words(int32_t id, const char* line);
void debug_cmd_kernel_bless(int32_t id, const char* line);

// Frame history and armed-frame events (frames.cpp).
void debug_cmd_frame(int32_t id, const char* line);
void debug_cmd_history(int32_t id, const char* line);
void debug_cmd_get_frame(int32_t id, const char* line);
void debug_cmd_frame_range(int32_t id, const char* line);
void debug_cmd_frame_timeseries(int32_t id, const char* line);
void debug_cmd_first_failure(int32_t id, const char* line);
void debug_cmd_get_snapshots(int32_t id, const char* line);
void debug_cmd_record_frame(int32_t id, const char* line);
void debug_cmd_record_frame_dump(int32_t id, const char* line);
void debug_cmd_record_reads_dump(int32_t id, const char* line);

// Profiles (profiles.cpp).
void debug_cmd_phase_profile(int32_t id, const char* line);
void debug_cmd_phase_hot(int32_t id, const char* line);
void debug_cmd_stack_profile(int32_t id, const char* line);
void debug_cmd_ce_profile(int32_t id, const char* line);

// Screens (screens.cpp).
void debug_cmd_present_shot_seq(int32_t id, const char* line);
void debug_cmd_display_ring_stats(int32_t id, const char* line);
void debug_cmd_window_shot(int32_t id, const char* line);
void debug_cmd_screenshot(int32_t id, const char* line);
void debug_cmd_screenshot_file(int32_t id, const char* line);
void debug_cmd_screenshot_hires(int32_t id, const char* line);
void debug_cmd_present_shot(int32_t id, const char* line);
void debug_cmd_wide_shot(int32_t id, const char* line);
void debug_cmd_wide_full(int32_t id, const char* line);
void debug_cmd_display_ring_get(int32_t id, const char* line);
void debug_cmd_native_display_ring_get(int32_t id, const char* line);
void debug_cmd_display_ring_aux(int32_t id, const char* line);
void debug_cmd_dump_buffer(int32_t id, const char* line);
void debug_cmd_vram_peek(int32_t id, const char* line);
void debug_cmd_gl_fbo_peek(int32_t id, const char* line);

// Arming: snapshots, watchpoints, trace ranges and probes (arming.cpp).
void debug_cmd_set_snapshot(int32_t id, const char* line);
void debug_cmd_watch(int32_t id, const char* line);
void debug_cmd_wtrace_add(int32_t id, const char* line);
void debug_cmd_wtrace_range(int32_t id, const char* line);
void debug_cmd_rtrace_arm(int32_t id, const char* line);
void debug_cmd_pc_probe_arm(int32_t id, const char* line);
void debug_cmd_cyc_watch(int32_t id, const char* line);
void debug_cmd_dirty_break_range(int32_t id, const char* line);
void debug_cmd_fntrace_arm(int32_t id, const char* line);

// Probe dumps and clears, the dirty-code break's state (probes.cpp).
void debug_cmd_pc_probe_dump(int32_t id, const char* line);
void debug_cmd_pc_probe_clear(int32_t id, const char* line);
void debug_cmd_cyc_watch_dump(int32_t id, const char* line);
void debug_cmd_cyc_watch_clear(int32_t id, const char* line);
void debug_cmd_probe_trace(int32_t id, const char* line);
void debug_cmd_probe_clear(int32_t id, const char* line);
void debug_cmd_dirty_break_state(int32_t id, const char* line);
void debug_cmd_dirty_break_clear(int32_t id, const char* line);
void debug_cmd_xprobe(int32_t id, const char* line);
void debug_cmd_xprobe_arm(int32_t id, const char* line);
void debug_cmd_xprobe_watch(int32_t id, const char* line);

// The execution core's control-flow rings (core_rings.cpp).
void debug_cmd_d44_ring(int32_t id, const char* line);
void debug_cmd_irqctx_ring(int32_t id, const char* line);
void debug_cmd_sp_ring(int32_t id, const char* line);
void debug_cmd_disp_ring(int32_t id, const char* line);

// Trace dumps (trace_dumps.cpp).
void debug_cmd_frame_fingerprint(int32_t id, const char* line);
void debug_cmd_read_frame_ram(int32_t id, const char* line);
void debug_cmd_parity_dump(int32_t id, const char* line);
void debug_cmd_devtrace_dump(int32_t id, const char* line);
void debug_cmd_sreg_trace_find(int32_t id, const char* line);
void debug_cmd_starv_ring(int32_t id, const char* line);

// Dispatch and function-trace commands (dispatch.cpp).
void debug_cmd_fntrace_armed(int32_t id, const char* line);
void debug_cmd_fntrace_dump(int32_t id, const char* line);
void debug_cmd_unknown_dispatch_log(int32_t id, const char* line);
void debug_cmd_fntrace_clear(int32_t id, const char* line);
void debug_cmd_fntrace_arm_clear(int32_t id, const char* line);
void debug_cmd_dispatch_tail(int32_t id, const char* line);
void debug_cmd_dispatch_check(int32_t id, const char* line);
void debug_cmd_dispatch_stats(int32_t id, const char* line);
void debug_cmd_event_ring_tail(int32_t id, const char* line);
void debug_cmd_event_ring_clear(int32_t id, const char* line);

// Dirty-RAM interpreter commands (dirty_ram.cpp).
void debug_cmd_dirty_ram_stats(int32_t id, const char* line);
void debug_cmd_dirty_ram_unsupported(int32_t id, const char* line);
void debug_cmd_dirty_insn_log(int32_t id, const char* line);
void debug_cmd_dirty_flow_log(int32_t id, const char* line);
void debug_cmd_dirty_block_log(int32_t id, const char* line);
void debug_cmd_dirty_insn_dump_file(int32_t id, const char* line);
void debug_cmd_dirty_block_dump_file(int32_t id, const char* line);

// Instruction watches (insn_watches.cpp).
void debug_cmd_insn_freeze(int32_t id, const char* line);
void debug_cmd_insn_freeze_status(int32_t id, const char* line);
void debug_cmd_insn_freeze_target(int32_t id, const char* line);
void debug_cmd_insn_freeze_snapshot(int32_t id, const char* line);
void debug_cmd_dirty_insn_gate(int32_t id, const char* line);
void debug_cmd_s3_smear_watch(int32_t id, const char* line);
void debug_cmd_ra_load_watch(int32_t id, const char* line);

// BIOS, HLE, thread and exception traces (bios_traces.cpp).
void debug_cmd_bios_info(int32_t id, const char* line);
void debug_cmd_hle_dump(int32_t id, const char* line);
void debug_cmd_guest_tty_dump(int32_t id, const char* line);
void debug_cmd_bioscall_dump(int32_t id, const char* line);
void debug_cmd_imask_trace(int32_t id, const char* line);
void debug_cmd_evcb_walk_stats(int32_t id, const char* line);
void debug_cmd_sreg_trace_dump(int32_t id, const char* line);
void debug_cmd_sreg_trace_stats(int32_t id, const char* line);
void debug_cmd_sreg_trace_clear(int32_t id, const char* line);
void debug_cmd_thread_ctx_ring(int32_t id, const char* line);
void debug_cmd_thread_trace(int32_t id, const char* line);
void debug_cmd_thread_trace_clear(int32_t id, const char* line);
void debug_cmd_restore_trace(int32_t id, const char* line);
void debug_cmd_restore_trace_window(int32_t id, const char* line);
void debug_cmd_restore_trace_clear(int32_t id, const char* line);

// Windows and snapshots (window_dumps.cpp).
void debug_cmd_callret_watch(int32_t id, const char* line);
void debug_cmd_event_ring_dump(int32_t id, const char* line);
void debug_cmd_evcb_walk_dump(int32_t id, const char* line);
void debug_cmd_evcb_snapshot(int32_t id, const char* line);
void debug_cmd_sio_irq_window(int32_t id, const char* line);
void debug_cmd_sio_trace_window(int32_t id, const char* line);
void debug_cmd_sio_ctrl_reg_window(int32_t id, const char* line);
void debug_cmd_sio_ctrl_reg_trace(int32_t id, const char* line);
void debug_cmd_sio_pc_window(int32_t id, const char* line);
// Sends one event-control-block walk record, each piece its own fragment.
struct EvcbSnapshotRecord;
void debug_evcb_snapshot_json(const EvcbSnapshotRecord& record);
// Sends the serial port's last byte record and its last interrupt record.
struct SioLastByte;
struct SioIrqRecord;
void debug_sio_byte_json(const SioLastByte& record);
void debug_sio_irq_json(const SioIrqRecord& record);

// Write and read trace resets, ranges and statistics (write_traces.cpp).
void debug_cmd_wtrace_reset(int32_t id, const char* line);
void debug_cmd_wtrace_boot_reset(int32_t id, const char* line);
void debug_cmd_wtrace_all_reset(int32_t id, const char* line);
void debug_cmd_wtrace_trans_reset(int32_t id, const char* line);
void debug_cmd_call_focus_reset(int32_t id, const char* line);
void debug_cmd_rtrace_clear(int32_t id, const char* line);
void debug_cmd_mmio_clear(int32_t id, const char* line);
void debug_cmd_wtrace_disarm_all(int32_t id, const char* line);
void debug_cmd_wtrace_del(int32_t id, const char* line);
void debug_cmd_unwatch(int32_t id, const char* line);
void debug_cmd_capture_freeze(int32_t id, const char* line);
void debug_cmd_wtrace_ranges(int32_t id, const char* line);
void debug_cmd_rtrace_ranges(int32_t id, const char* line);
void debug_cmd_wtrace_stats(int32_t id, const char* line);
void debug_cmd_rtrace_stats(int32_t id, const char* line);
void debug_cmd_wtrace_trans_stats(int32_t id, const char* line);
void debug_cmd_wtrace_all_stats(int32_t id, const char* line);
void debug_cmd_call_focus_stats(int32_t id, const char* line);
void debug_cmd_wtrace_boot_stats(int32_t id, const char* line);

// Write and read trace dumps (write_dumps.cpp).
void debug_cmd_wtrace_dump(int32_t id, const char* line);
void debug_cmd_wtrace_boot_dump(int32_t id, const char* line);
void debug_cmd_wtrace_all_dump(int32_t id, const char* line);
void debug_cmd_wtrace_trans_dump(int32_t id, const char* line);
void debug_cmd_call_focus_dump(int32_t id, const char* line);
void debug_cmd_rtrace_dump(int32_t id, const char* line);
void debug_cmd_mmio_dump(int32_t id, const char* line);

// The boot trace folded per address (boot_summary.cpp) and the stall
// summary (freeze_check.cpp).
void debug_cmd_wtrace_boot_summary(int32_t id, const char* line);
void debug_cmd_freeze_check(int32_t id, const char* line);

// Function-entry and function-exit traces (fn_trace.cpp).
void debug_cmd_fn_stats(int32_t id, const char* line);
void debug_cmd_fn_clear(int32_t id, const char* line);
void debug_cmd_fn_disable(int32_t id, const char* line);
void debug_cmd_fn_filter(int32_t id, const char* line);
void debug_cmd_fn_entry_dump(int32_t id, const char* line);
void debug_cmd_fn_entry_tail(int32_t id, const char* line);
void debug_cmd_fn_exit_dump(int32_t id, const char* line);

// Interrupts, timers and the CD-ROM drive (irq_cdrom.cpp).
void debug_cmd_irq_state(int32_t id, const char* line);
void debug_cmd_vblank_rate(int32_t id, const char* line);
void debug_cmd_cycles_to_next_event(int32_t id, const char* line);
void debug_cmd_timers_state(int32_t id, const char* line);
void debug_cmd_cdrom_state(int32_t id, const char* line);
void debug_cmd_cdrom_trace_dump(int32_t id, const char* line);
void debug_cmd_cdrom_trace_clear(int32_t id, const char* line);
void debug_cmd_cdrom_command_history(int32_t id, const char* line);
void debug_cmd_cdrom_command_history_clear(int32_t id, const char* line);
void debug_cmd_cdrom_sector_history(int32_t id, const char* line);
void debug_cmd_cdrom_sector_history_clear(int32_t id, const char* line);
void debug_cmd_cdrom_sector_dump(int32_t id, const char* line);
void debug_cmd_cdrom_timing(int32_t id, const char* line);
void debug_cmd_cdrom_timing_dump(int32_t id, const char* line);
void debug_cmd_cdrom_bursts(int32_t id, const char* line);
void debug_cmd_cdrom_instant_rate(int32_t id, const char* line);
void debug_cmd_cd_read_log(int32_t id, const char* line);
void debug_cmd_cd_overwrite(int32_t id, const char* line);
void debug_cmd_warm_cd_route(int32_t id, const char* line);
void debug_cmd_turbo_loads(int32_t id, const char* line);
void debug_cmd_turbo_audio_sink(int32_t id, const char* line);
void debug_cmd_load_transitions(int32_t id, const char* line);

// Memory cards, the SPU and the audio trace (cards_audio.cpp).
void debug_cmd_mc_status(int32_t id, const char* line);
void debug_cmd_card_buffer_dump(int32_t id, const char* line);
void debug_cmd_spu_status(int32_t id, const char* line);
void debug_cmd_spu_voices(int32_t id, const char* line);
void debug_cmd_spu_ram(int32_t id, const char* line);
void debug_cmd_spu_events(int32_t id, const char* line);
void debug_cmd_spu_events_reset(int32_t id, const char* line);
void debug_cmd_audio_stats(int32_t id, const char* line);
void debug_cmd_audio_events(int32_t id, const char* line);
void debug_cmd_audio_wav(int32_t id, const char* line);

// The serial port, its card transactions and the card watches
// (sio_cards.cpp).
void debug_cmd_sio_state(int32_t id, const char* line);
void debug_cmd_sio_arm_audit(int32_t id, const char* line);
void debug_cmd_sio_burst_stats(int32_t id, const char* line);
void debug_cmd_pace_state(int32_t id, const char* line);
void debug_cmd_sio_trace(int32_t id, const char* line);
void debug_cmd_sio_irq_dump(int32_t id, const char* line);
void debug_cmd_sio_pc_trace(int32_t id, const char* line);
void debug_cmd_chain_trace(int32_t id, const char* line);
void debug_cmd_sio_ctrl_reg_clear(int32_t id, const char* line);
void debug_cmd_card_handoff(int32_t id, const char* line);
void debug_cmd_card_txn_dump(int32_t id, const char* line);
void debug_cmd_card_read_summary(int32_t id, const char* line);
void debug_cmd_card_read_summary_reset(int32_t id, const char* line);
void debug_cmd_card_data_writes(int32_t id, const char* line);
void debug_cmd_card_data_writes_reset(int32_t id, const char* line);
void debug_cmd_card_trace_dump(int32_t id, const char* line);
void debug_cmd_card_mgr_trace(int32_t id, const char* line);
void debug_cmd_card_mgr_clear(int32_t id, const char* line);

// The DMA controller, the MDEC, the GPU's transfer histories and the GP1
// trace (dma_gpu.cpp).
void debug_cmd_dma_state(int32_t id, const char* line);
void debug_cmd_dma_trace_dump(int32_t id, const char* line);
void debug_cmd_dma_trace_clear(int32_t id, const char* line);
void debug_cmd_dma_cdrom_history(int32_t id, const char* line);
void debug_cmd_mdec_state(int32_t id, const char* line);
void debug_cmd_mdec_trace(int32_t id, const char* line);
void debug_cmd_mdec_trace_clear(int32_t id, const char* line);
void debug_cmd_gp1_dump(int32_t id, const char* line);
void debug_cmd_a0_history(int32_t id, const char* line);
void debug_cmd_c0_history(int32_t id, const char* line);
// The movie pipeline (fmv_state.cpp).
void debug_cmd_fmv_state(int32_t id, const char* line);

// The GPU, the GTE and the texture paths (gpu_gte.cpp).
void debug_cmd_capture_quads(int32_t id, const char* line);
void debug_cmd_get_quads(int32_t id, const char* line);
void debug_cmd_gpu_ring_stats(int32_t id, const char* line);
void debug_cmd_gpu_opcodes(int32_t id, const char* line);
void debug_cmd_gpu_state(int32_t id, const char* line);
void debug_cmd_hd_textures(int32_t id, const char* line);
void debug_cmd_mipmap_diag(int32_t id, const char* line);
void debug_cmd_gte_latch_dump(int32_t id, const char* line);
void debug_cmd_gte_frame_stats(int32_t id, const char* line);
void debug_cmd_gte_intpl_dump(int32_t id, const char* line);
void debug_cmd_gte_ring_dump(int32_t id, const char* line);
void debug_cmd_gte_attribution(int32_t id, const char* line);
void debug_cmd_ot_frame_dump(int32_t id, const char* line);
void debug_cmd_gpu_frame_dump(int32_t id, const char* line);

// The overlay loader, the code providers and the fixed answers of the
// on-screen debug overlay (overlays.cpp).
void debug_cmd_overlay_rescan(int32_t id, const char* line);
void debug_cmd_overlay_native_on(int32_t id, const char* line);
void debug_cmd_overlay_native_off(int32_t id, const char* line);
void debug_cmd_overlay_native_block(int32_t id, const char* line);
void debug_cmd_overlay_cps_probe(int32_t id, const char* line);
void debug_cmd_overlay_diff_on(int32_t id, const char* line);
void debug_cmd_overlay_diff_off(int32_t id, const char* line);
void debug_cmd_overlay_irq_suppress_on(int32_t id, const char* line);
void debug_cmd_overlay_irq_ratelimit(int32_t id, const char* line);
void debug_cmd_overlay_irq_suppress_off(int32_t id, const char* line);
void debug_cmd_overlay_shadow_detail(int32_t id, const char* line);
void debug_cmd_overlay_shadow_dump(int32_t id, const char* line);
void debug_cmd_overlay_fp_dump(int32_t id, const char* line);
void debug_cmd_overlay_native_ring(int32_t id, const char* line);
void debug_cmd_overlay_candidates(int32_t id, const char* line);
void debug_cmd_overlay_loader_status(int32_t id, const char* line);
void debug_cmd_overlay_capture_dump(int32_t id, const char* line);
void debug_cmd_autocompile_run(int32_t id, const char* line);
void debug_cmd_autocompile_status(int32_t id, const char* line);
void debug_cmd_vsync_query_hle(int32_t id, const char* line);
void debug_cmd_data_shards(int32_t id, const char* line);
void debug_cmd_overlay_dump(int32_t id, const char* line);
void debug_cmd_overlay_state(int32_t id, const char* line);
void debug_cmd_overlay_capture_state(int32_t id, const char* line);
void debug_cmd_overlay_force_capture(int32_t id, const char* line);

// Translation, the trace switches and the renderer's performance record
// (trace_controls.cpp).
void debug_cmd_xlate(int32_t id, const char* line);
void debug_cmd_parity_ctl(int32_t id, const char* line);
void debug_cmd_devtrace_ctl(int32_t id, const char* line);
void debug_cmd_vk_perf(int32_t id, const char* line);

// The refusal every command answers errors with.
void debug_reply_error(int32_t id, const char* message);

// Input route, turbo, savestates, guest calls and tuning (drive.cpp).
void debug_cmd_input_route_append(int32_t id, const char* line);
void debug_cmd_input_route_start(int32_t id, const char* line);
void debug_cmd_turbo(int32_t id, const char* line);
void debug_cmd_savestate(int32_t id, const char* line);
void debug_cmd_call_func(int32_t id, const char* line);
void debug_cmd_snapshot_perf(int32_t id, const char* line);
void debug_cmd_gte_state(int32_t id, const char* line);
void debug_cmd_overlay_native_event_granularity(int32_t id, const char* line);
void debug_cmd_anisotropy(int32_t id, const char* line);
void debug_cmd_texture_filter_strength(int32_t id, const char* line);
void debug_cmd_overlay_widget_action(int32_t id, const char* line);
void debug_cmd_overlay_toggle(int32_t id, const char* line);

// Widescreen, correction and presentation tuning (widescreen.cpp).
void debug_cmd_ws_nw(int32_t id, const char* line);
void debug_cmd_ws_aspect_get(int32_t id, const char* line);
void debug_cmd_ws_dome(int32_t id, const char* line);
void debug_cmd_ws_dome_probe(int32_t id, const char* line);
void debug_cmd_ws_far_threshold(int32_t id, const char* line);
void debug_cmd_ws_backdrop_margin(int32_t id, const char* line);
void debug_cmd_ws_backdrop_stretch(int32_t id, const char* line);
void debug_cmd_ws_dbg_stretch(int32_t id, const char* line);
void debug_cmd_ws_backdrop_ring(int32_t id, const char* line);
void debug_cmd_kestrun_freshfix(int32_t id, const char* line);
void debug_cmd_pgxp(int32_t id, const char* line);
void debug_cmd_geom_correction(int32_t id, const char* line);
void debug_cmd_scanline(int32_t id, const char* line);
void debug_cmd_gl_wide_fast(int32_t id, const char* line);
void debug_cmd_gl_ws_ablate(int32_t id, const char* line);
void debug_cmd_gl_interp(int32_t id, const char* line);
void debug_cmd_gl_present_ring(int32_t id, const char* line);
void debug_cmd_synth_recurse(int32_t id, const char* line);

// Renderer rings and widescreen diagnostics (diagnostics.cpp).
void debug_cmd_gl_vram_diff(int32_t id, const char* line);
void debug_cmd_present_ring(int32_t id, const char* line);
void debug_cmd_gl_coh_ring(int32_t id, const char* line);
void debug_cmd_ws_census(int32_t id, const char* line);
void debug_cmd_display_aspect(int32_t id, const char* line);
void debug_cmd_ws_aspect(int32_t id, const char* line);
void debug_cmd_ws_hud_mode(int32_t id, const char* line);
void debug_cmd_ws_margin(int32_t id, const char* line);
void debug_cmd_ws_aspect_cone_site(int32_t id, const char* line);
void debug_cmd_ws_ui_groups(int32_t id, const char* line);
void debug_cmd_native_motion_rejects(int32_t id, const char* line);
void debug_cmd_native_last_motion_diag(int32_t id, const char* line);
void debug_cmd_native_semantic_last(int32_t id, const char* line);
void debug_cmd_native_stream_diag(int32_t id, const char* line);
void debug_cmd_gl_native_center_diff(int32_t id, const char* line);
void debug_cmd_frame_perf(int32_t id, const char* line);
void debug_cmd_native_producer_phase_diag(int32_t id, const char* line);
void debug_cmd_native_producer_phase_items(int32_t id, const char* line);
void debug_cmd_native_sprite_cards(int32_t id, const char* line);

// Native render-path diagnostics (native_paths.cpp).
void debug_cmd_native_vram_journal(int32_t id, const char* line);
void debug_cmd_native_stream_attribution(int32_t id, const char* line);
void debug_cmd_od_projected_state(int32_t id, const char* line);
void debug_cmd_native_tim_routes(int32_t id, const char* line);
void debug_cmd_native_static_artifacts(int32_t id, const char* line);
void debug_cmd_native_renderer_state(int32_t id, const char* line);
void debug_cmd_native_resident_text_state(int32_t id, const char* line);
void debug_cmd_native_vram_resources(int32_t id, const char* line);
void debug_cmd_native_surface_graph(int32_t id, const char* line);
void debug_cmd_native_capture_profile(int32_t id, const char* line);

// Native GPU and presentation diagnostics (native_gpu.cpp).
void debug_cmd_native_depth_diag(int32_t id, const char* line);
void debug_cmd_native_wave_diag(int32_t id, const char* line);
void debug_cmd_native_midpoint_diag(int32_t id, const char* line);
void debug_cmd_native_pipeline_diag(int32_t id, const char* line);
