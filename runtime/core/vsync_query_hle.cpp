// VSync-query HLE with no routine configured: every query runs as guest code.
// The event-horizon sites start-up hands over are kept, two sets of at most
// 48 addresses each (0 and repeats ignored).
#include "runtime/core/vsync_query_hle.h"

namespace {

constexpr int kHorizonSiteCapacity = 48;

struct HorizonSites {
  uint32_t address[kHorizonSiteCapacity];
  int count;

  void add(uint32_t a) {
    if (a == 0 || count >= kHorizonSiteCapacity) return;
    for (int i = 0; i < count; ++i)
      if (address[i] == a) return;
    address[count++] = a;
  }
};

struct VsyncQueryState {
  HorizonSites horizon, extra;
};

VsyncQueryState s_vsync;

}  // namespace

int psx_vsync_query_hle_try(PsxCpuContext*, uint32_t) { return 0; }

void psx_vsync_query_hle_add_event_horizon_site(uint32_t address) { s_vsync.horizon.add(address); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t address) { s_vsync.extra.add(address); }
int psx_vsync_query_hle_event_horizon_site_count(int extra) {
  return extra ? s_vsync.extra.count : s_vsync.horizon.count;
}
