// Memory-card saves that fail, told on screen as well as on standard
// error: a windowed player otherwise sees the game say its save worked
// while the card file never changes. The host frame shows a line naming
// the card and the reason as soon as a save fails for a new reason; the
// shutdown sequence, after the final flush, shows the cards whose changes
// are still not in their files and holds the picture for a moment so the
// line can be read (less when the stop was asked for again).
#pragma once

#include <stdint.h>

#include <string>

// The line for a card whose save failed: "Memory card 1 not saved: " and
// the system's reason; at exit with "; changes lost" after it.
std::string host_card_notice_text(int card, const char* reason, bool at_exit);
// Once a frame: shows the line of a new failure.
void host_card_notice_frame();
// After the final flush, with a window: shows the cards still unsaved and
// holds the picture hold_ms; true when there was one.
bool host_card_notice_at_exit(uint32_t hold_ms);
