// The rule-field comparison's roads (native_stream_rule_fields.h): 32-byte
// chunks, taken only on hosts with AVX2, and 16-byte ones.
// The 32-byte chunk is only ever used inside the AVX2 function below, where
// every helper is inlined. The helpers, built for the baseline, pass it by
// value among themselves (both sides agree; the compilers only warn); the
// zero test, built for AVX2, takes it by reference, as clang refuses a
// 32-byte vector by value between functions built for different sets.
#pragma GCC diagnostic ignored "-Wpsabi"

#include "game/native_render/bridge/native_stream_rule_fields.h"

namespace native_stream {

namespace {
struct WideZero {
  [[gnu::target("avx2")]] static inline bool of(const rule_fields::WideChunk& d) {
    typedef long long V4 __attribute__((vector_size(32)));
    return __builtin_ia32_ptestz256(V4(d), V4(d)) != 0;
  }
};
}  // namespace

__attribute__((target("avx2"))) bool rule_fields_equal_wide(const GpuSemanticDraw& staged, uint16_t prefix,
                                                            const GpuSemanticDraw& guest) {
  return is_compact(prefix) ? rule_fields_equal_in<rule_fields::WideChunk, true, WideZero>(staged, guest)
                            : rule_fields_equal_in<rule_fields::WideChunk, false, WideZero>(staged, guest);
}

bool rule_fields_equal_narrow(const GpuSemanticDraw& staged, uint16_t prefix, const GpuSemanticDraw& guest) {
  return is_compact(prefix) ? rule_fields_equal<true>(staged, guest) : rule_fields_equal<false>(staged, guest);
}

}  // namespace native_stream
