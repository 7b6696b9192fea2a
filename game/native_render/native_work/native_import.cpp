// Native imports of meshes and temporal coverages (see native_import.h).
#include "game/native_render/native_work/native_import.h"

#include <cstring>

namespace od_render_native {

namespace {

// One constant feeds both the capability and the import, so the two descriptions can't drift
// apart.
constexpr uint32_t kLifetimeClass = 4;
constexpr uint32_t kAuthority = 5;
constexpr uint32_t kAccess = 1;

}  // namespace

// On false, *out is left as the caller had it; on true, the caller owns one snapshot reference.
bool import_pinned(const IdentityBlock& block, uint64_t holder, uint64_t owner_scope, const void* data, uint64_t size,
                   ResourceSnapshotRef* out) {
  // The id depends on the block alone: the same block with other content gives the same id but, in
  // general, another digest.
  const uint64_t id = od_render_resource_digest(block.words, sizeof block.words);
  const uint64_t digest = od_render_resource_digest(data, size);
  ResourceCapabilityDesc desc{};
  desc.kind = OD_RENDER_CAPABILITY_IMPORTER;
  desc.holder = holder;
  desc.authority_level = kAuthority;
  desc.lifetime_class = kLifetimeClass;
  desc.owner_scope = owner_scope;
  desc.access = kAccess;
  std::memcpy(desc.resource_identity.bytes, block.words, sizeof block.words);
  desc.resource_size = size;
  desc.resource_digest = digest;
  CapabilityRef cap{};
  if (od_render_resource_capability_register(&desc, &cap)) return false;

  ResourceImport in{};
  in.identity_id = id;
  in.kind = OD_RENDER_RESOURCE_NATIVE;
  in.lifetime_class = kLifetimeClass;
  in.owner_scope = owner_scope;
  in.mode = OD_RENDER_IMPORT_NATIVE;
  in.capability = cap;
  in.expected_digest = digest;
  in.data = data;
  in.size = size;
  ResourceRef ref{};
  bool pinned = false;
  if (od_render_resource_import_native(&in, &ref) == 0) {
    // Pin before retiring, since the current reference may be all that keeps the content alive.
    // The retire runs even when the pin fails, so a failed call doesn't leave the content current.
    pinned = od_render_resource_acquire_snapshot(ref.identity_id, ref.generation, digest) == 0;
    od_render_resource_retire_current(ref.identity_id, ref.generation);
    if (pinned) *out = ResourceSnapshotRef{ref, digest};
  }
  // Reached whether or not the import succeeded; only a failed registration returns earlier, with
  // no capability to retire.
  od_render_resource_capability_retire(cap.kind, cap.holder, cap.capability_id, cap.ambient);
  return pinned;
}

}  // namespace od_render_native
