// The import of host-made content as a native resource, as meshes and
// temporal coverages do it: an importer capability registered for the one
// import, the content imported (kind 2, lifetime class 4), one snapshot
// reference taken for the caller and the repository's current reference
// retired, so that the content lives exactly as long as its pins; the
// capability is retired again on every path. C++ only, internal to the
// native render core.
#pragma once

#include <cstdint>

#include "game/native_render/resources/resource_repository.h"

namespace od_render_native {

// The 32-byte identity block of a native resource, digested into its id.
struct IdentityBlock {
  uint64_t words[4];
};

// true with *out = {resource id, generation, content digest}. The resource
// id is the digest of the block; the capability carries the block as its
// resource identity (the import itself names none: an identity's first 8
// bytes would have to be the id).
bool import_pinned(const IdentityBlock& block, uint64_t holder, uint64_t owner_scope, const void* data, uint64_t size,
                   ResourceSnapshotRef* out);

}  // namespace od_render_native
