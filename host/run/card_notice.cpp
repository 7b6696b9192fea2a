// Failed memory-card saves on screen (see card_notice.h).
#include "host/run/card_notice.h"

#include <SDL3/SDL.h>

#include <string_view>

#include "host/frame/present.h"
#include "host/osd/osd.h"
#include "host/runtime/runtime_settings.h"
#include "host/startup/startup_state.h"
#include "runtime/core/crash/crash_trace.h"
#include "runtime/devices/sio/memcard.h"

namespace {

constexpr int32_t kFailureShownMs = 6000;
constexpr uint32_t kUrgentHoldMs = 300;

struct CardNotice {
  uint32_t failures_seen[2] = {0, 0};
  bool owed[2] = {false, false};  // a failure not shown yet
  int showing = -1;               // the card whose line shows
  uint32_t showing_until = 0;     // display tick at which the other card's line may replace it
};
CardNotice s_notice;

// The system's words of a save error ("<file>: No space left on device"):
// what follows the last ": ", the whole text when there is none.
std::string_view system_reason(const char* error) {
  const std::string_view text(error ? error : "");
  const size_t colon = text.rfind(": ");
  return colon == std::string_view::npos ? text : text.substr(colon + 2);
}

bool passed(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

void show(int card, const char* error) {
  const uint32_t now = host_osd_ticks();
  host_osd_push(host_card_notice_text(card, error, false).c_str(), kFailureShownMs);
  if (s_notice.showing != card || passed(now, s_notice.showing_until)) s_notice.showing_until = now + kFailureShownMs;
  s_notice.showing = card;
}

void hold(uint32_t ms) {
  const uint64_t start = SDL_GetTicks();
  while (SDL_GetTicks() - start < ms && host_card_notice_present()) SDL_Delay(16);
}

}  // namespace

std::string host_card_notice_text(int card, const char* reason, bool at_exit) {
  const std::string head = "Memory card " + std::to_string(card + 1) + " not saved";
  const std::string tail = at_exit ? "; changes lost" : "";
  std::string_view why = system_reason(reason);
  // The display keeps HOST_OSD_TEXT_MAX characters: the reason gives way.
  const size_t room = HOST_OSD_TEXT_MAX - head.size() - tail.size();
  std::string text = head;
  if (!why.empty()) {
    text += ": ";
    if (why.size() + 2 > room) text += std::string(why.substr(0, room - 5)) + "...";
    else text += why;
  }
  return text + tail;
}

void host_card_notice_frame() {
  for (int card = 0; card < 2; ++card) {
    const uint32_t failures = memcard_failure_serial(card);
    if (failures == s_notice.failures_seen[card]) continue;
    s_notice.failures_seen[card] = failures;
    s_notice.owed[card] = true;
  }
  // One line at a time: the other card's waits until the line showing had
  // its time, a new failure of the same card shows at once.
  const uint32_t now = host_osd_ticks();
  for (int i = 0; i < 2; ++i) {
    const int card = s_notice.showing == 0 ? 1 - i : i;  // the other card's turn first
    if (!s_notice.owed[card]) continue;
    if (s_notice.showing >= 0 && s_notice.showing != card && !passed(now, s_notice.showing_until)) continue;
    s_notice.owed[card] = false;
    // Saved since: nothing to say.
    if (const char* error = memcard_flush_error(card)) {
      show(card, error);
      return;
    }
  }
}

int host_card_notice_at_exit(uint32_t hold_ms) {
  int named = 0;
  for (int card = 0; card < 2; ++card) {
    if (!memcard_losing_changes(card)) continue;
    ++named;
    host_osd_push(host_card_notice_text(card, memcard_flush_error(card), true).c_str(), int32_t(hold_ms));
    hold(psx_stop_urgent() ? kUrgentHoldMs : hold_ms);
  }
  return named;
}

bool host_card_notice_present() {
  // The presenter of the native render mode owns the window's picture.
  if (g_host_headless || !g_host_present_target.window || host_runtime_settings().native_render_mode) return false;
  SDL_PumpEvents();
  host_present_hold();
  return true;
}
