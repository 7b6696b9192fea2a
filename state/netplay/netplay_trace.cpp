// Start-button tracing (see netplay_trace.h).
#include "state/netplay/netplay_trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/runtime/host_clock.h"

namespace {

// A switch read once: -1 until read.
struct Switch {
  const char* name;
  const char* announce;  // printed once when on; null for none
  // Once read it is 0 or 1, and later changes of the variable have no effect.
  int value;
};

Switch s_bisect = {"PSX_START_BISECT",
                   "corvane: start-bisect ON (PSX_START_BISECT=1 \u2014 every SDL/cap/stage/sio Start sample; hold Start "
                   "1s offline + online; compare streams)",
                   -1};
Switch s_no_gc = {"PSX_START_BISECT_NO_GC_UPDATE_IN_ADMIT",
                  "corvane: start-bisect NO GameControllerUpdate in admit spin", -1};
Switch s_no_tiphold = {"PSX_START_BISECT_NO_TIPHOLD_CAPTURE", "corvane: start-bisect NO TipHold capture refresh", -1};
Switch s_no_catchup = {"PSX_START_BISECT_NO_CATCHUP", "corvane: start-bisect NO catch-up budget", -1};
Switch s_no_replay = {"PSX_START_BISECT_NO_REPLAY_PRODUCE", "corvane: start-bisect NO Replay tip produce", -1};
// The null announce makes this switch turn on without a message.
Switch s_spin = {"PSX_START_BISECT_SPIN", nullptr, -1};
Switch s_consumer = {"PSX_START_CONSUMER",
                     "corvane: start-consumer ON (PSX_START_CONSUMER=1 \u2014 per-sim Start bit at SIO apply; hold Start "
                     "offline + online; compare game-visible timelines)",
                     -1};

// The negative value marks the first call. The result is stored before the announcement, so the
// message cannot appear again; "01" or "true" count as off.
int read_switch(Switch& s) {
  if (s.value < 0) {
    const char* v = std::getenv(s.name);
    s.value = v && std::strcmp(v, "1") == 0 ? 1 : 0;
    if (s.value && s.announce) {
      std::fprintf(stderr, "%s\n", s.announce);
      std::fflush(stderr);
    }
  }
  return s.value;
}

struct TraceState {
  uint32_t bisect_lines;
  uint32_t consumer_lines;
  uint32_t offline_frame;
  // Indexed by the slot number, whose range 0..2 psx_start_consumer_note checks first; a larger
  // range there needs more entries here.
  struct {
    bool noted;
    bool start;
    uint32_t sim;
  } slot[3];
};
// Static storage starts at zero, so no slot is noted and the counters begin at 0.
TraceState s_trace;

const char* sample(int32_t v) { return v < 0 ? "na" : v ? "1" : "0"; }

}  // namespace

int psx_start_bisect_enabled(void) { return read_switch(s_bisect); }
int psx_start_bisect_no_gc_update_in_admit(void) { return read_switch(s_no_gc); }
int psx_start_bisect_no_tiphold_capture(void) { return read_switch(s_no_tiphold); }
int psx_start_bisect_no_catchup(void) { return read_switch(s_no_catchup); }
int psx_start_bisect_no_replay_produce(void) { return read_switch(s_no_replay); }
int psx_start_bisect_spin_log(void) { return read_switch(s_spin); }

void psx_start_bisect_log(const char* path, uint32_t sim, int32_t sdl, int32_t cap, int32_t deb, int32_t sio,
                          int32_t latch, int32_t tip_hold, int32_t resim) {
  // Leaving before the increment keeps n equal to the number of lines printed, without gaps from
  // calls made while off.
  if (!psx_start_bisect_enabled()) return;
  ++s_trace.bisect_lines;
  // wall_ms keeps the low 32 bits of the clock and so wraps after about 49.7 days. A null path
  // prints as "?".
  std::fprintf(stderr,
               "corvane: start-bisect n=%u mode=%s path=%s wall_ms=%u sim=%u sdl=%s cap=%s deb=%s sio=%s latch=%d "
               "tip_hold=%d resim=%d\n",
               s_trace.bisect_lines, "offline", path ? path : "?", uint32_t(psx_host_mono_ms()), sim, sample(sdl),
               sample(cap), sample(deb), sample(sio), latch ? 1 : 0, tip_hold ? 1 : 0, resim ? 1 : 0);
}

int psx_start_consumer_enabled(void) { return read_switch(s_consumer); }

uint32_t psx_start_consumer_offline_frame(void) {
  if (!psx_start_consumer_enabled()) return 0;
  // Counts up before returning, so the first tick is 1 and differs from the 0 of the off state.
  return ++s_trace.offline_frame;
}

void psx_start_consumer_note(int32_t slot, uint32_t sim, uint16_t buttons) {
  if (!psx_start_consumer_enabled() || slot < 0 || slot > 2) return;
  auto& last = s_trace.slot[slot];
  // Buttons are active low: a clear bit 3 means pressed. 0xFFFF gives false, 0xFFF7 gives true.
  const bool start = (buttons & 0x0008) == 0;
  // Repeated reads within one tick with the same Start state print one line. Other buttons are not
  // compared, so their changes alone add none.
  if (last.noted && last.sim == sim && last.start == start) return;
  // Has to be worked out before last is overwritten below. From released at tick 5 to pressed at
  // tick 6 it is the down arrow; still pressed at tick 7 gives "-".
  const char* edge = !last.noted || last.start == start ? "-" : start ? "\u2193" : "\u2191";
  ++s_trace.consumer_lines;
  std::fprintf(stderr,
               "corvane: start-consumer n=%u mode=%s sim=%u slot=%d start=%d edge=%s buttons=%04x wall_ms=%u resim=%d\n",
               s_trace.consumer_lines, "offline", sim, slot, start ? 1 : 0, edge, buttons,
               uint32_t(psx_host_mono_ms()), 0);
  // The slot is updated only when a line was printed, so the next call is compared with the last
  // printed state.
  last.noted = true;
  last.start = start;
  last.sim = sim;
}
