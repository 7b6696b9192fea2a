// The memory cards at the end of a run: the shutdown's final flush. It
// waits for the card writer while presenting the held picture, so the
// window stays alive; a wait longer than a moment is told on standard error
// and on screen, naming the cards. A stop asked for again (a second stop
// signal) ends the wait within kCardExitGiveUpMs: a write still in flight
// is left to finish or die with the process (the card file stays whole,
// old or new) and the cards it leaves unsaved are named lost afterwards.
#pragma once

#include <stdint.h>

#include <string>

// After a second stop, a write in flight gets this long to end.
constexpr uint32_t kCardExitGiveUpMs = 2000;
// A wait longer than this is told.
constexpr uint32_t kCardExitTellAfterMs = 250;

// The on-screen line of a wait for the cards in mask (bit 0 card 1, bit 1
// card 2): "Waiting for memory card 1 to be written".
std::string host_card_exit_wait_text(int mask);
// The final flush. False when it gave up on a write.
bool host_card_exit_flush();
// The final flush ran: the exit-time handler does not write again.
bool host_card_exit_flushed();
