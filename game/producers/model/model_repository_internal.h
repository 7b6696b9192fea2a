// The model repository's module state and the helpers its files share.
// C++ only; guest thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/authority/observation/lookup_table.h"
#include "game/producers/model/model_repository.h"

namespace model_repository {

constexpr uint32_t kPhysical = 0x1FFFFFFFu;
constexpr uint32_t kRamBytes = 0x200000u;
constexpr uint32_t kFt4Span = 36;
constexpr uint32_t kFt3Span = 28;

struct BucketRange {
  uint32_t begin = 0, end = 0;  // source indexes; empty when equal
};

// A source store's indexes beside its array.
struct SourceIndex {
  od_render_lookup_slot lookup[OD_RENDER_LOOKUP_SLOTS];
  uint16_t generation = 1;
  bool stored_since_reset = false;
  BucketRange buckets[OD_MODEL_IDENTITY_BUCKETS];
  uint8_t pages[kRamBytes / 4096];
  uint32_t words[kRamBytes / 128];  // one bit a word of RAM
};

struct TemplateTable {
  ModelPacketTemplate slots[OD_MODEL_TEMPLATE_SLOTS];
  od_render_lookup_slot lookup[OD_RENDER_LOOKUP_SLOTS];
  uint16_t generation = 1;
  uint32_t words[kRamBytes / 128];
  uint32_t count = 0;
};

struct PacketCopy {
  PsxCpuContext* ctx = nullptr;
  uint32_t destination = 0, source = 0, length = 0;
  bool armed = false;
};

struct State {
  std::vector<ModelFt4Source> ft4;
  SourceIndex ft4_index;
  uint32_t ft4_free_start = 0;
  std::vector<ModelFt3Source> ft3;
  SourceIndex ft3_index;
  bool ft3_out_of_range = false;
  uint32_t ft3_invalid = 0;  // invalid FT3 slots a store may reuse
  TemplateTable packets;
  TemplateTable descriptors;
  uint16_t chain_heads[OD_MODEL_TEMPLATE_SLOTS];
  uint32_t epoch = 1;
  std::vector<ModelProducerAnchor> anchors;
  PacketCopy copy;
  uint32_t source_limit = OD_MODEL_SOURCE_CAPACITY;  // lowered by tests
};

State& state();

inline uint32_t physical(uint32_t address) { return address & kPhysical; }
inline bool word_in_ram(uint32_t address) { return (address & 3) == 0 && address < kRamBytes; }
inline bool bit_test(const uint32_t* bits, uint32_t address) {
  return word_in_ram(address) && (bits[address >> 7] >> ((address >> 2) & 31)) & 1u;
}
inline void bit_set(uint32_t* bits, uint32_t address) {
  if (word_in_ram(address)) bits[address >> 7] |= 1u << ((address >> 2) & 31);
}
uint32_t identity_bucket(uint32_t identity);
ModelAnchorHead anchor_head(const GpuSemanticDraw& draw);
bool heads_equal(const ModelAnchorHead& a, const ModelAnchorHead& b);

// Growth by doubling from 16, never past the store's limit; false when the
// array cannot grow.
template <typename T>
bool grow_for_one(std::vector<T>& v, uint32_t limit) {
  if (v.size() >= limit) return false;
  if (v.size() < v.capacity()) return true;
  try {
    size_t next = v.capacity() ? v.capacity() * 2 : 16;
    if (next > limit) next = limit;
    v.reserve(next);
  } catch (...) {
    return false;
  }
  return true;
}

void ft4_release(uint32_t index);
void ft3_invalidate(uint32_t index);
uint32_t ft4_find(uint32_t source_address);
uint32_t ft3_find(uint32_t source_address);
bool store_ft3(const ModelFt3Source& source, const ModelSourceSpan* span, const ModelRepositoryServices* services);
bool store_ft4(const ModelFt4Source& source, const ModelSourceSpan* span, const ModelRepositoryServices* services);
// Templates at or near [start, last] (last word-aligned, inside RAM).
void invalidate_templates(uint32_t start, uint32_t last);
void clear_anchors();

// Test seams: the source stores' limit and the template epoch.
void model_repository_set_source_limit(uint32_t limit);
void model_repository_set_template_epoch(uint32_t epoch);
// Everything back to empty, as at start-up.
void model_repository_reset_all();

}  // namespace model_repository
