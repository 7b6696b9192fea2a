// The run-time presentation settings and their initial values.
#include "host/runtime/presentation_settings.h"

// Defines the process-wide presentation records; their values go by position, so a field added or
// moved in the structs needs the same change here.
PSX_DEFINE HostPresentationSettings g_host_presentation = {
    4, 3, 16, 9, 0, 1, 0, 1, 1, 0, 640, 0, 0, 0,
};
PSX_DEFINE uint8_t g_host_present_flag = 0;
PSX_DEFINE HostPresentRoads g_host_present_roads = {0, 0, 0, 0, 0, 1};

int host_present_netplay_flagged(void) {
  const HostPresentRoads& r = g_host_present_roads;
  return r.netplay_gpu_ready || r.netplay_dual_raster || r.netplay_gpu_forced;
}
