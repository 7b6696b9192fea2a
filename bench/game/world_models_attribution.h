// Splits the world models' prepare and commit between the hook's own work
// and the world models builder's. The bench links the builder's four entry
// points through wrappers (--wrap); while attribution is on, a wrapper marks
// the builder's side for the length of its call, and the callbacks the hook
// hands the builder (the reader's loads, range checks and template reads,
// finalize's anchor and primitive emission) go through trampolines that mark
// the hook's side again while they run. A periodic timer samples the mark:
// the builder's share of the samples inside the timed window is its share of
// the window's time.
//
// Why samples and not a clock per call: the builder makes about 145,000
// callbacks a frame, most of them loads of a few instructions; a clock read
// costs about 34 cycles here, so a pair of them per call would cost several
// times the calls' own work and land on whichever side the reads fall. The
// marks are a store each, and the trampolines' extra call runs while the
// hook's side is marked, so what the tracking costs counts as the hook's.
//
// With attribution off the wrappers call straight through, so a frame costs
// what it costs without them. C++ only; one thread.
#pragma once

#include <cstdint>

namespace world_models_bench {

enum class Side : uint8_t { outside = 0, hook = 1, builder = 2 };

struct Samples {
  uint64_t hook = 0, builder = 0;
  uint64_t inside() const { return hook + builder; }
  double builder_share() const { return inside() ? double(builder) / double(inside()) : 0.0; }
};

// Marks, trampolines and the sampling timer on (period in microseconds) or
// off. Off returns what was sampled since on.
void attribution_on(uint32_t period_us);
Samples attribution_off();

// The bench marks its timed window (the hook's calls) with hook and leaves
// it with outside.
void attribution_mark(Side side);

}  // namespace world_models_bench
