// The screenshot handshake. The path and the pending flag are guarded by
// one mutex; the sequence number is an atomic that the requester polls.
#include "host/runtime/screenshot_handshake.h"

#include "host/runtime/presentation_settings.h"
#include "host/startup/startup_state.h"

#include <string.h>

#include <atomic>
#include <mutex>

namespace {

struct ShotState {
  std::mutex lock;
  char path[HOST_SHOT_PATH_MAX + 1];
  bool pending;
  std::atomic<int32_t> ok;
  std::atomic<uint32_t> seq;
};
ShotState g_shot;

}  // namespace

int32_t present_shot_request(const char* path) {
  // Nothing presents without a window, and the Vulkan road takes none.
  if (!path || !path[0] || g_host_headless || g_host_present_roads.vk_ready) return 0;
  // A cut path would name another file, which the present would then write.
  const size_t n = strnlen(path, HOST_SHOT_PATH_MAX + 1);
  if (n > HOST_SHOT_PATH_MAX) return 0;
  std::lock_guard<std::mutex> hold(g_shot.lock);
  memcpy(g_shot.path, path, n);
  g_shot.path[n] = '\0';
  g_shot.pending = true;
  return 1;
}

int32_t present_shot_take(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return 0;
  std::lock_guard<std::mutex> hold(g_shot.lock);
  if (!g_shot.pending) return 0;
  size_t n = strnlen(g_shot.path, size_t(size) - 1);
  memcpy(buffer, g_shot.path, n);
  buffer[n] = '\0';
  g_shot.pending = false;
  return 1;
}

void present_shot_done(int32_t ok) {
  g_shot.ok.store(ok != 0 ? 1 : 0);
  g_shot.seq.fetch_add(1);
}

uint32_t present_shot_seq(void) { return g_shot.seq.load(); }
int32_t present_shot_ok(void) { return g_shot.ok.load(); }
