// The memory cards' writer thread, as memcard.cpp uses it (not exported).
//
// Each card has a hand-off image: the newest image the guest thread gave
// away, its file path and two generations, the one handed off last and the
// one the file holds. The guest thread copies only the sectors it changed
// into the hand-off image under a short lock and returns; the writer copies
// the whole image out, writes it through a synced temporary sibling and a
// rename, and records the generation it wrote. Hand-offs that arrive while a
// write is in flight are coalesced into the next write. A failed write keeps
// the card dirty and is tried again at the next hand-off, after a pause of a
// few seconds, or when the card is settled.
#pragma once

#include <stdint.h>

namespace memcard_writer {

// Bits of the sectors changed since the last hand-off, one per sector.
struct SectorSet {
  uint64_t bits[16];
};

// Gives the writer the card's newest image. Only the sectors in `changed`
// are copied, unless `path` differs from the path of the last hand-off, in
// which case the whole image goes. `precious` marks changes the player would
// lose if they never reached the file (the guest's saves, an import).
void hand_off(int card, const uint8_t* image, const SectorSet& changed, bool precious, const char* path);

// Waits for the write in flight, then writes what the file still lacks on
// the calling thread. True when the file holds the newest image (also when
// nothing was ever handed off).
bool settle(int card);

// Has the writer write the card's newest image at once, also when its last
// write failed moments ago (the exit's final flush).
void hurry(int card);
// Waits at most ms until the writer is done with the card: the file holds
// the newest hand-off, or the write of it failed (after `hurry`, a write
// made since). Without a writer thread, writes on the calling thread. True
// when done (always after `abandon`).
bool wait_done(int card, uint32_t ms);
// The exit stops waiting for writes: settle, forget and wait_done return at
// once, and the exit does not join the writer, which may be inside a write
// that ends with the process (the file stays whole, old or new).
void abandon();

// Waits for the write in flight and forgets the card's hand-off state (a
// rebind or a new start: nothing of the old binding is written afterwards).
void forget(int card);

// The file lacks the newest hand-off.
bool behind(int card);
// The file lacks precious changes.
bool losing(int card);
// The reason of the last failed write into buf (cleared after a success);
// false when the last write succeeded.
bool last_error(int card, char* buf, uint32_t size);
// Counts the card's failed saves (lock-free): writes of changes no failed
// write carried before, or failures for a new reason; a retry of the same
// image after the pause does not count.
uint32_t failure_serial(int card);

}  // namespace memcard_writer
