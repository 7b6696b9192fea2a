/*
 * Switches native work mode on and off around a test. open() empties the resource, commit and
 * presentation state, claims the presentation and installs a host whose first callback fills in
 * the same frame at each call; close() cancels pending work while that host is still in place,
 * then removes it and empties the same state in reverse order.
 */
#include "native_work_host.h"

#include "game/native_render/commits/source_commit.h"
#include "game/native_render/native_work/native_work.h"
#include "game/native_render/presentation/presentation_state.h"
#include "game/native_render/resources/resource_repository.h"

namespace native_work_host {

namespace {
int describe_frame(NativeWorkDescription* out) {
  *out = NativeWorkDescription{};
  out->source_key = SourceCommitSourceKey{7, {0x11, 0x22}, {0x33, 0x44}, 3};
  out->display.width = 320;
  out->display.height = 240;
  out->display.aspect_x = 4;
  out->display.aspect_y = 3;
  out->display.resolution_scale = 2;
  out->scene_generation = 7;
  out->frame_span = 1;
  return 1;
}
}  // namespace

bool open() {
  od_render_resource_repository_reset();
  od_render_source_commit_reset();
  od_render_semantic_presentation_reset();
  // The same 7 that describe_frame reports as its scene generation.
  if (od_render_presentation_lifecycle_claim_open(7) != 0) return false;
  if (od_render_timeline_source_boundary(1, 100000) != 0) return false;
  const NativeWorkHostServices host{describe_frame, nullptr, [](void*) {}, nullptr, nullptr};
  return od_render_native_work_configure(&host) == 1;
}

void close() {
  od_render_native_work_cancel_pending();
  od_render_native_work_configure(nullptr);
  od_render_semantic_presentation_reset();
  od_render_source_commit_reset();
  od_render_resource_repository_reset();
}

}  // namespace native_work_host
