// The host's hook adapters (see hook_adapters.h): host-state answers and
// forwards to the native render layer, the render authority, RAM provenance
// and the HD texture runtime.
#include "host/startup/hooks/hook_adapters.h"

#include <cstdio>

#include "game/authority/boundaries/boundaries.h"
#include "game/authority/boundaries/scene_tracker.h"
#include "game/authority/observation/vram_events.h"
#include "game/native_render/bridge/native_stream.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_host.h"
#include "game/native_render/vram/vram_resources.h"
#include "host/frame/pacing_state.h"
#include "host/run/native/native_present.h"
#include "host/runtime/mod_policy.h"
#include "host/runtime/native_mode_control.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/startup_state.h"
#include "mods/runtime/hd_texture.h"
#include "render/gl/presentation/gl_interpolation.h"
#include "runtime/core/time/clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/core/links/render_auth_link.h"
#include "runtime/core/game_compiled.h"
#include "runtime/core/time/interrupts.h"
#include "runtime/core/overlay_static.h"
#include "runtime/gpu/gpu_hooks.h"

// The host frame's counter, when the program carries the host frame.
extern "C" uint64_t s_frame_count __attribute__((weak));

namespace {

// The single instance behind all adapters. host_hook_state() hands out a reference to it, so what
// the host frame writes there is what the next adapter call reads; there is no lock.
HostHookState s_hooks;
// The presentation host the host shell runs (null while none runs).
PresentationHost* presentation_host() { return static_cast<PresentationHost*>(host_native_presentation_host()); }

// Asked anew at each call, so the HD texture forwards follow a change of native work from the next
// event on.
bool native_work_on() { return gpu_native_work_active() != 0; }

}  // namespace

void host_wake_presentation_host(uint32_t) {
  if (!host_runtime_settings().native_render_mode) return;
  od_render_presentation_host_notify(presentation_host());
}

HostHookState& host_hook_state() { return s_hooks; }

// An undefined weak symbol has a null address, so the address is tested before the value is read.
// A program without the host frame gets 0.
uint64_t psx_host_frame_count(void) { return &s_frame_count ? s_frame_count : 0; }

// The common gate for the renderer calls below: the flag alone does not open it, the renderer
// setting must agree.
int psx_host_interpolation_active(void) {
  return host_runtime_settings().renderer == 1 && s_hooks.interpolation_active ? 1 : 0;
}

// Returning the old phase lets a caller nest: entering 2 while 0 is stored returns 0, and passing
// that 0 back later restores it.
uint32_t psx_host_exec_phase_exchange(uint32_t phase) {
  const uint32_t previous = s_hooks.exec_phase;
  s_hooks.exec_phase = phase;
  return previous;
}

// Bits above the low byte are dropped: 0x1FF stores 255, but 0x100 stores 0.
void psx_host_set_present_flag(uint32_t value) { g_host_present_flag = uint8_t(value & 0xFF); }

// The first-entry mark and the counters are reset in every case; only the renderer call depends on
// the gate. Nothing here lifts the suspension again: psx_host_interpolation_suspend(0) is the call
// for that.
int psx_host_interpolation_reset(void) {
  s_hooks.interpolation_first = true;
  for (uint64_t& c : s_hooks.interpolation_counters) c = 0;
  if (psx_host_interpolation_active()) gl_renderer_set_interpolation_suspended(1);
  return 0;
}

void psx_host_interpolation_suspend(int suspended) {
  if (psx_host_interpolation_active()) gl_renderer_set_interpolation_suspended(suspended);
}

void psx_host_interpolation_configure(int enabled) {
  // This also stops a call with enabled 0. To switch the renderer's interpolation off through this
  // adapter, make the call while interpolation_active is still set.
  if (!psx_host_interpolation_active()) return;
  const HostRuntimeSettings& rt = host_runtime_settings();
  // Only the value 1 selects blending; any other policy value becomes 0.
  const int blend = host_mod_policy().frame_interpolation_blend == 1 ? 1 : 0;
  // The pacing period is in milliseconds: 20 gives 50 frames a second. A zero or negative period
  // would give a useless rate, so 59.94 stands in for it.
  const double guest_fps = pacing_period_ms > 0 ? 1000.0 / pacing_period_ms : 59.94;
  // Native render mode overrides the request: enabled 1 still reaches the renderer as off, with
  // the rates passed along all the same.
  gl_renderer_set_interpolation(enabled && !rt.native_render_mode, blend, s_hooks.panel_hz,
                                double(rt.frame_interpolation_fps), guest_fps);
}

int32_t psx_host_interpolation_extra_frames(void) {
  // The renderer's blend presents all run inside its present loop: none is
  // ever pending between host frames.
  return s_hooks.pending_frames;
}

void psx_host_presentation_notify(const OdRenderNotify*) { od_render_presentation_host_notify(presentation_host()); }

int psx_host_capture_source(uint64_t source, const SourceCommitHeader* header) {
  return gl_renderer_native_capture_source(source, header) != 0;
}

int psx_host_native_mode_boundary(uint32_t kind, uint64_t argument) {
  // The control needs a place for its state, but only its yes or no goes back to the caller.
  NativeRenderModeControlState state{};
  return native_render_mode_control_boundary(&host_native_mode_control(), kind, &state, argument, 0, 0) ? 1 : 0;
}

namespace {

// The mode control's hooks: native presentation only on the OpenGL
// renderer; interpolation through the adapters above.
bool mode_can_present(uint64_t, uint32_t, void*, uint64_t, uint64_t, uint64_t) {
  return host_runtime_settings().renderer == HOST_RENDERER_OPENGL;
}
void mode_set_interpolation(bool on, uint64_t) { psx_host_interpolation_configure(on ? 1 : 0); }
void mode_set_suspended(bool on, uint64_t) { psx_host_interpolation_suspend(on ? 1 : 0); }
void mode_set_smoothing(bool on, uint64_t) { s_hooks.native_smoothing = on; }
void mode_reset_history(uint64_t) { psx_host_interpolation_reset(); }
uint32_t mode_history_depth(uint64_t) {
  const int32_t pending = psx_host_interpolation_extra_frames();
  // The clamp comes before the cast: a count of -1 would otherwise turn into a depth of
  // 4294967295.
  return pending > 0 ? uint32_t(pending) : 0;
}

}  // namespace

bool host_native_mode_control_init(bool interpolation, bool smoothing) {
  // The control is given the table's address, so the table is static and outlives this call. The
  // entries are matched by position and must keep the order of the hook slots.
  static const NativeRenderModeControlHooks hooks = {mode_can_present,   mode_set_interpolation,
                                                     mode_set_suspended, mode_set_smoothing,
                                                     mode_reset_history, mode_history_depth};
  return native_render_mode_control_init(&host_native_mode_control(), &hooks, 0, interpolation, smoothing);
}

namespace {
// The native stream's source key of a guest word: its last writer.
bool stream_source_writer(uint32_t address, GuestRenderNativeStreamSourceKey* out, uint64_t) {
  RamProvenanceWriter writer;
  // On a null out or an unknown writer, *out is left as it was. The record's detail is already 0
  // here, because psx_host_ram_last_writer clears it.
  if (!out || !psx_host_ram_last_writer(address, &writer)) return false;
  *out = GuestRenderNativeStreamSourceKey{uint32_t(writer.writer), 0, uint32_t(writer.detail)};
  return true;
}
}  // namespace

void host_native_stream_init(bool native) {
  // The observer is installed in both modes and before enabling, so an enabled stream has its
  // source lookup from the start.
  guest_render_native_stream_set_source_writer_observer(stream_source_writer);
  guest_render_native_stream_set_enabled(native);
}

// The authority is reached through weak references (render_auth_link.h):
// a program without it has no chunk to save or restore.
int psx_host_checkpoint_prepare(const uint8_t* data, uint32_t size, void** token) {
  if (!token) return 0;
  // Starts as null and is copied to the caller's token even when prepare fails, so without an
  // authority the token comes back null and not uninitialised.
  OdRenderCheckpointStaging* staging = nullptr;
  // The function's address is tested first; calling an absent weak function would jump to null.
  const bool ok = psx_od_render_auth_checkpoint_prepare && psx_od_render_auth_checkpoint_prepare(data, size, &staging);
  *token = staging;
  return ok ? 1 : 0;
}

int psx_host_checkpoint_write(uint8_t* buffer, uint32_t size) {
  return psx_od_render_auth_checkpoint_write && psx_od_render_auth_checkpoint_write(buffer, size) ? 1 : 0;
}

// A size that is too large becomes 0 instead of being cut: 0x100000010 would otherwise pass as 16
// bytes.
uint32_t host_checkpoint_size32(uint64_t size) { return size > UINT32_MAX ? 0 : uint32_t(size); }

uint32_t psx_host_checkpoint_size(void) {
  return psx_od_render_auth_checkpoint_size ? host_checkpoint_size32(psx_od_render_auth_checkpoint_size()) : 0;
}

void psx_host_checkpoint_commit_boot_restore(void* token) {
  if (psx_od_render_auth_checkpoint_commit_boot_restore)
    psx_od_render_auth_checkpoint_commit_boot_restore(static_cast<OdRenderCheckpointStaging*>(token));
  // The wake follows the commit, so the presentation host is roused only once the restored state
  // is in place.
  host_wake_presentation_host(0);
}

void psx_host_checkpoint_cancel(void* token) {
  if (psx_od_render_auth_checkpoint_cancel)
    psx_od_render_auth_checkpoint_cancel(static_cast<OdRenderCheckpointStaging*>(token));
}

BootStateNativeCheckpointHooks host_checkpoint_hooks(bool native_render_mode) {
  BootStateNativeCheckpointHooks hooks{};
  // Zeroed hooks alone would read as enabled with null functions, so the flag has to be set before
  // the early return.
  hooks.disabled = 1;
  if (!native_render_mode) return hooks;
  return {psx_host_checkpoint_size,           psx_host_checkpoint_write,  psx_host_checkpoint_prepare,
          psx_host_checkpoint_commit_boot_restore, psx_host_checkpoint_cancel, psx_host_vram_resources_quiet,
          0};
}

// Quiet while no upload group is being captured.
int psx_host_vram_resources_quiet(void) {
  VramResourcesSnapshot resources{};
  od_render_vram_resources_snapshot(&resources);
  // Both conditions are needed: a group may no longer be capturing and still be counted as
  // pending.
  return resources.capture_active == 0 && od_render_vram_resources_pending_count() == 0;
}

uint32_t psx_host_overlay_code_overlaps(const uint64_t digest[4], uint32_t load, uint32_t size, uint32_t address,
                                        uint32_t length) {
  return psx_overlay_static_artifact_code_write_overlaps(digest, load, size, address, length);
}

int psx_host_game_text_ok(uint32_t address) { return psx_game_text_native_ok(address) != 0; }

int psx_host_ram_last_writer(uint32_t address, RamProvenanceWriter* out) {
  if (!out) return 0;
  // A local record takes the answer, so the caller's record stays untouched when the writer is
  // unknown.
  RamProvenanceWriter writer;
  if (!ram_provenance_last_writer(address, &writer)) return 0;
  *out = writer;
  out->detail = 0;
  return 1;
}

int psx_host_hd_upload(uint32_t x, uint32_t y, uint32_t w, uint32_t h, const uint16_t* words) {
  if (!native_work_on()) hd_texture_runtime_on_upload(int(x), int(y), int(w), int(h), words);
  return 0;
}

int psx_host_hd_copy(uint32_t sx, uint32_t sy, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h) {
  if (!native_work_on()) hd_texture_runtime_on_copy(int(sx), int(sy), int(dx), int(dy), int(w), int(h));
  return 0;
}

int psx_host_hd_fill(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (!native_work_on()) hd_texture_runtime_on_fill(int(x), int(y), int(w), int(h));
  return 0;
}

void psx_host_source_boundary(void) {
  // The VBlank that raises its interrupt right after this boundary.
  const uint64_t vblanks = g_vblank_raise_count + 1;
  // The count and the cycle are read once, so the reference capture and the authority are given
  // the same pair. With 100 VBlanks raised so far, both get 101.
  const uint64_t cycles = psx_get_cycle_count();
  // Held for the whole boundary, so the capture at the start and the halt at the end go by the
  // same answer.
  const bool native = native_work_on();
  if (!native) gl_renderer_native_capture_guest_reference(vblanks, cycles);
  // The verdict is only kept here. Acting on it last lets the scene tracker step and the
  // presentation host wake for a refused boundary too.
  const bool accepted = psx_od_render_auth_source_boundary(vblanks, cycles);
  // The tracker does not report a change itself, so its generation is compared across the step.
  // Only a difference counts, not its size or direction.
  const uint32_t before = psx_orvandale_scene_generation();
  psx_orvandale_scene_vblank_boundary();
  const uint32_t generation = psx_orvandale_scene_generation();
  if (generation != before) {
    ++s_hooks.scene_boundaries;
    psx_od_render_auth_scene_boundary();
    host_wake_presentation_host(1);
  }
  if (!accepted && native) psx_fatal_halt("Native visual work boundary was not accepted");
}

int psx_host_vram_event(const GpuVramEvent* event) {
  if (psx_od_render_auth_note_vram_event(psx_host_frame_count(), psx_get_cycle_count(), event)) return 1;
  // A null event leaves here as well, which the reads of event below rely on.
  if (!native_work_on() || !event) return 0;
  NativeWorkSnapshot work{};
  od_render_native_work_snapshot(&work);
  // A copy's event corner is its destination; the source corner rides in
  // detail32.
  const bool copy = event->kind == GPU_VRAM_EVENT_COPY;
  char reason[320];
  // For a copy, detail32 packs x in the low half and y in the high half: 0x00800140 prints as
  // src=320,128. For other kinds src repeats dst. Text beyond the buffer is cut, and the result
  // still ends in a zero.
  std::snprintf(reason, sizeof reason,
                "Native visual transfer was not accepted: stage=%s result=%u event=%u src=%u,%u dst=%u,%u "
                "size=%ux%u pixels=%llu opcode=%02x command=%08x pc=%08x words=%08x,%08x",
                work.failure_stage ? work.failure_stage : "unrecorded", work.failure_code, event->kind,
                copy ? unsigned(event->detail32 & 0xFFFF) : unsigned(event->x),
                copy ? unsigned(event->detail32 >> 16) : unsigned(event->y), event->x, event->y, event->w, event->h,
                static_cast<unsigned long long>(event->count), event->command, event->detail32, event->store_pc,
                unsigned(event->data0), unsigned(event->data1));
  psx_fatal_halt(reason);
}

void psx_host_netplay_episode_begin(void) {
  // The timeline is invalidated before the wake, so the presentation host is not roused on the old
  // one.
  psx_od_render_auth_timeline_invalidate(2);
  host_wake_presentation_host(2);
}
