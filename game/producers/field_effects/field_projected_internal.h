// The field projected family's shared pieces: the guest data it reads (one
// table of addresses, watches and ordering tables), its module state and
// the builders the cutover calls.
#pragma once

#include <cstdint>

#include "game/producers/field_effects/code_watches.h"
#include "game/producers/field_effects/field_projected.h"
#include "runtime/gpu/gpu.h"

namespace field_projected {

// ---- Guest data --------------------------------------------------------------

constexpr uint32_t kSqrtTable = 0x80056980u;  // s16 entries, index 64..255
constexpr uint32_t kAtanTable = 0x80057030u;  // 1025 s16 entries

using field_effects::CodeWatch;
inline constexpr CodeWatch kCodeWatches[] = {
    {0x8002709Cu, 808}, {0x800273C4u, 1332}, {0x800278F8u, 1096}, {0x80043A1Cu, 84},
    {0x80043C24u, 32},  {0x80043C9Cu, 60},   {0x80048C4Cu, 132},  {0x80048D68u, 300},
    {0x8004B32Cu, 384}, {0x80056A00u, 384},  {0x80056B94u, 384},  {0x80057030u, 2050},
};

// The three ordering tables a backdrop links into: the base word's address,
// the first entry's offset from the base and the last one's.
struct OrderingTable {
  uint32_t base_word;
  uint32_t first, last;
  uint32_t ot_class;
};
inline constexpr OrderingTable kOrderingTables[] = {
    {0x800C426Cu, 0x40CC, 0x80C8, 1},
    {0x800CCB04u, 0x0000, 0x3FFC, 2},
    {0x800CCB00u, 0x0070, 0x406C, 2},
};

// Object layout (offsets from the object address; b the buffer index).
constexpr uint32_t kStripPackets = 0, kStripBuffer = 320, kStripStride = 40;
constexpr uint32_t kUpperBand = 640, kLowerBand = 688, kFlatBandBuffer = 24;
constexpr uint32_t kGradientBand = 736, kGradientBuffer = 36;
constexpr uint32_t kWidth = 808, kHeight = 812, kScroll = 816, kVramX = 820, kVramY = 822, kDepth = 824,
                   kTopV = 826, kBaseHeight = 830, kBaseDistance = 832, kBands = 836, kFarFactor = 838,
                   kScaleDivisor = 840, kScaleOffset = 842;

// ---- Module state ------------------------------------------------------------

struct State {
  ProjectedObjectEntry entries[OD_FIELD_PROJECTED_ENTRIES];
  uint64_t generation = 1;
  uint32_t valid_count = 0;
  ProjectedPendingInitializer pending;
  ProjectedLifecycleCounters counters;
};
State& state();

// ---- The cutover's working records -------------------------------------------

struct Parameters {
  int32_t width, height;  // W, H
  uint32_t scroll_factor;  // K
  int16_t vram_x, vram_y;  // F, E
  uint16_t depth;          // D
  int16_t top_v;           // V
  int16_t base_height, base_distance;
  uint16_t bands;
  int16_t far_factor, scale_divisor, scale_offset;
};

struct RecordList {
  ProjectedPacketRecord records[OD_FIELD_PROJECTED_MAX_RECORDS];
  uint32_t count = 0;
};

// Everything the builders read besides the list they fill.
struct BuildInput {
  const PsxCpuContext* ctx;
  const ProjectedObjectEntry* entry;
  const Parameters* params;
  const GpuDrawState* draw_state;
  const FieldProjectedServices* services;
  uint32_t object;  // a0
  uint32_t buffer;
  bool native_work;
};

// The strip row: pass 0 fills the written list, pass 1 the coverage-only
// one. False when a record does not fit or a packet fails its check.
bool build_strips(const BuildInput& in, uint32_t pass, int32_t scroll, int16_t base_y, int32_t reduction,
                  RecordList& list);
// One band: a drawn band goes to the written list after its packet check;
// an undrawn one to the coverage-only list in native work mode only.
bool build_band(const BuildInput& in, ProjectedPacketRecord& record, bool drawn, RecordList& written,
                RecordList& coverage);
// The record's RenderPrimitive; false when the quad builder refuses it.
bool build_primitive(const BuildInput& in, ProjectedPacketRecord& record);

}  // namespace field_projected
