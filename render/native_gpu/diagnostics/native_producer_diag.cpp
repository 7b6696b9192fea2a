// Per-producer semantic views (see native_producer_diag.h): the items are
// read from the native view's item log; no per-producer counters are kept,
// so the statistics answer an empty record.
#include "render/native_gpu/diagnostics/native_producer_diag.h"

#include "render/gl/gl_native_view.h"

void gl_renderer_semantic_producer_diag(uint32_t, GlSemanticProducerDiag* out) {
  if (out) *out = GlSemanticProducerDiag{};
}

namespace {

constexpr uint32_t kAnyProducer = 0xFFFFFFFFu;

bool of_producer(const GlSemanticProducerItem& it, uint32_t producer) {
  return producer == kAnyProducer || it.producer == producer;
}

}  // namespace

uint64_t gl_renderer_semantic_producer_items(uint32_t producer, int64_t frame, uint64_t offset,
                                             GlSemanticProducerItem* out, uint64_t capacity, uint64_t* total,
                                             uint64_t* frame_used) {
  uint64_t written = 0;
  const GlNativeItemRecord* ring = gl_native_item_log(&written);
  const uint64_t kept = written < kGlNativeItemLogRecords ? written : kGlNativeItemLogRecords;
  const uint64_t oldest = written - kept;
  auto at = [&](uint64_t n) -> const GlSemanticProducerItem& { return ring[n % kGlNativeItemLogRecords].item; };
  uint64_t sequence = uint64_t(frame);
  bool found = ring && frame >= 0;
  // The newest frame: of the producer's newest item, searching backwards.
  if (ring && frame < 0)
    for (uint64_t n = written; n > oldest && !found; --n)
      if (of_producer(at(n - 1), producer)) sequence = at(n - 1).scene, found = true;
  uint64_t matches = 0, copied = 0;
  if (found)
    for (uint64_t n = oldest; n < written; ++n) {
      const GlSemanticProducerItem& it = at(n);
      if (it.scene != sequence || !of_producer(it, producer)) continue;
      if (matches++ >= offset && out && copied < capacity) out[copied++] = it;
    }
  if (total) *total = matches;
  if (frame_used) *frame_used = found ? sequence : 0;
  return copied;
}
