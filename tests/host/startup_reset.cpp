// Putting the process-wide start-up records back (see startup_fixture.h).
#include "host/runtime/mod_policy.h"
#include "host/runtime/presentation_settings.h"
#include "host/runtime/runtime_settings.h"
#include "startup_fixture.h"

namespace startup_test {
namespace {
// Copies taken before any test ran: the records are constant-initialised.
const HostPresentationSettings kPresentation = g_host_presentation;
const HostPresentRoads kRoads = g_host_present_roads;
}  // namespace

void reset_process_state() {
  host_runtime_settings_reset();
  host_mod_policy_reset();
  g_host_presentation = kPresentation;
  g_host_present_roads = kRoads;
  g_host_present_flag = 0;
}

}  // namespace startup_test
