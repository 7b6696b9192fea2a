// The semantic compositor's rebind of a mutated resource, least form (see
// semantic_compositor.h): no composition exists, so nothing draws from the
// old resource.
#include "game/native_render/frame/semantic_compositor.h"

namespace {

bool complete(const ResourceSnapshotRef& r) { return r.ref.identity_id && r.ref.generation && r.digest; }

}  // namespace

int od_render_semantic_compositor_rebind_mutated_resource(ResourceSnapshotRef old_resource,
                                                          ResourceSnapshotRef new_resource, void*) {
  if (!complete(old_resource) || !complete(new_resource)) return 1;
  return 0;
}
