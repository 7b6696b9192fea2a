// The world map sky's guest layout: where the routine at 0x800737EC finds
// its inputs and leaves its results, the colours of its four gouraud quads
// and the code whose change invalidates what the producer knows.
#pragma once

#include <cstdint>

namespace world_sky {

constexpr uint32_t kRoutine = 0x800737ECu;      // addiu sp, sp, -72
constexpr uint32_t kCallerReturn = 0x71B60u;    // low 29 bits of the only caller's ra
constexpr uint32_t kCameraMatrix = 0x8009C808u;
constexpr uint32_t kAngle = 0x8009BD3Au;        // u16; the low 12 bits index the sine table
constexpr uint32_t kSineTable = 0x800523F0u;    // 4096 words: sin low, cos high, 4096 = 1.0
constexpr uint32_t kOffsetY = 0x8009BE0Cu;      // goes to the high half of OFY
constexpr uint32_t kDistance = 0x8009BCDCu;     // H, 1..65,535
constexpr uint32_t kFogMode = 0x8009D7CCu;      // 2 picks the second depth-cue pair
constexpr uint32_t kDepthShift = 0x80050100u;
constexpr uint32_t kPacketBuffer = 0x8009D7F0u;
constexpr uint32_t kVertices = 0x8009A280u;     // 16 vertices of 8 bytes
constexpr uint32_t kWorkRecord = 0x8009BE3Cu;   // its word +112 is the ordering-table base
constexpr uint32_t kWorkRecordMax = 0xFFFFFF8Fu;
constexpr uint32_t kOrderingBaseOffset = 112;
constexpr uint32_t kPackets = 0x8009D194u;      // quad q, buffer b at + 72 q + 36 b
constexpr uint32_t kPacketStride = 72, kBufferStride = 36;
constexpr uint32_t kMaxOrderingIndex = 4095;

constexpr int32_t kOffsetX = 0xA00000;          // 160 in 16.16
constexpr int32_t kFogDqb = 0x4249000, kFogDqaNumerator = -2986496;
constexpr int32_t kClearDqb = 0x23B1000, kClearDqaNumerator = -1169408;

// What the routine leaves in the scratchpad.
constexpr uint32_t kPadAngle = 0x1F800000u, kPadZero = 0x1F800004u;
constexpr uint32_t kPadComposed = 0x1F800008u, kPadRotation = 0x1F800028u;
constexpr uint32_t kPadDepth = 0x1F800048u, kPadFlags = 0x1F80004Cu;

constexpr uint32_t kIdentityTag = 0x50000000u;
constexpr uint32_t kPacketTagTop = 0x08u;       // a G4 packet carries 8 words after its tag

struct Rgb {
  uint8_t r, g, b;
};
// Top colour for corners 0 and 1, bottom colour for 2 and 3.
constexpr Rgb kQuadColours[4][2] = {
    {{112, 122, 255}, {224, 245, 255}},
    {{69, 55, 192}, {112, 122, 255}},
    {{69, 55, 192}, {69, 55, 192}},
    {{69, 55, 192}, {69, 55, 192}},
};

struct CodeRow {
  uint32_t address, length;
};
constexpr CodeRow kCodeWatches[12] = {
    {0x80071B50u, 24},  {0x800736DCu, 272}, {0x800737ECu, 460}, {0x8009A280u, 128},
    {0x80048AB0u, 268}, {0x8004931Cu, 352}, {0x80049EFCu, 48},  {0x80049F8Cu, 32},
    {0x8004A12Cu, 24},  {0x8004A14Cu, 12},  {0x8004A73Cu, 120}, {0x8004A92Cu, 104},
};
constexpr uint32_t kFamilyMask = 0x10u;
constexpr uint32_t kResetEventKind = 6;

}  // namespace world_sky
