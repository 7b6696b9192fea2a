// The native import for a caller that has just digested the import's bytes
// itself, on the thread that owns them, so nothing can have changed them in
// between: the bytes are not hashed a second time. Every other check and
// answer is od_render_resource_import_native's. C++ only; callers that
// cannot vouch for the digest use the public import, which verifies it.
#pragma once

#include "game/native_render/resources/resource_repository.h"

namespace od_render_resources {

int import_native_prehashed(const ResourceImport& in, ResourceRef* out);

}  // namespace od_render_resources
