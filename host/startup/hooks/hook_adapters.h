// The host's hook adapters: small functions start-up installs into the
// callback slots of the native render layer, the GPU, the GTE, RAM
// provenance, the HD texture runtime, savestate checkpoints and netplay.
// Each forwards to one service and fits the result to the slot's contract,
// or answers from the host's own state. Installing them belongs to the
// device bring-up and the guest run; all run on the main (guest) thread.
#pragma once

#include <stdint.h>

#include "game/authority/render_auth_host.h"
#include "game/native_render/native_host.h"
#include "host/run/native/native_work_setup.h"
#include "render/native_gpu/diagnostics/native_capture.h"
#include "runtime/core/export.h"
#include "runtime/core/memory/ram_provenance.h"
#include "runtime/gpu/gpu.h"
#include "state/savestate/boot_state.h"

// The host state the adapters answer from; the host frame and the
// presentation keep it current.
struct HostHookState {
  bool interpolation_active = false;  // frame interpolation presents this frame
  uint32_t exec_phase = 0;            // the render authority's execution phase
  bool interpolation_first = true;    // the interpolation history has no entry yet
  uint64_t interpolation_counters[3] = {};
  int32_t pending_frames = 0;         // presents the host still owes
  double panel_hz = 60.0;             // the display's refresh
  uint64_t scene_boundaries = 0;      // scene changes seen at source boundaries
  bool native_smoothing = false;      // the mode control's applied smoothing
};

HostHookState& host_hook_state();
// Wakes the presentation host, which runs only in the native render mode.
void host_wake_presentation_host(uint32_t reason);

// Host-state adapters.
PSX_API uint64_t psx_host_frame_count(void);
// The interpolation-active flag on the OpenGL renderer, else 0.
PSX_API int psx_host_interpolation_active(void);
// Stores the new execution phase; returns the previous one.
PSX_API uint32_t psx_host_exec_phase_exchange(uint32_t phase);
// The low byte becomes the host's present flag.
PSX_API void psx_host_set_present_flag(uint32_t value);
// Restarts the interpolation history (and suspends interpolation while it
// is active); returns 0.
PSX_API int psx_host_interpolation_reset(void);
PSX_API void psx_host_interpolation_suspend(int suspended);
// While interpolation is active: the renderer's interpolation, on when
// enabled and not in the native render mode, with the mod's blend, the
// panel's refresh, the interpolation rate setting and the guest's rate.
PSX_API void psx_host_interpolation_configure(int enabled);
// The presents the host owes, plus the renderer's pending interpolated
// frames while interpolation is active.
PSX_API int32_t psx_host_interpolation_extra_frames(void);

// Forwarding adapters.
PSX_API void psx_host_presentation_notify(const OdRenderNotify* notify);
PSX_API int psx_host_capture_source(uint64_t source, const SourceCommitHeader* header);
// The render authority's boundary: the mode control's answer (1 in force)
// for the requested mode, with the argument passed to hook 0.
PSX_API int psx_host_native_mode_boundary(uint32_t kind, uint64_t argument);
// Initialises the host's mode control with its six hooks.
bool host_native_mode_control_init(bool interpolation, bool smoothing);
// Installs the native stream's source-writer observer (the RAM provenance's
// last writer) and, in native render mode, enables the stream.
void host_native_stream_init(bool native);
// The savestate's native checkpoint table over the render authority's
// chunk. Prepare stages a loaded chunk (1 with the staging in *token; a
// null token gives 0); the token is then committed as a restored state
// (whose whole VRAM the load replaces next) or cancelled.
PSX_API int psx_host_checkpoint_prepare(const uint8_t* data, uint32_t size, void** token);
PSX_API int psx_host_checkpoint_write(uint8_t* buffer, uint32_t size);
// 0 when the size does not fit 32 bits.
PSX_API uint32_t psx_host_checkpoint_size(void);
// Then wakes the presentation host.
PSX_API void psx_host_checkpoint_commit_boot_restore(void* token);
PSX_API void psx_host_checkpoint_cancel(void* token);
// 1 when no VRAM resource is busy.
PSX_API int psx_host_vram_resources_quiet(void);
// The table as start-up installs it: enabled in the native render mode,
// else disabled (section 17 written empty).
BootStateNativeCheckpointHooks host_checkpoint_hooks(bool native_render_mode);
PSX_API uint32_t psx_host_overlay_code_overlaps(const uint64_t digest[4], uint32_t load, uint32_t size,
                                                uint32_t address, uint32_t length);
PSX_API int psx_host_game_text_ok(uint32_t address);
// 1 with the writer copied (its detail cleared); 0 for an unknown writer
// or a null record.
PSX_API int psx_host_ram_last_writer(uint32_t address, RamProvenanceWriter* out);
// The GPU's VRAM observer: forward to the HD texture runtime only while
// native work is off (the native work reports its own VRAM events then).
// Each answers 0.
PSX_API int psx_host_hd_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* words);
PSX_API int psx_host_hd_copy(uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h);
PSX_API int psx_host_hd_fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h);
// At each source boundary: the guest reference frame (native work off),
// the authority's verdict, the scene tracker's VBlank step and, when the
// scene generation moved, the authority's scene boundary and a wake of the
// presentation host; a refused boundary under native work ends the run.
PSX_API void psx_host_source_boundary(void);
// The authority's result for an event it handled; an unhandled event ends
// the run under native work and gives 0 otherwise.
PSX_API int psx_host_vram_event(const GpuVramEvent* event);
PSX_API void psx_host_netplay_episode_begin(void);

// Game-specific adapters (addresses of the game's main executable).
// The scene kind from the game's mode word, else from the scene record;
// 0 for a null out value or a record of no known kind.
PSX_API int psx_host_scene_kind(int32_t* out);
// Whether a normal-clip at a code address may use the native path; only in
// the native render mode.
PSX_API int psx_host_nclip_filter(uint32_t address);

// The VBlank timing log: records kept while a path is set (at most
// 16,384), written as CSV by psx_host_timing_dump at process exit.
void host_timing_set_log_path(const char* path);
void host_timing_record(uint64_t ns, uint64_t vblank, uint64_t cycle, uint32_t scene, uint64_t thread_cpu_ns,
                        uint64_t pace_ns);
PSX_API void psx_host_timing_dump(void);

// The checkpoint size as its 32-bit slot takes it.
uint32_t host_checkpoint_size32(uint64_t size);
