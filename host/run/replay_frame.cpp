// The host frame's record and replay steps (see replay_frame.h). A finished
// replay or record runs the shutdown sequence and ends the process: status 0
// for the expected end (trace complete for a close trace, checkpoint reached
// for a checkpoint trace, a published record), else 3. A replay that a stop
// request cuts short leaves its evidence too, and main's status 4.
#include "host/run/replay_frame.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/input/player_input.h"
#include "host/run/shutdown.h"
#include "host/startup/startup_state.h"
#include "runtime/core/memory/memory.h"
#include "runtime/core/overlays/overlay_capture.h"
#include "runtime/devices/cdrom/cdrom.h"
#include "runtime/devices/mdec/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/render/gr_backend.h"
#include "state/evidence/evidence.h"
#include "state/replay/input_replay.h"
#include "state/replay/render_baseline.h"

namespace {

// Feeds each host frame to the input record or replay and ends the process when one of them
// finishes. In a frame the VBlank is counted first, then the observations are noted and the
// replay's next VBlank latched, then the pads are recorded, and the finish step hands the
// checkpoint's guest value to the replay. Both the latch and the finish step can leave through
// end_replay, which writes evidence before shutdown and exit, so code after them may not run.
constexpr int kStatusFailed = 3;

[[noreturn]] void end_run(int status) {
  run_shutdown_sequence();
  std::exit(status);
}

bool replay_or_record() { return input_replay::active() || input_replay::recording(); }

const char* backend_name() {
  switch (gr_backend()) {
    case GR_BACKEND_OPENGL: return "opengl";
    case GR_BACKEND_VULKAN: return "vulkan";
    default: return "software";
  }
}

// The overlay captures are written out, then the evidence report. Its
// result does not change the exit status.
void write_replay_evidence(uint16_t observed) {
  overlay_capture_wait_pending();
  if (overlay_capture_enabled()) overlay_capture_write_json();
  input_replay::write_evidence(g_input_evidence_path, observed, backend_name());
}

// A latch that runs out expects stop reason 3 and a reached checkpoint expects 1; a replay that
// stopped for another reason exits with kStatusFailed, its evidence still written first.
[[noreturn]] void end_replay(uint16_t observed, uint32_t expected_stop) {
  write_replay_evidence(observed);
  end_run(input_replay::stop_reason() == expected_stop ? 0 : kStatusFailed);
}

// The 16-bit button word is split by byte: 0xBFFF gives low 0xFF and high 0xBF.
input_replay::SioReceipt pad_receipt() {
  SioPadReceipt r{};
  sio_get_pad_receipt(&r);
  input_replay::SioReceipt out;
  out.polls = r.polls;
  out.slot = r.port;
  out.id = r.identity;
  out.ack = r.data_start;
  out.buttons_low = uint8_t(r.buttons);
  out.buttons_high = uint8_t(r.buttons >> 8);
  out.analog = r.analog != 0;
  return out;
}

}  // namespace

int host_replay_attach() {
  if (!input_replay::active()) return 0;
  SDL_Gamepad* slots[2] = {nullptr, nullptr};
  std::string error;
  if (!input_replay::attach(slots, &error)) {
    std::fprintf(stderr, "corvane: cannot create replay controller: %s\n", error.c_str());
    return 1;
  }
  // The players' gamepads are closed only after attach succeeded, so a failure leaves them open.
  // Port 0 alone is bound here; the latch step rebinds each port that has a pad configuration in
  // the replay.
  psx_input_close_player_gamepads();
  psx_input_bind_replay_gamepad(0, slots[0], false);
  return 0;
}

void host_replay_shutdown() {
  // Closing comes before the record_complete test below, so a record completed by the close still
  // gets its evidence file. A record that cannot be closed is abandoned instead.
  if (input_replay::recording()) {
    std::string error;
    if (!input_replay::record_close(&error)) {
      std::fprintf(stderr, "corvane: input record not published: %s\n", error.c_str());
      input_replay::record_abort();
    }
  }
  // The record evidence of a completed record; its result changes nothing.
  if (input_replay::record_complete() && g_input_evidence_path && *g_input_evidence_path)
    input_replay::write_record_evidence(g_input_evidence_path, nullptr);
  if (input_replay::active()) {
    SDL_Gamepad* none[2] = {nullptr, nullptr};
    input_replay::detach(none);
  }
}

void host_replay_frame_vblank() {
  input_replay::note_guest_vblank();
  input_replay::record_note_guest_vblank();
}

void host_replay_frame_observe_and_latch() {
  if (!replay_or_record()) return;
  // Read once, so that the replay and the record note the same scene and loader state for this
  // frame.
  const input_replay::Snapshot scene = input_replay::scene_now();
  const input_replay::LoaderState loader = input_replay::loader_now();
  input_replay::note_snapshot(scene);
  input_replay::record_note_scene(scene, loader);
  input_replay::MediaState media;
  media.fmv_active = mdec_recently_active(2) != 0;
  media.xa_streaming = cdrom_xa_stream_active() != 0;
  media.mdec_decode_count = mdec_get_decode_count();
  input_replay::note_media_state(media);
  input_replay::note_loader_state(loader);
  input_replay::note_sio_receipt(pad_receipt());
  if (!input_replay::active()) return;

  // A failed latch does not return: end_replay exits. 0 is reported as the observed value because
  // no checkpoint is read on this road.
  if (!input_replay::latch_vblank()) end_replay(0, 3);
  for (int p = 0; p < 2; ++p) {
    bool connected = false;
    input_replay::PadMode mode = input_replay::PadMode::digital;
    // Without a configuration the port keeps its current binding; a disconnected pad is bound as
    // null.
    if (!input_replay::current_pad_config(p, &connected, &mode)) continue;
    const bool digital = mode == input_replay::PadMode::digital;
    psx_input_bind_replay_gamepad(p, connected ? input_replay::controller(p) : nullptr, digital);
    sio_set_pad_connected(p, connected);
    sio_set_pad_config_capable(p, !digital);
  }
}

void host_replay_frame_record(const host_input::HostInputSnapshot& snapshot, const PsxNetPad& p1,
                              const PsxNetPad& p2) {
  if (!input_replay::recording()) return;
  std::string error;
  if (input_replay::record_snapshot(snapshot, p1, p2, &error)) return;
  std::fprintf(stderr, "corvane: input record failed: %s\n", error.c_str());
  input_replay::record_abort();
  end_run(kStatusFailed);
}

void host_replay_frame_finish() {
  if (input_replay::record_complete()) end_run(0);
  if (!input_replay::active()) return;
  uint32_t address = 0;
  uint16_t value = 0;
  // A replay without a checkpoint leaves here each frame and ends through the latch instead.
  if (!input_replay::checkpoint(&address, &value)) return;
  const uint16_t observed = uint16_t(psx_read_half(address));
  input_replay::observe_checkpoint(observed);
  if (input_replay::finished()) end_replay(observed, 1);
}

bool host_replay_end_on_stop() {
  if (!input_replay::active() || input_replay::finished()) return false;
  // Marked as stopped before the evidence is written, so the report can show it. Unlike end_replay
  // this returns, leaving the exit to the caller.
  input_replay::stop_before_end();
  // The watched value as it stands, for a replay that watches one.
  uint32_t address = 0;
  const uint16_t observed = input_replay::checkpoint(&address, nullptr) ? uint16_t(psx_read_half(address)) : 0;
  write_replay_evidence(observed);
  return true;
}

void host_replay_frame_presented() {
  if (!g_native_render_baseline_armed || !native_render_baseline_host_framebuffer_capture_due()) return;
  GpuDisplayInfo d;
  gpu_get_display_info(&d);
  uint64_t digest = 0;
  // A failed digest is dropped rather than noted as 0.
  if (gr_canonical_framebuffer_digest(d.vram_x, d.vram_y, d.width, d.height, &digest))
    native_render_baseline_note_host_framebuffer_digest(digest);
}
