// Where the guest's terrain routine keeps its inputs and what its words
// mean: the 20 input addresses, the four callers, the vertex word bits and
// the capture's allow-list. Game data of the one build, kept here only.
#pragma once

#include <cstdint>

namespace terrain {

// The routine.
constexpr uint32_t kEntryPc = 0x8009932Cu;     // addiu sp, sp, -56
constexpr uint32_t kEpiloguePc = 0x800996D4u;  // lw ra, 0x34(sp)
constexpr uint32_t kFrameBytes = 56;
constexpr uint32_t kCallers[] = {0x80071B38u, 0x80076AECu, 0x80077A1Cu, 0x80078A18u};

// Inputs (KSEG0; words unless noted).
constexpr uint32_t kCameraX = 0x8009BE28u;         // 20.12; also the routine's a2
constexpr uint32_t kCameraZ = 0x8009BE30u;
constexpr uint32_t kWorkRecordPointer = 0x8009BE3Cu;  // 120 bytes; +112 ordering table, +116 packets
constexpr uint32_t kWorkRecordBytes = 120;
constexpr uint32_t kWorkOrderingOffset = 112;
constexpr uint32_t kWorkPacketOffset = 116;
constexpr uint32_t kTilePointers = 0x8009C184u;    // 256
constexpr uint32_t kColumnPhase = 0x8009C5BCu;
constexpr uint32_t kRowPhase = 0x8009C618u;
constexpr uint32_t kFirstMatrix = 0x8009C808u;     // 8 words
constexpr uint32_t kWindowColumn = 0x8009C838u;    // s16
constexpr uint32_t kWindowRow = 0x8009C83Cu;       // u16
constexpr uint32_t kClutWords = 0x8009CCB4u;       // 64 u16
constexpr uint32_t kPageWords = 0x8009CD54u;       // 7 u16
constexpr uint32_t kScratchPage = 0x1F800316u;     // u16, selector 7
constexpr uint32_t kSecondMatrix = 0x8009D534u;    // 8 words
constexpr uint32_t kTileIndices = 0x8009D570u;     // 81 u16
constexpr uint32_t kTilePresence = 0x8009D618u;    // 25 s16
constexpr uint32_t kQuadrantWords = 0x8009D650u;   // 25 x 4 u16
constexpr uint32_t kFogMode = 0x8009D7CCu;         // 2: the second fog constants
constexpr uint32_t kPacketCount = 0x8009D7DCu;     // written by the routine
constexpr uint32_t kSineTable = 0x800523F0u;       // 4096 words, low halves signed

constexpr uint32_t kScratchBase = 0x1F800000u;
constexpr uint32_t kScratchBytes = 912;  // 228 words

// A tile pointer lies in main RAM with room for its 1,296 bytes.
constexpr uint32_t kTilePointerLast = 0x801FFAF0u;
constexpr uint32_t kQuadrantBytes = 324;
constexpr uint32_t kReadBudget = 8388;

// Vertex word bits.
constexpr uint32_t kHeightMask = 0xFFu;     // signed, x 8
constexpr uint32_t kSelectorShift = 8;      // 3 bits
constexpr uint32_t kClutSetBit = 1u << 11;  // +32 fog bands
constexpr uint32_t kWaterBit = 1u << 12;
constexpr uint32_t kOrientationShift = 13;  // 2 bits
constexpr uint32_t kSplitBit = 1u << 15;
constexpr uint32_t kUShift = 16;            // 4 bits, x 16
constexpr uint32_t kVShift = 20;

// Fog constants (DQB, DQA numerator over H).
constexpr int32_t kFogDqb = 0x23B1000;
constexpr int32_t kFogDqaNumerator = -1169408;
constexpr int32_t kSecondFogDqb = 0x4249000;
constexpr int32_t kSecondFogDqaNumerator = -2986496;

// The packets: POLY_FT3, code and colour as the guest prepared them.
constexpr uint32_t kPacketBytes = 32;
constexpr uint32_t kPacketWords = 0x24808080u;
constexpr uint32_t kTagLength = 0x07000000u;
constexpr uint32_t kTooDistantDepth = 3840;

inline bool caller_valid(uint32_t ra) {
  for (uint32_t c : kCallers)
    if ((c & 0x1FFFFFFFu) == (ra & 0x1FFFFFFFu)) return true;
  return false;
}

}  // namespace terrain
