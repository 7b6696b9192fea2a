// The netplay wait loop: blocks the guest until the netplay session admits
// the next tick, keeping the window alive meanwhile (session and SDL
// events pumped, the local pad sampled for the session, the last picture
// held, a progress line every 2 s), and ends the session with a named
// reason after fixed time limits. Main thread, on the guest's stack.
#pragma once

#include <stdint.h>

// Returns when the session admits the next tick or a return to the lobby is
// requested; a session that fails otherwise ends the process.
void netplay_wait_loop();
// Whether the launcher supplied the session: a session that ends then
// returns to the lobby instead of ending the process.
void netplay_wait_set_launcher_session(bool from_launcher);

// The neutral pad the session gets when no live pad can be built: nothing
// pressed, sticks centred, analog.
void netplay_neutral_pad(struct PsxNetPad* pad);
