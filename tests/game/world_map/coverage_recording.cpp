/*
 * Switches the two wrapped submission calls between a recording and the real functions, with on()
 * deciding anew at each call. start() clears what an earlier test left and sets the defaults, so a
 * test that wants another answer or scene must set it afterwards. The recorded publications
 * outlive stop() and can be read until the next start(). All state is in plain globals without a
 * lock, so one recording can run at a time.
 */
#include "coverage_recording.h"

namespace coverage_recording {

std::vector<Publication> publications;
bool answer = true;
uint64_t scene = 0;
namespace {
bool g_on = false;
}

void start() {
  publications.clear();
  answer = true;
  scene = 0x5CE0E0001ull;
  g_on = true;
  od_render_submission_set_native_work_mode(true);
}

void stop() {
  od_render_submission_set_native_work_mode(false);
  g_on = false;
}

bool on() { return g_on; }

}  // namespace coverage_recording

using coverage_recording::on;

extern "C" uint64_t __real_od_render_submission_temporal_scene(void);
extern "C" uint64_t __wrap_od_render_submission_temporal_scene(void) {
  return on() ? coverage_recording::scene : __real_od_render_submission_temporal_scene();
}
extern "C" bool __real_od_render_submission_publish_temporal_coverage(uint32_t, uint32_t,
                                                                     const TemporalCoverageComponent*, uint32_t,
                                                                     const TemporalCoverageAnchor*, uint32_t,
                                                                     const CoverageCommand*, uint32_t);
extern "C" bool __wrap_od_render_submission_publish_temporal_coverage(
    uint32_t frame, uint32_t kind, const TemporalCoverageComponent* components, uint32_t component_count,
    const TemporalCoverageAnchor* anchors, uint32_t anchor_count, const CoverageCommand* commands,
    uint32_t command_count) {
  if (!on())
    return __real_od_render_submission_publish_temporal_coverage(frame, kind, components, component_count, anchors,
                                                                 anchor_count, commands, command_count);
  // The three arrays are copied from pointer and count, so a recorded publication stays readable
  // after the caller reuses its buffers.
  coverage_recording::publications.push_back({frame, kind, {components, components + component_count},
                                              {anchors, anchors + anchor_count}, {commands, commands + command_count}});
  return coverage_recording::answer;
}
