// Validation of an authenticated IR before its native work is flushed:
// every item must read and translate, else the first failure is recorded
// with the authority's instrumentation.
#include <cstring>

#include "game/authority/observation/render_instrumentation.h"
#include "game/native_render/geometry/backend_submit.h"
#include "game/native_render/submission/render_submission.h"

namespace {

// Failure stages.
constexpr uint32_t kMissing = 1, kDescribe = 2, kNotFinalized = 3, kItemUnreadable = 4, kUntranslatable = 5;
constexpr uint32_t kFinalized = 2;

bool fail(uint32_t stage, uint64_t index, uint32_t address, uint32_t detail) {
  od_render_instrumentation_record_flush_failure(stage, index, address, detail);
  return false;
}

}  // namespace

bool od_render_submission_validate_authenticated_ir(const AuthenticatedIr* ir) {
  od_render_instrumentation_record_flush_attempt();
  if (!ir || !ir->describe || !ir->item) return fail(kMissing, 0, 0, 0);
  AuthenticatedIrHeader header{};
  if (!ir->describe(ir->user, &header)) return fail(kDescribe, 0, 0, 0);
  if (header.kind != kFinalized) return fail(kNotFinalized, 0, 0, header.kind);
  for (uint64_t i = 0; i < header.item_count; ++i) {
    AuthenticatedIrItem item;
    std::memset(&item, 0, sizeof item);
    if (!ir->item(ir->user, i, &item)) return fail(kItemUnreadable, i, 0, uint32_t(i));
    GpuSemanticDraw scratch;
    if (od_render_backend_translate_primitive(&item.primitive, &scratch) != OD_RENDER_TRANSLATE_OK)
      return fail(kUntranslatable, i, item.head[2] & 0x1FFFFCu, uint32_t(i));
  }
  return true;
}
