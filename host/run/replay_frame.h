// The host frame's share of an input record or replay: the notes of each
// frame, the latch of the replay's next VBlank with its pad configuration,
// the two ends of a replay and the end of a record, the host framebuffer
// digest the render baseline asks for, the evidence of a replay a stop request
// cut short, and the replay gamepads' bring-up and shutdown. Main thread
// only.
#pragma once

#include "runtime/devices/sio/pad.h"

namespace host_input {
class HostInputSnapshot;
}

// Window bring-up: the virtual gamepads, player 1 bound to the first. 0 on
// success, else the exit status.
int host_replay_attach();
// Shutdown: an on-close record is published (else abandoned); the virtual
// gamepads go away.
void host_replay_shutdown();

// Start of the frame: one VBlank for the replay and the record.
void host_replay_frame_vblank();
// The scene, media, loader and pad-read notes; the replay's latch (which may
// end the process) and its pad configuration.
void host_replay_frame_observe_and_latch();
// The snapshot road's pads while recording: a failed snapshot ends the
// process with status 3.
void host_replay_frame_record(const host_input::HostInputSnapshot& snapshot, const PsxNetPad& p1,
                              const PsxNetPad& p2);
// After the pads: a completed record, or a replay's checkpoint, may end the
// process.
void host_replay_frame_finish();
// After a successful present: the host framebuffer digest when the baseline
// wants one.
void host_replay_frame_presented();
// A stop request ended the guest run: a replay still playing is stopped
// before its end and its evidence written, marked so. True when there was
// one (the run then ends with HOST_EXIT_REPLAY_STOPPED).
bool host_replay_end_on_stop();
