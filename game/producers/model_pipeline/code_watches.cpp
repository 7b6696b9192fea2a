// The pipeline's code watches and its code-write classification: the
// model draw routine and its callers, the sprite routines, and the guest's
// per-code primitive table.
#include "game/authority/invalidation/mutation_classifier.h"
#include "game/producers/model_sprite_pipeline.h"

namespace {

struct WatchRange {
  uint32_t address;  // physical
  uint32_t length;
};

// The range at 0x4A7BC stands in both this list and the sprite list, so one write there sets both
// code bits.
constexpr WatchRange kModelCode[] = {{0x257B0, 44},  {0x2C700, 20128}, {0x43A1C, 84},
                                     {0x43C24, 80},  {0x4A19C, 260},   {0x4A7BC, 124}};
constexpr WatchRange kSpriteCode[] = {{0x1E148, 336}, {0x1E298, 96},  {0x1E3D8, 1508}, {0x1E9BC, 1196},
                                      {0x1F6B0, 160}, {0x24FF4, 80},  {0x2675C, 688},  {0x3F738, 376},
                                      {0x4974C, 292}, {0x4987C, 272}, {0x49CEC, 80},   {0x49EFC, 48},
                                      {0x49F8C, 32},  {0x4A73C, 120}, {0x4A7BC, 124}};
// The 680 bytes make 17 rows of 40, the row stride direct_build uses for codes 0 to 16.
constexpr WatchRange kModelData[] = {{0x4FE50, 680}};

template <size_t N>
bool overlaps(const WatchRange (&ranges)[N], uint64_t start, uint64_t end) {
  for (const WatchRange& r : ranges)
    if (start < uint64_t(r.address) + r.length && r.address < end) return true;
  return false;
}

template <size_t N>
void register_all(const WatchRange (&ranges)[N], MutationWatchCallback callback) {
  for (const WatchRange& r : ranges) callback(r.address, r.length);
}

}  // namespace

bool od_render_model_sprite_pipeline_classify_code_write(uint32_t address, uint32_t length,
                                                         MutationClassification* out) {
  if (!out) return false;
  *out = MutationClassification{};
  if (length == 0) return false;
  // Dropping the top three bits makes the guest's segment mirrors compare equal: 0x8002C700
  // becomes 0x2C700. The sum is 64-bit, so a long write cannot wrap.
  const uint64_t start = address & 0x1FFFFFFFu, end = start + length;
  if (overlaps(kModelCode, start, end)) out->mask |= OD_RENDER_MUTATION_MASK_MODEL_CODE;
  if (overlaps(kSpriteCode, start, end)) out->mask |= OD_RENDER_MUTATION_MASK_SPRITE_CODE;
  if (overlaps(kModelData, start, end)) out->mask |= OD_RENDER_MUTATION_MASK_MODEL_DATA;
  // A write that touches only model data returns false with its bit set in the mask, so a caller
  // interested in data must read the mask.
  return (out->mask & (OD_RENDER_MUTATION_MASK_MODEL_CODE | OD_RENDER_MUTATION_MASK_SPRITE_CODE)) != 0;
}

void od_render_model_sprite_pipeline_register_code_watches(MutationWatchCallback callback) {
  if (!callback) return;
  register_all(kModelCode, callback);
  register_all(kSpriteCode, callback);
  register_all(kModelData, callback);
}
