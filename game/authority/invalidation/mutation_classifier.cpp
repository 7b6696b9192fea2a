// The mutation classifier (see mutation_classifier.h). A source's watched
// pages are recorded by calling its register-watches function with a
// recording callback; a range that reaches past the 2 MiB RAM (the
// scratchpad, the BIOS) makes the source global instead.
#include "game/authority/invalidation/mutation_classifier.h"

#include <cstring>

#include "game/authority/proofs/runtime_variant.h"
#include "game/producers/field_effects/field_particles.h"
#include "game/producers/field_effects/field_projected.h"
#include "game/producers/field_effects/field_zoom.h"
#include "game/producers/model_sprite_pipeline.h"
#include "game/producers/resident_text/resident_text.h"
#include "game/world_map/world_hooks.h"
#include "game/world_map/world_sky.h"

namespace {

// Drops the top three address bits so that the mirrored segments share one page entry: 0x80001000
// and 0xA0001000 both become 0x1000.
constexpr uint32_t kPhys = 0x1FFFFFFFu;
constexpr uint32_t kRamSize = 0x200000u;
// Has to agree with the page table size: 0x200000 >> 12 is 512, the number of entries in pages.
constexpr uint32_t kPageShift = 12;

struct Classifier {
  MutationSource sources[OD_RENDER_MUTATION_SOURCE_CAPACITY];
  uint32_t count;
  uint32_t global_mask;
  uint32_t pages[OD_RENDER_MUTATION_PAGE_COUNT];
  MutationWatchCallback host_callback;
  // Kept apart from sources because it outlives a clear: reconfiguring with the same host callback
  // does not announce the same ranges again.
  MutationRegisterWatchesFn called[OD_RENDER_MUTATION_SOURCE_CAPACITY];  // already called with host_callback
  uint32_t called_count;
  // The watch callback has no user argument, so this field tells record_range which source is
  // speaking. It is nonzero only while a source is being recorded.
  uint32_t recording_bit;  // the source whose pages are being recorded
};

Classifier s_classifier;

void record_range(uint32_t address, uint32_t length) {
  Classifier& c = s_classifier;
  // Without this test a zero length at address 0 would make end - 1 wrap round and the loop run
  // far past the table.
  if (length == 0) return;
  const uint64_t start = address & kPhys;
  const uint64_t end = start + length;
  // Also keeps the page index in bounds. A range ending exactly at 0x200000 passes, and its last
  // page is 511.
  if (end > kRamSize) {
    c.global_mask |= c.recording_bit;
    return;
  }
  // Marks each page touched, both ends included. Address 0x80001FFC with length 8 runs from 0x1FFC
  // to 0x2004 and marks pages 1 and 2.
  for (uint64_t page = start >> kPageShift; page <= (end - 1) >> kPageShift; ++page) c.pages[page] |= c.recording_bit;
}

bool already_called(MutationRegisterWatchesFn fn) {
  for (uint32_t i = 0; i < s_classifier.called_count; ++i)
    if (s_classifier.called[i] == fn) return true;
  return false;
}

// Calls the source's register-watches function with the host callback once.
void register_with_host(const MutationSource& source) {
  Classifier& c = s_classifier;
  if (!c.host_callback || !source.register_watches || already_called(source.register_watches)) return;
  if (c.called_count == OD_RENDER_MUTATION_SOURCE_CAPACITY) return;
  // Noted before the call, so a nested registration of the same function would already find it in
  // the list.
  c.called[c.called_count++] = source.register_watches;
  source.register_watches(c.host_callback);
}

void merge(MutationClassification& into, const MutationClassification& from) {
  for (int i = 0; i < 12; ++i) into.flags[i] |= from.flags[i];
  into.mask |= from.mask;
}

}  // namespace

const MutationSource* od_render_mutation_source_table(uint32_t* count) {
  // An entry's position sets its consultation bit, which is separate from the mask constants in
  // the header: the runtime variant is at index 6, bit 0x40, while its mask constant is 0x1. It is
  // also the one entry not indexed by page.
  static const MutationSource kTable[] = {
      {od_field_particles_classify_code_write, od_field_particles_register_code_watches, 1},
      {od_field_zoom_classify_code_write, od_field_zoom_register_code_watches, 1},
      {od_field_projected_classify_code_write, od_field_projected_register_code_watches, 1},
      {od_render_model_sprite_pipeline_classify_code_write, od_render_model_sprite_pipeline_register_code_watches, 1},
      {od_render_world_simple_classify_code_write, od_render_world_simple_register_code_watches, 1},
      {od_render_world_sky_classify_code_write, od_render_world_sky_register_code_watches, 1},
      {od_render_runtime_variant_classify_code_write, od_render_runtime_variant_register_descriptor_code_watches, 0},
      {od_render_resident_text_classify_code_write, od_render_resident_text_register_code_watches, 1},
  };
  if (count) *count = sizeof kTable / sizeof kTable[0];
  return kTable;
}

// The page bits and the global mask must go together with the sources, or an old bit would select
// whichever source takes that slot next.
void od_render_mutation_classifier_clear_sources(void) {
  Classifier& c = s_classifier;
  std::memset(c.sources, 0, sizeof c.sources);
  c.count = 0;
  c.global_mask = 0;
  std::memset(c.pages, 0, sizeof c.pages);
}

bool od_render_mutation_classifier_register_source(const MutationSource* source) {
  Classifier& c = s_classifier;
  if (!source || !source->classify || c.count == OD_RENDER_MUTATION_SOURCE_CAPACITY) return false;
  const uint32_t bit = 1u << c.count;
  c.sources[c.count++] = *source;
  if (source->page_indexed && source->register_watches) {
    // Must be set before the call below, because record_range marks pages with it as the ranges
    // arrive.
    c.recording_bit = bit;
    source->register_watches(record_range);
    c.recording_bit = 0;
  } else {
    c.global_mask |= bit;
  }
  // Covers a source registered after the host callback was installed;
  // od_render_mutation_register_watches covers the opposite order.
  register_with_host(*source);
  return true;
}

void od_render_mutation_register_watches(MutationWatchCallback callback) {
  Classifier& c = s_classifier;
  if (callback != c.host_callback) {
    c.host_callback = callback;
    // A new callback has been told of no ranges, so the list starts afresh. Passing the same
    // callback again announces only functions not yet listed.
    c.called_count = 0;
  }
  if (!callback) return;
  for (uint32_t i = 0; i < c.count; ++i) register_with_host(c.sources[i]);
}

void od_render_mutation_classify(uint32_t address, uint32_t length, const MutationFacadeFlags* facade,
                                 MutationClassification* out) {
  if (!out) return;
  const Classifier& c = s_classifier;
  // Sources in the global mask are asked about every write, even one of length 0 or outside RAM.
  uint32_t consulted = c.global_mask;
  if (length != 0) {
    const uint64_t start = address & kPhys;
    const uint64_t first = start >> kPageShift;
    // A scratchpad address such as 0x1F800000 gives page 0x1F800, beyond the table, and so adds no
    // page bits.
    if (first < OD_RENDER_MUTATION_PAGE_COUNT) {
      // The - 1 keeps a write that ends on a page boundary off the next page: 0x1000 with length
      // 0x1000 touches page 1 alone.
      uint64_t last = (start + length - 1) >> kPageShift;
      if (last >= OD_RENDER_MUTATION_PAGE_COUNT) last = OD_RENDER_MUTATION_PAGE_COUNT - 1;
      for (uint64_t page = first; page <= last; ++page) consulted |= c.pages[page];
    }
  }
  MutationClassification result{};
  for (uint32_t i = 0; consulted && i < c.count; ++i) {
    if (!(consulted & (1u << i))) continue;
    // Each source fills its own zeroed record, so none sees what an earlier one reported.
    MutationClassification one{};
    c.sources[i].classify(address, length, &one);
    merge(result, one);
  }
  if (facade) {
    result.flags[8] |= facade->static_producer;
    result.flags[9] |= facade->static_producer;
    result.flags[5] |= facade->resource_watch;
    result.flags[11] |= facade->facade_state;
    // A capture range hit sets five bytes to 1 and adds 0x800 to the mask, whatever the sources
    // said.
    if (facade->capture_range) {
      static const int kBytes[] = {2, 3, 7, 9, 10};
      for (int b : kBytes) result.flags[b] = 1;
      result.mask |= OD_RENDER_MUTATION_MASK_CAPTURE_RANGE;
    }
  }
  *out = result;
}

uint8_t od_render_mutation_executable_overlaps(uint32_t address, uint32_t length) {
  // Needs no initial value: classify assigns the whole record whenever out is not null. Passing no
  // facade flags keeps capture range hits out of byte 2.
  MutationClassification r;
  od_render_mutation_classify(address, length, nullptr, &r);
  return r.flags[2];
}
