// The world map trees' guest layout: the outer routine at 0x8008615C walks
// the 5 x 5 window of the 9 x 9 map grid and, for every visible cell whose
// group has trees, calls the group routine at 0x80099BFC, which writes one
// 40-byte POLY_FT4 billboard per tree into the next free slot of the tree
// packet area and links it into the ordering table by the depth of its
// base corner.
#pragma once

#include <cstdint>

namespace world_decorations {

// The routines and the sites the shadow pass follows.
constexpr uint32_t kOuterEntry = 0x8008615Cu;   // addiu sp, sp, -40
constexpr uint32_t kOuterReturn = 0x80071AB8u;
constexpr uint32_t kOuterExit = 0x800863BCu;    // lw ra, 36(sp)
constexpr uint32_t kOuterFrame = 40, kOuterSavedReturn = 36;
constexpr uint32_t kGroupEntry = 0x80099BFCu;   // addiu sp, sp, -8
constexpr uint32_t kGroupExit = 0x80099E78u;    // lw s1, 8(sp)
constexpr uint32_t kGroupReturn = 0x8008639Cu;
constexpr uint32_t kGroupFrame = 8;
constexpr uint32_t kOuterR16AtExit = 5;         // the window's row counter

// Inputs.
constexpr uint32_t kAngle = 0x8009BD3Cu;
constexpr uint32_t kSineTable = 0x800523F0u;
constexpr uint32_t kCameraMatrix = 0x8009C808u;
constexpr uint32_t kAuxiliaryMatrix = 0x8009A180u;
constexpr uint32_t kFadePalettes = 0x8009D478u;  // 16 u16, 0x7C0F + 64 k
constexpr uint16_t kFadeFirst = 0x7C0F, kFadeStep = 64;
constexpr uint32_t kCameraX = 0x8009BE28u, kCameraZ = 0x8009BE30u;
constexpr uint32_t kMapWidth = 0x8009D160u, kMapDepth = 0x8009D2B4u;
constexpr uint32_t kDepthCueMode = 0x8009D7CCu;
constexpr uint32_t kGroupTable = 0x8009C7ECu;    // 256 x {list, count}
constexpr uint32_t kGroupTableBytes = 2048;
constexpr uint32_t kWindowColumn = 0x8009C838u, kWindowRow = 0x8009C83Cu;
constexpr uint32_t kWindowFlags = 0x8009D618u, kWindowStride = 10;
constexpr uint16_t kCellHidden = 0xFFFF;
constexpr uint32_t kGridGroups = 0x8009D570u, kGridStride = 18, kGridCells = 81;
constexpr uint32_t kPacketBuffer = 0x8009D7F0u;
constexpr uint32_t kPacketAreas = 0x8009D7E8u;   // + 4 x buffer
constexpr uint32_t kFrameRecord = 0x8009BE3Cu, kFrameRecordBytes = 116, kOrderingBaseOffset = 112;
constexpr uint32_t kPacketCount = 0x8009BE04u;   // low 16 bits

// Sizes.
constexpr uint32_t kGroupTrees = 512, kDrawnTrees = 512, kFrameTrees = 12800;
constexpr uint32_t kSlotBytes = 40, kPacketLength = 9;
constexpr uint32_t kPacketAreaBytes = kDrawnTrees * kSlotBytes;  // 20,480
constexpr uint32_t kOrderingEntries = 4096, kOrderingBytes = 16384;
constexpr int32_t kMapWrap = 16384, kCellUnits = 2048;
constexpr uint32_t kFarDepth = 3583;             // corner 2 deeper is status 3

// Read budgets: 147 fixed reads for the whole frame and 39 for one group,
// two per tree.
constexpr uint32_t kFrameReads = 147 + 2 * kFrameTrees, kFrameBytes = 102850;
constexpr uint32_t kGroupReads = 39 + 2 * kGroupTrees, kGroupBytes = 4218;

// The packet's static words.
constexpr uint32_t kColourCode = 0x2C808080u;
constexpr uint16_t kPage = 0x001E;
constexpr uint16_t kUvs[4] = {0x4000, 0x401F, 0x6F00, 0x6F1F};
constexpr int16_t kCorners[4][3] = {{-24, -72, 0}, {24, -72, 0}, {-24, 0, 0}, {24, 0, 0}};

// What the outer routine leaves in the scratchpad.
constexpr uint32_t kPadCorners = 0x1F800000u, kPadCamera = 0x1F800028u, kPadBillboard = 0x1F800048u;
constexpr uint32_t kPadPalettes = 0x1F800068u, kPadBytes = 136;

// Native staging.
constexpr uint32_t kStagingKind = 0x602;
constexpr uint32_t kNativeIdTag = 0x65000000u;
constexpr uint32_t kTagTop = 0x09000000u;
constexpr uint64_t kCoverageTag = 0x5452454500000000ull;  // "TREE", identity + 1 below

}  // namespace world_decorations
