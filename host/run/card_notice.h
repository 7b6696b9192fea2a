// Memory-card saves that fail, told on screen as well as on standard
// error: a windowed player otherwise sees the game say its save worked
// while the card file never changes. The host frame shows a line naming
// the card and the reason each time a save fails, also for the reason the
// one before failed for; when both cards fail, each card's line shows in
// turn. The shutdown sequence, after the final flush, shows each card whose
// changes are still not in its file and holds the picture for a moment so
// the line can be read (less when the stop was asked for again).
#pragma once

#include <stdint.h>

#include <string>

// The line for a card whose save failed: "Memory card 1 not saved: " and
// the system's reason; at exit with "; changes lost" after it. The reason
// is shortened so the line fits the display's message, its end kept.
std::string host_card_notice_text(int card, const char* reason, bool at_exit);
// Once a frame: shows the line of a new failure.
void host_card_notice_frame();
// After the final flush: shows the line of each card still unsaved, and
// with a window holds the picture hold_ms for each; how many there were.
int host_card_notice_at_exit(uint32_t hold_ms);
// One present of the held picture with the on-screen display, events
// pumped; false when no window shows the display (headless, or the native
// render mode's presenter owns the picture).
bool host_card_notice_present();
