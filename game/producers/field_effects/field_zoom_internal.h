// The field zoom family's shared pieces: its guest data in one place, its
// module state and the source helpers the cutover and resolver use.
#pragma once

#include <cstdint>
#include <iterator>

#include "game/producers/field_effects/code_watches.h"
#include "game/producers/field_effects/field_zoom.h"

namespace field_zoom {

// ---- Guest data --------------------------------------------------------------

constexpr uint32_t kBufferIndex = 0x800ADB08u;
constexpr uint32_t kPacketBase = 0x800C426Cu;
constexpr uint32_t kPacketBuffer0 = 0x800B249Cu, kBufferStride = 0x80F4u;
constexpr uint32_t kOrderingEntry0 = 0x800BA570u;
constexpr uint32_t kQuadPackets = 0x800B1274u, kQuadPacketSpan = 0x800B1404u - 0x800B1274u;
constexpr uint32_t kModePackets = 0x800B11ACu;
constexpr uint32_t kFirstWrite = 0x800B129Cu;   // r18 at the initializer's first packet write
constexpr uint32_t kDrawReturn = 0x800A6444u;   // r31 at the cutover point
constexpr uint32_t kOrderingIndex = 0x2002u;    // the entry's word index from the buffer base + 0xCC

inline constexpr uint32_t kDrawingCallers[] = {
    0x80078F00u, 0x80078FC0u, 0x80079170u, 0x80079204u, 0x800A58ACu, 0x800A58F8u,
    0x800A5AC8u, 0x800A5B94u, 0x800A5BF4u, 0x800A5E68u, 0x800A5F74u, 0x800A6090u,
    0x800A6158u, 0x800A61F4u, 0x800A6280u, 0x800A62C8u, 0x800A6384u,
};

using field_effects::CodeWatch;
inline constexpr CodeWatch kCodeWatches[] = {
    {0x8003F738u, 376}, {0x80043A1Cu, 60},  {0x80043BFCu, 40},  {0x80043CB0u, 20},  {0x800454DCu, 88},
    {0x800459DCu, 80},  {0x80045C10u, 120}, {0x80049DCCu, 292}, {0x80049EFCu, 48},  {0x80049F8Cu, 32},
    {0x8004A7BCu, 124}, {0x80078EF8u, 8},   {0x80078FB8u, 8},   {0x80079168u, 8},   {0x800791FCu, 8},
    {0x800A58A4u, 8},   {0x800A58F0u, 8},   {0x800A5AC0u, 8},   {0x800A5B8Cu, 8},   {0x800A5BECu, 8},
    {0x800A5E60u, 8},   {0x800A5F6Cu, 8},   {0x800A6088u, 8},   {0x800A6150u, 8},   {0x800A61ECu, 8},
    {0x800A6278u, 8},   {0x800A62C0u, 8},   {0x800A637Cu, 8},   {0x800A5DE8u, 8},   {0x800A5E90u, 8},
    {0x800ABC44u, 8},   {0x800ABC68u, 8},   {0x800ABCA4u, 8},
};
static_assert(std::size(kCodeWatches) == 33, "the zoom's 33 code watches");
static_assert(std::size(kDrawingCallers) == 17, "the drawing routine's 17 callers");

// ---- Module state ------------------------------------------------------------

struct State {
  FieldZoomSource source;
  uint64_t generation = 1;
  ZoomPending pending;
  ZoomCounters counters;
};
State& state();

// Both source flags set.
bool source_usable();
void zero_source();
// The source or any pending record is live.
bool held();
// The source zeroed, the three pending records, the rebind and write-back
// flags cleared; only when anything is held.
void clear_everything();

}  // namespace field_zoom
