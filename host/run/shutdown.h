// How a run ends: the shutdown sequence that releases the run's host
// resources in a fixed order (memory cards flushed, a slow write told and
// given up on when the stop is asked for again, a card still unsaved told
// on screen, audio pumps removed and the device closed, rumble stopped
// and gamepads closed, the in-game menu's pending changes saved, the
// runtime's host hooks cleared), and the tail of main after the guest
// returned, which also destroys the window and quits SDL. The host frame
// runs the sequence too when the window closes, then ends the process
// itself.
#pragma once

#include "host/startup/startup_state.h"

// Releases the run's host resources; does not end the process. Runs once.
void run_shutdown_sequence();
// The tail of main: the sequence, then the SDL texture, renderer and window
// destroyed and SDL quit. Returns the exit status of a run that ended with
// `status` (see host_exit_status).
int host_finish_run(int status = HOST_EXIT_OK);
// The status a run that ends after the shutdown sequence leaves with: a
// memory card whose saved changes never reached its file is named on
// standard error and turns a status of 0 into 1.
int host_exit_status(int status);
