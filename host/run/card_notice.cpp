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
  uint32_t failures_seen = 0;
};
CardNotice s_notice;

// The system's words of a save error ("<file>: No space left on device"):
// what follows the last ": ", the whole text when there is none.
std::string_view system_reason(const char* error) {
  const std::string_view text(error ? error : "");
  const size_t colon = text.rfind(": ");
  return colon == std::string_view::npos ? text : text.substr(colon + 2);
}

}  // namespace

std::string host_card_notice_text(int card, const char* reason, bool at_exit) {
  std::string text = "Memory card " + std::to_string(card + 1) + " not saved";
  const std::string_view why = system_reason(reason);
  if (!why.empty()) text += ": " + std::string(why);
  if (at_exit) text += "; changes lost";
  return text;
}

void host_card_notice_frame() {
  const uint32_t failures = memcard_failure_serial();
  if (failures == s_notice.failures_seen) return;
  s_notice.failures_seen = failures;
  for (int card = 0; card < 2; ++card)
    if (const char* error = memcard_flush_error(card)) {
      host_osd_push(host_card_notice_text(card, error, false).c_str(), kFailureShownMs);
      return;
    }
}

bool host_card_notice_at_exit(uint32_t hold_ms) {
  int card = 0;
  while (card < 2 && !memcard_losing_changes(card)) ++card;
  if (card == 2) return false;
  host_osd_push(host_card_notice_text(card, memcard_flush_error(card), true).c_str(), int32_t(hold_ms));
  // The presenter of the native render mode owns the window's picture.
  if (g_host_headless || !g_host_present_target.window || host_runtime_settings().native_render_mode) return true;
  const uint64_t start = SDL_GetTicks();
  for (uint64_t now = start; now - start < (psx_stop_urgent() ? kUrgentHoldMs : hold_ms); now = SDL_GetTicks()) {
    SDL_PumpEvents();
    host_present_hold();
    SDL_Delay(16);
  }
  return true;
}
