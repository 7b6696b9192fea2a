// The shutdown's final flush of the memory cards (see card_exit.h). Main
// thread; the writer thread does the writing.
#include "host/run/card_exit.h"

#include <cstdio>

#include "host/osd/osd.h"
#include "host/run/card_notice.h"
#include "host/runtime/host_clock.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/devices/sio/memcard.h"

namespace {

constexpr uint32_t kSliceMs = 16;               // one wait between presents
constexpr int32_t kWaitShownMs = 10 * 60 * 1000;  // the line stays while the wait lasts

struct CardExit {
  bool flushed = false;
};
CardExit s_exit;

// "memory card 1", "memory cards 1 and 2".
std::string cards_named(int mask) {
  if (mask == 3) return "memory cards 1 and 2";
  return "memory card " + std::to_string(mask == 2 ? 2 : 1);
}

void tell(int mask) {
  const std::string cards = cards_named(mask);
  std::fprintf(stderr, "corvane: waiting for %s to be written before exiting; stop again to stop waiting\n",
               cards.c_str());
  host_osd_push(host_card_exit_wait_text(mask).c_str(), kWaitShownMs);
}

}  // namespace

std::string host_card_exit_wait_text(int mask) { return "Waiting for " + cards_named(mask) + " to be written"; }

bool host_card_exit_flush() {
  s_exit.flushed = true;
  memcard_flush_all_begin();
  const uint64_t start = uint64_t(psx_host_mono_ms());
  uint64_t urgent_at = 0;
  bool told = false;
  int waiting = 3;
  for (;;) {
    // The first card still written gets the slice, the other a look.
    uint32_t slice = kSliceMs;
    for (int card = 0; card < 2; ++card) {
      if (!(waiting >> card & 1)) continue;
      if (memcard_flush_wait(card, slice)) waiting &= ~(1 << card);
      slice = 0;
    }
    if (!waiting) return true;
    const uint64_t now = uint64_t(psx_host_mono_ms());
    if (!told && now - start >= kCardExitTellAfterMs) {
      tell(waiting);
      told = true;
    }
    if (psx_stop_urgent()) {
      if (!urgent_at) urgent_at = now;
      if (now - urgent_at >= kCardExitGiveUpMs) {
        memcard_abandon_writes();
        return false;
      }
    }
    host_card_notice_present();
  }
}

bool host_card_exit_flushed() { return s_exit.flushed; }
