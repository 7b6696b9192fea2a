// The rule-field comparison of a kept draw (native_stream_rule_fields.h),
// out of line: the stream calls it from its reservation and its match.
#include "game/native_render/bridge/native_stream_rule_fields.h"

namespace native_stream {

bool rule_fields_equal_kept(const GpuSemanticDraw& staged, uint16_t prefix, const GpuSemanticDraw& guest) {
  return is_compact(prefix) ? rule_fields_equal<true>(staged, guest) : rule_fields_equal<false>(staged, guest);
}

}  // namespace native_stream
